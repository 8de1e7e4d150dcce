#include "platform/kvlargeblock.h"

#include <sys/mman.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>
#include <cstring>

namespace Kelvane {
namespace Platform {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

size_t Rounded(size_t size) { return (size + kHugePage - 1) / kHugePage * kHugePage; }

} // namespace

void* AllocateLargeBlock(size_t size, BlockPages pages)
{
    if (size == 0 || size > SIZE_MAX - 2 * kHugePage) return nullptr;
    const size_t length = Rounded(size);
    // Room to start the block on a huge page boundary; what lies outside it goes back at once.
    const size_t mapped = length + kHugePage;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) munmap(p, aligned - start);
    const uintptr_t end = start + mapped;
    if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    void* block = reinterpret_cast<void*>(aligned);
    // A hint only: without huge pages the block works the same.
    madvise(block, length, pages == BlockPages::Huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    return block;
}

void FreeLargeBlock(void* block, size_t size)
{
    if (block != nullptr) munmap(block, Rounded(size));
}

void ZeroLargeBlock(void* block, size_t size)
{
    if (block == nullptr || size == 0) return;
    // A private anonymous mapping reads zero-filled pages after this; where the system refuses,
    // the bytes are cleared by hand.
    if (madvise(block, Rounded(size), MADV_DONTNEED) != 0) std::memset(block, 0, size);
}

void AdviseHugePages(void* start, size_t size)
{
    const uintptr_t begin = reinterpret_cast<uintptr_t>(start);
    if (begin == 0 || size < kHugePage || size > UINTPTR_MAX - begin) return;
    const uintptr_t first = (begin + kHugePage - 1) / kHugePage * kHugePage;
    const uintptr_t last = (begin + size) / kHugePage * kHugePage;
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

bool BackForWriting(void* start, size_t size)
{
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23; // Linux 5.14
#endif
    const uintptr_t pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(start);
    if (begin == 0 || size == 0 || size > UINTPTR_MAX - begin) return false;
    const uintptr_t first = begin / pageSize * pageSize;
    const uintptr_t end = begin + size;
    return madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0;
}

void ReleasePages(void* start, size_t size)
{
    const uintptr_t begin = reinterpret_cast<uintptr_t>(start);
    if (begin == 0 || size == 0 || size > UINTPTR_MAX - begin) return;
    const uintptr_t pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t end = begin + size;
    const uintptr_t first = (begin + pageSize - 1) / pageSize * pageSize;
    const uintptr_t last = end / pageSize * pageSize;
    if (last <= first || madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) {
        std::memset(start, 0, size);
        return;
    }
    if (first > begin) std::memset(start, 0, first - begin);
    if (end > last) std::memset(reinterpret_cast<void*>(last), 0, end - last);
}

void AdvisePages(void* start, size_t size, BlockPages pages, bool collapse)
{
#ifndef MADV_COLLAPSE
    constexpr int MADV_COLLAPSE = 25; // Linux 6.1
#endif
    const uintptr_t pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(start);
    if (begin == 0 || size == 0 || size > UINTPTR_MAX - begin) return;
    const uintptr_t first = begin / pageSize * pageSize;
    const size_t length = begin + size - first;
    // Hints only: refused, the pages work the same.
    madvise(reinterpret_cast<void*>(first), length, pages == BlockPages::Huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    if (pages == BlockPages::Huge && collapse) madvise(reinterpret_cast<void*>(first), length, MADV_COLLAPSE);
}

void KeepHeapSlack(size_t bytes)
{
#if defined(__GLIBC__)
    if (bytes <= static_cast<size_t>(INT32_MAX)) mallopt(M_TOP_PAD, static_cast<int>(bytes));
    // Any heap setting stops glibc from raising its mapping threshold as large blocks are freed,
    // which left it at 128 KiB for good: every block above that (a content table, a grown list)
    // was mapped afresh, faulted in page by page and unmapped when freed, again on each use.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(HEAP_BLOCK_LIMIT));
#else
    (void)bytes;
#endif
}

void KeepFreedHeapTop(size_t bytes)
{
#if defined(__GLIBC__)
    if (bytes <= static_cast<size_t>(INT32_MAX)) mallopt(M_TRIM_THRESHOLD, static_cast<int>(bytes));
#else
    (void)bytes;
#endif
}

void GiveBackFreeHeap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace Platform
} // namespace Kelvane
