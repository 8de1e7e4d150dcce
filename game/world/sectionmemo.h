#pragma once
// SectionMemo: the last few section transforms a compressor's workers made (cells to zlib stream,
// or zlib stream to cells), so that a section whose input matches one of them byte for byte takes
// the stored result instead of running zlib again. zlib gives the same output for the same input
// and settings, so a stored result is exactly what a new run would give. Many sections of a view
// are alike (open sky, solid rock), and a join compresses and inflates them while the player
// waits. Only successful results are stored. Safe to use from several workers at once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace WorldNS {

class SectionMemo {
public:
    static constexpr int CAPACITY = 8;

    // When an entry's input equals [input, input + inputSize), calls take(result, resultSize)
    // under the memo's lock and returns true; false otherwise.
    template <class Take>
    bool Find(const uint8_t* input, size_t inputSize, Take&& take) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Entry* e = FindLocked(input, inputSize);
        if (e == nullptr) return false;
        ++m_hits;
        take(e->result.data(), e->result.size());
        return true;
    }
    // Stores a result, replacing the oldest entry when full; an input already held is left as is.
    void Keep(const uint8_t* input, size_t inputSize, const uint8_t* result, size_t resultSize);
    // Inputs found so far (tests read it).
    uint64_t Hits() const;
    int Count() const;

private:
    struct Entry {
        std::vector<uint8_t> input;
        std::vector<uint8_t> result;
    };
    const Entry* FindLocked(const uint8_t* input, size_t inputSize) const;

    mutable std::mutex m_mutex;
    std::array<Entry, CAPACITY> m_entries;
    int m_count = 0;
    int m_next = 0; // the entry replaced next once the memo is full
    mutable uint64_t m_hits = 0;
};

} // namespace WorldNS
