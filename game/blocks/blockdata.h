#pragma once
// BlockData: the record of one kind of block, front or wall (they share one id space), as the
// block files define it, with the records it owns: animation frames, covers, crop drops and the
// electric description.
#include <cstdint>
#include <memory>
#include <string>

#include "blocks/behaviours.h"
#include "blocks/blockscript.h"
#include "blocks/electricdata.h"
#include "graphics/texture.h"
#include "utils/kvarraylist.h"

namespace BlockNS {

// A pointer whose target belongs to one owner: copying the owner copies the target.
template <class T>
class DeepPtr {
public:
    DeepPtr() = default;
    explicit DeepPtr(std::shared_ptr<T> p) : m_p(std::move(p)) {}
    DeepPtr(const DeepPtr& o) : m_p(o.m_p ? std::make_shared<T>(*o.m_p) : nullptr) {}
    DeepPtr(DeepPtr&&) noexcept = default;
    DeepPtr& operator=(const DeepPtr& o)
    {
        if (this != &o) m_p = o.m_p ? std::make_shared<T>(*o.m_p) : nullptr;
        return *this;
    }
    DeepPtr& operator=(DeepPtr&&) noexcept = default;
    T* get() const { return m_p.get(); }
    T* operator->() const { return m_p.get(); }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    std::shared_ptr<T> m_p;
};

enum BlockType : int32_t { TILE = 0, FURNITURE = 1 };
enum Collision : int32_t { COLLISION_NONE = 0, SOLID = 1, PLATFORM = 2 };
enum AttachSide : int32_t { ATTACH_TOP = 1, ATTACH_BOTTOM = 2, ATTACH_LEFT = 4, ATTACH_RIGHT = 8, ATTACH_WALL = 16 };
enum RenderMode : int32_t {
    RENDER_NONE = 0,
    RENDER_BLOCK = 1,
    RENDER_CUT = 2,
    RENDER_BORDER_CUT = 3,
    RENDER_PLATEFORM = 4,
    RENDER_PIPE = 5
};
enum TagUsage : int32_t {
    TAG_NO_USAGE = 0,
    TAG_ADD_FRAME_INDEX_X = 1,
    TAG_ADD_FRAME_INDEX_Y = 2,
    TAG_NO_ZERO_CONDITION = 3
};

struct AnimationEntry {
    int32_t frameStart = 0;
    int32_t frameCount = 0;
    int32_t frameSpeed = 8;
    int32_t shakeCenterX = 0;
    int32_t shakeCenterY = 0;
    int32_t shakePeriod = 128;
    int32_t tagUsage = TAG_NO_USAGE;
    double shakeAngle = 0.0;
    bool frameRandom = false;
    bool shake = false;
};

// Animation id 0 is the main entry; ids 1 to 15 are entries 0 to 14 of the list.
struct AnimationData {
    static constexpr int MAX_ID = 15;
    AnimationEntry main;
    Kelvane::ArrayList<AnimationEntry> entries;
};

struct BlockCover {
    int32_t modTextureId = 0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    bool bringToFront = false;
};

struct CoverCheckData {
    BlockCover main;
    Kelvane::ArrayList<BlockCover> others;
};

struct CropDrop {
    int32_t itemId = 0;
    int32_t minCount = 0;
    int32_t maxCount = 0;
};

struct BlockData {
    Kelvane::TextureLocation textureData;
    uint32_t particleColor = 0xFFFFFFFFu;
    int32_t width = 1;
    int32_t height = 1;
    int32_t type = TILE;
    int32_t group = 0;
    int32_t subGroup = 0;
    int32_t growGroup = 0;
    int32_t hangGrowGroup = 0;
    int32_t farmGroup = 0;
    int32_t collision = COLLISION_NONE;
    int32_t attach = 0;
    int32_t attachable = 0;
    int32_t lightOpacity = 0;
    int32_t itemId = 0;
    int32_t lossyItemId = 0;
    int32_t chanceItemId = 0;
    int32_t treeId = 0;
    int32_t renderMode = RENDER_NONE;
    int32_t renderSortedInterval = 1;
    int32_t placeCheck = 0;
    int32_t transformId = 0;
    int32_t transformId2 = 0;
    int32_t soundGroupId = 0;
    int32_t soundId = 0;
    int32_t stepSoundGroupId = 0;
    int32_t stepSoundId = 0;
    int32_t functionSoundGroupId = 0;
    int32_t functionSoundId = 0;
    int32_t functionSoundGroupId2 = 0;
    int32_t functionSoundId2 = 0;
    int32_t functionSoundGroupId3 = 0;
    int32_t functionSoundId3 = 0;
    int32_t functionSoundGroupId4 = 0;
    int32_t functionSoundId4 = 0;
    int32_t placeSoundGroupId = 0;
    int32_t placeSoundId = 0;
    int32_t electricType = 0;
    int32_t special = 0;
    int32_t maxTag = 0;
    int32_t hardness = 0;
    float slipperiness = 1.0f;
    float chanceDrop = 0.0f;
    // Brightness, red, green, blue in light units 0..32 (a level of five times the unit).
    uint8_t lightColor[4] = {0, 0, 0, 0};
    uint8_t lightX = 0;
    uint8_t lightY = 0;
    uint8_t lightWi = 1;
    uint8_t lightHi = 1;
    uint8_t fireSpreadRate = 0;
    uint8_t fireRate = 0;
    uint8_t chipCount = 4;
    uint8_t flashTime = 0;
    int32_t exParticle = 0;
    int32_t wallCheck = 0;

