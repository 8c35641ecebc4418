// The test-only seams of the service object: blank-separated words that
// point the pid files, the service files, the installed binary and the
// service manager at places of a test's own. Linked into the test-only
// program g_quorvalen_seams and the unit tests, never into g_quorvalen.
#pragma once

class g_service_t;

// Applies the words to `service`:
//   service_pid_dir=DIR   service_dir=DIR   service_bin=PATH
//   service_manager=PATH  service_probe=PATH (empty: do not check)
// Other words are left alone. Null or empty `words` change nothing; a later
// call starts these five fields again from the defaults. The values stay
// valid for the life of the process.
void g_test_seams_apply_words(g_service_t& service, const char* words);
