#pragma once
// ModPlayerEntityRef: a record naming a player by its handle, which scripts and GUI hook data keep
// in place of a pointer. It holds no pointer, so it stays safe to keep after the player is gone;
// whoever reads it resolves the handle on its own side (the server's player, or the client's copy
// of it) and finds nothing once the player has left.
#include "entities/uniqueentity.h"
#include "players/playerentity.h"

struct ModPlayerEntityRef {
    UNIQUE_ENTITY handle;
    bool valid = false;

    // A player's handle as its side names it (a client copy keeps the server's id); null clears the
    // reference.
    void SetRef(const PlayerNS::Entity* player)
    {
        if (player == nullptr) {
            *this = ModPlayerEntityRef();
            return;
        }
        handle = player->GetKeyValue();
        valid = true;
    }
};
