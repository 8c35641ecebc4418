// Path of the running program.
#pragma once

#include <cstddef>

// Writes the absolute path of the running executable, NUL-terminated, into
// `out`. 0, or an errno value: EINVAL for a null or empty buffer,
// ENAMETOOLONG when the path does not fit (out is then "").
int g_exe_path(char* out, size_t size);
