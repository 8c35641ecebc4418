// The configuration file's bytes and their decoding into one UTF-8 text.
#pragma once

#include <cstddef>

class g_file;

// Reads the open `file` whole under a shared lock, then closes it. Returns a
// heap buffer (free it) with the bytes and at least two NUL bytes behind
// them, in which a UTF-16 text always ends with a 16-bit NUL; `*count` = the
// bytes read. Null (with `file` closed) when nothing was read or memory is
// short. A file of size 0 or unknown size is read up to 65536 bytes.
char* g_config_read(g_file& file, size_t* count);

// Decodes what g_config_read returned, told by the byte-order mark: UTF-8
// with a mark (skipped), UTF-16 little- or big-endian with a mark (converted
// to UTF-8 into a new heap buffer, `*owned`, free it), anything else as it
// is. A big-endian text is swapped in place. Returns the NUL-terminated text
// and sets `*length` to its length up to its first NUL; null when it is
// empty or a UTF-16 text does not convert. `*owned` is null unless set.
char* g_config_decode(char* data, size_t count, char** owned, size_t* length);
