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

bool IsNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
}

} // namespace

int NameIdMapper::Register(std::string&& name, bool skipCheck)
{
    const size_t length = (m_parent ? m_prefix.size() : 0) + name.size();
    if (length > MAX_NAME_LENGTH)
        Kelvane::ReportAndThrow(IString("The name is too long (%zu bytes with its mod's prefix, at most %zu):\n%s...",
                                        length, MAX_NAME_LENGTH, Head(m_parent ? m_prefix : std::string(), name).c_str()));
    if (!skipCheck)
        for (const char c : name)
            if (!IsNameByte(c))
                Kelvane::ReportAndThrow(
                    IString("The name does not match the regular expression \"[a-zA-Z0-9_]+\":\n%s", name.c_str()));
    const uint32_t hash = NameTable::Hash(name);
    // One look-up finds a conflict or makes the entry (a name that is there is not moved from).
    if (!m_parent) return AddHere(std::move(name), hash);
    // The root's name and where it will be looked up are known now: that look-up, which in a
    // big root misses the cache, is started ahead of this registry's own.
    std::string rootName;
    uint32_t rootHash = 0;
    NameIdMapper& root = *m_parent;
    const bool bare = m_isBase || root.m_parent;
    if (!bare) {
        rootName.reserve(m_prefix.size() + name.size());
        rootName.append(m_prefix).append(name);
        rootHash = NameTable::Hash(rootName);
        root.m_ids.Prefetch(rootHash);
    }
    // The mod's own entry first, so that a failure above leaves no trace here.
    const auto made = m_ids.TryAdd(std::move(name), hash, 0);
    if (!made.second) Conflict(made.first->name);
    try {
        int id;
        if (m_isBase) {
            id = root.Register(std::string(made.first->name), true);
            root.AddAlias(m_prefix + made.first->name, id);
        } else if (bare) {
            id = root.Register(m_prefix + made.first->name, true);
        } else {
            id = root.AddHere(std::move(rootName), rootHash);
        }
        return made.first->id = id;
    } catch (...) {
        m_ids.RemoveLast();
        throw;
    }
}

int NameIdMapper::AddHere(std::string&& name, uint32_t hash)
{
    if (m_count == INT32_MAX) throw std::length_error("vector<T> too long");
    const auto made = m_ids.TryAdd(std::move(name), hash, m_count + 1);
    if (!made.second) Conflict(made.first->name);
    m_names.push_back(&made.first->name);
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
    if (!m_ids.TryAdd(std::string(name), NameTable::Hash(name), id).second)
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

const std::string& NameIdMapper::GetName(int id) const
{
    const NameIdMapper& root = Root();
    if (id < 1 || id > root.m_count)
        throw std::out_of_range(IString("No name has the id %d (ids run from 1 to %d)", id, root.m_count).Str());
    return *root.m_names[static_cast<size_t>(id - 1)];
}

void NameIdMapper::Clear()
{
    m_ids.Clear();
    m_names.clear();
    m_count = 0;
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
