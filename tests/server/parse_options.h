// The command line of a test as g_options_parse takes it.
#pragma once

#include <string>
#include <vector>

#include "server/g_options.h"

// Parses "g_quorvalen" followed by `args` into `options`; the result of
// g_options_parse.
inline int parse(std::vector<std::string> args, g_options& options) {
    std::vector<char*> argv = {(char*) "g_quorvalen"};
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return g_options_parse((int) argv.size() - 1, argv.data(), options);
}
