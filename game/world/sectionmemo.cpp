#include "world/sectionmemo.h"

#include <cstring>

namespace WorldNS {

const SectionMemo::Entry* SectionMemo::FindLocked(const uint8_t* input, size_t inputSize) const
{
    for (int i = 0; i < m_count; ++i) {
        const Entry& e = m_entries[static_cast<size_t>(i)];
        // Sections that differ mostly do so in their first bytes: a miss costs little.
        if (e.input.size() == inputSize && (inputSize == 0 || std::memcmp(e.input.data(), input, inputSize) == 0)) return &e;
    }
    return nullptr;
}

void SectionMemo::Keep(const uint8_t* input, size_t inputSize, const uint8_t* result, size_t resultSize)
{
    // The copies are made before the lock is taken: workers wait on it only for the list itself.
    Entry fresh;
    fresh.input.assign(input, input + inputSize);
    fresh.result.assign(result, result + resultSize);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (FindLocked(input, inputSize) != nullptr) return;
    if (m_count < CAPACITY) {
        m_entries[static_cast<size_t>(m_count++)] = std::move(fresh);
        return;
    }
    m_entries[static_cast<size_t>(m_next)] = std::move(fresh);
    m_next = (m_next + 1) % CAPACITY;
}

uint64_t SectionMemo::Hits() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hits;
}

int SectionMemo::Count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

} // namespace WorldNS
