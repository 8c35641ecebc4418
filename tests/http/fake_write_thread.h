// Plays a slot's write thread for tests of the response side: waits on
// e_send, keeps a copy of each block handed off (or fails it with
// fail_errno), reports the result in sent/send_error and signals e_done,
// which is exactly the write thread's contract.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "http/g_http_responce.h"

class fake_write_thread {
public:
    std::vector<std::string> blocks;  // every block since the last take
    std::atomic<int> fail_errno{0};
    // Runs on the write thread after each block is kept (with the count so
    // far), before e_done.
    std::function<void(size_t)> on_block;

    explicit fake_write_thread(g_http_responce& r) : r_(r), thread_([this] { run(); }) {}
    ~fake_write_thread() {
        b_stop_ = true;
        r_.e_send.signal();
        thread_.join();
    }
    fake_write_thread(const fake_write_thread&) = delete;
    fake_write_thread& operator=(const fake_write_thread&) = delete;

    // Waits until the last block has left, as the connection does before it
    // closes; `blocks` may be read afterwards.
    void drain() {
        r_.e_done.wait();
        r_.e_done.signal();
    }
    // The blocks kept so far, one after the other (after drain).
    std::string all() const {
        std::string s;
        for (const std::string& b : blocks)
            s += b;
        return s;
    }
    // Drains, returns the blocks and starts afresh.
    std::vector<std::string> take_blocks() {
        r_.e_done.wait();
        std::vector<std::string> out;
        out.swap(blocks);
        r_.e_done.signal();
        return out;
    }
    // Drains, returns what was sent (and the block sizes) and starts afresh.
    std::string take(std::vector<size_t>* sizes = nullptr) {
        r_.e_done.wait();
        std::string out = all();
        if (sizes != nullptr) *sizes = block_sizes();
        blocks.clear();
        r_.e_done.signal();
        return out;
    }
    // Drains and returns the block sizes, keeping the blocks.
    std::vector<size_t> drained_blocks() {
        r_.e_done.wait();
        std::vector<size_t> out = block_sizes();
        r_.e_done.signal();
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
        for (;;) {
            r_.e_send.wait();
            if (b_stop_) return;
            if (fail_errno != 0) {
                r_.sent = -1;
                r_.send_error = (uint32_t) fail_errno.load();
            } else {
                blocks.emplace_back(r_.p_send, r_.size_send);
                r_.sent = (int64_t) r_.size_send;
                if (on_block) on_block(blocks.size());
            }
            r_.e_done.signal();
        }
    }
};
