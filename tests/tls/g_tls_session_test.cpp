// Sessions over socket pairs: detection by the first bytes, the handshake,
// reads and writes of a reader and a writer thread, and the end of a
// session from either side. The peer is an OpenSSL client in a test thread,
// driven through memory BIOs so that the test sees every socket send.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/platform/console_capture.h"
#include "tests/platform/pattern.h"
#include "tests/platform/temp_dir.h"
#include "tls/g_tls.h"

namespace {

// One self-signed P-256 certificate for localhost, made once.
struct pem_pair {
    temp_dir dir;
    bool b_ok = false;
    pem_pair() {
        std::string cmd =
            "(cd '" + dir.path +
            "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
            "-keyout s.key -out s.crt -days 30 -subj /CN=localhost "
            "-addext subjectAltName=DNS:localhost) >/dev/null 2>&1";
        b_ok = dir.ok() && system(cmd.c_str()) == 0;
    }
};

pem_pair& pems() {
    static pem_pair pair;
    return pair;
}

void set_timeout(int fd, int ms) {
    struct timeval tv = {ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
}

// A TLS client on one end of a socket pair. Every flush is one socket
// send, and every receive is fed to OpenSSL whole, so on a SOCK_SEQPACKET
// pair each server send arrives as one message.
class tls_peer {
public:
    int fd = -1;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    std::vector<size_t> plain_per_message;  // plain bytes each received message gave

    tls_peer(int socket, int version) : fd(socket) {
        ctx = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(ctx, version);
        SSL_CTX_set_max_proto_version(ctx, version);
        SSL_CTX_set_security_level(ctx, 0);
        ssl = SSL_new(ctx);
        SSL_set_bio(ssl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
        SSL_set_connect_state(ssl);
    }
    ~tls_peer() {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        if (fd != -1) ::close(fd);
        ERR_clear_error();
    }

    // Sends all that OpenSSL has produced, in one send.
    bool flush() {
        BIO* out = SSL_get_wbio(ssl);
        std::string bytes;
        char buf[65536];
        int n;
        while ((n = BIO_read(out, buf, sizeof(buf))) > 0)
            bytes.append(buf, (size_t) n);
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t w = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (w <= 0) return false;
            done += (size_t) w;
        }
        return true;
    }
    // One socket receive (waiting up to timeout_ms) handed to OpenSSL.
    bool pump_in(int timeout_ms = 3000) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return false;
        static thread_local std::vector<char> buf(1 << 20);
        ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) return false;
        BIO_write(SSL_get_rbio(ssl), buf.data(), (int) n);
        return true;
    }
    // Client handshake; with b_hold the last flight stays unsent.
    bool handshake(bool b_hold = false) {
        for (int round = 0; round < 20; round++) {
            int r = SSL_do_handshake(ssl);
            if (r == 1) return b_hold || flush();
            if (SSL_get_error(ssl, r) != SSL_ERROR_WANT_READ) return false;
            if (!flush() || !pump_in()) return false;
        }
        return false;
    }
    bool write(const std::string& data) {
        return SSL_write(ssl, data.data(), (int) data.size()) == (int) data.size() && flush();
    }
    // Reads until `size` plain bytes have come, or the peer ends or stalls.
    std::string read(size_t size, int timeout_ms = 3000) {
        std::string got;
        std::vector<char> buf(1 << 16);
        while (got.size() < size) {
            size_t from_message = 0;
            int n;
            while ((n = SSL_read(ssl, buf.data(), (int) buf.size())) > 0) {
                got.append(buf.data(), (size_t) n);
                from_message += (size_t) n;
            }
            if (from_message != 0) plain_per_message.push_back(from_message);
            if (got.size() >= size) break;
            if (SSL_get_error(ssl, n) != SSL_ERROR_WANT_READ || !pump_in(timeout_ms)) break;
        }
        return got;
    }
};

