/*
 * Keeps file access inside a mod's folder, compares mod versions and holds the loaded mods in load
 * order. Exists and ReadFile both go through AssetPath and treat an empty result as a missing
 * file. ModList owns its mods through the prev/next chain; the array and the id map hold plain
 * pointers to the same objects. Append and Remove keep chain, array and index in step, while
 * Insert enters the id separately.
 */
#include "content/mod.h"

#include <algorithm>
#include <climits>

#include "content/contentdigest.h"
#include "content/pathutils.h"
#include "utils/kvassetmanager.h"
#include "utils/kvlog.h"

using Kelvane::IString;

Mod::Mod()
{
    // A look-up that misses in the mod's registry goes on to this root, which also gives out the
    // ids.
    for (int kind = 0; kind < ModKind::COUNT; ++kind)
        registries[static_cast<size_t>(kind)].SetParent(&RootRegistry(kind));
}

Kelvane::FixedPath Mod::AssetPath(const Kelvane::CheckedPath& path) const
{
    if (!path.IsInside())
        Kelvane::Log::Warn("Refused a path that leaves the folder of the mod %s: %s", modPath.c_str(), path.Given().c_str());
    return path.In(modPath);
}

bool Mod::Exists(const Kelvane::CheckedPath& path) const
{
    const Kelvane::FixedPath asset = AssetPath(path);
    return !asset.Empty() && Kelvane::AssetManager::IsPathExist(asset);
}

std::string Mod::ReadFile(const Kelvane::CheckedPath& path, bool foldDigest) const
{
    const Kelvane::FixedPath asset = AssetPath(path);
    std::string text;
    if (!asset.Empty()) text = std::move(Kelvane::AssetManager::ReadAsString(asset).Str());
    // A missing or refused file folds the empty text, so the digest still changes.
    if (foldDigest) FoldContentText(text);
    return text;
}

namespace {

// The number at the start of a version part as atoi reads it (white space, a sign, digits; 0
// when there are none), saturated instead of overflowing.
long long VersionNumber(const std::string& part)
{
    size_t i = 0;
    while (i < part.size() && (part[i] == ' ' || (part[i] >= '\t' && part[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < part.size() && (part[i] == '+' || part[i] == '-')) negative = part[i++] == '-';
    long long value = 0;
    // Capping at 2147483648 after each digit keeps value * 10 well inside long long, however long
    // the part is.
    for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (part[i] - '0'), INT_MAX + 1LL);
    return negative ? -value : value;
}

} // namespace

bool Mod::IsVersionAtLeast(const std::string& required) const
{
    const std::vector<IString> have = SplitString(IString(version), ".");
    const std::vector<IString> want = SplitString(IString(required), ".");
    const size_t parts = std::max(have.size(), want.size());
    for (size_t i = 0; i < parts; ++i) {
        // A missing part counts as 0: "1.5" meets "1.5.0" but not "1.5.1".
        const long long mine = i < have.size() ? VersionNumber(have[i].Str()) : 0;
        const long long needed = i < want.size() ? VersionNumber(want[i].Str()) : 0;
        if (needed > mine) return false;
    }
    return true;
}

ModList::~ModList()
{
    for (Mod* mod = first; mod;) {
        // Read before the delete, which frees the link along with the mod.
        Mod* following = mod->next;
        delete mod;
        mod = following;
    }
}

Mod* ModList::Append(std::unique_ptr<Mod> owned)
{
    Mod* mod = owned.release();
    mod->prev = last;
    mod->next = nullptr;
    if (last) last->next = mod;
    else first = mod;
    last = mod;
    ++count;
    mod->index = mods.Add(mod);
    return mod;
}

std::unique_ptr<Mod> ModList::Remove(Mod* mod)
{
    if (mod->prev) mod->prev->next = mod->next;
    else first = mod->next;
    if (mod->next) mod->next->prev = mod->prev;
    else last = mod->prev;
    mod->prev = mod->next = nullptr;
    --count;
    mods.RemoveAt(mod->index);
    // Removing index 1 of four mods renumbers the old 2 and 3 to 1 and 2.
    for (int i = mod->index; i < mods.Count(); ++i) mods[i]->index = i;
    auto id = ids.find(mod->modId);
    // Insert overwrites an equal id, so the entry may belong to another mod and must then stay.
    if (id != ids.end() && id->second == mod) ids.erase(id);
    return std::unique_ptr<Mod>(mod);
}

void ModList::Insert(Mod* mod) { ids[mod->modId] = mod; }

Mod* ModList::GetByID(const std::string& id) const
{
    auto it = ids.find(id);
    return it == ids.end() ? nullptr : it->second;
}
