/*
 * Finds names by open addressing: a flat array of slots points to entries held in chunks, and each
 * entry views bytes in a NameStore. An add first takes its slot from FreeSlotOf, which may rebuild
 * the slots, and only then stores bytes and calls Place, so a slot index is good only until the
 * next add. Rebuilding moves slots but not entries, and works from the hashes stored in the
 * entries without reading names. Callers pass the hash in, and it must be NameTable::Hash of the
 * same name.
 */
#include "content/nametable.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "utils/kvshortbytes.h"

namespace {

// The + 1 keeps a used slot apart from a free one: hash 0 with index 0 gives 1, not 0.
constexpr uint64_t Slot(uint32_t hash, size_t index) { return static_cast<uint64_t>(hash) << 32 | (index + 1); }
constexpr uint32_t HashOf(uint64_t slot) { return static_cast<uint32_t>(slot >> 32); }
constexpr size_t IndexOf(uint64_t slot) { return static_cast<size_t>(slot & 0xffffffffu) - 1; }

} // namespace

// An empty name takes no bytes and comes back as a view with null data. When the last block lacks
// room its end stays unused, since m_used and m_capacity describe the last block alone.
std::string_view NameStore::Keep(std::string_view head, std::string_view tail)
{
    const size_t size = head.size() + tail.size();
    if (size == 0) return {};
    if (size > m_capacity - m_used) {
        // Blocks grow from 1 KiB to 64 KiB (a small table wastes little, a big one allocates
        // rarely); a longer name gets a block of its own size.
        const size_t next = size_t{1024} << std::min<size_t>(m_blocks.size(), 6);
        const size_t capacity = std::max(next, size);
        m_blocks.emplace_back(new char[capacity]);
        m_capacity = capacity;
        m_used = 0;
    }
    char* const at = m_blocks.back().get() + m_used;
    if (!head.empty()) std::memcpy(at, head.data(), head.size());
    if (!tail.empty()) std::memcpy(at + head.size(), tail.data(), tail.size());
    m_used += size;
    m_bytes += size;
    return {at, size};
}

void NameStore::DropLast(std::string_view kept)
{
    if (kept.empty() || m_blocks.empty() || kept.size() > m_used) return;
    // Only a name that ends exactly where the last block is filled to can be taken back; the next
    // Keep then writes over its bytes, so no view of it may remain in use.
    if (kept.data() + kept.size() != m_blocks.back().get() + m_used) return;
    m_used -= kept.size();
    m_bytes -= kept.size();
}

uint32_t NameTable::Hash(std::string_view name)
{
    const char* p = name.data();
    size_t left = name.size();
    // The length goes into the seed, and the loop leaves 0 to 7 bytes for the final step. Words
    // are read in the machine's byte order, so hashes differ between byte orders.
    uint64_t h = 0x9e3779b97f4a7c15u ^ left;
    for (; left >= 8; p += 8, left -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        h = (h ^ word) * 0xbf58476d1ce4e5b9u;
        h ^= h >> 31;
    }
    h = (h ^ Kelvane::ShortBytesWord(p, left)) * 0x94d049bb133111ebu;
    h ^= h >> 29;
    return static_cast<uint32_t>(h ^ (h >> 32));
}

NameTable::Entry& NameTable::At(size_t index) const
{
    const size_t group = index / FIRST_CHUNK + 1;
#if defined(__GNUC__)
    const size_t chunk = static_cast<size_t>(63 - __builtin_clzll(static_cast<unsigned long long>(group)));
#else
    size_t chunk = 0;
    while (group >> (chunk + 1)) ++chunk;
#endif
    // Chunks start at entries 0, 8, 24, 56 and so on: index 30 gives group 4, chunk 2 and offset
    // 30 - 8 * 3 = 6.
    return m_chunks[chunk][index - FIRST_CHUNK * ((size_t{1} << chunk) - 1)];
}

namespace {

// Whether two names are the same. Most names are short: up to 16 bytes take two word compares
// each, no call.
bool SameName(std::string_view a, std::string_view b)
{
    const size_t n = a.size();
    if (n != b.size()) return false;
    if (n <= 8) return Kelvane::ShortBytesWord(a.data(), n) == Kelvane::ShortBytesWord(b.data(), n);
    if (n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
    // The first and the last eight bytes, which overlap below 16.
    uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a.data(), 8);
    std::memcpy(&b0, b.data(), 8);
    std::memcpy(&a1, a.data() + n - 8, 8);
    std::memcpy(&b1, b.data() + n - 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

} // namespace

// Returns the slot that holds the name, or the free slot where its probe run ends, which is where
// it would be added. The slot array must not be empty, and the loop ends because at least half of
// the slots are free.
size_t NameTable::SlotOf(std::string_view name, uint32_t hash) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t at = Home(hash);; at = (at + 1) & mask) {
        const uint64_t slot = m_slots[at];
        if (slot == 0 || (HashOf(slot) == hash && SameName(At(IndexOf(slot)).name, name))) return at;
    }
}

const NameTable::Entry* NameTable::Find(std::string_view name, uint32_t hash) const
{
    // An empty table may have no slots at all, and SlotOf would then index into nothing.
    if (m_size == 0) return nullptr;
    const uint64_t slot = m_slots[SlotOf(name, hash)];
    return slot ? &At(IndexOf(slot)) : nullptr;
}

