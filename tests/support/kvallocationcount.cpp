// The counting operator new behind kvallocationcount.h. It lives in its own object of the support
// library, which the linker takes only into programs that read the count.
#include "support/kvallocationcount.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
std::atomic<unsigned long long> g_newBytes{0};
std::atomic<std::size_t> g_largest{0};
} // namespace

unsigned long long KvTest::NewBytes() { return g_newBytes.load(std::memory_order_relaxed); }
void KvTest::ResetLargestNew() { g_largest.store(0, std::memory_order_relaxed); }
std::size_t KvTest::LargestNew() { return g_largest.load(std::memory_order_relaxed); }

// Out of line like the deletes: a new inlined into a caller shows the compiler a malloc that it
// then sees paired with a sized delete, and it warns.
__attribute__((noinline)) void* operator new(std::size_t n)
{
    g_newBytes.fetch_add(n, std::memory_order_relaxed);
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    while (n > seen && !g_largest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
// Kept out of line so that the compiler never pairs the free with a visible new.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
