/*
 * Passes the timed join to glibc, which measures deadlines on CLOCK_REALTIME.
 */
#include "platform/g_thread_host.h"

int g_thread_timed_join(pthread_t thread, void** retval, const timespec* deadline) {
    return pthread_timedjoin_np(thread, retval, deadline);
}
