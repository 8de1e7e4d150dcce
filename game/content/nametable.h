#pragma once
// NameTable: the name -> id table under a NameIdMapper. Loading registers every content name of
// every mod and resolves every name a data file uses, so this is one of the loader's hottest
// paths: open addressing over a flat array of (hash, entry) slots finds a name with one probe
// and one string compare in the common case, where a node-based map walks a bucket chain.
// Entries never move once added, so references to them stay valid. An entry views its name's
// bytes: the table's own copy, or bytes another table keeps (a mod's registry views the tail of
// the game's "<mod>:<name>"), whose store the table then holds alive. An empty table allocates
// nothing: a mod has a registry of every kind, most of them empty.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// NameStore: the bytes of names, appended into blocks that never move, so that a view of a kept
// name stays valid as long as the store lives. One block holds hundreds of names: no allocation
// per name, and names kept one after another lie side by side.
class NameStore {
public:
    // Keeps head followed by tail as one name; its view.
    std::string_view Keep(std::string_view head, std::string_view tail = {});
    // Takes back the bytes of kept when it is the last name kept (otherwise they just stay).
    void DropLast(std::string_view kept);
    // The bytes kept in all (blocks' unused ends not counted).
    size_t Bytes() const { return m_bytes; }

private:
    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_used = 0;     // of the last block
    size_t m_capacity = 0; // of the last block
    size_t m_bytes = 0;
};

class NameTable {
public:
    struct Entry {
        std::string_view name;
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
    // Starts loading the whole table -- slots, entries and the bytes of their names -- ahead of a
    // run of look-ups in a table that has gone cold (a mod's names, read back in its data phase
    // after every other mod has registered): a few streamed blocks instead of a miss or three a
    // look-up.
    void PrefetchAll() const;
    // Adds the name with the id unless the table holds it: the entry and whether it was added. An
    // added name is copied into the table's own store.
    std::pair<Entry*, bool> TryAdd(std::string_view name, uint32_t hash, int32_t id);
    // The same for a name whose bytes lie in the store, which the table keeps alive while it
    // holds the entry (the store may be another table's, or this table's own).
    std::pair<Entry*, bool> TryAddKept(std::string_view name, uint32_t hash, int32_t id,
                                       const std::shared_ptr<NameStore>& store);
    // The table's own store (made on first asking): a caller can build a name in it, look it up
    // and add it with TryAddKept, or drop it again.
    const std::shared_ptr<NameStore>& Store();
    // Takes back the entry added last (only that one: no later entry can have probed past it),
    // and its bytes when they are the last of the table's own store.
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
    // The slot of a name that is not there yet, the table grown first if it must.
    size_t FreeSlotOf(std::string_view name, uint32_t hash);
    Entry& Place(size_t at, std::string_view name, uint32_t hash, int32_t id);

    static constexpr size_t FIRST_CHUNK = 8;
    // A chunk's entries are made as they are placed: a big root's last chunks hold a few
    // hundred kilobytes that would otherwise be written twice.
    struct FreeChunk {
        void operator()(Entry* entries) const { ::operator delete(entries); }
    };
    static_assert(std::is_trivially_destructible<Entry>::value, "a chunk is freed without ending its entries");
    std::vector<std::unique_ptr<Entry[], FreeChunk>> m_chunks;
    size_t m_size = 0;
    std::vector<uint64_t> m_slots;
    int m_shift = 32; // 32 - log2 of the slot count
    std::shared_ptr<NameStore> m_store;
    // The other stores that names of entries lie in (usually one: the root registry's).
    std::vector<std::shared_ptr<NameStore>> m_kept;
};
