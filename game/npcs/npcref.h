#pragma once
// ModNpcEntityRef: a record naming an NPC by its key, which scripts, mod data and GUI hook data
// keep in place of a pointer. It holds no pointer, so it stays safe to keep after the NPC has
// gone; whoever reads it resolves the key on its own side (the server's NPC, or the client's copy)
// and finds nothing once the NPC has been removed, even when its slot holds a new NPC.
#include "entities/uniqueentity.h"
#include "npcs/npcentity.h"

struct ModNpcEntityRef {
    UNIQUE_ENTITY handle;
    bool valid = false;

    // The NPC's key as its side names it (a client copy keeps the server's id), refreshing the
    // NPC's own cached key; null clears the reference.
    void SetRef(NpcNS::Entity* npc)
    {
        if (npc == nullptr) {
            *this = ModNpcEntityRef();
            return;
        }
        handle = npc->GetKey();
        valid = true;
    }
};
