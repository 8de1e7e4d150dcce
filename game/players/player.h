#pragma once
// PlayerNS::Player: the player manager both sides share (the server's PlayerServer, the client's
// PlayerClient). Players live in the manager's handle table from CreatePlayer until RemovePlayer
// (a session's close on the server, client-bound 7 on the client) or the manager's Clear. A
// player's id is its entry index plus one; a session keeps it as its player slot.
//
// Main thread only. What the player tick does with scripts, buffs, liquids, block contacts and
// data watchers joins as those subsystems come; the frames below run in the tick's order now.
#include <cstdint>

#include "entities/manager.h"
#include "players/account.h"
#include "players/playerentity.h"

namespace NpcNS {
struct Entity;
}
namespace WorldNS {
class WorldMap;
}

namespace PlayerNS {

class Player : public EntityNS::Manager<Entity> {
public:
    Player(bool isServer, EntityNS::Collider* collider);

    // Makes a player at (x, y) (pixels, top-left corner) with a copy of the account, live at
    // once, marked server-side on the server's manager and initPending, gives it the side's
    // scripts and runs their "Awake" (the only time it runs); returns its id (entry index + 1).
    // RunInit finishes it. Throws std::length_error when the table is full.
    int32_t CreatePlayer(double x, double y, const Account& account);
    // Frees the player of id at once (no flush), unlike Remove. False when id names no player in
    // use. An immediate removal ends a walk that stands on that player.
    virtual bool RemovePlayer(int32_t id);
    // Clears initPending and runs the scripts' "Init".
    void RunInit(Entity& entity);
    // A hit by an NPC: the scripts' "OnHit", then their "OnHitByNpc" with the NPC, under one bind.
    void RunOnHitByNpc(Entity& entity, NpcNS::Entity& npc);
    // A hit by a projectile: the scripts' "OnHitByProjectile" with it (as "ProjectileNS::Entity").
    void RunOnHitByProjectile(Entity& entity, void* projectile);
    // The scripts' part of the end of every player tick (both sides): "RecalculateProperties"
    // and, on the client, "UpdateSkeleton" (every player's pose for the frame), under one bind.
    void RunTickScripts(Entity& entity);
    // The block-contact step of the tick: in two passes (the client's contact report, then the
    // box's collision bits after the move), the side's block scripts hear OnPlayerCollide for the
    // units touched by each side of the box (0 right, 1 bottom, 2 top, 3 left; solid blocks, and
    // platforms only from above) and OnPlayerOverlap for every unit the box overlaps, whatever its
    // collision (so twice a tick). Units of unloaded chunks are skipped; the contact report is
    // used up (contactKind 0).
    void RunBlockCollisionHooks(Entity& entity, WorldNS::WorldMap& map);

    // The player of an id whose entry is in use (added or live), or null.
    Entity* GetPlayer(int32_t id) const { return GetByEntityID(id); }
    // Players in use.
    int32_t PlayerCount() const { return m_table.LiveCount(); }

    // The per-player pre-update at the start of every tick: on the client, actionId back to 0;
    // then the scripts: "OnFirstTimeJoin" once when firstJoinPending is set (cleared), and
    // "Update"; then the player's containers (Entity::UpdateContainers).
    void PreUpdateEntity(Entity& entity) override;

    // The per-player tick of the side (server or client).
    virtual void TickPlayer(Entity& entity) = 0;
    // Whether the entry index is the client's local player; false on the server.
    virtual bool IsLocalPlayer(int32_t index) const;
    // The player's aim from the side's input; nothing on the server (the client sends it).
    virtual void UpdateAim(Entity&) {}
    // The sound of a player's swing for those who see it: the server's "weapon"; nothing here.
    virtual void PlayLocalSound(const Entity&) {}

    // TickPlayer for every live player in order.
    void TickAllPlayers();
    // Client manager: every player's remote watcher and open containers' watchers write their
    // check batches (the client sync sends the local player's). The server's does nothing.
    void DetectWatcherChanges();
    // Clears every live player's per-tick records: knockbackSpeedX, knockbackSpeedY, landed,
    // knockbackPending.
    void ClearTickState();
    // The server's action relay, before TickAllPlayers: a set actionBroadcast is cleared with
    // actionId and actionValue, then a set actionPending becomes actionBroadcast, so an action
    // received from a client is broadcast by this tick's sync and dropped at the next.
    void RelayServerActions();
    // The client's action relay: a set actionPending is cleared with actionId and actionValue,
    // then a set actionBroadcast (from client-bound 42) becomes actionPending.
    void RelayClientActions();

protected:
    // Before a player goes back to the pool (RemovePlayer, a flushed Remove, Clear), both sides'
    // machines forget their references to it: scripts may have kept one in a variable.
    void ReleaseEntity(Entity* object) override;
};

// The account a joining player takes: the one the client sent, named by the session's accepted
// login name. A client cannot join as another player, or have its player file named by a name
// the login checks never saw.
Account JoinAccount(const Account& sent, const Kelvane::IString& loginName);

} // namespace PlayerNS
