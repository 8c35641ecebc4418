// Runs a helper program (the service manager) and waits for it.
#pragma once

// Forks and executes `program` with the NULL-terminated argument vector
// `argv` (argv[0] is the program's own path; no shell is involved), then
// waits for it. Returns 0 when it exited with 0; its exit code otherwise
// (the errno of a failed exec, 128 + the signal when a signal ended it);
// the errno of fork. When waiting fails, *b_wait_failed is set and the
// errno of waitpid is returned.
int g_service_exec(const char* program, char* const* argv, bool* b_wait_failed);
