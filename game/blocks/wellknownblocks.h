#pragma once
// The block names, block groups, sub-groups, place checks and the mod texture that the game's own
// code treats specially, bound to their ids once at start-up after every mod registered its names
// (and before any definition is read); 0 until then, read-only afterwards.
#include <cstdint>

struct WellKnownBlockIds {
    // blocks
    int32_t farmland = 0, dirt = 0, sugarCane = 0, kelp = 0, coarseDirt = 0, sandstone = 0, sand = 0;
    int32_t vine = 0, taintedVine = 0, eyeballVine = 0, wetSponge = 0, bedrock = 0, snowGlassBall = 0;
    int32_t book = 0, enderChest = 0, obsidian = 0, mushroomStem = 0, brownMushroomBlock = 0;
    // block groups
    int32_t groupDirt = 0, groupFurnitureAll = 0, groupTreeAll = 0;
    // block sub-groups
    int32_t subGroupBed = 0, subGroupClosedDoor = 0, subGroupOpenedDoor = 0, subGroupBookcase = 0;
    int32_t subGroupWood = 0, subGroupLog = 0;
    // place checks
    int32_t placeTreeCheck = 0, placePlantCheck = 0, placeUnderwaterCheck = 0;
    // mod textures
    int32_t crackTexture = 0;
};

extern WellKnownBlockIds g_wellKnownBlocks;

// Looks every well-known name up in the root registry of its kind (blocks, block groups,
// sub-groups, place checks, mod textures), in a fixed order; the first name no mod registered
// throws "Cannot get id from key: \"%s\"\n", and the ids after it stay 0.
void WellKnownBlockNames();
// Back to all 0 (the game data's release).
void ClearWellKnownBlockNames();
// Whether a block id of 1 or more belongs to the sub-group; false for ids below 1.
bool IsBlockOfSubGroup(int32_t blockId, int32_t subGroupId);
