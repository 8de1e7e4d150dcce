#include "recipes/recipeindex.h"

namespace {
constexpr double MAX_LOAD_FACTOR = 0.75;
constexpr size_t FIRST_BUCKETS = 3;
} // namespace

RecipeIndex::RecipeIndex() : m_buckets(FIRST_BUCKETS, -1) {}

uint32_t RecipeIndex::Bucket(int32_t key, uint32_t n)
{
    // A multiplicative mix with a finishing shift: keys are small consecutive ids (and ids plus
    // 1000000 or 2000000), and a hash that kept their low bits' patterns would pile them into few
    // buckets, making a lookup walk a long list. Unsigned, so that nothing overflows.
    uint32_t h = static_cast<uint32_t>(key) * 0x9E3779B1u;
    h ^= h >> 15;
    h *= 0x85EBCA77u;
    h ^= h >> 13;
    return h % n;
}

int32_t RecipeIndex::Find(int32_t key) const
{
    int32_t e = m_buckets[Bucket(key, static_cast<uint32_t>(m_buckets.size()))];
    while (e >= 0) {
        const Entry& entry = m_entries[static_cast<size_t>(e)];
        if (entry.key == key) return e;
        e = entry.next;
    }
    return -1;
}

void RecipeIndex::Rehash()
{
    m_buckets.assign(m_buckets.size() * 2, -1);
    const uint32_t n = static_cast<uint32_t>(m_buckets.size());
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const uint32_t b = Bucket(m_entries[i].key, n);
        m_entries[i].next = m_buckets[b];
        m_buckets[b] = static_cast<int32_t>(i);
    }
}

void RecipeIndex::Add(int32_t key, int32_t recipeId, int32_t count)
{
    if (static_cast<double>(m_entries.size()) >= static_cast<double>(m_buckets.size()) * MAX_LOAD_FACTOR) Rehash();
    const int32_t node = static_cast<int32_t>(m_chain.size());
    m_chain.push_back(ChainNode{recipeId, count, -1});
    const int32_t e = Find(key);
    if (e >= 0) {
        m_chain.back().next = m_entries[static_cast<size_t>(e)].chainHead;
        m_entries[static_cast<size_t>(e)].chainHead = node;
        ++m_entries[static_cast<size_t>(e)].length;
        return;
    }
    const uint32_t b = Bucket(key, static_cast<uint32_t>(m_buckets.size()));
    m_entries.push_back(Entry{key, node, m_buckets[b], 1});
    m_buckets[b] = static_cast<int32_t>(m_entries.size() - 1);
}

std::vector<int32_t> RecipeIndex::RecipesOf(int32_t key) const
{
    std::vector<int32_t> out;
    const int32_t e = Find(key);
    if (e < 0) return out;
    for (int32_t n = ChainHead(e); n >= 0; n = ChainNext(n)) out.push_back(ChainRecipe(n));
    return out;
}
