// Fills a service-file template with a daemon name.
#pragma once

#include <cstddef>

// Room a template of `template_size` bytes needs for g_service_script_fill.
inline size_t g_service_script_room(size_t template_size) {
    return 2 * template_size + 2048;
}

// Copies the template (`template_size` bytes, read up to its first NUL) to
// the end of `block` and builds the service file from the start of `block`:
// the text after each `token`, and after each `param` that follows the last
// token, up to the next `marker`, becomes `value`; everything else is copied
// as it is. The output never reaches the template text still to be read.
// Returns 0 with the output NUL-terminated and its length in *length, or -1
// after printing why (no token, no param after the last token, no marker
// after one of them, or no room).
int g_service_script_fill(const char* tmpl, size_t template_size, const char* token,
                          const char* param, char marker, const char* value, char* block,
                          size_t block_size, size_t* length);
