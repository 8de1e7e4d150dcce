#pragma once
// BlockNS::DropCreator: where the block actions put the items a broken block drops. The block
// actions stand above the drops in the game's folders but are built without knowing the drop
// server's shape: the server world implements this with its drop server (the same call as the
// player server's PlayerNS::WorldLinks::CreateDrop), and tests implement it with a list.
#include <cstdint>

#include "items/itemstack.h"

namespace BlockNS {

class DropCreator {
public:
    virtual ~DropCreator() = default;
    // Makes a drop of the stack centred on the pixel point (x, y), moving by
    // (speedX, speedY) pixels per tick; no player takes it for pickUpDelay ticks. The stack is
    // the drop's own from then on.
    virtual void CreateDrop(const ItemStackPtr& stack, double x, double y, double speedX, double speedY,
                            int32_t pickUpDelay) = 0;
};

} // namespace BlockNS
