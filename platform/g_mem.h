// The server's one large memory block, aligned to and allocated in 2 MiB
// units, and the stack size of the worker threads.
#pragma once

#include <cstdint>

#ifndef G_STACK_SIZE
#define G_STACK_SIZE 65536
#endif

class G_MEM {
public:
    bool b_print;         // print the allocation report
    uint32_t units;       // alignment units in the block
    uint32_t alignment;   // alignment and allocation unit: 2 MiB
    uint32_t stack_size;  // worker thread stack: G_STACK_SIZE
    uint64_t length;      // units * alignment
    void* block;          // null while none is held

    // Holds nothing; alignment 2 MiB, stack_size G_STACK_SIZE, report on.
    G_MEM();
    // Releases a held block, then zeroes every field.
    ~G_MEM();
    G_MEM(const G_MEM&) = delete;
    G_MEM& operator=(const G_MEM&) = delete;

    // Allocates units * 2 MiB aligned to 2 MiB (not cleared), reporting on
    // the error console when b_print is on. 0 when the block is held; -1 when
    // the allocation failed (reported through print_format_inline) or a
    // block is already held (that block is kept).
    int allocate_ram(unsigned units);

    // Releases the block. 0; -1 when none is held.
    int free_ram();
};
