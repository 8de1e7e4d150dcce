#pragma once
// BlockNS::ClickParameter: what a block's click hook learns of the player that clicked it, as a
// reference record and the player's handle.
#include "entities/uniqueentity.h"
#include "players/playerref.h"

namespace BlockNS {

struct ClickParameter {
    ModPlayerEntityRef playerRef;
    UNIQUE_ENTITY playerEntityIndex;
};

} // namespace BlockNS
