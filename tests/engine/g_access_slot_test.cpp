// How many body bytes a log line claims: never more than the client
// acknowledged where the host tells, else never more than was sent.
#include "engine/g_access_slot.h"

#include <gtest/gtest.h>

namespace {

TEST(AccessSlotBytes, NeverClaimsWhatDidNotArrive) {
    struct row {
        const char* what;
        uint64_t body, wire;
        int64_t acked, sent_body;
        uint64_t logged;
    };
    const row rows[] = {
        {"all acknowledged", 1024, 1300, 1300, 1024, 1024},
        {"the end still in flight", 1 << 20, 2000000, 2000000 - 300000, 1 << 20,
         (1 << 20) - 300000},
        {"only the header arrived", 5000, 5200, 200, 5000, 0},
        {"nothing arrived", 5000, 5200, 0, 5000, 0},
        // TLS: records and handshake make the wire longer than the stream
        // of plain bytes; what is unacknowledged still comes off the end.
        {"TLS, all acknowledged", 1024, 4800, 4800, 1024, 1024},
        {"TLS, 100 bytes in flight", 1024, 4800, 4700, 1024, 924},
        {"no body", 0, 300, 300, 0, 0},
        {"host cannot tell: what was sent", 1024, 1300, -1, 1024, 1024},
        {"host cannot tell, last block failed", 1 << 20, 0, -1, 65536, 65536},
        {"host cannot tell, failed in the header", 1024, 0, -1, -50, 0},
        {"host cannot tell, more sent than the body", 1024, 0, -1, 4096, 1024},
    };
    for (const row& r : rows)
        EXPECT_EQ(g_access_slot::bytes_to_log(r.body, r.wire, r.acked, r.sent_body), r.logged)
            << r.what;
}

}  // namespace
