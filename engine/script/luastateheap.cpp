#include "script/luastateheap.h"

#include <cstdlib>
#include <cstring>

namespace Kelvane {

namespace {

// Out of line and named so that leak checkers tell a state's slabs as they tell its other blocks
// (the suppressions name LuaStateAlloc).
__attribute__((noinline)) void* LuaStateAllocSlab(size_t bytes)
{
    void* slab = std::malloc(bytes);
    asm volatile("" ::: "memory"); // no tail call: this frame stays under the allocation
    return slab;
}

} // namespace

LuaStateHeap::~LuaStateHeap()
{
    for (void* slab : m_slabs) std::free(slab);
}

void* LuaStateHeap::Take(size_t size)
{
    if (size > kMaxSmall) return std::malloc(size);
    const size_t index = ClassOf(size);
    if (FreeBlock* block = m_free[index]) {
        m_free[index] = block->next;
        return block;
    }
    const size_t bytes = (index + 1) * kGrain;
    if (static_cast<size_t>(m_end - m_next) < bytes) {
        // The rest of the full slab is too small for this class and is left unused.
        char* slab = static_cast<char*>(LuaStateAllocSlab(kSlabBytes));
        if (slab == nullptr) return nullptr;
        try {
            m_slabs.push_back(slab);
        } catch (...) {
            // Called from inside Lua: out of memory is told by the null result, never thrown.
            std::free(slab);
            return nullptr;
        }
        m_next = slab;
        m_end = slab + kSlabBytes;
    }
    void* block = m_next;
    m_next += bytes;
    return block;
}

void LuaStateHeap::Give(void* block, size_t size)
{
    if (size > kMaxSmall) {
        std::free(block);
        return;
    }
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    const size_t index = ClassOf(size);
    freed->next = m_free[index];
    m_free[index] = freed;
}

void* LuaStateHeap::Resize(void* block, size_t oldSize, size_t size)
{
    if (oldSize > kMaxSmall && size > kMaxSmall) return std::realloc(block, size);
    if (oldSize <= kMaxSmall && size <= kMaxSmall && ClassOf(oldSize) == ClassOf(size)) return block;
    void* moved = Take(size);
    // On failure the old block stays as it was, as realloc leaves it.
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, oldSize < size ? oldSize : size);
    Give(block, oldSize);
    return moved;
}

void* LuaStateHeap::Alloc(void* ud, void* block, size_t oldSize, size_t size)
{
    LuaStateHeap& heap = *static_cast<LuaStateHeap*>(ud);
    if (size == 0) {
        if (block != nullptr) heap.Give(block, oldSize);
        return nullptr;
    }
    if (block == nullptr) return heap.Take(size);
    return heap.Resize(block, oldSize, size);
}

} // namespace Kelvane
