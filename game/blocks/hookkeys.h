#pragma once
// The hook keys of a block definition ("pOnPlaced", "pOnDraw", ...): each names a behaviour of
// its kind and fills one hook of the block's record.
#include "blocks/behaviours.h"
#include "blocks/blockdata.h"

namespace BlockNS {

struct HookKey {
    const char* key;
    Hook BlockData::*member;
    HookKind kind;
};

inline const HookKey BLOCK_HOOK_KEYS[] = {
    {"pOnActivated", &BlockData::pOnActivated, HookKind::ACTIVATED},
    {"pOnClicked", &BlockData::pOnClicked, HookKind::CLICKED},
    {"pOnRandomEvent", &BlockData::pOnRandomEvent, HookKind::RANDOM_EVENT},
    {"pOnPlaced", &BlockData::pOnPlaced, HookKind::PLACED},
    {"pOnTouchLiquid", &BlockData::pOnTouchLiquid, HookKind::TOUCH_LIQUID},
    {"pOnDestroy", &BlockData::pOnDestroy, HookKind::DESTROY},
    {"pOnScreenUpdate", &BlockData::pOnScreenUpdate, HookKind::SCREEN_UPDATE},
    {"pOnDraw", &BlockData::pOnDraw, HookKind::DRAW},
    {"pOnDrawCover", &BlockData::pOnDrawCover, HookKind::DRAW},
    {"pOnDrawCoverGroup", &BlockData::pOnDrawCoverGroup, HookKind::DRAW},
};

} // namespace BlockNS
