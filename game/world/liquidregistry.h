#pragma once
// LiquidRegistry: the liquids that mods define in "data\liquids.json" and in their "liquids"
// object folder. The register phase gives every liquid name its id (the number a cell keeps in
// its 7-bit liquid field, 0 meaning none); the initialize phase reads each liquid's record: the
// textures, colours and offset speeds it is drawn with, its light, how it slows and hurts what is
// inside it, and the buffs it gives and takes away.
//
// Filled on the loading thread before the game data are marked loaded; afterwards only read (by
// the server tick, the chunk thread and the client) without locks.
#include <cstdint>
#include <string>
#include <vector>

#include "content/contentstore.h"
#include "content/jsonids.h"
#include "graphics/texture.h"

namespace Kelvane {
class Json;
}
class Mod;

struct LiquidBuff {
    int32_t id = 0;
    int32_t time = 0;
};

struct LiquidData {
    Kelvane::TextureLocation textureData;
    Kelvane::TextureLocation borderTextureData;
    // 0xAABBGGRR
    uint32_t color = 0xFFFFFFFFu;
    uint32_t paticularColor = 0xFFFFFFFFu;
    double offsetSpeedX = 0.0;
    double offsetSpeedY = 0.0;
    // How much the liquid slows what moves inside it.
    double stickyRate = 0.0;
    int32_t texWidth = 0;
    int32_t texHeight = 0;
    // Simulation steps a liquid unit waits between two actions: it acts every delay + 1 steps.
    int32_t delay = 0;
    int32_t damage = 0;
    // Brightness, red, green, blue in light units 0..32.
    uint8_t lightColor[4] = {0, 0, 0, 0};
    bool isLighting = false;
    std::vector<LiquidBuff> buffs;
    std::vector<int32_t> noBuffs;

    // Applies one member of a liquid's data object (every key but "buffs" and "noBuffs"). A value
    // of the wrong kind leaves the field as it was; texture names load through the texture
    // loading context.
    void ReadKey(const std::string& key, const Kelvane::Json& value);
};

class LiquidRegistry : public ContentStore {
public:
    // A cell keeps the liquid id in 7 bits: ids run from 1 to this.
    static constexpr int MAX_LIQUID_ID = 127;
    // Liquid textures load a texel to a pixel, unlike the other content's two: the liquid pass
    // draws pieces of odd sizes and offsets (levels, scrolling, edges), which a coarser texture
    // would draw a pixel short, leaving seams in the surface.
    static constexpr int TEXTURE_SCALE = 1;

    LiquidRegistry();
    ~LiquidRegistry() override;
    LiquidRegistry(const LiquidRegistry&) = delete;
    LiquidRegistry& operator=(const LiquidRegistry&) = delete;

    // Register phase of one mod: the names of "data\liquids.json" (elements and members in file
    // order), then those of the "liquids" container. Errors read "data\liquids.json Register
    // Error:\n..." or "<object path> Register Error:\n...".
    void Register(Mod& mod);
    // One name: into the mod's liquid registry and the completion trie; the records grow to the
    // root's count + 1. A name past MAX_LIQUID_ID is refused (std::runtime_error) before it gets
    // an id.
    void RegisterName(Mod& mod, const std::string& name);
    // Initialize phase of one mod: the records of the file's liquids (errors "data\liquids.json
    // Register Error:\n...", the wording the file has in both phases), then those of the
    // container ("<object path> Initialize Error:\n...").
    void Initialize(Mod& mod);
    // Reads one liquid's data object (members in order) into the record of the name's id.
    void InitializeLiquid(Mod& mod, const std::string& name, const Kelvane::Json& data);

    // The highest liquid id.
    int Count() const { return static_cast<int>(m_liquids.size()) - 1; }
    // The record of an id; an id outside the registry (a cell written by content that is no
    // longer loaded) gives the empty record of id 0.
    const LiquidData& Get(int id) const
    {
        return id > 0 && static_cast<size_t>(id) < m_liquids.size() ? m_liquids[static_cast<size_t>(id)] : m_liquids[0];
    }
    // The record of an id; an id outside the registry throws std::out_of_range.
    LiquidData& At(int id);
    const std::vector<LiquidData>& Records() const { return m_liquids; }
    // Sets the record of an id from 1 to MAX_LIQUID_ID, growing the table (tools and tests that
    // make liquids without a mod); another id throws std::out_of_range.
    void SetRecord(int id, const LiquidData& data);

private:
    // Records 0 .. count; record 0 stays a default record.
    void Resize(size_t count);

    std::vector<LiquidData> m_liquids;
};

// The registry while the game's content stores exist, else null.
extern LiquidRegistry* g_liquidRegistry;

// The liquid names the game's own code refers to; 0 until bound.
struct WellKnownLiquidIds {
    int32_t water = 0;
    int32_t lava = 0;
};
extern WellKnownLiquidIds g_wellKnownLiquids;

// Binds "water" and "lava" through the root liquid registry; a name no mod registered throws
// "Cannot get id from key: \"%s\"\n".
void WellKnownLiquidNames();
void ClearWellKnownLiquidNames();

// A liquid name (kind 6) through the loading mod's registry, or the root one when no mod loads.
void ReadLiquidIdFromJson(int32_t& out, const Kelvane::Json& value, IdReadMode mode);
