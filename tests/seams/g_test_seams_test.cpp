// The test-only words that point the service object at a test's folders.
#include <gtest/gtest.h>

#include "service/g_linux_service.h"
#include "tests/seams/g_test_seams.h"

namespace {

TEST(TestSeams, WordsPointTheFilesElsewhereAndLeaveOtherWordsAlone) {
    g_service_t service;
    g_test_seams_apply_words(
        service,
        "port=8080 service_pid_dir=/tmp/p/ root=/x service_dir=/tmp/u/ "
        "service_bin=/tmp/b/g  service_manager=/tmp/m service_probe= service_bogus=1");
    EXPECT_STREQ(service.cfg.pid_dir, "/tmp/p/");
    EXPECT_STREQ(service.cfg.script_dir, "/tmp/u/");
    EXPECT_STREQ(service.cfg.bin_path, "/tmp/b/g");
    EXPECT_STREQ(service.cfg.manager, "/tmp/m");
    EXPECT_EQ(service.cfg.manager_probe, nullptr);
    EXPECT_STREQ(service.cfg.product, "quorvalen");

    // A second set of words starts again from the defaults.
    g_test_seams_apply_words(service, "service_dir=/tmp/v/");
    EXPECT_STREQ(service.cfg.script_dir, "/tmp/v/");
    EXPECT_STREQ(service.cfg.pid_dir, "/var/run/quorvalen/");
    EXPECT_STREQ(service.cfg.manager_probe, "/run/systemd/system");
    g_test_seams_apply_words(service, nullptr);
    EXPECT_STREQ(service.cfg.script_dir, "/tmp/v/");
}

}  // namespace
