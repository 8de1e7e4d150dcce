#pragma once
// JsonList<T>: the element storage of JSON arrays and objects. Elements live in segments
// that never move, so a reference to an element stays valid while others are appended (as
// with a double-ended queue). The first segment can be sized exactly and placed in the
// owner's own block, so that a parsed container costs one allocation.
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
    // A list stays where it was built: its first segment may live in its owner's block.
    JsonList(const JsonList&) = delete;
    JsonList& operator=(const JsonList&) = delete;
    ~JsonList() { Release(); }

    size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }

    T& At(size_t i) { return i < m_firstCap ? m_first[i] : Slot(i); }
    const T& At(size_t i) const { return i < m_firstCap ? m_first[i] : const_cast<JsonList*>(this)->Slot(i); }
    T& operator[](size_t i) { return At(i); }
    const T& operator[](size_t i) const { return At(i); }
    T& Back() { return At(m_size - 1); }

    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, m_size); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, m_size); }

    // On a list without storage: uses storage, room for count elements that the owner keeps
    // alive as long as the list, as the first segment.
    void AttachFirst(T* storage, size_t count)
    {
        if (m_first || count == 0) return;
        CheckCount(count);
        m_first = storage;
        m_firstCap = static_cast<uint32_t>(count);
        m_more = m_more | kBorrowedFirst;
    }

    template <class... Args>
    T& EmplaceBack(Args&&... args)
    {
        if (m_size < m_firstCap) { // room in the first segment: the common case
            T* slot = m_first + m_size;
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
    static constexpr uint32_t MinSegment = 4;

    // Ends every element with end(element) in place of its destructor; the list is then
    // empty and keeps its storage.
    template <class F>
    void EndEach(F&& end) noexcept
    {
        const size_t inFirst = m_size < m_firstCap ? m_size : m_firstCap;
        for (size_t i = 0; i < inFirst; ++i) end(m_first[i]);
        for (size_t i = inFirst; i < m_size; ++i) end(Slot(i));
        m_size = 0;
    }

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

    std::vector<T*>* More() const { return reinterpret_cast<std::vector<T*>*>(m_more & ~kBorrowedFirst); }
    size_t Segments() const { return More() ? More()->size() : 0; }
    size_t CapacityTotal() const { return m_firstCap + size_t(Base()) * ((size_t(1) << Segments()) - 1); }

    T* NextSlot()
    {
        if (!m_first) {
            m_first = Allocate(MinSegment);
            m_firstCap = MinSegment;
            m_more &= ~kBorrowedFirst;
        } else if (m_size == CapacityTotal()) {
            CheckCount(size_t(m_size) + 1);
            if (!More()) m_more = reinterpret_cast<uintptr_t>(new std::vector<T*>()) | (m_more & kBorrowedFirst);
            std::vector<T*>& more = *More();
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
        for (size_t i = inFirst; i > 0; --i) m_first[i - 1].~T();
        if (!(m_more & kBorrowedFirst)) ::operator delete(m_first);
        if (std::vector<T*>* more = More()) {
            for (T* seg : *more) ::operator delete(seg);
            delete more;
        }
        m_first = nullptr;
        m_firstCap = 0;
        m_size = 0;
        m_more = 0;
    }

    // The lowest bit of m_more: the first segment is the owner's storage, not the list's.
    static constexpr uintptr_t kBorrowedFirst = 1;

    T* m_first = nullptr;
    uint32_t m_firstCap = 0;
    uint32_t m_size = 0;
    // Segments after the first (a std::vector<T*>*, made when the first is full), and the mark.
    uintptr_t m_more = 0;
};

} // namespace Kelvane
