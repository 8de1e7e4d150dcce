/*
 * Loads tree types from mod data into a table indexed by id. Loading has two phases: Register must
 * come first, because it gives names their ids and sizes m_trees, and Initialize then fills the
 * records through InitializeTree, which refuses a name without a slot. Slot 0 stays an empty
 * record that stands for no tree. The constructor publishes the object in g_treeRegistry, from
 * which the world generator picks it up.
 */
#include "worldgen/treetypes.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "blocks/blockfiles.h"
#include "blocks/jsonreaders.h"
#include "content/contentkinds.h"
#include "content/jsonids.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "type/kvstring.h"
#include "utils/kvjson.h"

using Kelvane::Json;

TreeRegistry* g_treeRegistry = nullptr;

namespace {

constexpr const char* TREES_FILE = "data\\trees.json";
// The mod's container of the "trees" object folder.
constexpr int TREE_CONTAINER = 11;
// Tree images load at the content loaders' scale.
constexpr int TREE_TEXTURE_SCALE = 2;

// Points g_loadingMod at the mod being read and puts the earlier value back in the destructor, so
// it is restored when a reader throws and when scopes nest.
struct TreeLoadingScope {
    Mod* saved;
    explicit TreeLoadingScope(Mod& mod) : saved(g_loadingMod) { g_loadingMod = &mod; }
    ~TreeLoadingScope() { g_loadingMod = saved; }
};

[[noreturn]] void ThrowTreeError(const std::string& tree, const std::string& what)
{
    throw std::runtime_error("The tree \"" + tree + "\": " + what);
}

void LoadTreeTexture(Kelvane::TextureLocation& out, const Json& name)
{
    if (!name.IsString()) ThrowCannotReadJson(name);
    ContentFiles::LoadTexture(out, Kelvane::IString(name.ToString()), TREE_TEXTURE_SCALE);
}

// "branches" or "crowns": up to three entries, each [image, [x, y], ...].
void ReadImageEntries(std::array<TreeNS::ImageEntry, TreeNS::Data::ENTRIES>& entries, bool& hasCrownOrBranch,
                      const std::string& tree, const char* key, const Json& value)
{
    if (!value.IsArray()) ThrowTreeError(tree, std::string("\"") + key + "\" is not an array");
    int k = 0;
    for (const Json& entry : value.Elements()) {
        // Entries past the third are dropped without being checked.
        if (k >= TreeNS::Data::ENTRIES) break;
        if (!entry.IsArray() || entry.Size() < 1)
            ThrowTreeError(tree, std::string("an entry of \"") + key + "\" is not [image, [x, y], ...]");
        TreeNS::ImageEntry& e = entries[static_cast<size_t>(k++)];
        // Starts from an empty slot, so count runs from 0 whatever the slot held before.
        e = TreeNS::ImageEntry();
        bool first = true;
        for (const Json& item : entry.Elements()) {
            // The first item is the image; the ones after it are points, so an entry with only an
            // image is valid and has count 0.
            if (first) {
                LoadTreeTexture(e.texture, item);
                first = false;
                continue;
            }
            // Comes before the limit test, so a malformed point throws even where it would have
            // been dropped: with 14 good points, 12 are kept and the last two are only checked.
            if (!item.IsArray() || item.Size() != 2 || !item[0].IsNumber() || !item[1].IsNumber())
                ThrowTreeError(tree, std::string("a point of \"") + key + "\" is not [x, y]: " + item.Dump(0));
            if (e.count >= TreeNS::ImageEntry::MAX_POINTS) continue;
            int32_t x = 0, y = 0;
            ReadJsonInt(x, item[0]);
            ReadJsonInt(y, item[1]);
            e.points[static_cast<size_t>(e.count)] = {x, y};
            ++e.count;
        }
        // Set only after an entry has been read, so an empty array leaves the flag as it was.
        hasCrownOrBranch = true;
    }
}

} // namespace

bool TreeNS::Data::StandsOn(int32_t blockId) const
{
    // A type without baseTiles stands on nothing, because the search of an empty list fails for
    // every block.
    return std::find(baseTiles.begin(), baseTiles.end(), blockId) != baseTiles.end();
}

// The table starts with just the empty record of id 0, which Get returns for unknown ids.
TreeRegistry::TreeRegistry() : m_trees(1) { g_treeRegistry = this; }

TreeRegistry::~TreeRegistry()
{
    // The comparison keeps an older registry's destruction from clearing the pointer after a newer
    // one has set it.
    if (g_treeRegistry == this) g_treeRegistry = nullptr;
}

