/*
 * Turns the pairs gathered by Add into a table for lookups: sorting puts equal hashes side by
 * side, each run gets one bucket plus a tail in m_more, and a bit filter lets MayHold turn down a
 * miss without touching the buckets.
 */
#include "recipes/recipeshapetable.h"

#include <algorithm>

void RecipeShapeTable::Clear()
{
    m_pending.clear();
    m_buckets.clear();
    m_more.clear();
    m_filter.clear();
    m_filterMask = 0;
    m_size = 0;
}

void RecipeShapeTable::Build()
{
    std::sort(m_pending.begin(), m_pending.end(), [](const std::pair<uint64_t, int32_t>& a, const std::pair<uint64_t, int32_t>& b) {
        // Ids descend within a hash, so a run's first entry is its highest.
        return a.first != b.first ? a.first < b.first : a.second > b.second;
    });
    m_pending.erase(std::unique(m_pending.begin(), m_pending.end()), m_pending.end());
    // An id of 0 would read as a free bucket in Find and as the run's end in Next.
    m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(), [](const std::pair<uint64_t, int32_t>& e) { return e.second < 1; }),
                    m_pending.end());
    size_t distinct = 0;
    for (size_t i = 0; i < m_pending.size(); ++i) distinct += i == 0 || m_pending[i].first != m_pending[i - 1].first;
    // At most half full, so that a probe run stays short.
    size_t buckets = 4;
    while (buckets < distinct * 2) buckets *= 2;
    m_buckets.assign(buckets, Bucket());
    m_more.clear();
    const size_t mask = buckets - 1;
    for (size_t i = 0; i < m_pending.size();) {
        const uint64_t hash = m_pending[i].first;
        Bucket bucket{hash, m_pending[i].second, -1};
        ++i;
        if (i < m_pending.size() && m_pending[i].first == hash) {
            // Recipes 9, 5 and 2 under one hash give head 9 and a tail of 5, 2, 0.
            bucket.more = static_cast<int32_t>(m_more.size());
            for (; i < m_pending.size() && m_pending[i].first == hash; ++i) m_more.push_back(m_pending[i].second);
            m_more.push_back(0);
        }
        // Find must probe in this same order; free buckets end both loops.
        size_t b = Spread(hash) & mask;
        while (m_buckets[b].head != 0) b = (b + 1) & mask;
        m_buckets[b] = bucket;
    }
    // Sixteen to thirty-two bits per hash, two of them set: about one lookup in seventy that finds
    // no recipe reads the buckets.
    size_t words = 8;
    while (words * 64 < distinct * 16) words *= 2;
    m_filter.assign(words, 0);
    m_filterMask = words - 1;
    for (const auto& entry : m_pending) m_filter[static_cast<size_t>((entry.first >> 20) & m_filterMask)] |= FilterBits(entry.first);
    m_size = m_pending.size();
    // A later Build therefore holds only pairs added after this one.
    m_pending.clear();
    m_pending.shrink_to_fit();
}
