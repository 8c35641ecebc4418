// Plays a slot's write thread for tests of the response side: takes each
// job of the sender, keeps a copy of its bytes (a block, or the header and
// the file range read with pread), or fails it with fail_errno, and
// reports it, which is exactly the write thread's side of the sender.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "http/g_http_responce.h"

class fake_write_thread {
public:
    std::vector<std::string> blocks;  // every block since the last take
    std::atomic<int> fail_errno{0};
    // Blocks that were file jobs, by their index in `blocks`.
    std::vector<size_t> file_jobs;
    // Runs on the write thread after each block is kept (with the count so
    // far), before e_done.
    std::function<void(size_t)> on_block;

    explicit fake_write_thread(g_http_responce& r) : r_(r), thread_([this] { run(); }) {}
    ~fake_write_thread() {
        b_stop_ = true;
        r_.sender.e_send.signal();
        thread_.join();
    }
    fake_write_thread(const fake_write_thread&) = delete;
    fake_write_thread& operator=(const fake_write_thread&) = delete;

    // Waits until the last block has left, as the connection does before it
    // closes; `blocks` may be read afterwards.
    void drain() { r_.sender.wait(); }
    // The blocks kept so far, one after the other (after drain).
    std::string all() const {
        std::string s;
        for (const std::string& b : blocks)
            s += b;
        return s;
    }
    // Drains, returns the blocks and starts afresh.
    std::vector<std::string> take_blocks() {
        r_.sender.e_done.wait();
        std::vector<std::string> out;
        out.swap(blocks);
        r_.sender.e_done.signal();
        return out;
    }
    // Drains, returns what was sent (and the block sizes) and starts afresh.
    std::string take(std::vector<size_t>* sizes = nullptr) {
        r_.sender.e_done.wait();
        std::string out = all();
        if (sizes != nullptr) *sizes = block_sizes();
        blocks.clear();
        r_.sender.e_done.signal();
        return out;
    }
    // Drains and returns the block sizes, keeping the blocks.
    std::vector<size_t> drained_blocks() {
        r_.sender.e_done.wait();
        std::vector<size_t> out = block_sizes();
        r_.sender.e_done.signal();
        return out;
    }

private:
    g_http_responce& r_;
    std::atomic<bool> b_stop_{false};
    std::thread thread_;

    std::vector<size_t> block_sizes() const {
        std::vector<size_t> sizes;
        for (const std::string& b : blocks)
            sizes.push_back(b.size());
        return sizes;
    }

    void run() {
        g_sender& sender = r_.sender;
        for (;;) {
            sender.take();
            if (b_stop_) return;
            g_send_job& job = sender.job();
            if (fail_errno != 0) {
                sender.report((uint32_t) fail_errno.load());
                continue;
            }
            std::string block(job.data, job.length);
            uint32_t error = 0;
            if (job.file.b_open) {
                file_jobs.push_back(blocks.size());
                std::string range = read_range(job.file.fd, job.offset, job.file_length);
                // As sendfile does, a file that shrank ends the job short.
                if (range.size() < job.file_length) error = G_SEND_FILE_SHORT;
                block += range;
            }
            blocks.push_back(std::move(block));
            if (on_block) on_block(blocks.size());
            sender.report(error);
        }
    }

    static std::string read_range(int fd, uint64_t offset, uint64_t length) {
        std::string out((size_t) length, '\0');
        size_t done = 0;
        while (done < out.size()) {
            ssize_t n = pread(fd, &out[done], out.size() - done, (off_t) (offset + done));
            if (n <= 0) break;
            done += (size_t) n;
        }
        out.resize(done);
        return out;
    }
};
