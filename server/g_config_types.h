// The `types` block of the configuration: one row per extension,
//
//     ext|media/type
//
// blanks around either part allowed, '#' lines and empty lines skipped. A
// row adds a type for an extension the built-in table lacks, or overrides
// the one it has.
#pragma once

#include <cstdint>

class g_media_types_t;
struct g_config_report;

// Adds the rows of `block` (its first line is line `first_line` of the
// file) to `types`, telling each row it refuses, or that overrides an
// earlier row, through `report` (null: not a word). Returns the rows added.
uint32_t g_config_types(g_media_types_t& types, const char* block, uint32_t first_line,
                        g_config_report* report);