// Waits for a flag of the test, for 5 seconds at most.
void wait_flag(const std::atomic<bool>& flag) {
    for (int i = 0; i < 5000 && !flag; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Joins a thread of the test at the end of its scope, after ending the
// session, so that a thread waiting on the socket returns also when the
// test stopped early at a failed assertion.
struct join_at_end {
    g_tls_t& tls;
    std::thread& thread;
    ~join_at_end() {
        if (thread.joinable()) {
            tls.end_session();
            thread.join();
        }
    }
};

// Counts how often the SSL objects that a test marked are freed.
std::atomic<int> g_frees{0};
int g_marker;
void count_free(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
    if (ptr == &g_marker) g_frees++;
}
int free_index() {
    static int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, count_free);
    return index;
}

class TlsSession : public ::testing::Test {
protected:
    std::string saved_cer, saved_key;
    std::vector<char> recv_buffer = std::vector<char>(65536);
    g_tls_t tls;
    int client_fd = -1;

    void SetUp() override {
        ASSERT_TRUE(pems().b_ok) << "openssl could not make the test certificate";
        saved_cer = g_tls_t::cer;
        saved_key = g_tls_t::key;
        console_capture quiet;
        g_tls_t::free_ctx();
        ASSERT_EQ(g_tls_t::init_ctx(G_TLS_MODE_SERVER), 0);
        snprintf(g_tls_t::cer, g_tls_t::name_size, "%s", pems().dir.at("s.crt").c_str());
        snprintf(g_tls_t::key, g_tls_t::name_size, "%s", pems().dir.at("s.key").c_str());
        ASSERT_EQ(g_tls_t::load_cer(G_TLS_MODE_SERVER), 0);
        tls.p_recv = recv_buffer.data();
        tls.p_recv_size = recv_buffer.size();
        g_frees = 0;
    }
    void TearDown() override {
        tls.end_session();
        if (client_fd != -1) ::close(client_fd);
        g_tls_t::free_ctx();
        snprintf(g_tls_t::cer, g_tls_t::name_size, "%s", saved_cer.c_str());
        snprintf(g_tls_t::key, g_tls_t::name_size, "%s", saved_key.c_str());
    }

    // A socket pair: the server end (with a receive time-out, as the task
    // sets one) is returned, the client end kept in client_fd.
    int make_pair(int type = SOCK_STREAM) {
        int sv[2];
        if (socketpair(AF_UNIX, type, 0, sv) != 0) return -1;
        client_fd = sv[1];
        set_timeout(sv[0], 3000);
        int size = 1 << 20;
        setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
        return sv[0];
    }
    // The client end goes to a peer of the caller's; the fixture no longer
    // closes it.
    int take_client() {
        int fd = client_fd;
        client_fd = -1;
        return fd;
    }

    // Handshakes with a peer in a thread; the peer then runs `then`.
    template <typename F>
    std::thread connect_peer(int version, std::atomic<bool>* b_ok, F then) {
        int fd = take_client();
        return std::thread([fd, version, b_ok, then]() {
            tls_peer peer(fd, version);
            *b_ok = peer.handshake() && then(peer);
        });
    }

    void mark_for_counting() {
        ssl_st* s = tls.ssl.load();
        ASSERT_NE(s, nullptr);
        SSL_set_ex_data(s, free_index(), &g_marker);
    }
};

TEST_F(TlsSession, HandshakeThenBothDirections) {
    const struct {
        const char* description;
        int version;
        const char* name;
    } rows[] = {{"TLS 1.2", TLS1_2_VERSION, "TLSv1.2"}, {"TLS 1.3", TLS1_3_VERSION, "TLSv1.3"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        int so = make_pair();
        ASSERT_NE(so, -1);
        std::atomic<bool> b_ok{false};
        std::string version;
        std::thread peer = connect_peer(row.version, &b_ok, [&version](tls_peer& p) {
            version = SSL_get_version(p.ssl);
            return p.write("ping") && p.read(4) == "pong" && p.read(1).empty();
        });
        join_at_end peer_end{tls, peer};
        ASSERT_EQ(tls.new_server_detect(so), 0);
        EXPECT_EQ(tls.get_status(), 0);
        char buf[16];
        EXPECT_EQ(tls.recv(buf, sizeof(buf)), 4);
        EXPECT_EQ(std::string(buf, 4), "ping");
        EXPECT_EQ(tls.send("pong", 4), 4);
        tls.end_session();
        EXPECT_EQ(tls.get_status(), -2);
        peer.join();
        EXPECT_TRUE(b_ok) << "the peer saw the reply and then the end";
        EXPECT_EQ(version, row.name);
    }
}

TEST_F(TlsSession, LargeWritesLeaveInChunksAndArriveWhole) {
    const struct {
        const char* description;
        int version;
    } rows[] = {{"TLS 1.2", TLS1_2_VERSION}, {"TLS 1.3", TLS1_3_VERSION}};
    const std::string body = pattern_bytes(500000, 7);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        // Message boundaries show each socket send of the server.
        int so = make_pair(SOCK_SEQPACKET);
        ASSERT_NE(so, -1);
        std::atomic<bool> b_ok{false};
        std::vector<size_t> pieces;
        std::thread peer = connect_peer(row.version, &b_ok, [&](tls_peer& p) {
            bool b_whole = p.read(body.size()) == body;
            pieces = p.plain_per_message;
            return b_whole;
        });
        join_at_end peer_end{tls, peer};
        ASSERT_EQ(tls.new_server_detect(so), 0);
        EXPECT_EQ(tls.send(body.data(), body.size()), (ssize_t) body.size());
        peer.join();
        EXPECT_TRUE(b_ok);
        EXPECT_EQ(pieces, (std::vector<size_t>{196608, 196608, 106784}));
        tls.end_session();
    }
}

TEST_F(TlsSession, DataThatCameWithTheFinishedMessageIsReadFirst) {
    int so = make_pair();
    ASSERT_NE(so, -1);
    const std::string request = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
    std::atomic<bool> b_ok{false}, b_done{false};
    int fd = take_client();
    std::thread peer([&, fd]() {
        tls_peer p(fd, TLS1_3_VERSION);
        // The last flight and the request leave in one send.
        b_ok = p.handshake(true) && SSL_write(p.ssl, request.data(), (int) request.size()) > 0 &&
               p.flush();
        wait_flag(b_done);
    });
    join_at_end peer_end{tls, peer};
    ASSERT_EQ(tls.new_server_detect(so), 0);
    // Nothing more comes on the socket: a receive there would wait out
    // the time-out and fail.
    set_timeout(tls.so_conn.load(), 500);
    char buf[256];
    ssize_t n = tls.recv(buf, sizeof(buf));
    b_done = true;
    peer.join();
    EXPECT_TRUE(b_ok);
    ASSERT_EQ(n, (ssize_t) request.size());
    EXPECT_EQ(std::string(buf, (size_t) n), request);
}

TEST_F(TlsSession, WhatArrivedIsReadBeforeTheSocketIsAskedAgain) {
    // Plain bytes already in the session, as ciphertext still in bio_in or
    // as the rest of a record taken in part, come without another receive.
    const struct {
        const char* description;
        std::vector<std::string> records;  // sent by the peer in one send
        size_t read_size;                  // the server's buffer
    } rows[] = {
        {"two records in one segment", {"first record", "second record"}, 64},
        {"a record larger than the buffer", {std::string(100, 'x')}, 16},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        int so = make_pair();
        ASSERT_NE(so, -1);
        std::string all;
        for (const auto& r : row.records)
            all += r;
        std::atomic<bool> b_ok{false}, b_done{false};
        int fd = take_client();
        std::thread peer([&, fd]() {
            tls_peer p(fd, TLS1_3_VERSION);
            bool b = p.handshake();
            for (const auto& r : row.records)
                b = b && SSL_write(p.ssl, r.data(), (int) r.size()) > 0;
            b_ok = b && p.flush();
            wait_flag(b_done);
        });
        join_at_end peer_end{tls, peer};
        ASSERT_EQ(tls.new_server_detect(so), 0);
        std::string got;
        char buf[64];
        ssize_t n = 0;
        while (got.size() < all.size()) {
            n = tls.recv(buf, row.read_size);
            if (n <= 0) break;
            got.append(buf, (size_t) n);
            // Everything has arrived now: a receive on the socket would
            // wait out the time-out and fail.
            set_timeout(tls.so_conn.load(), 300);
        }
        b_done = true;
        peer.join();
        EXPECT_TRUE(b_ok);
        EXPECT_EQ(got, all) << "last recv gave " << n;
        tls.end_session();
    }
}

TEST_F(TlsSession, EndingTheSessionUnderABlockedThreadFreesTheSslOnce) {
    const struct {
        const char* description;
        bool b_writer;  // the blocked thread sends (to a peer that does not read) rather than
                        // receives
    } rows[] = {{"reader blocked in recv", false}, {"writer blocked in send", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        g_frees = 0;
        int so = make_pair();
        ASSERT_NE(so, -1);
        std::atomic<bool> b_ok{false}, b_release{false};
        std::thread peer = connect_peer(TLS1_3_VERSION, &b_ok, [&](tls_peer&) {
            wait_flag(b_release);
            return true;
        });
        join_at_end peer_end{tls, peer};
        ASSERT_EQ(tls.new_server_detect(so), 0);
        set_timeout(tls.so_conn.load(), 10000);
        mark_for_counting();

        std::atomic<bool> b_returned{false};
        ssize_t result = 1;
        std::string big = pattern_bytes(8 << 20, 3);
        std::thread blocked([&]() {
            char buf[512];
            result = row.b_writer ? tls.send(big.data(), big.size()) : tls.recv(buf, sizeof(buf));
            b_returned = true;
        });
        join_at_end blocked_end{tls, blocked};
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(b_returned) << "the thread should be waiting on the socket";
        tls.end_session();
        blocked.join();
        EXPECT_LE(result, 0);
        EXPECT_EQ(g_frees.load(), 1);
        EXPECT_EQ(tls.ref_count.load(), 0);
        tls.end_session();
        EXPECT_EQ(g_frees.load(), 1) << "a second end frees nothing more";
        b_release = true;
        peer.join();
    }
}

TEST_F(TlsSession, CallsAfterTheEndFailWithTheSessionGone) {
    int so = make_pair();
    ASSERT_NE(so, -1);
    std::atomic<bool> b_ok{false};
    std::thread peer =
        connect_peer(TLS1_2_VERSION, &b_ok, [](tls_peer& p) { return p.read(1).empty(); });
    join_at_end peer_end{tls, peer};
    ASSERT_EQ(tls.new_server_detect(so), 0);
    mark_for_counting();
    tls.end_session();
    EXPECT_EQ(g_frees.load(), 1);
    char buf[16];
    tls.err_tls = 5;
    EXPECT_EQ(tls.recv(buf, sizeof(buf)), -1);
    EXPECT_EQ(tls.err_tls, -1);
    tls.err_tls = 5;
    EXPECT_EQ(tls.send("late", 4), -1);
    EXPECT_EQ(tls.err_tls, -1);
    peer.join();
    EXPECT_TRUE(b_ok) << "nothing reached the peer after the end";
}

// The peer reads the close-notify as the clean end of the data
// (SSL_ERROR_ZERO_RETURN), not as a cut connection, over both versions.
TEST_F(TlsSession, TheCloseNotifyEndsTheDataCleanly) {
    const struct {
        const char* description;
        int version;
    } rows[] = {{"TLS 1.2", TLS1_2_VERSION}, {"TLS 1.3", TLS1_3_VERSION}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        int so = make_pair();
        ASSERT_NE(so, -1);
        std::atomic<bool> b_ok{false};
        int end_error = -1;
        std::thread peer = connect_peer(row.version, &b_ok, [&end_error](tls_peer& p) {
            bool b_bye = p.read(3) == "bye" && p.read(1).empty();
            char c;
            end_error = SSL_get_error(p.ssl, SSL_read(p.ssl, &c, 1));
            return b_bye && (SSL_get_shutdown(p.ssl) & SSL_RECEIVED_SHUTDOWN) != 0;
        });
        join_at_end peer_end{tls, peer};
        ASSERT_EQ(tls.new_server_detect(so), 0);
        EXPECT_EQ(tls.send("bye", 3), 3);
        tls.close_notify();
        tls.end_session();
        peer.join();
        EXPECT_TRUE(b_ok) << "the peer saw the answer and then the close-notify";
        EXPECT_EQ(end_error, SSL_ERROR_ZERO_RETURN);
    }
}

// A plain session has no alert to send; a TLS session whose peer has
// stopped reading loses its alert rather than waiting for room.
TEST_F(TlsSession, TheCloseNotifyNeverWaitsNorTouchesAPlainConnection) {
    {
        SCOPED_TRACE("plain");
        int so = make_pair();
        ASSERT_NE(so, -1);
        ASSERT_EQ(::send(client_fd, "GET", 3, 0), 3);
        ASSERT_EQ(tls.new_server_detect(so), -2);
        char buf[16];
        ASSERT_EQ(tls.recv(buf, sizeof(buf)), 3);
        tls.close_notify();
        tls.end_session();
        EXPECT_EQ(::recv(client_fd, buf, sizeof(buf), 0), 0) << "nothing but the end arrived";
    }
    {
        SCOPED_TRACE("TLS, the peer does not read");
        int so = make_pair();
        ASSERT_NE(so, -1);
        std::atomic<bool> b_ok{false}, b_release{false}, b_peer_gone{false};
        std::thread peer = connect_peer(TLS1_3_VERSION, &b_ok, [&](tls_peer&) {
            wait_flag(b_release);
            b_peer_gone = true;
            return true;
        });
        join_at_end peer_end{tls, peer};
        ASSERT_EQ(tls.new_server_detect(so), 0);
        // The socket takes nothing more; a blocking send would wait until
        // the peer gives up and closes its end.
        const int fd = tls.so_conn.load();
        struct timeval tv = {60, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
        std::string fill(65536, 'x');
        while (::send(fd, fill.data(), fill.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
        }
        tls.close_notify();
        EXPECT_FALSE(b_peer_gone) << "close_notify waited for the peer";
        tls.end_session();
        b_release = true;
        peer.join();
    }
}

TEST_F(TlsSession, FirstBytesOtherThanAClientHelloStayPlainAndUnread) {
    const struct {
        const char* description;
        std::string bytes;
        bool b_close;  // the peer closes after sending
    } rows[] = {
        {"HTTP request", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", false},
        {"application data record", std::string("\x17\x03\x03\x00\x05\x01\x02\x03\x04\x05", 10),
         false},
        {"alert record", std::string("\x15\x03\x03\x00\x02\x01\x00", 7), false},
        {"handshake record holding a server hello",
         std::string("\x16\x03\x01\x00\x05\x02\x00\x00\x01\x00", 10), false},
        {"five bytes of a client hello", std::string("\x16\x03\x01\x00\x05", 5), false},
        {"nothing at all, then the close", "", true},
        {"nothing at all until the time-out", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        int so = make_pair();
        ASSERT_NE(so, -1);
        set_timeout(so, 200);
        if (!row.bytes.empty()) {
            ASSERT_EQ(::send(client_fd, row.bytes.data(), row.bytes.size(), 0),
                      (ssize_t) row.bytes.size());
        }
        if (row.b_close) {
            ::close(take_client());
        }
        EXPECT_EQ(tls.new_server_detect(so), -2);
        EXPECT_EQ(tls.get_status(), -2);
        if (!row.bytes.empty()) {
            char buf[64];
            ssize_t n = tls.recv(buf, sizeof(buf));
            ASSERT_EQ(n, (ssize_t) row.bytes.size()) << "every byte is still there";
            EXPECT_EQ(std::string(buf, (size_t) n), row.bytes);
            EXPECT_EQ(tls.send("ok", 2), 2);
            char back[2];
            EXPECT_EQ(::recv(client_fd, back, 2, 0), 2);
        }
        tls.end_session();
        if (client_fd != -1) ::close(take_client());
    }
}

TEST_F(TlsSession, AClientHelloWithoutACertificateIsRefused) {
    g_tls_t::free_ctx();
    {
        console_capture quiet;
        ASSERT_EQ(g_tls_t::init_ctx(G_TLS_MODE_SERVER), 0);
    }
    int so = make_pair();
    ASSERT_NE(so, -1);
    int fd = take_client();
    std::thread peer([fd]() {
        tls_peer p(fd, TLS1_3_VERSION);
        p.handshake();
    });
    join_at_end peer_end{tls, peer};
    EXPECT_EQ(tls.new_server_detect(so), -1);
    EXPECT_EQ(tls.get_status(), -2);
    tls.end_session();
    peer.join();
}

TEST_F(TlsSession, HandshakeFailuresAreReported) {
    const struct {
        const char* description;
        int version;  // 0: the peer sends its hello and then nothing
        int err_tls;
        int err_recv;
    } rows[] = {
        {"TLS 1.1 client", TLS1_1_VERSION, SSL_ERROR_SSL, 0},
        {"peer stalls after its hello", 0, 0, EAGAIN},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        int so = make_pair();
        ASSERT_NE(so, -1);
        set_timeout(so, 200);
        int fd = take_client();
        std::atomic<bool> b_done{false};
        std::thread peer([&, fd]() {
            tls_peer p(fd, row.version != 0 ? row.version : TLS1_3_VERSION);
            if (row.version != 0) {
                p.handshake();
            } else {
                SSL_do_handshake(p.ssl);
                p.flush();
            }
            wait_flag(b_done);
        });
        join_at_end peer_end{tls, peer};
        EXPECT_EQ(tls.new_server_detect(so), -1);
        EXPECT_EQ(tls.err_tls, row.err_tls);
        if (row.err_recv != 0) {
            EXPECT_EQ(tls.err_recv, row.err_recv);
        }
        EXPECT_EQ(tls.ref_count.load(), 1) << "the session's own reference stays until the end";
        tls.end_session();
        EXPECT_EQ(tls.ref_count.load(), 0);
        b_done = true;
        peer.join();
    }
}

TEST_F(TlsSession, AHandshakeNeedsTheReceiveBuffer) {
    tls.p_recv = nullptr;
    int so = make_pair();
    ASSERT_NE(so, -1);
    int fd = take_client();
    std::thread peer([fd]() {
        tls_peer p(fd, TLS1_3_VERSION);
        p.handshake();
    });
    join_at_end peer_end{tls, peer};
    console_capture console;
    EXPECT_EQ(tls.new_server_detect(so), -1);
    EXPECT_EQ(console.out_text(), "p_recv or p_recv_size not set\n");
    tls.end_session();
    peer.join();
}

// The reader and the writer of one session at once, while the peer asks
// for key updates: OpenSSL then writes into bio_out from both threads, and
// a byte lost or moved there makes the peer fail to decrypt the rest.
TEST_F(TlsSession, ReaderAndWriterShareTheSession) {
    int so = make_pair();
    ASSERT_NE(so, -1);
    const std::string down = pattern_bytes(6 << 20, 11);
    const size_t messages = 400;
    const std::string up_message = pattern_bytes(3000, 5);
    std::atomic<bool> b_ok{false};
    int fd = take_client();
    std::thread peer([&, fd]() {
        tls_peer p(fd, TLS1_3_VERSION);
        if (!p.handshake()) return;
        std::string got;
        std::vector<char> buf(1 << 16);
        size_t sent = 0;
        bool b_broken = false;
        while (!b_broken && (got.size() < down.size() || sent < messages)) {
            if (sent < messages) {
                if (sent % 4 == 1) {
                    SSL_key_update(p.ssl, SSL_KEY_UPDATE_REQUESTED);
                    SSL_do_handshake(p.ssl);
                }
                if (!p.write(up_message)) b_broken = true;
                sent++;
            }
            int n;
            while ((n = SSL_read(p.ssl, buf.data(), (int) buf.size())) > 0)
                got.append(buf.data(), (size_t) n);
            if (SSL_get_error(p.ssl, n) != SSL_ERROR_WANT_READ) break;
            if (got.size() < down.size() && !p.pump_in(sent < messages ? 0 : 3000) &&
                sent >= messages)
                break;
        }
        b_ok = !b_broken && got == down;
    });
    join_at_end peer_end{tls, peer};
    ASSERT_EQ(tls.new_server_detect(so), 0);

    std::atomic<size_t> up_bytes{0};
    std::atomic<bool> b_up_intact{true};
    std::thread reader([&]() {
        std::vector<char> buf(65536);
        std::string all;
        while (all.size() < messages * up_message.size()) {
            ssize_t n = tls.recv(buf.data(), buf.size());
            if (n <= 0) break;
            all.append(buf.data(), (size_t) n);
        }
        for (size_t i = 0; i + up_message.size() <= all.size(); i += up_message.size())
            if (all.compare(i, up_message.size(), up_message) != 0) b_up_intact = false;
        up_bytes = all.size();
    });
    join_at_end reader_end{tls, reader};
    // The writer hands the body over in pieces, as the task's halves do.
    for (size_t at = 0; at < down.size(); at += 524288) {
        size_t n = std::min((size_t) 524288, down.size() - at);
        ssize_t sent = tls.send(down.data() + at, n);
        EXPECT_EQ(sent, (ssize_t) n) << "at " << at;
        if (sent != (ssize_t) n) {
            tls.end_session();
            break;
        }
    }
    reader.join();
    peer.join();
    EXPECT_EQ(up_bytes.load(), messages * up_message.size());
    EXPECT_TRUE(b_up_intact);
    EXPECT_TRUE(b_ok) << "the peer decrypted the whole body";
}

}  // namespace
