#include "content/nameidmapper.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <stdexcept>

#include "core/kvscriptnotify.h"
#include "content/modkind.h"
#include "type/kvstring.h"
#include "utils/kvjson.h"

using Kelvane::IString;

uint32_t HashFnv1a(std::string_view name)
{
    uint32_t hash = 2166136261u;
    for (const char c : name) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

namespace {

[[noreturn]] void Conflict(const std::string& name)
{
    Kelvane::ReportAndThrow(IString("ID conflict during registration: %s\n", name.c_str()));
}

// The first bytes of a name too long to show whole, cut where no UTF-8 character is split.
std::string Head(const std::string& prefix, const std::string& name)
{
    constexpr size_t SHOWN = 64;
    std::string head = prefix.substr(0, SHOWN);
    head.append(name, 0, SHOWN - head.size());
    size_t lead = head.size();
    while (lead > 0 && (static_cast<uint8_t>(head[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > 0) {
        const uint8_t first = static_cast<uint8_t>(head[lead - 1]);
        const size_t need = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        if (head.size() - (lead - 1) < need) head.resize(lead - 1);
    }
    return head;
}

// Every byte of every registered name is checked: one table look-up each.
struct NameBytes {
    bool ok[256] = {};
    constexpr NameBytes()
    {
        for (int c = 0; c < 256; ++c)
            ok[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
    }
};
constexpr NameBytes kNameBytes;

bool IsNameByte(char c) { return kNameBytes.ok[static_cast<uint8_t>(c)]; }

} // namespace

int NameIdMapper::Register(std::string_view name, bool skipCheck)
{
    const size_t length = (m_parent ? m_prefix.size() : 0) + name.size();
    if (length > MAX_NAME_LENGTH)
        Kelvane::ReportAndThrow(IString("The name is too long (%zu bytes with its mod's prefix, at most %zu):\n%s...",
                                        length, MAX_NAME_LENGTH,
                                        Head(m_parent ? m_prefix : std::string(), std::string(name)).c_str()));
    if (!skipCheck)
        for (const char c : name)
            if (!IsNameByte(c))
                Kelvane::ReportAndThrow(IString("The name does not match the regular expression \"[a-zA-Z0-9_]+\":\n%s",
                                                std::string(name).c_str()));
    const uint32_t hash = NameTable::Hash(name);
    // One look-up finds a conflict or makes the entry.
    if (!m_parent) return AddHere(name, hash, false);
    NameIdMapper& root = *m_parent;
    const bool bare = m_isBase || root.m_parent;
    if (bare) {
        // The mod's own entry first, so that a failure above leaves no trace here.
        const auto made = m_ids.TryAdd(name, hash, 0);
        if (!made.second) Conflict(std::string(name));
        try {
            int id;
            if (m_isBase) {
                id = root.Register(made.first->name, true);
                root.AddAlias(m_prefix + std::string(made.first->name), id);
            } else {
                id = root.Register(m_prefix + std::string(made.first->name), true);
            }
            return made.first->id = id;
        } catch (...) {
            m_ids.RemoveLast();
            throw;
        }
    }
    // The name is written once, as the root's "<mod>:<name>" in the root's store, and this
    // registry's entry views its tail. The root's look-up, which in a big root misses the cache,
    // is started ahead of this registry's own.
    const std::shared_ptr<NameStore>& store = root.m_ids.Store();
    const std::string_view rootName = store->Keep(m_prefix, name);
    const uint32_t rootHash = NameTable::Hash(rootName);
    root.m_ids.Prefetch(rootHash);
    bool added = false;
    try {
        // The mod's own entry first, so that a failure above leaves no trace here.
        const auto made = m_ids.TryAddKept(rootName.substr(m_prefix.size()), hash, 0, store);
        if (!made.second) Conflict(std::string(name));
        added = true;
        return made.first->id = root.AddHere(rootName, rootHash, true);
    } catch (...) {
        if (added) m_ids.RemoveLast();
        store->DropLast(rootName);
        throw;
    }
}

int NameIdMapper::AddHere(std::string_view name, uint32_t hash, bool kept)
{
    if (m_count == INT32_MAX) throw std::length_error("vector<T> too long");
    if (!m_strings) m_strings = std::make_unique<IdNameStrings>();
    const auto made = kept ? m_ids.TryAddKept(name, hash, m_count + 1, m_ids.Store()) : m_ids.TryAdd(name, hash, m_count + 1);
    if (!made.second) Conflict(std::string(name));
    m_names.push_back(made.first->name);
    return ++m_count;
}

void NameIdMapper::Reserve(size_t count)
{
    if (count > 0xffffffffu) return;
    m_ids.Reserve(m_ids.Size() + count);
    if (!m_parent) {
        // Mods reserve one after another: an exact reservation would move the whole list for each.
        const size_t wanted = m_names.size() + count;
        if (wanted > m_names.capacity()) m_names.reserve(std::max(wanted, m_names.capacity() * 2));
        return;
    }
    m_parent->Reserve(m_isBase ? count * 2 : count);
}

void NameIdMapper::AddAlias(const std::string& name, int id)
{
    if (!m_ids.TryAdd(name, NameTable::Hash(name), id).second)
        throw std::runtime_error(IString("ID conflict during registration: %s\n", name.c_str()).Str());
}

bool NameIdMapper::Contains(const std::string& name) const
{
    return m_ids.Find(name, NameTable::Hash(name)) != nullptr;
}

int NameIdMapper::FindID(std::string_view name) const { return FindID(name, NameTable::Hash(name)); }

int NameIdMapper::FindID(std::string_view name, uint32_t hash) const
{
    for (const NameIdMapper* m = this; m; m = m->m_parent)
        if (const NameTable::Entry* entry = m->m_ids.Find(name, hash)) return entry->id;
    return 0;
}

int NameIdMapper::GetID(const std::string& name) const
{
    const int id = FindID(name);
    if (id == 0) Kelvane::ReportAndThrow(IString("Cannot get id from key: \"%s\"\n", name.c_str()));
    return id;
}

void NameIdMapper::ReadIDFromJson(int& out, const Kelvane::Json& value) const
{
    if (value.IsString()) out = GetID(value.ToString());
}

size_t NameIdMapper::IndexOf(int id) const
{
    if (id < 1 || id > m_count)
        throw std::out_of_range(IString("No name has the id %d (ids run from 1 to %d)", id, m_count).Str());
    return static_cast<size_t>(id - 1);
}

const std::string& NameIdMapper::GetName(int id) const
{
    const NameIdMapper& root = Root();
    // An id in range was given by AddHere, which made the strings.
    const size_t index = root.IndexOf(id);
    return root.m_strings->Get(index, root.m_names);
}

std::string_view NameIdMapper::GetNameView(int id) const
{
    const NameIdMapper& root = Root();
    return root.m_names[root.IndexOf(id)];
}

void NameIdMapper::Clear()
{
    m_ids.Clear();
    m_names.clear();
    if (m_strings) m_strings->Clear();
    m_count = 0;
}

size_t IdNameStrings::ChunkOf(size_t index)
{
    const size_t group = index / FIRST_CHUNK + 1;
    size_t chunk = 0;
    while (group >> (chunk + 1)) ++chunk;
    return chunk;
}

std::string& IdNameStrings::At(size_t index) const
{
    const size_t chunk = ChunkOf(index);
    return m_chunks[chunk][index - FIRST_CHUNK * ((size_t{1} << chunk) - 1)];
}

const std::string& IdNameStrings::Get(size_t index, const std::vector<std::string_view>& names) const
{
    if (index >= m_made.load(std::memory_order_acquire)) {
        // Every name registered so far is made at once; a reader of a string made earlier never
        // waits, as its chunk and string are not touched again.
        std::lock_guard<std::mutex> lock(m_making);
        size_t made = m_made.load(std::memory_order_relaxed);
        for (; made < names.size(); ++made) {
            const size_t chunk = ChunkOf(made);
            if (!m_chunks[chunk]) m_chunks[chunk].reset(new std::string[FIRST_CHUNK << chunk]);
            At(made).assign(names[made].data(), names[made].size());
        }
        m_made.store(made, std::memory_order_release);
    }
    return At(index);
}

void IdNameStrings::Clear()
{
    for (std::unique_ptr<std::string[]>& chunk : m_chunks) chunk.reset();
    m_made.store(0, std::memory_order_relaxed);
}

namespace {

std::array<NameIdMapper, ModKind::COUNT>& Roots()
{
    static std::array<NameIdMapper, ModKind::COUNT> roots;
    return roots;
}

} // namespace

NameIdMapper& RootRegistry(int kind)
{
    if (kind < 0 || kind >= ModKind::COUNT)
        throw std::out_of_range(IString("No registry has the kind %d", kind).Str());
    return Roots()[static_cast<size_t>(kind)];
}

NameIdMapper& AdvancementTriggerRoot()
{
    static NameIdMapper root;
    return root;
}

void ClearRootRegistries()
{
    for (NameIdMapper& root : Roots()) root.Clear();
    AdvancementTriggerRoot().Clear();
}
