#pragma once
// ObjectPool<T>: storage for objects of one type, taken from blocks of 64 slots and recycled
// last-freed-first, so short-lived objects cost no heap allocation each. Not thread-safe: each
// pool belongs to one thread.
#include <new>
#include <utility>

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

    // Takes the last free slot (adding a block first when none is free) and constructs the object
    // in it. When the constructor throws, the slot goes back to the free list.
    template <class... Args>
    T* New(Args&&... args)
    {
        if (m_frees.Count() == 0) Grow();
        T* slot = m_frees.Vector().back();
        m_frees.Vector().pop_back();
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
    int FreeCount() const { return m_frees.Count(); }

    // Whether the address is a slot of one of this pool's blocks.
    bool Owns(const T* object) const
    {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(object);
        for (const Buffer* buffer : m_buffers) {
            if (p >= buffer->bytes && p < buffer->bytes + sizeof(buffer->bytes))
                return (p - buffer->bytes) % sizeof(T) == 0;
        }
        return false;
    }

private:
    void Grow()
    {
        // Room first, so that a failed allocation leaves the lists consistent.
        m_frees.Vector().reserve(m_frees.Vector().size() + kCount);
        m_buffers.Vector().reserve(m_buffers.Vector().size() + 1);
        Buffer* buffer = new Buffer(); // value-initialised: zero-filled
        m_buffers.Add(buffer);
        // Pushed from the last slot down, so a fresh block hands out ascending addresses.
        T* first = reinterpret_cast<T*>(buffer->bytes);
        for (unsigned k = kCount; k > 0; --k) m_frees.Add(first + (k - 1));
    }

    void CheckInvariant() const
    {
        KV_ASSERT(m_frees.Count() + m_totals == kCount * m_buffers.Count(), "utils/kvobjectpool");
    }

    ArrayList<Buffer*> m_buffers;
    ArrayList<T*> m_frees;
    unsigned m_totals = 0;
};

} // namespace Kelvane
