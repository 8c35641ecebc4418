// Test data that shows where bytes went: a repeatable pseudo-random pattern,
// different for each seed, so that a block from the wrong offset or a
// neighbour's file never compares equal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline std::string pattern_bytes(size_t size, unsigned seed = 1) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; i++) {
        x = x * 1664525u + 1013904223u;
        s[i] = (char) (x >> 24);
    }
    return s;
}
