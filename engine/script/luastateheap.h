#pragma once
// LuaStateHeap: the memory of one Lua state.
//
// A machine's start makes thousands of small blocks (strings, tables, closures of its bindings)
// and its stop frees them all again; through the C heap each of them cost a search of its bins,
// and the frees of a closing state left the heap to merge them afterwards. Here blocks of up to
// kMaxSmall bytes are cut from slabs of the state's own, one free list per size class (Lua names
// the size of every block it frees or moves, so blocks need no header); larger blocks go to the
// C heap. The slabs are released together when the heap is destroyed, after lua_close.
//
// One state at a time, on one thread at a time, as the state itself. A freed small block stays in
// its class's list for the state's later blocks of that class until the state closes.
#include <cstddef>
#include <vector>

namespace Kelvane {

class LuaStateHeap {
public:
    static constexpr size_t kGrain = 16;     // the blocks' alignment, that of the C heap
    static constexpr size_t kMaxSmall = 256; // larger blocks go to the C heap
    static constexpr size_t kSlabBytes = 64 * 1024;

    LuaStateHeap() = default;
    ~LuaStateHeap();
    LuaStateHeap(const LuaStateHeap&) = delete;
    LuaStateHeap& operator=(const LuaStateHeap&) = delete;

    // lua_newstate's allocator; ud is the heap.
    static void* Alloc(void* ud, void* block, size_t oldSize, size_t size);

    // Bytes held in slabs (tests).
    size_t SlabBytes() const { return m_slabs.size() * kSlabBytes; }

private:
    struct FreeBlock {
        FreeBlock* next;
    };
    static constexpr size_t kClasses = kMaxSmall / kGrain;

    static size_t ClassOf(size_t size) { return (size - 1) / kGrain; }
    void* Take(size_t size);
    void Give(void* block, size_t size);
    void* Resize(void* block, size_t oldSize, size_t size);

    FreeBlock* m_free[kClasses] = {};
    char* m_next = nullptr; // the unused rest of the newest slab
    char* m_end = nullptr;
    std::vector<void*> m_slabs;
};

} // namespace Kelvane
