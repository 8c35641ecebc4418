#include "engine/g_sender.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/platform/pattern.h"
#include "tests/platform/temp_dir.h"
#include "tls/g_tls.h"

namespace {

// A sender on the accepted end of a loopback TCP connection, with a thread
// that plays the slot's write thread; the test reads at the client end.
class Sender : public ::testing::Test {
protected:
    temp_dir dir;
    g_tls_t tls;
    g_sender sender;
    int client = -1;
    int server = -1;
    std::atomic<bool> b_stop{false};
    std::thread writer;

    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        int lis = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        ASSERT_EQ(0, bind(lis, (sockaddr*) &a, sizeof(a)));
        ASSERT_EQ(0, listen(lis, 1));
        ASSERT_EQ(0, getsockname(lis, (sockaddr*) &a, &len));
        client = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(0, connect(client, (sockaddr*) &a, sizeof(a)));
        server = accept(lis, nullptr, nullptr);
        ::close(lis);
        ASSERT_GE(server, 0);
        tls.so_conn.store(server);
        sender.attach(&tls);
        writer = std::thread([this] {
            while (sender.take() == 0) {
                if (b_stop) return;
                sender.perform();
            }
        });
    }

    void TearDown() override {
        b_stop = true;
        sender.e_send.signal();
        if (writer.joinable()) writer.join();
        tls.end_session();
        if (client >= 0) ::close(client);
    }

    // A file of `data`, open for reading.
    g_file file_of(const std::string& name, const std::string& data) {
        EXPECT_TRUE(dir.write_file(name, data));
        g_file f;
        EXPECT_EQ(0, f.open(dir.at(name).c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT));
        return f;
    }

    // Reads `n` bytes at the client, fewer when the connection ends first.
    std::string read_n(size_t n) {
        std::string out(n, '\0');
        size_t done = 0;
        while (done < n) {
            ssize_t r = ::recv(client, &out[done], n - done, 0);
            if (r <= 0) break;
            done += (size_t) r;
        }
        out.resize(done);
        return out;
    }

    // Reads until the server's end closes; the bytes, and the last result.
    std::string read_to_end(ssize_t* last = nullptr) {
        std::string out;
        char buf[65536];
        for (;;) {
            ssize_t r = ::recv(client, buf, sizeof buf, 0);
            if (r <= 0) {
                if (last != nullptr) *last = r;
                return out;
            }
            out.append(buf, (size_t) r);
        }
    }

    void set_send_limit_ms(int ms) {
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        ASSERT_EQ(0, setsockopt(server, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv));
    }
};

// Blocks small enough for the producer and large ones for the write
// thread arrive whole and in order, and the count is what the socket took.
TEST_F(Sender, BlocksLeaveWholeAndInOrder) {
    const std::string small = pattern_bytes(1000, 1);
    const std::string large = pattern_bytes(3 * g_sender::inline_max + 7, 2);
    std::thread reader([&] {
        EXPECT_EQ(read_n(small.size() + large.size() + small.size()), small + large + small);
    });
    EXPECT_EQ(0u, sender.hand_bytes(small.data(), small.size()));
    EXPECT_EQ(0u, sender.hand_bytes(large.data(), large.size()));
    EXPECT_EQ(0u, sender.hand_bytes(small.data(), small.size()));
    EXPECT_EQ(0u, sender.wait());
    reader.join();
    EXPECT_EQ(sender.bytes_sent.load(), 2 * small.size() + large.size());
    EXPECT_FALSE(sender.failed());
}

