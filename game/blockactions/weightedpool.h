#pragma once
// WeightedPool: up to 500 weighted entries from which one index is drawn with the game's
// generator. Each user keeps its own pool and fills it again for every use.
#include <array>
#include <cstdint>

namespace BlockNS {

class WeightedPool {
public:
    static constexpr int32_t CAPACITY = 500;

    void Clear()
    {
        m_count = 0;
        m_total = 0;
    }
    // Entries past the capacity are ignored; the total does not wrap (a weight that would overflow
    // it is ignored as well).
    void Add(int32_t index, int32_t weight);
    // The index of the entry the draw lands in: one draw v = r mod total, the first entry whose
    // running sum exceeds v (the last one when none does); -1 without a draw when the pool is
    // empty or its total is not above 0.
    int32_t Pick() const;
    int32_t Count() const { return m_count; }
    int64_t Total() const { return m_total; }

private:
    struct Entry {
        int32_t index;
        int32_t weight;
    };
    std::array<Entry, CAPACITY> m_entries{};
    int32_t m_count = 0;
    int64_t m_total = 0;
};

} // namespace BlockNS
