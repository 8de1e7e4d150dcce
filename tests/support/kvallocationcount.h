#pragma once
// Counts the bytes requested through the global operator new, for tests that show how much a run
// of operations allocates (a list that regrows on every append allocates in proportion to the
// square of its length). Replaces the global operator new and delete: include it in exactly one
// source file of a test program.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace KvTest {
inline std::atomic<unsigned long long> g_newBytes{0};

// Bytes requested through operator new so far, by every thread.
inline unsigned long long NewBytes() { return g_newBytes.load(std::memory_order_relaxed); }
} // namespace KvTest

// Out of line like the deletes: a new inlined into a caller shows the compiler a malloc that it
// then sees paired with a sized delete, and it warns.
__attribute__((noinline)) void* operator new(std::size_t n)
{
    KvTest::g_newBytes.fetch_add(n, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
// Kept out of line so that the compiler never pairs the free with a visible new.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
