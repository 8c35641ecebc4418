// The helper that starts the server refuses what it cannot pass on, rather
// than starting a server that silently lacks a setting.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.h"

using namespace e2e;

namespace {

TEST(E2eSupport, WordsWithoutATranslationFailTheTest) {
    const struct {
        const char* description;
        int port;
        const char* dev;
        std::vector<std::string> args;
        bool b_fresh;
        const char* message;
    } cases[] = {
        {"an unknown word", 0, "quiet=0 bogus=1", {}, false, "'bogus=1'"},
        {"a word without a value", 0, "verbose", {}, false, "'verbose'"},
        {"a setting of a file for a start without one", 0, "idle_ms=5", {}, true, "'idle_ms=5'"},
        {"a port for a daemon", 8080, "", {"-d:web"}, false, "file of its name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        server_process server;
        EXPECT_NONFATAL_FAILURE(
            {
                bool b = c.b_fresh ? server.start_fresh(c.port, c.dev, c.args)
                                   : server.start(c.port, c.dev, c.args);
                EXPECT_FALSE(b);
            },
            c.message);
        EXPECT_FALSE(server.running());
    }
}

}  // namespace
