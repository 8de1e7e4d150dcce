#pragma once
// PlayerNS::WorldLinks: what the server's player manager asks of the server systems that stand
// above the players (the drops). The server world implements it with its drop server and installs
// it on its PlayerServer (PlayerServer::SetWorldLinks); while none is installed (plain tests) the
// player server picks nothing up and makes no drop (AddBackpack's overflow is then lost to the
// caller's count: it reports what it placed).
//
// Main thread only, inside the server tick.
#include <cstdint>

#include "items/itemstack.h"

namespace PlayerNS {

class Entity;

class WorldLinks {
public:
    virtual ~WorldLinks() = default;

    // Picks up, into the player's backpack, every live drop whose box overlaps the player's box
    // and that the player has room for (its pick-up delay over). A drop is taken once: it leaves
    // the drop table and the locator at once, so a second player touching it in the same tick
    // cannot take it again. The player is live and not dying (the caller checks).
    virtual void PickUpTouchingDrops(Entity& player) = 0;

    // Makes a drop of the stack centred on (x, y) (pixels) moving at
    // (speedX, speedY), which no player picks up for pickUpDelay ticks. The drop takes the stack
    // (the caller keeps no share of it). An empty handle or a stack of no items makes nothing.
    virtual void CreateDrop(const ItemStackPtr& stack, double x, double y, double speedX, double speedY,
                            int32_t pickUpDelay) = 0;
};

} // namespace PlayerNS
