#pragma once
// NpcNS::AIServer: the server's NPC AI. Per NPC and tick, in order: the sync's animation reset
// cleared; despawning (not for bosses, from the NPC's second tick: an NPC whose area is not loaded,
// or whose centre's section ticket is below 3, is saved when its type saves and removed; at
// ticket 3 after DESPAWN_TICKS ticks in a row); a boss with no player within BOSS_REACH pixels
// either way is removed at a multiple of 64 of its time; the strike timer; the hurt sound's
// cooldown; the manager's side step (which may remove it: then nothing more); the target check of
// NPCs the server simulates; the type's built-in routine; UpdateNpc. UpdateAll then makes every
// NPC's free move, which the manager's MoveAll sweeps through the blocks.
#include "npcs/npcai.h"

namespace NpcNS {

class AIServer : public AI {
public:
    // Ticks an NPC may spend at section ticket 3 before it despawns.
    static constexpr int32_t DESPAWN_TICKS = 320;
    // A boss despawns without a player in this square around its centre (pixels a side).
    static constexpr int BOSS_REACH = 16000;
    // The strike immunity's ticks.
    static constexpr int32_t STRUCK_TICKS = 12;

    AIServer(Npc& manager, EntityNS::EntityCollider* collider) : AI(manager, collider, true, true) {}

    void UpdateEntity(Entity& npc) override;
    // Effect event 30 with the liquid's colour when the NPC entered or left a liquid fast, and
    // with withSound the splash sound.
    void OnLiquidChange(Entity& npc, bool withSound) override;
    // Every BURN_PERIOD ticks of burning: the "fire" buff.
    void ApplySunBurn(Entity& npc) override;
    void RefreshWatchAngle(Entity& npc) override { UpdateWatchAngle(npc); }
    // A saver record for types that save (the manager's saver list).
    void SaveBeforeDespawn(Entity& npc);

private:
    // True when the NPC left the world this tick.
    bool Despawn(Entity& npc);
    bool StillInTable(const Entity& npc) const;
};

} // namespace NpcNS