size_t NameTable::FreeSlotOf(std::string_view name, uint32_t hash)
{
    // Growing comes before the search because a rehash would make the found slot stale. With 16
    // slots the ninth name grows the table: (8 + 1) * 2 = 18 > 16.
    if ((m_size + 1) * 2 > m_slots.size()) Grow();
    return SlotOf(name, hash);
}

NameTable::Entry& NameTable::Place(size_t at, std::string_view name, uint32_t hash, int32_t id)
{
    // True when every chunk is full, at 0, 8, 24 or 56 entries. A chunk emptied by RemoveLast is
    // kept, so filling it again allocates nothing.
    if (m_size == FIRST_CHUNK * ((size_t{1} << m_chunks.size()) - 1))
        m_chunks.emplace_back(static_cast<Entry*>(::operator new(sizeof(Entry) * (FIRST_CHUNK << m_chunks.size()))));
    Entry& entry = *new (&At(m_size)) Entry{name, id, hash};
    m_slots[at] = Slot(hash, m_size++);
    return entry;
}

std::pair<NameTable::Entry*, bool> NameTable::TryAdd(std::string_view name, uint32_t hash, int32_t id)
{
    const size_t at = FreeSlotOf(name, hash);
    if (m_slots[at]) return {&At(IndexOf(m_slots[at])), false};
    // The low half of a slot holds the index + 1.
    if (m_size >= 0xffffffffu) throw std::length_error("Too many names in one table");
    // Copied only after the duplicate test, so a name already held costs no bytes and keeps its
    // first id.
    const std::string_view kept = Store()->Keep(name);
    return {&Place(at, kept, hash, id), true};
}

std::pair<NameTable::Entry*, bool> NameTable::TryAddKept(std::string_view name, uint32_t hash, int32_t id,
                                                         const std::shared_ptr<NameStore>& store)
{
    const size_t at = FreeSlotOf(name, hash);
    if (m_slots[at]) return {&At(IndexOf(m_slots[at])), false};
    if (m_size >= 0xffffffffu) throw std::length_error("Too many names in one table");
    // Only the latest store is compared, which is enough to record a run of names from one store
    // once.
    if (store != m_store && (m_kept.empty() || m_kept.back() != store)) m_kept.push_back(store);
    return {&Place(at, name, hash, id), true};
}

const std::shared_ptr<NameStore>& NameTable::Store()
{
    if (!m_store) m_store = std::make_shared<NameStore>();
    return m_store;
}

void NameTable::RemoveLast()
{
    const size_t index = m_size - 1;
    const size_t mask = m_slots.size() - 1;
    Entry& last = At(index);
    // The slot is found by entry index, without comparing names. Freeing it cuts no other name's
    // probe run, because this entry was placed last; the table must hold at least one entry.
    size_t at = Home(last.hash);
    while (IndexOf(m_slots[at]) != index) at = (at + 1) & mask;
    m_slots[at] = 0;
    if (m_store) m_store->DropLast(last.name);
    last = Entry();
    --m_size;
}

void NameTable::PrefetchAll() const
{
#if defined(__GNUC__)
    constexpr size_t LINE = 64;
    const char* const slots = reinterpret_cast<const char*>(m_slots.data());
    for (size_t at = 0; at < m_slots.size() * sizeof(uint64_t); at += LINE) __builtin_prefetch(slots + at);
    for (size_t chunk = 0; chunk < m_chunks.size(); ++chunk) {
        const char* const entries = reinterpret_cast<const char*>(m_chunks[chunk].get());
        // Only the filled part of a chunk is fetched: with 20 entries, 8 in chunk 0 and min(20 -
        // 8, 16) = 12 in chunk 1.
        const size_t used = std::min(m_size - FIRST_CHUNK * ((size_t{1} << chunk) - 1), FIRST_CHUNK << chunk);
        for (size_t at = 0; at < used * sizeof(Entry); at += LINE) __builtin_prefetch(entries + at);
    }
    for (size_t index = 0; index < m_size; ++index) __builtin_prefetch(At(index).name.data());
#endif
}

void NameTable::Grow() { Rehash(m_slots.empty() ? 16 : m_slots.size() * 2); }

// Makes room in the slots only; chunks and name bytes are still allocated as names arrive. A count
// of 100 gives 256 slots, since 200 > 128.
void NameTable::Reserve(size_t count)
{
    if (count > 0xffffffffu) return; // more than a table can hold: it fails when it gets there
    size_t slots = m_slots.empty() ? 16 : m_slots.size();
    while (count * 2 > slots) slots *= 2;
    if (slots > m_slots.size()) Rehash(slots);
}

void NameTable::Rehash(size_t slotCount)
{
    // slotCount is a power of two of at least 16.
    int shift = 32;
    // For 16 slots the shift becomes 28, so Home keeps the top 4 bits of its 32-bit product, a
    // number from 0 to 15.
    for (size_t n = slotCount; n > 1; n >>= 1) --shift;
    m_shift = shift;
    m_slots.assign(slotCount, 0);
    const size_t mask = m_slots.size() - 1;
    // Placed again in the order they were added, so that the last entry is still the last placed.
    for (size_t index = 0; index < m_size; ++index) {
        const uint32_t hash = At(index).hash;
        size_t at = Home(hash);
        while (m_slots[at]) at = (at + 1) & mask;
        m_slots[at] = Slot(hash, index);
    }
}

void NameTable::Clear()
{
    m_chunks.clear();
    m_size = 0;
    m_slots.clear();
    m_shift = 32;
    // Tables that view names kept here hold the store on their own.
    m_store.reset();
    m_kept.clear();
}
