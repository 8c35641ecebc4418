// Ordering and lookup of the embedded resource tables. The tables and records
// themselves, and sort_all, are generated from the asset files into
// "content/g_res.h" and its source, which covers every table there is.
#pragma once

#include "content/g_resource.h"

namespace g_res {

// Sorts each resource table in place by path; once at start-up, before the
// first lookup and before any connection thread reads a table.
void sort_all();

// qsort comparison of two `const g_resource*` elements: strcmp of path_rel.
int g_res_compare(const void* a, const void* b);

// The record of `table` (count entries, sorted by sort_all) whose path_short
// equals short_path exactly (strcmp, no decoding or normalisation); nullptr
// when none does or short_path is null.
const g_resource* g_bin_search_path_short_a(const g_resource* const* table, unsigned count,
                                            const char* short_path);

}  // namespace g_res
