#include "recipes/recipeindex.h"

namespace {
// Open addressing: the table doubles before it is half full, so a probe run stays short.
constexpr size_t FIRST_BUCKETS = 4;
} // namespace

RecipeIndex::RecipeIndex() : m_buckets(FIRST_BUCKETS, Bucketed{0, -1}) {}

uint32_t RecipeIndex::Bucket(int32_t key, uint32_t n)
{
    // A multiplicative mix with a finishing shift: keys are small consecutive ids (and ids plus
    // 1000000 or 2000000), and a hash that kept their low bits' patterns would pile them into few
    // buckets, making a lookup walk a long run. Unsigned, so that nothing overflows.
    uint32_t h = static_cast<uint32_t>(key) * 0x9E3779B1u;
    h ^= h >> 15;
    h *= 0x85EBCA77u;
    h ^= h >> 13;
    return h % n;
}

int32_t RecipeIndex::Find(int32_t key) const
{
    const size_t mask = m_buckets.size() - 1;
    for (size_t b = Bucket(key, static_cast<uint32_t>(m_buckets.size()));; b = (b + 1) & mask) {
        const Bucketed& slot = m_buckets[b];
        if (slot.entry < 0) return -1;
        if (slot.key == key) return slot.entry;
    }
}

void RecipeIndex::Place(int32_t key, int32_t entry)
{
    const size_t mask = m_buckets.size() - 1;
    size_t b = Bucket(key, static_cast<uint32_t>(m_buckets.size()));
    while (m_buckets[b].entry >= 0) b = (b + 1) & mask;
    m_buckets[b] = Bucketed{key, entry};
}

void RecipeIndex::Rehash()
{
    m_buckets.assign(m_buckets.size() * 2, Bucketed{0, -1});
    for (size_t i = 0; i < m_entries.size(); ++i) Place(m_entries[i].key, static_cast<int32_t>(i));
}

void RecipeIndex::Add(int32_t key, int32_t recipeId, int32_t count)
{
    const int32_t node = static_cast<int32_t>(m_chain.size());
    m_chain.push_back(ChainNode{recipeId, count, -1});
    const int32_t e = Find(key);
    if (e >= 0) {
        m_chain.back().next = m_entries[static_cast<size_t>(e)].chainHead;
        m_entries[static_cast<size_t>(e)].chainHead = node;
        ++m_entries[static_cast<size_t>(e)].length;
        return;
    }
    if ((m_entries.size() + 1) * 2 > m_buckets.size()) Rehash();
    m_entries.push_back(Entry{key, node, 1});
    Place(key, static_cast<int32_t>(m_entries.size() - 1));
}

std::vector<int32_t> RecipeIndex::RecipesOf(int32_t key) const
{
    std::vector<int32_t> out;
    const int32_t e = Find(key);
    if (e < 0) return out;
    for (int32_t n = ChainHead(e); n >= 0; n = ChainNext(n)) out.push_back(ChainRecipe(n));
    return out;
}

void RecipeIndex::Compact()
{
    std::vector<ChainNode> chain;
    chain.reserve(m_chain.size());
    for (Entry& e : m_entries) {
        const int32_t head = static_cast<int32_t>(chain.size());
        for (int32_t n = e.chainHead; n >= 0; n = m_chain[static_cast<size_t>(n)].next) {
            ChainNode node = m_chain[static_cast<size_t>(n)];
            node.next = static_cast<int32_t>(chain.size()) + 1;
            chain.push_back(node);
        }
        if (static_cast<int32_t>(chain.size()) > head) chain.back().next = -1;
        e.chainHead = static_cast<int32_t>(chain.size()) > head ? head : -1;
    }
    m_chain = std::move(chain);
}
