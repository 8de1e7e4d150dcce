#pragma once
// ProjectileNS::ProjectileClient: the client's projectiles, mirrors of the server's made by the
// creation packet. Each client tick runs Tick:
//   Prepare -> the AI pass (prediction, interpolation or simulation; the AI's built-in client
//   function; the frame) -> grid 2 rebuilt -> the sweep of the projectiles the client moves
//   itself -> the kill pass (killed becomes dead; the server's removal packet frees it).
// The client never removes a projectile by itself and runs no hit pass.
//
// Main thread only.
#include <cstdint>
#include <functional>

#include "entities/aimanager.h"
#include "entities/cliententityidmap.h"
#include "projectiles/projectile.h"

namespace EffectNS {
class Effect;
}
namespace EntityNS {
class EntityCollider;
}
namespace WorldNS {
class ChunkManager;
}

namespace ProjectileNS {

class ProjectileClient;

// What the client's projectiles reach; null pointers and an empty light skip their steps.
struct ClientLinks {
    WorldNS::ChunkManager* chunks = nullptr;
    EntityNS::EntityCollider* collider = nullptr;
    EffectNS::Effect* effects = nullptr;
    // A short light at a unit: (unit x, unit y, ticks, brightness, red, green, blue).
    std::function<void(int32_t, int32_t, int32_t, uint8_t, uint8_t, uint8_t, uint8_t)> light;
    // The projectile scripts (null: none run; scripted projectiles then stand still).
    ScriptHost* scripts = nullptr;
    // The client's NPC and player of a server key (null when it has none): the targets of a
    // replayed hit hook.
    std::function<NpcNS::Entity*(const UNIQUE_ENTITY&)> findNpc;
    std::function<PlayerNS::Entity*(const UNIQUE_ENTITY&)> findPlayer;
};

class AIClient : public EntityNS::AIManager<Entity> {
public:
    explicit AIClient(ProjectileClient& client);

    void UpdateEntity(Entity& entity) override;

    ProjectileClient& Client() const { return m_client; }

private:
    ProjectileClient& m_client;
};

class ProjectileClient : public Projectile {
public:
    static constexpr int PROJECTILE_GRID = 2;

    ProjectileClient(const ClientLinks& links, const ProjectileRegistry* registry = nullptr);

    void Tick();
    // Also forgets the server ids.
    void Clear() override;
    // Frees the entity of a local index at once (the server's removal); false when none is held.
    bool RemoveFromPacket(int32_t localIndex);
    // The default frame step: the sprite turns with the entity, the frame of the type's row is
    // cut, and the frame counter advances (whether or not a frame was chosen).
    void AnimateFrame(Entity& entity) const;

    // The collider of the client's blocks (null: nothing is swept, every area counts as loaded).
    void SetEntityCollider(EntityNS::EntityCollider* collider);
    // The common response, then the client script's OnTileCollide on a contact.
    void OnCollide(Entity& entity) override;

    AIClient& AI() { return m_ai; }
    const ClientLinks& Links() const { return m_links; }
    EntityNS::ClientEntityIdMap& ServerIds() { return m_serverIds; }

    // The client's projectile grid (PROJECTILE_GRID) is filled only when something searches it:
    // whoever searches calls this first, and it rebuilds the grid when a tick has moved the
    // projectiles since the last search.
    void RefreshLocator();

private:
    ClientLinks m_links;
    AIClient m_ai;
    EntityNS::ClientEntityIdMap m_serverIds;
    bool m_locatorStale = true;
};

} // namespace ProjectileNS
