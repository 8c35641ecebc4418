/*
 * Holds at most one posix_memalign block, which free_ram() or the destructor returns with free().
 * The fields units, alignment and length describe the last request and keep their values after a
 * failure or a release, so only block tells whether memory is held.
 */
#include "platform/g_mem.h"

#include "platform/g_console.h"

#include <cstdlib>

static const uint32_t MEM_ALIGNMENT = 2u * 1024u * 1024u;

G_MEM::G_MEM()
    : b_print(true),
      units(0),
      alignment(MEM_ALIGNMENT),
      stack_size(G_STACK_SIZE),
      length(0),
      block(nullptr) {}

G_MEM::~G_MEM() {
    if (block != nullptr) {
        free_ram();
    }
    b_print = false;
    units = 0;
    alignment = 0;
    stack_size = 0;
    length = 0;
    block = nullptr;
}

int G_MEM::allocate_ram(unsigned n) {
    if (block != nullptr) {
        return -1;  // replacing it would lose the block
    }

    units = n;
    alignment = MEM_ALIGNMENT;
    // The cast makes the product 64 bits wide: 2048 units are 4 GiB, which would wrap to 0 in 32
    // bits.
    length = (uint64_t) units * alignment;

    if (b_print) {
        g_print_err(L":: page size %3d MB  ", (int) (alignment >> 20));
    }

    void* p = nullptr;
    // posix_memalign returns its error code, hence rc rather than errno in the report below.
    int rc = posix_memalign(&p, alignment, (size_t) length);
    block = rc == 0 ? p : nullptr;

    if (b_print) {
        g_print_err(L":: align %4u MB RAM at: 0x%08x %S\n", (unsigned) (length >> 20),
                    (unsigned) (uintptr_t) block, L"");
    }

    if (block == nullptr) {
        print_format_inline(rc, L"!! _aligned_malloc() failed to allocate RAM!");
        return -1;
    }
    return 0;
}

int G_MEM::free_ram() {
    if (block == nullptr) {
        return -1;
    }
    length = (uint64_t) units * alignment;
    free(block);
    block = nullptr;
    return 0;
}
