#pragma once
// ExperienceNS::ExperienceClient: the client's copies of the orbs the server reports. Client-bound
// 26 makes a copy (CreateFromPacket), 79 overwrites its motion and pull state, 28 removes it; in
// between the client runs the same step as the server each tick (the pull toward the target the
// server named, the fall) and sweeps the orb through its own blocks. While an orb moves sideways
// it sparkles: every SPARKLE_PERIOD ticks an "exp_paticular" effect appears on its box. Ids from
// packets are checked: an id the map does not hold, or one whose copy is gone, changes nothing.
#include <cstdint>

#include "entities/clientmanager.h"
#include "orbs/orb.h"

namespace PlayerNS {
class PlayerClient;
class Entity;
} // namespace PlayerNS
namespace EffectNS {
class Effect;
}

namespace ExperienceNS {

class ExperienceClient : public EntityNS::ClientManager<Entity, Experience> {
public:
    static constexpr int32_t SPARKLE_PERIOD = 16;
    // The sparkle's tint (0xAABBGGRR) for experience and mana orbs, and its opacity.
    static constexpr uint32_t SPARKLE_TINT = 0xFF00FFFFu;
    static constexpr uint32_t MANA_SPARKLE_TINT = 0xFFFF8040u;
    static constexpr double SPARKLE_ALPHA = 0.75;
    // The most copies kept at once: a server shows only the orbs in a view, far fewer; a flood of
    // creations for new indices beyond it makes nothing.
    static constexpr int32_t MAX_COPIES = 16384;

    // collider: the client's entity collider (null: nothing is swept); players: the client's
    // players, through whose id map pull targets resolve. Both outlive the manager.
    ExperienceClient(EntityNS::Collider* collider, PlayerNS::PlayerClient& players);

    // Where the sparkles go (not owned; null: none).
    void SetEffects(EffectNS::Effect* effects) { m_effects = effects; }

    // Client-bound 26: a live copy of server orb serverIndex; a copy already standing for that
    // index is removed first. Null (nothing made) for an index the map cannot hold, or when
    // MAX_COPIES copies stand already.
    Entity* CreateFromPacket(int32_t serverIndex, uint32_t uniqueID, bool isMana, double x, double y, double speedX,
                             double speedY);
    // Client-bound 28: the copy leaves at once. False when the index names no copy.
    bool RemoveFromPacket(int32_t serverIndex);
    // The copy of a server index, or null.
    Entity* FindCopy(int32_t serverIndex) const { return FindByServerID(serverIndex); }

    // The per-tick step of every copy (sparkle, step, free move), then the sweep.
    void Tick();

private:
    void UpdateOrb(Entity& orb);
    PlayerNS::Entity* ResolvePlayer(const UNIQUE_ENTITY& serverHandle) const;

    PlayerNS::PlayerClient& m_players;
    EffectNS::Effect* m_effects = nullptr;
};

} // namespace ExperienceNS