    bool isEntity = false;
    bool isFlash = false;
    bool isLighting = false;
    bool lightTransparent = false;
    bool wallPlacement = false;
    bool isWallDark = false;
    bool gravity = false;
    bool isDoorOpened = false;
    bool isDoorClosed = false;
    bool allowSlope = false;
    bool hasThinWall = false;
    bool hasThinFloor = false;
    bool isBackground = false;
    bool isActAsTile = false;
    bool isNoLinkVertical = false;
    bool isTrigger = false;
    bool isFragile = false;
    bool isNoWater = false;
    bool isDestroyByWeapon = false;
    bool isLossyCollection = false;
    bool isNoCollection = false;
    bool isChipCollection = false;
    bool isKilledByLava = false;
    bool isGrassable = false;
    bool isCarveable = false;
    bool insideDrop = false;
    bool hasGrassCover = false;
    bool isRipen = false;
    bool directionDraw = false;
    bool hasColorWave = false;
    bool noSmartAct = false;
    bool noChainBroken = false;
    bool isVerticalTexture = false;

    Hook pOnActivated;
    Hook pOnClicked;
    Hook pOnRandomEvent;
    Hook pOnPlaced;
    Hook pOnTouchLiquid;
    Hook pOnDestroy;
    Hook pOnScreenUpdate;
    Hook pOnDraw;
    Hook pOnDrawCover;
    Hook pOnDrawCoverGroup;

    DeepPtr<ElectricNS::Data> electricData;
    DeepPtr<AnimationData> animation;
    DeepPtr<CoverCheckData> covers;
    Kelvane::ArrayList<CropDrop> cropDrops;
    int32_t toolType = 0;
    int32_t mineGrade = 0;
    std::string toolTypeName;
    std::string mineGradeName;
    // The block's script per side, shared with the preset that made it (null without one).
    std::shared_ptr<BlockScript> serverVM;
    std::shared_ptr<BlockScript> clientVM;
    // The client script had "PostRenderFurniture" when the preset was applied. Scripts load
    // before the client's machine runs, so the drawer also asks the script itself.
    bool hasPostRenderHook = false;
    bool needsScreenUpdate = false;
    int32_t entityKind = 0;
    int32_t blockEntityId = 0;
    bool hasEntity = false;

    bool HasAnimation() const { return static_cast<bool>(animation); }
    bool IsFurniture() const { return type == FURNITURE; }
    // The script of a side (true: the server's), or null.
    const std::shared_ptr<BlockScript>& Script(bool isServer) const { return isServer ? serverVM : clientVM; }
    // A tile, or a block that acts as one.
    bool ActsAsTile() const { return type == TILE || isActAsTile; }
};

} // namespace BlockNS

using BlockNS::BlockData;
