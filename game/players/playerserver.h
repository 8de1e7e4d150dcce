#pragma once
// PlayerNS::PlayerServer: the server's player manager. Its players are moved by their clients
// (server-bound motion), so Update sweeps nothing; the per-player tick keeps the countdowns and
// per-tick values. Liquids and breath, buffs, bed checks, damage, death and respawn, pick-ups
// and NPC contact join with their subsystems.
#include "players/player.h"
#include "players/playerworldlinks.h"

namespace PlayerNS {

class PlayerServer : public Player {
public:
    explicit PlayerServer(EntityNS::Collider* collider = nullptr);

    // Contact handling (drops, experience orbs, hostile NPCs) comes with those kinds; the
    // server never sweeps its players.
    void Update() override {}
    // Resets the movement properties, isLavaImmune and isInvisibility; counts down
    // invincibility and the throwable cool-down; stores the speeds in previous, counts the
    // tick and ends with the tick scripts.
    void TickPlayer(Entity& entity) override;

    // The server systems above the players (drops); null uninstalls. The object outlives its
    // installation.
    void SetWorldLinks(WorldLinks* links) { m_links = links; }
    WorldLinks* GetWorldLinks() const { return m_links; }

private:
    WorldLinks* m_links = nullptr;
};

} // namespace PlayerNS
