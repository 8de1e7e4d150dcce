#pragma once
// PlayerNS::PlayerClient: the client's player manager. It holds a copy of every player the
// server reports (client-bound 5 for the local player, 6 for the others), found by the server's
// entityID through the id map, and marks the local one.
#include <cstdint>

#include "entities/clientmanager.h"
#include "players/player.h"

namespace PlayerNS {

class PlayerClient : public EntityNS::ClientManager<Entity, Player> {
public:
    explicit PlayerClient(EntityNS::Collider* collider = nullptr);

    // Makes the client copy of a server player: created at (x, y) with the account, stamped with
    // the server's uniqueId and serverId, entered in the id map and initialised (RunInit); when
    // isLocal it becomes the local player. A copy the map already holds for serverId, and on
    // isLocal the previous local player, is removed first. Null (nothing made) for a serverId the
    // map cannot hold (below 1 or above ClientEntityIdMap::MAX_SERVER_ID).
    Entity* AddRemotePlayer(bool isLocal, int32_t serverId, uint32_t uniqueId, double x, double y,
                            const Account& account);
    // Removes the copy of a server player at once and forgets it in the id map (client-bound
    // 7); false when the map holds no copy of serverId.
    bool RemoveRemotePlayer(int32_t serverId);

    // The local player, or null before client-bound 5 (or after its removal).
    Entity* GetLocalPlayer() const;
    int32_t LocalIndex() const { return m_localIndex; }
    bool IsLocalPlayer(int32_t index) const override { return index >= 0 && index == m_localIndex; }

    // RemovePlayer also forgets the copy in the id map and, for the local player, the local
    // index.
    bool RemovePlayer(int32_t id) override;
    // Removes every copy, forgets the map and the local player.
    void Clear() override;
    // Once per client tick: every player but the local one plays its snapshot ring back into its
    // position and speeds (players/remoteplayers.cpp).
    void InterpolateRemotePlayers();

    // Resets the per-tick values (invisibility, attack, defence, movement properties), counts
    // the death wait down while dying, and counts the tick.
    void TickPlayer(Entity& entity) override;

private:
    int32_t m_localIndex = -1;
};

} // namespace PlayerNS
