#pragma once
// DropNS::DropClient: the client's copies of the drops the server reports. Client-bound 29 makes
// a copy (CreateFromPacket), 80 overwrites its motion and pull state, 31 removes it; in between
// the client runs the same step as the server each tick (gravity, friction, pull, liquids) and
// sweeps the drop through its own blocks. Ids from packets are checked: an id the map does not
// hold, or one whose copy is gone, changes nothing.
#include <cstdint>
#include <memory>

#include "drops/drop.h"
#include "entities/clientmanager.h"

namespace PlayerNS {
class PlayerClient;
class Entity;
} // namespace PlayerNS
namespace WorldNS {
class ChunkManager;
}

namespace DropNS {

class DropClient : public EntityNS::ClientManager<Entity, Drop> {
public:
    // chunks: the client's chunks (liquids); collider: the client's entity collider; players: the
    // client's players, through whose id map pull targets resolve. All outlive the manager.
    DropClient(WorldNS::ChunkManager& chunks, EntityNS::Collider* collider, PlayerNS::PlayerClient& players);

    // Client-bound 29: a live copy of server drop serverIndex; a copy already standing for that
    // index is removed first. Null (nothing made) for an index the map cannot hold or a null stack.
    Entity* CreateFromPacket(int32_t serverIndex, uint32_t uniqueID, std::shared_ptr<ItemStack> stack, double x,
                             double y, double speedX, double speedY);
    // Client-bound 31: the copy leaves at once. False when the index names no copy.
    bool RemoveFromPacket(int32_t serverIndex);
    // The copy of a server index, or null.
    Entity* FindCopy(int32_t serverIndex) const { return FindByServerID(serverIndex); }

    // The per-tick step of every copy (sprite angle, step, free move), then the sweep.
    void Tick();

private:
    void UpdateDrop(Entity& drop);
    PlayerNS::Entity* ResolvePlayer(const UNIQUE_ENTITY& serverHandle) const;

    WorldNS::ChunkManager& m_chunks;
    PlayerNS::PlayerClient& m_players;
};

} // namespace DropNS
