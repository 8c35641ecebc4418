// The timed join, which differs between hosts: Linux has one built in,
// macOS needs mac_thread_timed_join. One implementation per host
// (g_thread_join_linux.cpp, g_thread_join_apple.cpp).
#pragma once

#include <ctime>
#include <pthread.h>

// Joins `thread` into `retval` unless the absolute wall-clock `deadline`
// passes first. 0 when joined; ETIMEDOUT (the thread stays joinable) or
// another errno value otherwise.
int g_thread_timed_join(pthread_t thread, void** retval, const timespec* deadline);
