// The service object turns the stop and reload signals into its events.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <thread>

#include "service/g_linux_service.h"

namespace {

TEST(ServiceSignals, ReloadSignalWakesOneWaitAndCollapsesRepeats) {
    // A real SIGHUP, delivered to this process, reaches the global object.
    raise(SIGHUP);
    raise(SIGHUP);
    ASSERT_EQ(g_service.e_reload.wait(), 0);
    // Both signals came before the wait: one wake-up only.
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        g_service.e_reload.wait();
        woke = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(woke.load());
    g_service.control_handler(SIGHUP);
    waiter.join();
    EXPECT_TRUE(woke.load());
}

TEST(ServiceSignals, StopSignalSetsTheStopEventForEveryWaiter) {
    g_service_t service;
    EXPECT_EQ(strcmp(service.name, "quorvalen"), 0);
    service.control_handler(SIGUSR1);  // not ours: nothing happens
    service.control_handler(SIGTERM);
    // Manual reset: every wait passes, now and later.
    EXPECT_EQ(service.e_stop.wait(), 0);
    EXPECT_EQ(service.e_stop.wait(), 0);
}

TEST(ServicePaths, PidFilePathHoldsProductAndNameAndRefusesWhatDoesNotFit) {
    g_service_t service;
    char path[320];
    ASSERT_EQ(service.get_pid_file_path(path, sizeof(path)), 0);
    EXPECT_STREQ(path, "/var/run/quorvalen/quorvalen.pid");
    char exact[33];  // 32 characters and the NUL
    EXPECT_EQ(service.get_pid_file_path(exact, sizeof(exact)), 0);
    char one_short[32];
    EXPECT_EQ(service.get_pid_file_path(one_short, sizeof(one_short)), -1);
}

}  // namespace
