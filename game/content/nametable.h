#pragma once
// NameTable: the name -> id table under a NameIdMapper. Loading registers every content name of
// every mod and resolves every name a data file uses, so this is one of the loader's hottest
// paths: open addressing over a flat array of (hash, entry) slots finds a name with one probe
// and one string compare in the common case, where a node-based map walks a bucket chain.
// Entries never move once added, so references to their names stay valid. An empty table
// allocates nothing: a mod has a registry of every kind, most of them empty.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class NameTable {
public:
    struct Entry {
        std::string name;
        int32_t id;
        uint32_t hash;
    };

    // The hash the table wants of a name: eight bytes a step, where a byte-wise hash would spend
    // most of a look-up on the name's bytes.
    static uint32_t Hash(std::string_view name);

    // The entry of the name (hash = Hash(name)), or null.
    const Entry* Find(std::string_view name, uint32_t hash) const;
    // Starts loading the first slot a name of the hash is looked for in, for a look-up soon after.
    void Prefetch(uint32_t hash) const
    {
#if defined(__GNUC__)
        if (!m_slots.empty()) __builtin_prefetch(&m_slots[Home(hash)]);
#else
        (void)hash;
#endif
    }
    // Adds the name with the id unless the table holds it: the entry and whether it was added (a
    // name that is there is not moved from).
    std::pair<Entry*, bool> TryAdd(std::string&& name, uint32_t hash, int32_t id);
    // Takes back the entry added last (only that one: no later entry can have probed past it).
    void RemoveLast();
    size_t Size() const { return m_size; }
    // Makes room for count names in all, so that adding up to that many never rehashes.
    void Reserve(size_t count);
    void Clear();

private:
    // A slot holds the name's hash in its high half and its entry index + 1 in the low half; 0 is
    // free. The slot count is a power of two, at most half of them used. The first slot to probe:
    // the top bits of the hash times 2^32 / phi, which depend on every bit of the hash.
    size_t Home(uint32_t hash) const { return (hash * 2654435769u) >> m_shift; }
    // Entry i lives in chunk k = log2(i / FIRST_CHUNK + 1), which holds FIRST_CHUNK << k entries.
    Entry& At(size_t index) const;
    size_t SlotOf(std::string_view name, uint32_t hash) const;
    void Grow();
    void Rehash(size_t slotCount);

    static constexpr size_t FIRST_CHUNK = 8;
    std::vector<std::unique_ptr<Entry[]>> m_chunks;
    size_t m_size = 0;
    std::vector<uint64_t> m_slots;
    int m_shift = 32; // 32 - log2 of the slot count
};
