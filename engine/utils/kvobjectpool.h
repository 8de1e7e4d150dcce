#pragma once
// ObjectPool<T>: storage for objects of one type, taken from blocks of 64 slots and recycled
// last-freed-first, so short-lived objects cost no heap allocation each. Not thread-safe: each
// pool belongs to one thread.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <utility>
#include <vector>

#include "utils/kvarraylist.h"
#include "utils/kvassert.h"

namespace Kelvane {

template <class T>
class ObjectPool {
public:
    static constexpr unsigned kCount = 64;

    // One block: 64 slots back to back, slot k at byte offset k * sizeof(T). Aligned for T so that
    // over-aligned types are placed correctly.
    struct Buffer {
        alignas(T) unsigned char bytes[kCount * sizeof(T)];
    };

    ObjectPool() = default;
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    // Frees every block. Objects still handed out are not destroyed: their owners must have
    // returned them.
    ~ObjectPool()
    {
        for (Buffer* buffer : m_buffers) delete buffer;
    }

    // Takes the last freed slot, else the next unused slot of the newest block (adding a block
    // first when none is left), and constructs the object in it. When the constructor throws, the
    // slot goes back to the free list.
    template <class... Args>
    T* New(Args&&... args)
    {
        T* slot;
        if (m_frees.Count() != 0) {
            slot = m_frees.Vector().back();
            m_frees.Vector().pop_back();
        } else {
            if (m_unusedCount == 0) Grow();
            slot = m_unused++;
            --m_unusedCount;
        }
        ++m_totals;
        CheckInvariant();
        try {
            return ::new (static_cast<void*>(slot)) T(std::forward<Args>(args)...);
        } catch (...) {
            m_frees.Add(slot);
            --m_totals;
            throw;
        }
    }

    // Destroys the object and makes its slot the next one handed out. A null pointer does nothing.
    void Delete(T* object)
    {
        if (object == nullptr) return;
        KV_ASSERT(m_totals > 0, "utils/kvobjectpool");
        object->~T();
        m_frees.Add(object);
        --m_totals;
        CheckInvariant();
    }

    // Objects currently handed out.
    unsigned Count() const { return m_totals; }
    int BufferCount() const { return m_buffers.Count(); }
    int FreeCount() const { return m_frees.Count() + static_cast<int>(m_unusedCount); }

    // Whether the address is a slot of one of this pool's blocks. A binary search over the
    // blocks by address, so that checking every new object stays cheap in a large pool.
    bool Owns(const T* object) const
    {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(object);
        auto it = std::upper_bound(m_byAddress.begin(), m_byAddress.end(), p, Below);
        if (it == m_byAddress.begin()) return false;
        const unsigned char* start = (*--it)->bytes;
        // Compared as integers: the address need not lie in any block.
        const uintptr_t offset = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(start);
        return offset < sizeof(Buffer::bytes) && offset % sizeof(T) == 0;
    }

private:
    static bool Below(const unsigned char* p, const Buffer* buffer) { return std::less<const void*>()(p, buffer->bytes); }

    void Grow()
    {
        // Room first, so that a failed allocation leaves the lists consistent. The free list gets
        // room for every slot at once: releasing never reallocates it.
        m_frees.ReserveMore(kCount * (static_cast<size_t>(m_buffers.Count()) + 1));
        m_buffers.ReserveMore(1);
        if (m_byAddress.size() == m_byAddress.capacity()) m_byAddress.reserve(m_byAddress.size() * 2 + 1);
        // Left unfilled: each slot is constructed when handed out, and a block's pages are only
        // touched as its slots are (zero-filled, the first player's pool of 64 entities cost a
        // join its whole block in page faults).
        Buffer* buffer = new Buffer;
        m_buffers.Add(buffer);
        // Blocks mostly come at rising addresses, so this is usually an append.
        m_byAddress.insert(std::upper_bound(m_byAddress.begin(), m_byAddress.end(), buffer->bytes, Below), buffer);
        // A fresh block hands out ascending addresses, after any slot freed meanwhile.
        m_unused = reinterpret_cast<T*>(buffer->bytes);
        m_unusedCount = kCount;
    }

    void CheckInvariant() const
    {
        KV_ASSERT(FreeCount() + m_totals == kCount * m_buffers.Count(), "utils/kvobjectpool");
    }

    ArrayList<Buffer*> m_buffers;
    std::vector<Buffer*> m_byAddress; // the same blocks, ascending by address
    ArrayList<T*> m_frees; // slots given back, the last one handed out next
    // The slots of the newest block not handed out yet, from m_unused on.
    T* m_unused = nullptr;
    unsigned m_unusedCount = 0;
    unsigned m_totals = 0;
};

} // namespace Kelvane
