#pragma once
// NpcNS::NpcSync: once per server tick, after the NPCs have moved, tells every in-game session
// about the NPCs inside its client view: creations (37, then 75 and the key properties), motion
// (38) and watch angle (44) paced by the session's update interval, changed properties (40),
// full records (75) and hurts (76) of client-simulated ("netUpdate") NPCs, animation resets
// (43), data-watcher changes (92), attack values (93), and one removal (39) when an NPC leaves
// the view or the world.
//
// NPCs are found in locator grid 0, so the world's tick rebuilds that grid after the moves and
// before the pass. An NPC is sent from its first tick on (time > 0). The last-sent copies are
// refreshed once per pass for all sessions together. Main thread, server side.
#include <cstdint>
#include <vector>

#include "entities/knownentitytable.h"
#include "utils/kvbytestream.h"
#include "world/locator.h"
#include "world/sessionview.h"

namespace WorldNS {
class ChunkManager;
}

namespace NpcNS {

struct Entity;
class Npc;

struct SyncSession {
    // What the client sees, in units.
    WorldNS::ViewRect view;
    // The NPCs the session has been told about (the session's own table).
    EntityNS::KnownEntityTable* known = nullptr;
    // Motion and watch angle go out every interval-th pass (every pass for 0 or 1).
    int32_t updateInterval = 0;
    // The session's number: what it reported of a data watcher is not sent back to it.
    int32_t number = 0;
    // The host's own record of the session, handed back with every packet.
    void* handle = nullptr;
};

// What the sync needs of the sessions, which stand above it.
class SyncHost {
public:
    virtual ~SyncHost() = default;
    // Replaces out's content by the sessions in the playing state, in the host's order.
    virtual void CollectNpcSessions(std::vector<SyncSession>& out) = 0;
    // Starts a client-bound packet to the session; EndPacket frames and queues it. One at a time.
    virtual Kelvane::ByteStream& BeginPacket(const SyncSession& session, int32_t packetId) = 0;
    virtual void EndPacket(const SyncSession& session) = 0;
};

class NpcSync {
public:
    // Full records of a client-simulated NPC go out at least every this many passes, and a second
    // hurt within this many ticks of a full record goes out as a hurt packet only.
    static constexpr int32_t PERIODIC_SYNC_PASSES = 128;
    static constexpr int32_t HURT_SYNC_TICKS = 64;

    NpcSync(Npc& npcs, WorldNS::ChunkManager& chunks) : m_npcs(npcs), m_chunks(chunks) {}

    // The whole pass.
    void SyncToSessions(SyncHost& host);
    // One NPC for one session.
    void SyncToSession(Entity& npc, const SyncSession& session, SyncHost& host);
    // 40 for each numbered property that differs from its last-sent copy.
    void SendChangedProperties(Entity& npc, const SyncSession& session, SyncHost& host);
    // Health (4), struck (9), maxHealth (5), tag (3): each when forced or changed.
    void SendKeyProperties(Entity& npc, const SyncSession& session, SyncHost& host, bool force);
    // 75 with the record in that mode and the watcher's values, then health and hurt (40) and the
    // attack values (93).
    void SendAllData(Entity& npc, const SyncSession& session, SyncHost& host, bool baselineMode);
    // 41 for every item slot (force) or for those changed since the last pass.
    void SendItemSlots(Entity& npc, const SyncSession& session, SyncHost& host, bool force);

private:
    // The per-NPC sync flags of this pass (step 2 of the pass).
    static void DecideSync(Entity& npc);
    void Send(const SyncSession& session, SyncHost& host, int32_t id, const Entity& npc,
              void (*write)(const Entity&, Kelvane::ByteStream&));

    Npc& m_npcs;
    WorldNS::ChunkManager& m_chunks;
    std::vector<SyncSession> m_sessions;
    std::vector<WorldNS::LocatorHandle> m_results;
    Kelvane::ByteStream m_watcherBatch;
};

// The NPC manager's end of tick, after the sync: the attack values become the last-sent ones.
void EndSyncTick(Npc& npcs);

} // namespace NpcNS
