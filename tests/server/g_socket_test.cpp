// The server object reserves one block and carves it into every slot's
// buffers; the slots it does not use get no threads.
#include <gtest/gtest.h>

#include "server/g_socket.h"
#include "tests/platform/console_capture.h"

namespace {

TEST(ServerMemory, DefaultSettingsCarveNineteenUnitsInSendReceivePathOrder) {
    console_capture console;
    static char program[] = "/tmp/g_quorvalen";
    G_SOCKET server(program);
    ASSERT_TRUE(server.b_running);

    EXPECT_EQ(server.mem.units, 19u);
    EXPECT_EQ(server.mem.length, 19ull * 2097152);
    EXPECT_EQ((uintptr_t) server.mem.block % 2097152, 0u);

    const uint64_t W = 524288, R = 65536, A2 = 16384, n = 64;
    char* base = (char*) server.mem.block;
    for (uint32_t i = 0; i < n; i++) {
        SCOPED_TRACE(i);
        const G_SO_TASK& t = server.tasks[i];
        EXPECT_EQ(t.id, i);
        EXPECT_EQ(t.responce.send_buffer, base + i * W);
        EXPECT_EQ(t.responce.half_size, W / 2);
        EXPECT_EQ(t.recv_buffer, base + n * W + i * R);
        EXPECT_EQ(t.recv_end, t.recv_buffer + R);
        EXPECT_EQ(t.responce.path.buffer, base + n * (W + R) + i * A2);
        EXPECT_EQ(t.responce.path.buffer_size, A2);
        EXPECT_EQ(t.packet_length_r, R);
        EXPECT_TRUE(t.b_run.load());
    }
    // The last path buffer ends inside the block.
    EXPECT_LE(n * (W + R + A2), server.mem.length);
    EXPECT_EQ(G_SO_TASK::w_connections, 64u);
    EXPECT_EQ(console.err_text().rfind(":: page size   2 MB  :: align   38 MB RAM at: 0x", 0), 0u);
}

}  // namespace
