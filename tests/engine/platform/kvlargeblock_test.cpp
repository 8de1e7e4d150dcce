// Large blocks from the system: zero-filled, writable to their last byte, refused for sizes that
// cannot be had; pages backed ahead of their first write keep what they held.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/kvlargeblock.h"
#include "support/kvresidentpages.h"
#include "utils/kvsanitizer.h"

using namespace Kelvane;
using KvTest::ResidentPages;

namespace {

TEST(LargeBlock, BlocksAreZeroFilledAndWritableToTheirEnd)
{
    for (size_t size : {size_t(1), size_t(4096), size_t(3) << 20, size_t(4) << 20, (size_t(4) << 20) + 1}) {
        unsigned char* block = static_cast<unsigned char*>(Platform::AllocateLargeBlock(size));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(block[0], 0) << size;
        EXPECT_EQ(block[size / 2], 0) << size;
        EXPECT_EQ(block[size - 1], 0) << size;
        std::memset(block, 0x5A, size);
        EXPECT_EQ(block[size - 1], 0x5A) << size;
        Platform::FreeLargeBlock(block, size);
    }
    Platform::FreeLargeBlock(nullptr, 100);
}

TEST(LargeBlock, SizesThatCannotBeHadAreRefused)
{
    for (size_t size : {size_t(0), SIZE_MAX, SIZE_MAX / 2}) EXPECT_EQ(Platform::AllocateLargeBlock(size), nullptr) << size;
}

// A block of small pages takes memory only for the pages written, wherever in it they lie: the
// rest stays the system's however the system backs large blocks otherwise.
TEST(LargeBlock, SmallPagedBlocksTakeMemoryOnlyForThePagesWritten)
{
    const size_t size = size_t(4) << 20;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    unsigned char* block = static_cast<unsigned char*>(Platform::AllocateLargeBlock(size, Platform::BlockPages::Small));
    ASSERT_NE(block, nullptr);
    block[0] = 1;
    block[size / 2 + 10] = 2;
    block[size - 1] = 3;
    EXPECT_LE(ResidentPages(block, size), 3u) << "of " << size / page;
    EXPECT_EQ(block[size / 2 + 10], 2);
    EXPECT_EQ(block[1], 0);

    // Zeroed, it gives every page back and reads zero throughout; written again, it holds.
    std::memset(block, 0x5A, size);
    Platform::ZeroLargeBlock(block, size);
    EXPECT_EQ(ResidentPages(block, size), 0u);
    for (size_t at : {size_t(0), size / 2 + 10, size - 1}) EXPECT_EQ(block[at], 0) << at;
    block[7] = 9;
    EXPECT_EQ(block[7], 9);
    Platform::ZeroLargeBlock(nullptr, size);
    Platform::FreeLargeBlock(block, size);
}

TEST(LargeBlock, PagesBackedForWritingAreInMemoryAndKeepTheirContents)
{
    // Plain small pages straight from the system, so that what is backed is known page by page.
    const size_t size = size_t(2) << 20;
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    madvise(mapped, size, MADV_NOHUGEPAGE);
    unsigned char* block = static_cast<unsigned char*>(mapped);
    block[5000] = 0x11;
    block[size - 1] = 0x22;
    EXPECT_LT(ResidentPages(block, size), size / 4096) << "untouched pages of a new block are not backed yet";

    // A range that starts and ends inside pages: the pages it touches are backed.
    unsigned char* start = block + 4100;
    const size_t length = size - 8200;
    if (!Platform::BackForWriting(start, length)) {
        munmap(mapped, size);
        GTEST_SKIP() << "this system cannot back pages ahead of use";
    }
    EXPECT_EQ(ResidentPages(block + 4096, size - 8192), (size - 8192) / 4096);
    EXPECT_EQ(block[5000], 0x11);
    EXPECT_EQ(block[size - 1], 0x22);
    EXPECT_EQ(block[4100], 0);
    EXPECT_EQ(block[size / 2], 0);
    munmap(mapped, size);

    EXPECT_FALSE(Platform::BackForWriting(nullptr, 4096));
    unsigned char one = 0;
    EXPECT_FALSE(Platform::BackForWriting(&one, 0));
}

#if defined(__GLIBC__) && !KV_ADDRESS_SANITIZER
// The bytes the C heap holds in blocks mapped on their own.
size_t MappedHeapBytes() { return mallinfo2().hblkhd; }

TEST(HeapSlack, BlocksUpToTheLimitComeFromTheHeapAndLargerOnesAreMapped)
{
    Platform::KeepHeapSlack(size_t{16} << 20);
    // More of them than the kept slack holds, so that the heap has to grow for some.
    const size_t mappedBefore = MappedHeapBytes();
    std::vector<void*> blocks;
    for (int i = 0; i < 40; ++i) blocks.push_back(std::malloc(size_t{1} << 20));
    blocks.push_back(std::malloc(Platform::HEAP_BLOCK_LIMIT - 4096));
    EXPECT_EQ(MappedHeapBytes(), mappedBefore);
    void* large = std::malloc(Platform::HEAP_BLOCK_LIMIT * 2);
    EXPECT_GE(MappedHeapBytes(), mappedBefore + Platform::HEAP_BLOCK_LIMIT * 2);
    std::free(large);
    for (void* block : blocks) std::free(block);
    EXPECT_EQ(MappedHeapBytes(), mappedBefore);
}

// Freed memory inside the heap (a block with a live one after it, which no free gives back) stays
// in memory until the heap is told to give it back; then its inner pages are gone.
TEST(HeapSlack, FreedMemoryInsideTheHeapIsGivenBackWhenAsked)
{
    Platform::KeepHeapSlack(size_t{16} << 20);
    const size_t size = size_t{2} << 20;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    unsigned char* inner = static_cast<unsigned char*>(std::malloc(size));
    void* after = std::malloc(64);
    ASSERT_NE(inner, nullptr);
    std::memset(inner, 0x33, size);
    std::free(inner);
    // The block's inner pages, clear of the heap's own records at its start.
    unsigned char* const first = inner + 2 * page;
    const size_t innerSize = size - 4 * page;
    EXPECT_GT(ResidentPages(first, innerSize), innerSize / page / 2) << "a free keeps the pages of an inner block";
    Platform::GiveBackFreeHeap();
    EXPECT_EQ(ResidentPages(first, innerSize), 0u);
    std::free(after);
}

// A block freed at the top of the heap keeps its pages in memory while the freed top stays within
// what the heap is told to keep, and goes back to the system past it.
TEST(HeapSlack, TheFreedTopOfTheHeapStaysInMemoryUpToWhatItIsToldToKeep)
{
    Platform::KeepHeapSlack(size_t{128} << 10);
    const size_t size = size_t{2} << 20;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const struct {
        const char* name;
        size_t kept;
        bool resident;
    } cases[] = {{"kept up to 8 MiB", size_t{8} << 20, true}, {"kept up to 128 KiB", size_t{128} << 10, false}};
    for (const auto& c : cases) {
        Platform::KeepFreedHeapTop(c.kept);
        Platform::GiveBackFreeHeap();
        // Blocks taken until one grows the heap: that one lies at its top (the ones before filled
        // free room inside it).
        std::vector<void*> inside;
        unsigned char* top = nullptr;
        for (int i = 0; i < 64 && !top; ++i) {
            void* const end = sbrk(0);
            unsigned char* block = static_cast<unsigned char*>(std::malloc(size));
            ASSERT_NE(block, nullptr);
            if (sbrk(0) > end && block >= static_cast<unsigned char*>(end) - page) top = block;
            else inside.push_back(block);
        }
        ASSERT_NE(top, nullptr) << c.name;
        std::memset(top, 0x5A, size);
        std::free(top);
        unsigned char* const first = top + 2 * page;
        const size_t inner = size - 4 * page;
        const size_t resident = ResidentPages(first, inner);
        if (c.resident) EXPECT_GT(resident, inner / page / 2) << c.name;
        else EXPECT_EQ(resident, 0u) << c.name;
        for (void* block : inside) std::free(block);
    }
    Platform::KeepFreedHeapTop(size_t{128} << 10);
}
#endif

} // namespace
