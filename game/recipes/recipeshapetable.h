#pragma once
// RecipeShapeTable: recipes by a 64-bit hash of what a grid must hold for them (built once the
// recipes are read). A lookup gives the recipes entered under the hash, highest id first; equal
// hashes of different shapes share a run, so a caller checks each recipe it gets.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class RecipeShapeTable {
public:
    // Entering: Add any number of (hash, recipe) pairs, then Build (which replaces what an earlier
    // Build made). Recipe ids are above 0.
    void Add(uint64_t hash, int32_t recipeId) { m_pending.emplace_back(hash, recipeId); }
    void Build();
    void Clear();

    // False when no recipe is entered under the hash; true may still find none. Reads a table
    // small enough to stay in cache: most grids hold no recipe, and those need not read the buckets.
    bool MayHold(uint64_t hash) const
    {
        if (m_filter.empty()) return false;
        const uint64_t bits = FilterBits(hash);
        return (m_filter[static_cast<size_t>((hash >> 20) & m_filterMask)] & bits) == bits;
    }
    // Starts reading the hash's bucket, for a Find soon after.
    void Prefetch(uint64_t hash) const
    {
        if (!m_buckets.empty()) __builtin_prefetch(&m_buckets[Spread(hash) & (m_buckets.size() - 1)]);
    }
    // The highest recipe entered under the hash, 0 when none; then Next(more) gives the others,
    // highest first, and 0 after the last.
    int32_t Find(uint64_t hash, int32_t& more) const
    {
        more = -1;
        if (m_buckets.empty()) return 0;
        const size_t mask = m_buckets.size() - 1;
        for (size_t b = Spread(hash) & mask;; b = (b + 1) & mask) {
            const Bucket& slot = m_buckets[b];
            if (slot.head == 0) return 0;
            if (slot.hash == hash) {
                more = slot.more;
                return slot.head;
            }
        }
    }
    int32_t Next(int32_t& more) const
    {
        if (more < 0) return 0;
        const int32_t id = m_more[static_cast<size_t>(more)];
        more = id == 0 ? -1 : more + 1;
        return id;
    }
    size_t Size() const { return m_size; }

    // A value of a slot, as summed for a grid: Cell(slot, value) for a placed slot, Cell(UNPLACED,
    // value) where the order does not matter. Sums of these are the same in any order.
    static constexpr int32_t UNPLACED = -1;
    static uint64_t Cell(int32_t slot, int32_t value)
    {
        uint64_t x = (static_cast<uint64_t>(static_cast<uint32_t>(slot)) << 32) | static_cast<uint32_t>(value);
        x *= 0x9E3779B97F4A7C15ull;
        x ^= x >> 32;
        x *= 0xD6E8FEB86659FD93ull;
        return x ^ (x >> 29);
    }

    // Hashing a sequence of values: Mix(Mix(Start(), a), b)...
    static constexpr uint64_t Start() { return 0xCBF29CE484222325ull; }
    static uint64_t Mix(uint64_t h, int64_t value)
    {
        h ^= static_cast<uint64_t>(value);
        h *= 0x100000001B3ull;
        return h ^ (h >> 29);
    }
    // Mixes which of n slots are occupied, 64 to a value.
    template <class Occupied>
    static uint64_t MixOccupied(uint64_t h, int32_t n, Occupied occupied)
    {
        uint64_t word = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (occupied(i)) word |= uint64_t(1) << (i & 63);
            if ((i & 63) == 63 || i == n - 1) {
                h = Mix(h, static_cast<int64_t>(word));
                word = 0;
            }
        }
        return h;
    }

private:
    // Two bits of one filter word per hash.
    static uint64_t FilterBits(uint64_t hash) { return (uint64_t(1) << (hash & 63)) | (uint64_t(1) << ((hash >> 6) & 63)); }
    static size_t Spread(uint64_t h)
    {
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        return static_cast<size_t>(h);
    }
    // A bucket holds its run's highest recipe, so that a run of one (nearly every run) is read
    // with the bucket.
    struct Bucket {
        uint64_t hash = 0;
        int32_t head = 0; // 0: free
        int32_t more = -1; // the rest of the run in m_more, ended by 0; -1: none
    };
    std::vector<std::pair<uint64_t, int32_t>> m_pending;
    std::vector<Bucket> m_buckets;
    std::vector<int32_t> m_more;
    std::vector<uint64_t> m_filter;
    uint64_t m_filterMask = 0; // words - 1
    size_t m_size = 0;
};
