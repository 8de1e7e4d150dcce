/*
 * Passes a click through local checks and one packet write, then marks the player as waiting.
 */
#include "client/eatrequest.h"

#include "net/serverboundwriter.h"
#include "players/playerentity.h"

bool RequestEatHeldItem(PlayerNS::Entity& local, ServerBoundPacketWriter& writer)
{
    const int32_t cell = local.heldSlot;
    if (local.eatPending || local.dying || cell < 0 || cell >= PlayerNS::Inventories::HOT_BAR_SLOTS) return false;
    if (!local.CanEatHeldItem(cell)) return false;
    if (!writer.WriteUseHeldItemPacket(cell)) return false;
    // Set only after a successful write, so a failed one leaves the next click free.
    local.eatPending = 1;
    return true;
}