// A header and a file range leave as one stream, the range from its offset;
// the job's file is closed once it is done, and the connection goes on.
TEST_F(Sender, AFileRangeFollowsItsHeader) {
    const std::string data = pattern_bytes(5 * 1048576 + 3, 3);
    struct row {
        const char* description;
        uint64_t offset, length;
        std::string head;
    };
    const row rows[] = {
        {"whole file", 0, data.size(), "HEAD 1\r\n\r\n"},
        {"from an odd offset", 12345, 3 * 1048576, "H2\r\n\r\n"},
        {"last byte, no header", data.size() - 1, 1, ""},
        {"small enough for the producer", 100, 1000, "small\r\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        g_file f = file_of("f.bin", data);
        const int fd = f.fd;
        const std::string want = r.head + data.substr(r.offset, r.length);
        std::thread reader([&] { EXPECT_EQ(read_n(want.size() + 4), want + "next"); });
        EXPECT_EQ(0u, sender.hand_file(r.head.data(), r.head.size(), f, r.offset, r.length));
        EXPECT_FALSE(f.b_open);
        EXPECT_EQ(0u, sender.hand_bytes("next", 4));
        EXPECT_EQ(0u, sender.wait());
        reader.join();
        EXPECT_EQ(-1, fcntl(fd, F_GETFD));
    }
}

// One sendfile moves at most about 2 GiB and offsets pass 4 GiB: a sparse
// file with marks on both sides of 4 GiB arrives byte for byte.
TEST_F(Sender, RangesBeyondTwoAndFourGiB) {
    const uint64_t four = 4ull << 30;
    const std::string name = dir.at("sparse.bin");
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, (off_t) (four + 65536)));
    ASSERT_EQ(1, pwrite(fd, "A", 1, (off_t) (four - 3)));
    ASSERT_EQ(1, pwrite(fd, "B", 1, (off_t) (four + 5)));
    ::close(fd);
    const uint64_t offset = four - (2200ull << 20);  // 2200 MiB before 4 GiB
    const uint64_t length = (2200ull << 20) + 65536;
    g_file f;
    ASSERT_EQ(0, f.open(name.c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT));

    uint64_t got = 0, a_at = 0, b_at = 0, other = 0;
    std::thread reader([&] {
        static char buf[1 << 20], zeros[1 << 20];
        while (got < length) {
            ssize_t r = ::recv(client, buf, sizeof buf, 0);
            if (r <= 0) break;
            // Byte by byte only where a mark may be: the sanitizers make a
            // plain loop over 2 GiB take minutes.
            if (memcmp(buf, zeros, (size_t) r) == 0) {
                got += (uint64_t) r;
                continue;
            }
            for (ssize_t i = 0; i < r; ++i) {
                if (buf[i] == 0) continue;
                if (buf[i] == 'A')
                    a_at = got + (uint64_t) i;
                else if (buf[i] == 'B')
                    b_at = got + (uint64_t) i;
                else
                    ++other;
            }
            got += (uint64_t) r;
        }
    });
    EXPECT_EQ(0u, sender.hand_file(nullptr, 0, f, offset, length));
    EXPECT_EQ(0u, sender.wait());
    reader.join();
    EXPECT_EQ(got, length);
    EXPECT_EQ(a_at, four - 3 - offset);
    EXPECT_EQ(b_at, four + 5 - offset);
    EXPECT_EQ(other, 0u);
}

// A client that stops reading holds the send until the time limit; the
// job fails with EAGAIN, what waits in the kernel is dropped by a reset,
// and nothing more is sent.
TEST_F(Sender, APeerThatStopsReadingEndsAtTheTimeLimit) {
    set_send_limit_ms(200);
    const std::string name = dir.at("big.bin");
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, 256 << 20));
    ::close(fd);
    g_file f;
    ASSERT_EQ(0, f.open(name.c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT));
    EXPECT_EQ(0u, sender.hand_file("H\r\n\r\n", 5, f, 0, 256 << 20));
    EXPECT_EQ((uint32_t) EAGAIN, sender.wait());
    EXPECT_GT(sender.bytes_sent.load(), 0u);
    EXPECT_LT(sender.bytes_sent.load(), 256u << 20);
    linger l{};
    socklen_t n = sizeof l;
    ASSERT_EQ(0, getsockopt(server, SOL_SOCKET, SO_LINGER, &l, &n));
    EXPECT_EQ(l.l_onoff, 1);
    EXPECT_EQ(l.l_linger, 0);
    const uint64_t before = sender.bytes_sent.load();
    EXPECT_EQ((uint32_t) EAGAIN, sender.hand_bytes("more", 4));
    EXPECT_EQ(sender.bytes_sent.load(), before);
}

// A client that resets the connection fails the job with the socket's
// error, whichever of the two the kernel reports first.
TEST_F(Sender, APeerThatResetsFailsTheJob) {
    linger l{1, 0};
    ASSERT_EQ(0, setsockopt(client, SOL_SOCKET, SO_LINGER, &l, sizeof l));
    ::close(client);
    client = -1;
    // The reset has arrived once the server's end reads it.
    char c;
    EXPECT_EQ(-1, ::recv(server, &c, 1, 0));
    const std::string data = pattern_bytes(8 * 1048576, 4);
    g_file f = file_of("f.bin", data);
    EXPECT_EQ(0u, sender.hand_file("H\r\n\r\n", 5, f, 0, data.size()));
    const uint32_t e = sender.wait();
    EXPECT_TRUE(e == EPIPE || e == ECONNRESET) << e;
    EXPECT_EQ(e, sender.hand_bytes("x", 1));
}

// A file that shrinks before its range has left ends the job short: never
// padded, and the connection is shut down, which tells the client.
TEST_F(Sender, AFileThatShrinksEndsTheConnectionShort) {
    const std::string data = pattern_bytes(1048576, 5);
    g_file f = file_of("f.bin", data);
    ASSERT_EQ(0, truncate(dir.at("f.bin").c_str(), 300000));
    EXPECT_EQ(0u, sender.hand_file("H\r\n\r\n", 5, f, 0, data.size()));
    ssize_t last = 1;
    EXPECT_EQ(read_to_end(&last), "H\r\n\r\n" + data.substr(0, 300000));
    EXPECT_EQ(last, 0);
    EXPECT_EQ(G_SEND_FILE_SHORT, sender.wait());
}

}  // namespace
