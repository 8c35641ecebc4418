// Where the configuration file lives: beside the running program, or in the
// system directory of the built-in default file for an installed program or
// a daemon. G_SOCKET::config_init finds (and creates) it.
#pragma once

#include <cstddef>

// Room of the configuration path: 65535 characters and the NUL.
inline constexpr size_t G_CONFIG_PATH_SIZE = 65536;

// When not null, stands in for the running program's path that the system
// would report: tests point the configuration file at a directory of their
// own with it. An empty text makes the lookup fail, as when the system cannot
// tell, so that the path the program was started by is used instead. Read by
// the first configuration load of a server object only.
extern const char* g_config_exe_path_override;

// The running program's path, NUL-terminated, into `out` (the override when
// set). 0, or an errno value with `out` holding "".
int g_config_exe_path(char* out, size_t size);
