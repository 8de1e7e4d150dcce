#pragma once
// A player using a held item on an NPC (the server-bound interaction request): milking a cow with
// an empty bucket, filling a bowl with stew from a mushroom cow, shearing a sheep. The server's
// handler of the request resolves nothing itself: it passes the ids as they came, and every check
// happens here, so a forged request (a slot outside the hot bar, a dead or far NPC, a stale id,
// the wrong item or NPC) changes nothing but the resend of the slot.
//
// Main thread only, inside the server tick. The wool count and the drop's speed draw from the
// game's global generator.
#include <array>
#include <cstdint>

namespace PlayerNS {
class PlayerServer;
}

namespace NpcNS {

class Npc;

enum InteractionKind : int32_t { INTERACT_MILK = 2, INTERACT_STEW = 3, INTERACT_SHEAR = 4 };

enum class InteractionResult : int {
    DONE = 0,
    BAD_SLOT,      // not a hot-bar slot (0-9): nothing to resend
    NO_PLAYER,     // the player is not alive
    NO_NPC,        // the NPC id names no live NPC
    OUT_OF_REACH,  // the NPC's box is beyond the player's reach
    EMPTY_SLOT,    // the slot holds no item
    REFUSED,       // the item, the NPC or the kind do not go together (or the sheep is sheared)
};

// The content the interaction needs, bound from the well-known names (or set by tests).
struct InteractionIds {
    int32_t cow = 0, brownMushroomCow = 0, redMushroomCow = 0, sheep = 0;
    int32_t bucketEmpty = 0, bucketMilk = 0, bowl = 0, mushroomStew = 0;
    // The wool item of each colour 0-15.
    std::array<int32_t, 16> wool{};
    // The sound group played for milk and stew, and the shearing sound.
    int32_t fillSoundGroup = 0, shearSound = 0;

    static InteractionIds FromWellKnown();
};

// How far (pixels) from the player's centre the nearest point of the NPC's box may lie.
constexpr double NPC_INTERACT_REACH = 192.0;
// The shears' wear per sheep.
constexpr double SHEAR_WEAR = 1.0;

// One request. Any refusal of a request with a hot-bar slot marks that slot changed so that the
// player's client gets it back as it is.
InteractionResult InteractWithNpc(PlayerNS::PlayerServer& players, Npc& npcs, const InteractionIds& ids,
                                  int32_t playerEntityID, int32_t slot, int32_t npcEntityID, int32_t kind);

} // namespace NpcNS
