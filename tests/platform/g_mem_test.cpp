/*
 * Follows one G_MEM block through its life: fresh state, allocation in 2 MiB units, release and
 * refusal. The cases that allocate set up a console_capture before the G_MEM, so the capture is
 * destroyed last and the report on stderr can be compared as text. The block pointer tells whether
 * RAM is held, and both a second allocation and a release without a block are refused with -1.
 */
#include "platform/g_mem.h"

#include "tests/platform/console_capture.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

static const uint32_t TWO_MIB = 2u * 1024u * 1024u;

TEST(PlatformMem, StartsEmptyWithTwoMibUnitsAndTheBuildStackSize) {
    G_MEM mem;

    EXPECT_TRUE(mem.b_print);
    EXPECT_EQ(mem.alignment, TWO_MIB);
    EXPECT_EQ(mem.stack_size, (uint32_t) G_STACK_SIZE);
    EXPECT_EQ(mem.units, 0u);
    EXPECT_EQ(mem.length, 0u);
    EXPECT_EQ(mem.block, nullptr);
}

TEST(PlatformMem, AllocateGivesAnAlignedUsableBlockAndReportsIt) {
    console_capture cap;
    G_MEM mem;

    ASSERT_EQ(mem.allocate_ram(3), 0);

    ASSERT_NE(mem.block, nullptr);
    EXPECT_EQ((uintptr_t) mem.block % TWO_MIB, 0u);
    EXPECT_EQ(mem.units, 3u);
    EXPECT_EQ(mem.length, 3ull * TWO_MIB);
    char* bytes = (char*) mem.block;
    bytes[0] = 'a';
    // The last byte is touched as well, at offset 6291455 for three units, so the whole stated
    // length has to be usable.
    bytes[mem.length - 1] = 'z';

    char address[16];
    // The report shows only the low 32 bits of the address, padded to eight digits, so the
    // expected text is cut the same way.
    snprintf(address, sizeof(address), "%08x", (unsigned) (uintptr_t) mem.block);
    EXPECT_EQ(cap.err_text(),
              std::string(":: page size   2 MB  :: align    6 MB RAM at: 0x") + address + " \n");
    EXPECT_EQ(cap.out_text(), "");
}

TEST(PlatformMem, ReportIsSilentWithPrintOff) {
    console_capture cap;
    G_MEM mem;
    mem.b_print = false;

    ASSERT_EQ(mem.allocate_ram(1), 0);

    EXPECT_EQ(cap.err_text(), "");
    EXPECT_EQ(cap.out_text(), "");
}

TEST(PlatformMem, FreeTwiceReleasesOnceAndLeavesNothingForTheDestructor) {
    console_capture cap;
    G_MEM mem;
    mem.b_print = false;
    ASSERT_EQ(mem.allocate_ram(2), 0);

    EXPECT_EQ(mem.free_ram(), 0);
    EXPECT_EQ(mem.block, nullptr);
    // The length outlives the release, so it cannot be used to tell whether a block is held.
    EXPECT_EQ(mem.length, 2ull * TWO_MIB);
    EXPECT_EQ(mem.free_ram(), -1);
    EXPECT_EQ(mem.free_ram(), -1);
    // The destructor then has nothing to free (a double free shows under ASan).
}

TEST(PlatformMem, FreeWithoutBlockRefuses) {
    G_MEM mem;

    EXPECT_EQ(mem.free_ram(), -1);
}

TEST(PlatformMem, SecondAllocateKeepsTheHeldBlock) {
    console_capture cap;
    G_MEM mem;
    mem.b_print = false;
    ASSERT_EQ(mem.allocate_ram(1), 0);
    void* first = mem.block;

    EXPECT_EQ(mem.allocate_ram(2), -1);

    EXPECT_EQ(mem.block, first);
    EXPECT_EQ(mem.units, 1u);
    EXPECT_EQ(mem.length, 1ull * TWO_MIB);
}

TEST(PlatformMem, FailedAllocationIsReportedOnce) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer allocators abort on impossible sizes";
#else
    console_capture cap;
    G_MEM mem;

    // About 8 PiB: more than any address space.
    EXPECT_EQ(mem.allocate_ram(0xFFFFFFFFu), -1);

    EXPECT_EQ(mem.block, nullptr);
    EXPECT_EQ(cap.out_text(), std::string("!! _aligned_malloc() failed to allocate RAM!\n"
                                          "   ^ERROR: 12, ") +
                                  strerror(ENOMEM) + "\n\n");
    std::string err = cap.err_text();
    // The size line goes to stderr even when the allocation fails, and a null block then prints as
    // eight zeros.
    EXPECT_EQ(err.rfind(":: page size   2 MB  :: align ", 0), 0u) << err;
    EXPECT_NE(err.find(" MB RAM at: 0x00000000 \n"), std::string::npos) << err;
    EXPECT_EQ(mem.free_ram(), -1);
#endif
}
