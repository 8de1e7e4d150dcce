#pragma once
// Heap accounting for memory benchmarks: while counting, the usable bytes and the blocks of every
// malloc, calloc, realloc and free, so that every library is measured the same way whatever
// allocator it layers on top. Over-aligned allocations are not seen. Replaces the C allocation
// functions: include it in exactly one source file of a benchmark program.
#include <malloc.h>

#include <atomic>
#include <cstddef>

namespace KvBench {
inline std::atomic<bool> g_counting{false};
inline std::atomic<long long> g_liveBytes{0};
inline std::atomic<long long> g_blocks{0};

inline void Counted(void* p, long long sign)
{
    if (p && g_counting.load(std::memory_order_relaxed)) {
        g_liveBytes.fetch_add(sign * static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
        g_blocks.fetch_add(sign, std::memory_order_relaxed);
    }
}

// The heap bytes and blocks that what make() returns keeps allocated; make's result is handed
// back to be freed outside the count.
template <class Make>
auto CountLiveHeap(Make&& make, long long& bytes, long long& blocks)
{
    g_liveBytes = 0;
    g_blocks = 0;
    g_counting = true;
    auto made = make();
    g_counting = false;
    bytes = g_liveBytes;
    blocks = g_blocks;
    return made;
}
} // namespace KvBench

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
extern "C" void* malloc(size_t n)
{
    void* p = __libc_malloc(n);
    KvBench::Counted(p, 1);
    return p;
}
extern "C" void* calloc(size_t n, size_t m)
{
    void* p = __libc_calloc(n, m);
    KvBench::Counted(p, 1);
    return p;
}
extern "C" void* realloc(void* old, size_t n)
{
    KvBench::Counted(old, -1);
    void* p = __libc_realloc(old, n);
    KvBench::Counted(p ? p : old, 1);
    return p;
}
extern "C" void free(void* p)
{
    KvBench::Counted(p, -1);
    __libc_free(p);
}
