#pragma once
// The block-wide tables of the block files: extra particle rules, grow, hang-grow and farm groups,
// place checks, ore groups, mod textures and behaviour presets.
#include <cstdint>
#include <memory>
#include <string>

#include "blocks/behaviours.h"
#include "blocks/blockscript.h"
#include "blocks/jsonreaders.h"
#include "graphics/texture.h"
#include "utils/kvarraylist.h"

namespace BlockNS {

struct ExParticleRule {
    int32_t animationIndex = 0;
    int32_t intervalTime = 1;
    int32_t randomTimes = 0;
    int32_t tag = 0;
    JsonRange<int32_t> lightingArea;
    bool checkRandom = false;
    bool checkInterval = false;
    bool checkAnimation = false;
    bool checkLighting = false;
    bool checkTag = false;
    uint32_t color = 0xFFFFFFFFu;
    int32_t effectId = 0;
    JsonRange<int32_t> offsetX;
    JsonRange<int32_t> offsetY;
    JsonRange<double> speedX;
    JsonRange<double> speedY;
    JsonRange<double> rotateSpeed;
    JsonRange<double> scale{1.0, 0.0};
    JsonRange<double> alpha{1.0, 0.0};
};

struct GrowEntry {
    int32_t blockId = 0;
    int32_t weight = 0;
};

struct PlaceCheck {
    Kelvane::ArrayList<int32_t> bottomBlocks;
    Kelvane::ArrayList<int32_t> topBlocks;
};

struct OreDistribution {
    int32_t oreId = 0;
    int32_t density = 0;
    int32_t radius = 0;
    int32_t startYi = 0;
    int32_t endYi = 0;
};

struct OreGroup {
    Kelvane::ArrayList<OreDistribution> dataList;
    std::string name;
};

struct ModTextureData {
    Kelvane::TextureLocation textureData;
    int32_t width = 0;
    int32_t height = 0;
    int32_t frameXs = 1;
    int32_t frameYs = 1;
    int32_t frameSpeed = 8;
    int32_t tagUsage = 0;
    bool loopPlay = false;
    bool userDisabled = false;
};

// A named bundle of behaviour that block definitions take with their key "preset".
struct BlockPreset {
    bool insideDrop = false;
    bool directionDraw = false;
    bool isTrigger = false;
    bool noSmartAct = false;
    Hook pOnActivated;
    Hook pOnClicked;
    Hook pOnRandomEvent;
    Hook pOnPlaced;
    Hook pOnTouchLiquid;
    Hook pOnDestroy = DEFAULT_DESTROY;
    Hook pOnScreenUpdate;
    Hook pOnDraw;
    Hook pOnDrawCover;
    Hook pOnDrawCoverGroup;
    // The preset's script per side (its "script"), shared by every block that takes the preset.
    std::shared_ptr<BlockScript> serverVM;
    std::shared_ptr<BlockScript> clientVM;
    int32_t entityKind = 0;
    int32_t blockEntityId = 0;
    bool hasEntity = false;
};

} // namespace BlockNS
