#pragma once
// TreeRegistry: the tree types that mods define in "data\trees.json" and in their "trees" object
// folder. A trunk block names its type (the block's treeId); the type says how long a grown trunk
// is, which ground it stands on, the images of its crown, branches and leaves and what a felled
// tree drops (wood, saplings, fruit).
//
// Filled on the loading thread before the game data are marked loaded; afterwards only read (the
// chunk thread, the server tick, the client) without locks.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "content/contentstore.h"
#include "graphics/texture.h"

namespace Kelvane {
class Json;
}
class Mod;

namespace TreeNS {

// An image of a crown or a branch with the points (image pixels) where leaves grow on it.
struct ImageEntry {
    static constexpr int MAX_POINTS = 12;
    std::array<std::array<int32_t, 2>, MAX_POINTS> points{};
    Kelvane::TextureLocation texture;
    int32_t count = 0;
};

struct Data {
    static constexpr int ENTRIES = 3;
    static constexpr int LEAVES = 6;
    // A trunk's segments are numbered in 16 bits whose crown values start at 64: with the noise's
    // up to 6 extra segments a longer base could not be told from a crown.
    static constexpr int32_t MAX_LENGTH = 57;

    std::array<ImageEntry, ENTRIES> crowns{};
    std::array<ImageEntry, ENTRIES> branches{};
    // 0..2: crown leaves, 3..5: branch leaves.
    std::array<Kelvane::TextureLocation, LEAVES> leafs{};
    std::vector<int32_t> baseTiles;
    std::vector<int32_t> fruits;
    int32_t saplingId = 0;
    int32_t woodId = 0;
    // Base trunk length in segments (two units each).
    int32_t length = 0;
    bool hasCrownOrBranch = false;

    bool StandsOn(int32_t blockId) const;
};

} // namespace TreeNS

class TreeRegistry : public ContentStore {
public:
    TreeRegistry();
    ~TreeRegistry() override;
    TreeRegistry(const TreeRegistry&) = delete;
    TreeRegistry& operator=(const TreeRegistry&) = delete;

    // Register phase of one mod: the names of "data\trees.json" (elements and members in file
    // order), then those of the "trees" container; the records grow to the root count + 1.
    void Register(Mod& mod);
    void RegisterName(Mod& mod, const std::string& name);
    // Initialize phase of one mod: every tree's record from its data object.
    void Initialize(Mod& mod);
    // Reads one tree's object into the record of the name's id. A length outside 0..MAX_LENGTH,
    // a block or item name nobody registered, or a list of the wrong shape throws
    // std::runtime_error naming the tree.
    void InitializeTree(Mod& mod, const std::string& name, const Kelvane::Json& data);

    // The highest tree id.
    int Count() const { return static_cast<int>(m_trees.size()) - 1; }
    // The record of an id; an id outside the registry gives the empty record of id 0.
    const TreeNS::Data& Get(int id) const
    {
        return id > 0 && static_cast<size_t>(id) < m_trees.size() ? m_trees[static_cast<size_t>(id)] : m_trees[0];
    }
    bool Has(int id) const { return id > 0 && static_cast<size_t>(id) < m_trees.size(); }
    // Sets the record of an id >= 1, growing the table (tools and tests without a mod).
    void SetRecord(int id, const TreeNS::Data& data);

private:
    std::vector<TreeNS::Data> m_trees;
};

// The registry while the game's content stores exist, else null.
extern TreeRegistry* g_treeRegistry;
