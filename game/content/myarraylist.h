#pragma once
// MyArrayList: the game's growable list {items, count, capacity}. Storage comes from malloc;
// growth goes to the larger of the need and twice the capacity (4 from empty), elements are
// moved over, and the storage shrinks only when the list is emptied with freeing asked.
// BitSet: bits over a list of 32-bit words, bit i in word i / 32 under 0x80000000 >> (i % 32).
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

template <class T>
class MyArrayList {
public:
    static constexpr int MAX_CAPACITY = 0x7FFFFFFF;

    MyArrayList() = default;
    MyArrayList(const MyArrayList& other)
    {
        Reserve(other.count);
        for (int i = 0; i < other.count; ++i) new (items + i) T(other.items[i]);
        count = other.count;
    }
    MyArrayList(MyArrayList&& other) noexcept { Swap(other); }
    MyArrayList& operator=(const MyArrayList& other)
    {
        if (this != &other) {
            MyArrayList copy(other);
            Swap(copy);
        }
        return *this;
    }
    MyArrayList& operator=(MyArrayList&& other) noexcept
    {
        if (this != &other) {
            Clear();
            Swap(other);
        }
        return *this;
    }
    ~MyArrayList() { Clear(); }

    // n = 0 empties the list (and frees the storage when asked); n > 0 makes room for n elements.
    // A negative n is refused.
    void Reserve(int n, bool freeWhenZero = true)
    {
        if (n < 0) throw std::length_error("vector<T> too long");
        if (n == 0) {
            DestroyFrom(0);
            if (freeWhenZero) {
                std::free(items);
                items = nullptr;
                capacity = 0;
            }
            return;
        }
        if (items && capacity >= n) return;
        const int grown = capacity == 0 ? 4 : (capacity > MAX_CAPACITY / 2 ? MAX_CAPACITY : capacity * 2);
        const int newCapacity = n > grown ? n : grown;
        if (static_cast<size_t>(newCapacity) > std::numeric_limits<size_t>::max() / sizeof(T))
            throw std::length_error("vector<T> too long");
        T* storage = static_cast<T*>(std::malloc(static_cast<size_t>(newCapacity) * sizeof(T)));
        if (!storage) throw std::bad_alloc();
        for (int i = 0; i < count; ++i) {
            new (storage + i) T(std::move(items[i]));
            items[i].~T();
        }
        std::free(items);
        items = storage;
        capacity = newCapacity;
    }

    // Appends a copy and returns its index. A value inside this list is copied out first, so
    // growing the storage cannot pull it away.
    int Add(const T& value)
    {
        if (count == MAX_CAPACITY) throw std::length_error("vector<T> too long");
        if (count == capacity) {
            T copy(value);
            Reserve(count + 1);
            new (items + count) T(std::move(copy));
        } else {
            new (items + count) T(value);
        }
        return count++;
    }

    // Nothing when n equals the count (unless n is 0 and freeing is asked); otherwise the list
    // holds n elements, new ones value-initialised and those beyond n destroyed.
    void Resize(int n, bool freeWhenZero = false)
    {
        if (n < 0) throw std::length_error("vector<T> too long");
        if (n == count && !(n == 0 && freeWhenZero)) return;
        if (n == 0) {
            Reserve(0, freeWhenZero);
            return;
        }
        if (n < count) {
            DestroyFrom(n);
            return;
        }
        Reserve(n);
        for (int i = count; i < n; ++i) new (items + i) T();
        count = n;
    }

    void Clear() { Reserve(0, true); }

    // Unchecked, as the list's hot paths want; At checks the index.
    T& operator[](int index) { return items[index]; }
    const T& operator[](int index) const { return items[index]; }
    T& At(int index)
    {
        if (index < 0 || index >= count) throw std::out_of_range("invalid vector<T> subscript");
        return items[index];
    }
    const T& At(int index) const { return const_cast<MyArrayList*>(this)->At(index); }

    T* begin() { return items; }
    T* end() { return items + count; }
    const T* begin() const { return items; }
    const T* end() const { return items + count; }

    T* items = nullptr;
    int count = 0;
    int capacity = 0;

private:
    void DestroyFrom(int n)
    {
        for (int i = n; i < count; ++i) items[i].~T();
        count = n;
    }
    void Swap(MyArrayList& other) noexcept
    {
        std::swap(items, other.items);
        std::swap(count, other.count);
        std::swap(capacity, other.capacity);
    }
};

class BitSet {
public:
    // ceil(bits / 32) words (none for bits <= 0), every word cleared.
    void Resize(int bits)
    {
        words.Resize(bits <= 0 ? 0 : static_cast<int>((static_cast<int64_t>(bits) + 31) / 32));
        for (uint32_t& w : words) w = 0;
    }
    bool Test(int bit) const { return (Word(bit) & Mask(bit)) != 0; }
    void Set(int bit) { Word(bit) |= Mask(bit); }
    void Reset(int bit) { Word(bit) &= ~Mask(bit); }
    int WordCount() const { return words.count; }

    MyArrayList<uint32_t> words;

private:
    static uint32_t Mask(int bit) { return 0x80000000u >> (bit & 31); }
    uint32_t& Word(int bit)
    {
        if (bit < 0 || bit / 32 >= words.count) throw std::out_of_range("invalid bitset<N> position");
        return words[bit / 32];
    }
    const uint32_t& Word(int bit) const { return const_cast<BitSet*>(this)->Word(bit); }
};
