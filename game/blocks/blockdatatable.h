#pragma once
// BlockDataTable: the block registry -- one BlockData record per block id, and the tables the
// block files fill beside it -- created empty with the game's content stores, filled by the mod
// loader's phases (Register for every mod, then Initialize for every mod) on the loading thread,
// and only read afterwards, from any thread.
//
// The files of a mod, each optional: "data\\blocks.json" and the "blocks" object folder (the
// blocks), "data\\block_config.json" (presets, extra particles, grow, hang-grow and farm groups,
// place checks, block groups and sub-groups, ores), "data\\mod_textures.json" and the
// "mod_textures" folder, and the "block_presets" folder.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "blocks/blockconfig.h"
#include "blocks/blockdata.h"
#include "blocks/toolgradelookup.h"
#include "content/contentstore.h"
#include "utils/kvarraylist.h"

class Mod;

class BlockDataTable : public ContentStore {
public:
    // Largest width and height of a block, in units: a furniture's sub-units keep their offset to
    // its origin in 8 bits.
    static constexpr int MAX_BLOCK_SIZE = 255;

    BlockDataTable();
    ~BlockDataTable() override;
    BlockDataTable(const BlockDataTable&) = delete;
    BlockDataTable& operator=(const BlockDataTable&) = delete;

    // The record of a block id; an id outside the table (a cell written by content that is no
    // longer loaded) gives the empty record of id 0.
    const BlockData& Get(int id) const
    {
        return id > 0 && static_cast<size_t>(id) < blocks.size() ? blocks[static_cast<size_t>(id)] : blocks[0];
    }
    BlockData& At(int id);
    // The number of block ids, the highest id.
    int BlockCount() const { return static_cast<int>(blocks.size()) - 1; }
    // Whether the block's farm group holds the item.
    bool CanSeed(const BlockData& block, int itemId) const;
    // The ore group of that name, or null.
    const BlockNS::OreGroup* FindOreGroup(const std::string& name) const;

    // Where block definitions find their tool grades (not owned); without one every grade is 0.
    void SetToolGrades(const ToolGradeLookup* grades) { m_toolGrades = grades; }
    // Who makes the presets' scripts (the script host's, not owned); without one a preset with a
    // "script" fails to load.
    void SetScriptMaker(BlockNS::BlockScriptMaker* maker) { m_scriptMaker = maker; }

    // The loader's phases for one mod.
    void Register(Mod& mod);
    void Initialize(Mod& mod);
    // Empties every table.
    void Reset();

    std::vector<BlockData> blocks;
    std::vector<BlockNS::BlockPreset> presets;
    std::vector<std::vector<BlockNS::ExParticleRule>> exParticles;
    std::vector<std::array<uint8_t, 3>> mapColors;
    std::vector<BlockNS::ModTextureData> modTextures;
    std::vector<BlockNS::PlaceCheck> placeChecks;
    std::vector<std::vector<BlockNS::GrowEntry>> growGroups;
    std::vector<std::vector<BlockNS::GrowEntry>> hangGrowGroups;
    std::vector<std::vector<int32_t>> farmGroups;
    Kelvane::ArrayList<BlockNS::OreGroup> oreGroups;

private:
    void RegisterBlockNames(Mod& mod);
    void RegisterPresetNames(Mod& mod);
    void RegisterModTextureNames(Mod& mod);
    void RegisterConfigNames(Mod& mod);
    void InitializeModTextures(Mod& mod);
    void InitializePresets(Mod& mod);
    void InitializeConfig(Mod& mod);
    void InitializeBlocks(Mod& mod);
    // The definition of a block (7.102), a preset (7.106), a mod texture (7.104), into their entries.
    void ReadBlock(Mod& mod, const std::string& name, const Kelvane::Json& definition);
    // folder: where a script's path starts ("scripts/", or the definition's own folder).
    void ReadPreset(Mod& mod, const std::string& name, const Kelvane::Json& definition, const std::string& folder);
    void ReadModTexture(Mod& mod, const std::string& name, const Kelvane::Json& definition);
    void ApplyPreset(BlockData& block, const Kelvane::Json& value) const;
    void ResizeToRoot(int kind);

    const ToolGradeLookup* m_toolGrades = nullptr;
    BlockNS::BlockScriptMaker* m_scriptMaker = nullptr;
};

// The registry while the game's content stores exist, else null.
extern BlockDataTable* g_blockDataTable;
