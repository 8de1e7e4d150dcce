#pragma once
// NameIdMapper: a name-to-id registry. A root registry gives ids 1, 2, ... in registration order
// (0 means none) and keeps the name of every id; a mod's registry of a kind is a child of that
// kind's root: its names are visible inside the mod bare and to everyone else as the mod's id, a
// colon and the name (the base mod's names also bare).
//
// Registration happens only on the game-data loading thread; afterwards every registry is only
// read, from any thread.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "content/nametable.h"

namespace Kelvane {
class Json;
}

// 32-bit FNV-1a over the bytes of a name: the hash of every name-keyed map of the game.
uint32_t HashFnv1a(std::string_view name);
struct Fnv1aHash {
    size_t operator()(std::string_view name) const { return HashFnv1a(name); }
};
using NameMap = std::unordered_map<std::string, int32_t, Fnv1aHash>;

// The names of a root's ids as strings, made when they are first asked for: loading looks names
// up by their bytes and never needs them as strings. Strings once made never move, and may be
// asked for from any thread once registration has ended.
class IdNameStrings {
public:
    IdNameStrings() = default;
    IdNameStrings(const IdNameStrings&) = delete;
    IdNameStrings& operator=(const IdNameStrings&) = delete;
    // The string of names[index] (index < names.size()); names only grow.
    const std::string& Get(size_t index, const std::vector<std::string_view>& names) const;
    void Clear();

private:
    // String i lives in chunk k = log2(i / FIRST_CHUNK + 1), which holds FIRST_CHUNK << k strings:
    // enough chunks for every id an int holds, so the chunk array never moves.
    static constexpr size_t FIRST_CHUNK = 64;
    static constexpr size_t CHUNKS = 26;
    static size_t ChunkOf(size_t index);
    std::string& At(size_t index) const;

    mutable std::array<std::unique_ptr<std::string[]>, CHUNKS> m_chunks;
    mutable std::atomic<size_t> m_made{0};
    mutable std::mutex m_making;
};

// A byte a content name may hold: a-z, A-Z, 0-9, "_" and ":". Inline: parsers call it per byte.
inline bool IsContentNameByte(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return static_cast<unsigned char>((u | 0x20) - 'a') < 26 || static_cast<unsigned char>(u - '0') < 10 || u == '_' ||
           u == ':';
}

class NameIdMapper {
public:
    // The longest name a registry takes, counted as the root knows it (with the mod's id and
    // colon for a mod's registry). Content names come from mod files; a longer one is refused.
    static constexpr size_t MAX_NAME_LENGTH = 256;

    NameIdMapper() = default;
    explicit NameIdMapper(NameIdMapper* parent) : m_parent(parent) {}
    NameIdMapper(const NameIdMapper&) = delete;
    NameIdMapper& operator=(const NameIdMapper&) = delete;

    // Registers the name and returns its id. A name longer than MAX_NAME_LENGTH is refused.
    // Unless skipCheck, the name may hold only a-z, A-Z, 0-9, "_" and ":". A name this registry
    // already holds is a conflict. Failures are reported to the script host and thrown as
    // Kelvane::Exception. A mod's name is stored once: its registry views the tail of the root's
    // "<mod>:<name>", whose store it holds for as long as it lives.
    int Register(std::string_view name, bool skipCheck = false);
    // Makes room for count more names here and in the registries above (the base mod's names
    // twice there: bare and with its id), so that registering them never rehashes a table.
    void Reserve(size_t count);
    // Adds name -> id to this registry only; a name already present throws std::runtime_error.
    void AddAlias(const std::string& name, int id);
    // Starts loading this registry's own table ahead of a run of look-ups (NameTable::PrefetchAll).
    void PrefetchAll() const { m_ids.PrefetchAll(); }
    // Whether this registry itself (not its parents) holds the name.
    bool Contains(const std::string& name) const;
    // The id through this registry and its parents; 0 when none holds the name.
    int FindID(std::string_view name) const;
    // FindID, reporting and throwing "Cannot get id from key" when it gives 0.
    int GetID(const std::string& name) const;
    // A JSON string stores GetID of it; any other value leaves out unchanged.
    void ReadIDFromJson(int& out, const Kelvane::Json& value) const;
    // The root's count: the highest id given so far.
    int Count() const { return Root().m_count; }
    // The root's name of the id; an id outside 1 to Count() throws std::out_of_range.
    const std::string& GetName(int id) const;
    // The same as a view of the root's bytes, with no string made.
    std::string_view GetNameView(int id) const;

    NameIdMapper* Parent() const { return m_parent; }
    void SetParent(NameIdMapper* parent) { m_parent = parent; }
    const NameIdMapper& Root() const { return m_parent ? m_parent->Root() : *this; }
    NameIdMapper& Root() { return m_parent ? m_parent->Root() : *this; }
    const std::string& Prefix() const { return m_prefix; }
    void SetPrefix(std::string prefix) { m_prefix = std::move(prefix); }
    bool IsBase() const { return m_isBase; }
    void SetBase(bool isBase) { m_isBase = isBase; }
    // Forgets every name and id (the parent link, prefix and base flag stay).
    void Clear();

private:
    // A root's registration of a checked name with its hash, copied into its store unless kept
    // there already.
    int AddHere(std::string_view name, uint32_t hash, bool kept);
    // Root only: the index of the id's name, checked.
    size_t IndexOf(int id) const;
    // The id through this registry and its parents, with the name's hash taken once.
    int FindID(std::string_view name, uint32_t hash) const;

    NameIdMapper* m_parent = nullptr;
    NameTable m_ids;
    // Root only: the name of id i at i - 1, as its entry in m_ids views it.
    std::vector<std::string_view> m_names;
    // Root only, made with its first name: every mod has a registry of every kind, and this would
    // be most of each one's size.
    std::unique_ptr<IdNameStrings> m_strings;
    std::string m_prefix;             // mod registry only: the mod id and ":"
    int32_t m_count = 0;              // root only
    bool m_isBase = false;            // mod registry only
};

// The process-wide root of a kind (0 to ModKind::COUNT - 1); another kind throws std::out_of_range.
NameIdMapper& RootRegistry(int kind);
// The root of the advancement trigger names, tied to no mod.
NameIdMapper& AdvancementTriggerRoot();
// Empties every root (the game data's release, so that a later load starts from id 1).
void ClearRootRegistries();
