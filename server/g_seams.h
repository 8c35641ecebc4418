// What main runs before the command line is read, chosen when linking: the
// installed program links g_seams_release.cpp, which does nothing; the
// test-only program g_quorvalen_seams (CMake option G_TEST_SEAMS) links
// tests/seams/g_test_seams.cpp, which points the service object at a
// test's folders and stand-in service manager.
#pragma once

void g_seams_apply();
