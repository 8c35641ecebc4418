/*
 * Bounds the join by handing the blocking pthread_join to a helper thread.
 */
#include "platform/g_thread_host.h"

#include "platform/g_thread.h"

int g_thread_timed_join(pthread_t thread, void** retval, const timespec* deadline) {
    mac_thread_timed_join join(thread, retval, deadline);
    return join.result;
}
