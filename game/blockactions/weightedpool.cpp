/*
 * Draws an index by walking running sums of the weights Add has stored.
 */
#include "blockactions/weightedpool.h"

#include <cstddef>
#include <limits>

#include "content/gamerandom.h"

namespace BlockNS {

void WeightedPool::Add(int32_t index, int32_t weight)
{
    if (m_count >= CAPACITY) return;
    // Summed in 64 bits, so the limit is tested before anything can wrap.
    const int64_t total = m_total + weight;
    if (total > std::numeric_limits<int32_t>::max()) return;
    m_entries[static_cast<std::size_t>(m_count++)] = Entry{index, weight};
    m_total = total;
}

int32_t WeightedPool::Pick() const
{
    if (m_total <= 0 || m_count <= 0) return -1;
    // With weights 2 and 3, a draw of 7 gives 2, which the second entry's sum 5 first exceeds.
    const int64_t v = static_cast<int64_t>(GameRandomDraw()) % m_total;
    int64_t sum = 0;
    for (int32_t i = 0; i < m_count; ++i) {
        sum += m_entries[static_cast<std::size_t>(i)].weight;
        if (sum > v) return m_entries[static_cast<std::size_t>(i)].index;
    }
    return m_entries[static_cast<std::size_t>(m_count - 1)].index;
}

} // namespace BlockNS
