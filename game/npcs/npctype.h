#pragma once
// The records of the NPC data: NpcTypeRecord (one NPC type of "data\npcs.json" or the "npcs"
// object folder) and NpcAIRecord (one AI of "data\npc_config.json" or the "npc_ai" folder), with
// their drop and loot entries. Filled by NpcRegistry on the loading thread; read-only afterwards.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/texture.h"
#include "npcs/npcroutines.h"
#include "utils/kvjson.h"

// An AI's script of one side, as the script host made it. Opaque here: only the host looks into it.
class NpcAIScript {
public:
    virtual ~NpcAIScript() = default;
};

// A type's script data table ("data"), as the script host made it. Opaque here likewise.
class NpcScriptData {
public:
    virtual ~NpcScriptData() = default;
};

// One drop: an item and a count range, both kept as bytes.
struct NpcDrop {
    int32_t item = 0;
    uint8_t min = 0;
    uint8_t max = 0;
};

// One loot entry: with probability `possibility`, a count drawn from the first two counts.
struct NpcLoot {
    int32_t item = 0;
    Kelvane::Json itemJson; // the "item" object when it is one, else null
    std::vector<int32_t> counts;
    double possibility = 1.0;
};

namespace NpcNS {
// "shape"
enum Shape : int32_t { SHAPE_BOX = 0, SHAPE_CIRCLE = 1, SHAPE_ROTATED_BOX = 2 };
// "type"
enum Category : int32_t { NORMAL = 0, ANIMAL = 1, VILLAGER = 2, ARTHROPODS = 3, SMITE = 4, BOSS = 5 };
// The list limits of a type record.
constexpr size_t MAX_SAY_SOUNDS = 3;
// The item slots an NPC type may give ("tools").
constexpr size_t MAX_TOOL_SLOTS = 8;
constexpr size_t MAX_HURT_SOUNDS = 3;
constexpr size_t MAX_DROPS = 4;
} // namespace NpcNS

struct NpcTypeRecord {
    int32_t ai = 0;
    Kelvane::TextureLocation texture;
    uint32_t particleColor = 0xFFFFFFFFu; // 0xAABBGGRR
    double maxSpeed = 0.0;
    double spawnCount = 0.0;
    double knockBackDefense = 0.0;
    double jumpForce = 0.0;
    double toolUseRate = 0.0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t disappearTime = 0;
    int32_t shape = NpcNS::SHAPE_BOX;
    int32_t type = NpcNS::ANIMAL;
    int32_t health = 0;
    int32_t defense = 0;
    int32_t attack = 0;
    int32_t crit = 0;
    int32_t knockBack = 0;
    int32_t movement = 0;
    int32_t gfxOffsetX = 0;
    int32_t gfxOffsetY = 0;
    int32_t gfxWidth = 0;
    int32_t gfxHeight = 0;
    int32_t frameStyle = 0;
    int32_t frames = 0;
    int32_t frameSpeed = 0;
    int32_t deathSound = 0;
    int32_t useItemId = 0;
    int32_t exps = 0;
    int32_t linkNpcId = 0;
    int32_t linkValue = 0;
    int32_t linkCount = 0;
    int32_t checkTargetDistance = 0;
    int32_t gore = 0;
    int32_t spawn = 0;
    int32_t spawnWall = 0;
    int32_t special = 0;
    int32_t magicRate = 0;
    // Where the NPC holds the item of its chosen item slot: pixels from its box's top-left corner
    // while it faces right (mirrored when it faces left).
    int32_t handX = 0;
    int32_t handY = 0;
    // The sixteen type flags.
    bool friendly = false;
    bool gravity = false;
    bool climbWall = false;
    bool foreground = false;
    bool antiLava = false;
    bool noFixByBlock = false;
    bool sunBurning = false;
    bool angry = false;
    bool isBoss = false;
    bool noShowHp = false;
    bool noBurnSound = false;
    bool usingBoneModule = false;
    bool checkPlayerTarget = false;
    bool visionNoCrossTile = false;
    bool save = false;
    bool netUpdate = false;
    // Up to three of each; 0 is a place taken by a non-string element.
    std::vector<int32_t> saySounds;
    std::vector<int32_t> hurtSounds;
    std::vector<NpcDrop> drops;
    std::vector<NpcDrop> burnDrops;
    std::vector<NpcLoot> loots;
    std::vector<NpcLoot> burnLoots;
    // "tools": the items the NPC holds in its item slots, one of each (0: a name that did not
    // bind, an empty slot). At most MAX_TOOL_SLOTS.
    std::vector<int32_t> tools;
    // The type's script data table, shared by every copy of the record; null without "data".
    std::shared_ptr<NpcScriptData> data;
};

struct NpcAIRecord {
    NpcRoutine aiClient = NpcRoutine::NONE;
    NpcRoutine aiServer = NpcRoutine::NONE;
    NpcRoutine onKilled = NpcRoutine::NONE;
    NpcRoutine draw = NpcRoutine::STANDARD_DRAW;
    NpcRoutine drop = NpcRoutine::NONE;
    NpcRoutine createBone = NpcRoutine::NONE;
    NpcRoutine solveBone = NpcRoutine::NONE;
    bool usingBoneModule = false;
    int32_t skeleton = 0;
    int32_t boneStyle = 0;
    bool netUpdate = false;
    std::vector<int32_t> skeletonParameters;
    // Shared, never copied: every copy of the record runs the same scripts.
    std::shared_ptr<NpcAIScript> serverScript;
    std::shared_ptr<NpcAIScript> clientScript;
    // The AI's typed mod user data (kind "NpcEntity"), 0 for none.
    int32_t modDataType = 0;
    // What the AI's Setup hook filled in (null when it has none or it did not run).
    Kelvane::Json setupData;

    // The script of a side (true: the server's).
    const std::shared_ptr<NpcAIScript>& Script(bool isServer) const { return isServer ? serverScript : clientScript; }
};