void TreeRegistry::RegisterName(Mod& mod, const std::string& name)
{
    NameIdMapper& registry = mod.registries[ModKind::TREE];
    registry.Register(name);
    // One more than the count because slot 0 is taken: 5 names need 6 slots. Growing may move the
    // records, so a reference obtained from Get must not be held across registration.
    m_trees.resize(static_cast<size_t>(registry.Root().Count()) + 1);
}

void TreeRegistry::Register(Mod& mod)
{
    ContentFiles::RegisterNames(mod, TREES_FILE, mod.contents[TREE_CONTAINER],
                                [&](const std::string& name) { RegisterName(mod, name); });
}

void TreeRegistry::Initialize(Mod& mod)
{
    TreeLoadingScope loading(mod);
    int done = 0;
    ContentFiles::ReadDataFile(mod, TREES_FILE, "Initialize", done,
                               static_cast<int>(mod.contents[TREE_CONTAINER].ordered.size()),
                               [&](const std::string& name, const Json& data) { InitializeTree(mod, name, data); });
    // Runs after the data file, so if a name is delivered by both, the folder's record replaces
    // the earlier one whole rather than merging with it.
    ContentFiles::ReadFolder(mod, mod.contents[TREE_CONTAINER], "Initialize", done,
                             [&](const std::string& name, const Json& data) { InitializeTree(mod, name, data); });
}

void TreeRegistry::InitializeTree(Mod& mod, const std::string& name, const Json& data)
{
    const int id = mod.registries[ModKind::TREE].GetID(name);
    if (id < 1 || static_cast<size_t>(id) >= m_trees.size()) ThrowTreeError(name, "is not registered");
    // Built aside and moved into the table at the end, so a throw part way leaves the existing
    // record intact. Keys that are absent keep their defaults, and unknown keys are skipped.
    TreeNS::Data tree;
    for (const Json::Member& member : data.Members()) {
        const std::string& key = member.first;
        const Json& value = member.second;
        if (key == "length") {
            ReadJsonInt(tree.length, value);
            // At 57, GenerateTree's up to 6 extra segments make 63, still below the 64 it adds to
            // mark a crown.
            if (tree.length < 0 || tree.length > TreeNS::Data::MAX_LENGTH)
                ThrowTreeError(name, Kelvane::IString("\"length\" %d lies outside 0..%d", tree.length,
                                                      TreeNS::Data::MAX_LENGTH)
                                         .Str());
        } else if (key == "baseTiles") {
            if (!value.IsArray()) ThrowTreeError(name, "\"baseTiles\" is not an array");
            for (const Json& block : value.Elements()) {
                int32_t blockId = 0;
                ReadBlockIdFromJson(blockId, block, IdReadMode::REQUIRED);
                tree.baseTiles.push_back(blockId);
            }
        } else if (key == "leafs") {
            if (!value.IsArray()) ThrowTreeError(name, "\"leafs\" is not an array");
            size_t i = 0;
            for (const Json& leaf : value.Elements()) {
                // Leaves past the sixth are ignored, and a shorter list leaves the remaining slots
                // without a texture. Position matters, since the slot decides whether a leaf
                // belongs to the crown or a branch.
                if (i >= tree.leafs.size()) break;
                LoadTreeTexture(tree.leafs[i++], leaf);
            }
        } else if (key == "branches") {
            // Branches and crowns share one flag, which is never cleared here, so the keys may
            // come in either order.
            ReadImageEntries(tree.branches, tree.hasCrownOrBranch, name, "branches", value);
        } else if (key == "crowns") {
            ReadImageEntries(tree.crowns, tree.hasCrownOrBranch, name, "crowns", value);
        } else if (key == "woodId") {
            ReadItemIdFromJson(tree.woodId, value, IdReadMode::REQUIRED);
        } else if (key == "saplingId") {
            ReadItemIdFromJson(tree.saplingId, value, IdReadMode::REQUIRED);
        } else if (key == "fruits") {
            if (!value.IsArray()) ThrowTreeError(name, "\"fruits\" is not an array");
            for (const Json& fruit : value.Elements()) {
                int32_t itemId = 0;
                ReadItemIdFromJson(itemId, fruit, IdReadMode::REQUIRED);
                // Appended in file order with duplicates kept.
                tree.fruits.push_back(itemId);
            }
        }
    }
    m_trees[static_cast<size_t>(id)] = std::move(tree);
}

void TreeRegistry::SetRecord(int id, const TreeNS::Data& data)
{
    // Slot 0 must remain the empty record, so ids below 1 are refused.
    if (id < 1) throw std::out_of_range("invalid vector<T> subscript");
    // Growing can leave gaps: setting id 5 in a new registry makes 6 slots, and Has then accepts
    // ids 1 to 4 although their records are empty.
    if (static_cast<size_t>(id) >= m_trees.size()) m_trees.resize(static_cast<size_t>(id) + 1);
    m_trees[static_cast<size_t>(id)] = data;
}
