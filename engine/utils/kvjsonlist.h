#pragma once
// JsonList<T>: the element storage of JSON arrays and objects. Elements live in segments
// that never move, so a reference to an element stays valid while others are appended (as
// with a double-ended queue). The first segment, sized when the list is made (exactly, for a
// parsed container), lies right after the list in its owner's block, so that a container
// costs one allocation and its list no pointer to it: the list is 16 bytes.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Kelvane {

class Json;

template <class T>
class JsonList {
public:
    template <class L, class V>
    class Iter {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = V*;
        using reference = V&;

        Iter() = default;
        Iter(L* list, size_t index) : m_list(list), m_index(index) {}
        template <class L2, class V2>
        Iter(const Iter<L2, V2>& o) : m_list(o.List()), m_index(o.Index())
        {
        }

        reference operator*() const { return m_list->At(m_index); }
        pointer operator->() const { return &m_list->At(m_index); }
        Iter& operator++()
        {
            ++m_index;
            return *this;
        }
        Iter operator++(int)
        {
            Iter t = *this;
            ++m_index;
            return t;
        }
        Iter& operator--()
        {
            --m_index;
            return *this;
        }
        Iter operator--(int)
        {
            Iter t = *this;
            --m_index;
            return t;
        }
        bool operator==(const Iter& o) const { return m_index == o.m_index; }
        bool operator!=(const Iter& o) const { return m_index != o.m_index; }
        L* List() const { return m_list; }
        size_t Index() const { return m_index; }

    private:
        L* m_list = nullptr;
        size_t m_index = 0;
    };
    using iterator = Iter<JsonList, T>;
    using const_iterator = Iter<const JsonList, const T>;

    JsonList() = default;
    // A list stays where it was built: its first segment lives right after it.
    JsonList(const JsonList&) = delete;
    JsonList& operator=(const JsonList&) = delete;
    ~JsonList()
    {
        // A list whose elements were ended (as freeing a document does) has nothing left to do
        // but its later segments.
        if (m_size != 0 || m_more) Release();
    }

    size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }

    T& At(size_t i) { return i < m_firstCap ? First()[i] : Slot(i); }
    const T& At(size_t i) const { return i < m_firstCap ? First()[i] : const_cast<JsonList*>(this)->Slot(i); }
    T& operator[](size_t i) { return At(i); }
    const T& operator[](size_t i) const { return At(i); }
    T& Back() { return At(m_size - 1); }
    // The index of the first element that same(element) holds for, or -1: the first segment's
    // elements are read in place, without At's segment test for each.
    template <class F>
    long FindIndexIf(F&& same) const
    {
        const size_t inFirst = m_size < m_firstCap ? m_size : m_firstCap;
        const T* const first = First();
        for (size_t i = 0; i < inFirst; ++i)
            if (same(first[i])) return static_cast<long>(i);
        for (size_t i = inFirst; i < m_size; ++i)
            if (same(At(i))) return static_cast<long>(i);
        return -1;
    }

    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, m_size); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, m_size); }

    // On a new list: the owner's block has room for count elements right after the list, which
    // become the first segment.
    void SetFirstCapacity(size_t count)
    {
        CheckCount(count);
        m_firstCap = static_cast<uint32_t>(count);
    }

    template <class... Args>
    T& EmplaceBack(Args&&... args)
    {
        if (m_size < m_firstCap) { // room in the first segment: the common case
            T* slot = First() + m_size;
            new (slot) T(std::forward<Args>(args)...);
            ++m_size;
            return *slot;
        }
        T* slot = NextSlot();
        new (slot) T(std::forward<Args>(args)...);
        ++m_size;
        return *slot;
    }

    // Inserts at the front; the elements after it shift by one place.
    void PushFront(T value)
    {
        EmplaceBack();
        for (size_t i = m_size - 1; i > 0; --i) Replace(i, std::move(At(i - 1)));
        Replace(0, std::move(value));
    }

    // Removes the element at i; the elements after it shift down by one place.
    void Erase(size_t i)
    {
        for (; i + 1 < m_size; ++i) Replace(i, std::move(At(i + 1)));
        At(m_size - 1).~T();
        --m_size;
    }

    // Grows with default-constructed elements up to count.
    void GrowTo(size_t count)
    {
        CheckCount(count);
        while (m_size < count) EmplaceBack();
    }

private:
    friend class Json;
    friend class JsonParser;
    static constexpr uint32_t MinSegment = 4;

    // Ends every element with end(element) in place of its destructor, the last first; the
    // list is then empty and keeps its storage. look(element) sees the elements of the first
    // segment (all of them in a list made at its size, as parsed ones are) before any is ended.
    // A parse makes the blocks of a container's values before the container's own, so ending
    // the last value first walks a freed document down through memory in one sweep.
    template <class L, class F>
    void EndEach(L&& look, F&& end) noexcept
    {
        const size_t inFirst = m_size < m_firstCap ? m_size : m_firstCap;
        T* const first = First();
        for (size_t i = inFirst; i > 0; --i) look(first[i - 1]);
        for (size_t i = m_size; i > inFirst; --i) end(Slot(i - 1));
        for (size_t i = inFirst; i > 0; --i) end(first[i - 1]);
        m_size = 0;
    }

    // The first segment's address, made from the list's as a number: the segment lies outside
    // the list object, in the block the list heads.
    T* First() { return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(this) + sizeof(JsonList)); }
    const T* First() const { return reinterpret_cast<const T*>(reinterpret_cast<uintptr_t>(this) + sizeof(JsonList)); }
    static T* Allocate(size_t count) { return static_cast<T*>(::operator new(count * sizeof(T))); }
    static void CheckCount(size_t count)
    {
        if (count > 0x7FFFFFFFu) throw std::length_error("JSON container too long");
    }

    // Segment k after the first holds Base() << k elements.
    uint32_t Base() const { return m_firstCap > MinSegment ? m_firstCap : MinSegment; }

    T& Slot(size_t i)
    {
        const size_t j = i - m_firstCap;
        const size_t base = Base();
        const size_t q = j / base + 1;
        unsigned k = 0;
        while ((size_t(2) << k) <= q) ++k;
        return (*More())[k][j - base * ((size_t(1) << k) - 1)];
    }

    std::vector<T*>* More() const { return m_more; }
    size_t Segments() const { return More() ? More()->size() : 0; }
    size_t CapacityTotal() const { return m_firstCap + size_t(Base()) * ((size_t(1) << Segments()) - 1); }

    T* NextSlot()
    {
        if (m_size == CapacityTotal()) {
            CheckCount(size_t(m_size) + 1);
            if (!m_more) m_more = new std::vector<T*>();
            std::vector<T*>& more = *m_more;
            const size_t cap = size_t(Base()) << more.size();
            more.reserve(more.size() + 1);
            more.push_back(Allocate(cap));
        }
        return &At(m_size);
    }

    void Replace(size_t i, T&& value)
    {
        T& slot = At(i);
        slot.~T();
        new (&slot) T(std::move(value));
    }

    void Release() noexcept
    {
        const size_t inFirst = m_size < m_firstCap ? m_size : m_firstCap;
        for (size_t i = m_size; i > inFirst; --i) At(i - 1).~T();
        for (size_t i = inFirst; i > 0; --i) First()[i - 1].~T();
        if (m_more) {
            for (T* seg : *m_more) ::operator delete(seg);
            delete m_more;
        }
        m_size = 0;
        m_more = nullptr;
    }

    uint32_t m_firstCap = 0;
    uint32_t m_size = 0;
    // Segments after the first, made when the first is full.
    std::vector<T*>* m_more = nullptr;
};

} // namespace Kelvane
