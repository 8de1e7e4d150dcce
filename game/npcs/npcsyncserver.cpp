/*
 * Runs the server's per-tick NPC pass. Each live NPC first gets its watcher changes collected and
 * its sync flags decided once; then, session by session, the NPCs in view are sent and the known
 * ones that were not seen are removed. The known-entity record holds what one session last got for
 * motion and watch angle, while changed properties and attack values are compared with last-sent
 * copies on the NPC that all sessions share. Those copies and change marks may therefore be
 * renewed only after the last session, the attack values in EndSyncTick.
 */
#include "npcs/npcsyncserver.h"

#include "buffs/buffpackets.h"
#include "entities/locatormanager.h"
#include "items/slot.h"
#include "npcs/npcmanager.h"
#include "npcs/npcpackets.h"
#include "npcs/npcsync.h"
#include "world/chunkmanager.h"

namespace NpcNS {

namespace {

using Known = EntityNS::KnownEntityTable;

// The NPC kind's fields of a known-entity record.
double& LastX(Known::Record& r) { return r.d[0]; }
double& LastY(Known::Record& r) { return r.d[1]; }
double& LastSpeedX(Known::Record& r) { return r.d[2]; }
// Holds a value already rounded to float, although the field is a double.
double& LastWatchAngle(Known::Record& r) { return r.d[3]; }
uint8_t& LastStand(Known::Record& r) { return r.b; }
// Passes since motion was last due; 0 means it is due in this pass.
int32_t& PaceCounter(Known::Record& r) { return r.i; }

} // namespace

// For packets whose writer needs nothing but the NPC. The host has one packet open at a time, so
// each begin is closed before the next.
void NpcSync::Send(const SyncSession& session, SyncHost& host, int32_t id, const Entity& npc,
                   void (*write)(const Entity&, Kelvane::ByteStream&))
{
    write(npc, host.BeginPacket(session, id));
    host.EndPacket(session);
}

void NpcSync::DecideSync(Entity& npc)
{
    // Read and cleared before the branches, so a request counts for one pass only.
    const bool all = npc.syncAllRequest != 0;
    npc.syncAllRequest = 0;
    if (!npc.netUpdate) {
        npc.fullSyncNeeded = all;
        npc.hurtSyncNeeded = 0;
        npc.struckSinceSync = 0;
        return;
    }
    bool full = all, hurtSync = false;
    // The first hurt asks for a full record and starts the timer, which the step below already
    // raises to 2 in the same pass. It returns to 0 when it would reach 65, 63 passes later; until
    // then further hurts ask for the hurt packet only.
    if (npc.hurt || npc.struckSinceSync) {
        if (npc.hurtSyncTimer <= 0) {
            full = true;
            npc.hurtSyncTimer = 1;
        } else {
            hurtSync = true;
        }
    }
    if (npc.hurtSyncTimer > 0 && ++npc.hurtSyncTimer > HURT_SYNC_TICKS) npc.hurtSyncTimer = 0;
    // The count passes 128 on the 129th call after a reset, which forces a full record even for an
    // NPC where nothing else asks for one.
    if (++npc.periodicSyncTimer > PERIODIC_SYNC_PASSES) {
        npc.periodicSyncTimer = 0;
        full = true;
    }
    // A turn, a new target, another move mode, a switched noMove or a reversed horizontal speed
    // since the snapshot cannot wait for the periodic record. A speed of 0 counts as positive, so
    // going from 3 to 0 is no reversal, but from -3 to 0 is.
    if (const SynEntity* s = npc.syncSnapshot.get()) {
        const bool dir = npc.HasState(EntityNS::STATE_DIR);
        if (npc.moveMode != npc.snapshotMoveMode || npc.playerTargetIndex != s->target ||
            dir != ((s->flags & EntityNS::STATE_DIR) != 0) || (npc.noMove != 0) != ((s->flags & SYNC_FLAG_NO_MOVE) != 0) ||
            (npc.spx >= 0.0) != (s->speedX >= 0.0))
            full = true;
    }
    npc.fullSyncNeeded = full;
    npc.hurtSyncNeeded = hurtSync;
    npc.struckSinceSync = 0;
}

void NpcSync::SyncToSessions(SyncHost& host)
{
    m_npcs.ForEachLive([](Entity& npc) { npc.dataWatcher.Collect(true); });
    // Done once per NPC and outside the session loop, because it advances timers and consumes
    // requests; every session then acts on the same decision.
    m_npcs.ForEachLive([](Entity& npc) { DecideSync(npc); });
    host.CollectNpcSessions(m_sessions);
    for (const SyncSession& s : m_sessions) {
        if (s.known == nullptr) continue;
        Known& known = *s.known;
        known.BeginPass();
        // The view is in units of 16 pixels: a width of 40 searches 640 pixels.
        m_chunks.SearchByRect(WorldNS::LOCATOR_NPC, m_results, s.view.w * 16, s.view.h * 16, s.view.x * 16.0,
                              s.view.y * 16.0);
        for (WorldNS::LocatorHandle key : m_results) {
            Entity* npc = m_npcs.Resolve(EntityNS::EntityOfLocatorHandle(key));
            // An NPC made this tick waits for its first step.
            if (npc == nullptr || npc->time <= 0) continue;
            // Found twice (its box spans chunks): one pass each.
            const Known::Record* r = known.Get(npc->entityID);
            // A second visit would send the same changes again and advance the pace counter twice.
            if (r != nullptr && r->state == Known::SEEN && r->uniqueID == npc->uniqueID) continue;
            SyncToSession(*npc, s, host);
        }
        // What this pass did not mark has left the view or the world, so the client is told to
        // drop it.
        known.ForEachUnseen([&](int32_t id) {
            WriteIdOnly(id, host.BeginPacket(s, PACKET_REMOVE));
            host.EndPacket(s);
        });
    }
    // Only now, since every session above compared against these copies and change lists; clearing
    // them earlier would hide changes from the later sessions.
    m_npcs.ForEachLive([](Entity& npc) {
        RefreshSentProperties(npc);
        npc.dataWatcher.EndTick();
        npc.buffs.ClearChanges();
        // Told to every session that knows the NPC this pass; the others get every slot when
        // they first see it.
        for (const std::shared_ptr<Slot>& slot : npc.toolSlots)
            if (slot != nullptr) slot->ClearChanges();
    });
}

void NpcSync::SyncToSession(Entity& npc, const SyncSession& session, SyncHost& host)
{
    Known& known = *session.known;
    // Looked up before MarkKnown, so the test for a new NPC sees the record as it was before this
    // visit.
    const Known::Record* before = known.Get(npc.entityID);
    // Another NPC that held the same entry is new to the client too: its copy is replaced.
    const bool isNew = before == nullptr || before->state != Known::KNOWN || before->uniqueID != npc.uniqueID;
    if (isNew) {
        Send(session, host, PACKET_CREATE, npc, WriteCreate);
        SendAllData(npc, session, host, npc.resyncRequest == 1);
        SendKeyProperties(npc, session, host, true);
    }
    Known::Record* r = known.MarkKnown(npc.entityID, npc.uniqueID);
    if (r == nullptr) return;
    if (isNew) {
        *r = Known::Record();
        // The reset above wiped the mark, and without it the duplicate check in SyncToSessions
        // would miss this NPC.
        r->state = Known::SEEN;
        r->uniqueID = npc.uniqueID;
        r->countdown = 8;
        // The creation carried the place: motion follows from the first change on.
        LastX(*r) = npc.x;
        LastY(*r) = npc.y;
        LastSpeedX(*r) = npc.spx;
        LastStand(*r) = npc.HasState(EntityNS::STATE_STAND);
        LastWatchAngle(*r) = static_cast<float>(npc.watchAngle);
    } else if (!npc.netUpdate && PaceCounter(*r) == 0) {
        const bool stand = npc.HasState(EntityNS::STATE_STAND);
        // A standing NPC that has not moved is sent once more after it stops, then no longer.
        if (!(npc.x == LastX(*r) && npc.y == LastY(*r) && LastSpeedX(*r) == 0.0 && LastStand(*r))) {
            // If the stored speed is 2 and the NPC has halted, this runs once more, stores 0 and
            // then stays quiet. An NPC that is not standing keeps being sent even when it does not
            // move.
            LastX(*r) = npc.x;
            LastY(*r) = npc.y;
            LastSpeedX(*r) = npc.spx;
            LastStand(*r) = stand;
            Send(session, host, PACKET_MOTION, npc, WriteMotion);
        }
        // Compared as float, because a double such as 0.1 differs from its float form and would be
        // sent at every due pass.
        const float w = static_cast<float>(npc.watchAngle);
        if (static_cast<double>(w) != LastWatchAngle(*r)) {
            LastWatchAngle(*r) = w;
            WriteWatchAngle(npc.entityID, w, host.BeginPacket(session, PACKET_WATCH_ANGLE));
            host.EndPacket(session);
        }
    }
    if (!isNew && r->countdown > 0) --r->countdown;

    if (npc.netUpdate) {
        // At most one of the three goes out, the most complete first: a requested resync with the
        // baseline, then a plain full record, then the hurt packet.
        if (npc.resyncRequest == 1) SendAllData(npc, session, host, true);
        else if (npc.fullSyncNeeded) SendAllData(npc, session, host, false);
        else if (npc.hurtSyncNeeded) Send(session, host, PACKET_HURT, npc, WriteHurt);
        SendKeyProperties(npc, session, host, false);
    } else {
        SendChangedProperties(npc, session, host);
    }
    // The request is left set here so that the other sessions see it too; ClearAnimationReset ends
    // it.
    if (npc.animationResetRequest) {
        WriteIdOnly(npc.entityID, host.BeginPacket(session, PACKET_ANIMATION_RESET));
        host.EndPacket(session);
    }
    // The buff list's changes of this tick, in order; a new NPC's list came whole with 37.
    if (!isNew) {
        for (const BuffChange& change : npc.buffs.Changes()) {
            WriteBuffChange(npc.entityID, change,
                            host.BeginPacket(session, change.removed ? PACKET_REMOVE_BUFF : PACKET_ADD_BUFF));
            host.EndPacket(session);
        }
    }
    // Gathered in a scratch stream first, so that a packet is begun only when there is something
    // for this session.
    m_watcherBatch.Clear();
    if (npc.dataWatcher.WriteChangedFor(session.number, m_watcherBatch)) {
        WriteWatcherChanges(npc.entityID, m_watcherBatch, host.BeginPacket(session, PACKET_WATCHER_CHANGES));
        host.EndPacket(session);
    }
    const BaseAttack& a = npc.baseAttack;
    const BaseAttack& sent = npc.lastSentAttack;
    if (!isNew && (a.attack != sent.attack || a.knockBack != sent.knockBack || a.crit != sent.crit))
        Send(session, host, PACKET_BASE_ATTACK, npc, WriteBaseAttack);
    // With an interval of 3 the counter runs 1, 2, 0, so motion is due every third pass; with 0 or
    // 1 it falls back to 0 each time.
    if (++PaceCounter(*r) >= session.updateInterval) PaceCounter(*r) = 0;
}

void NpcSync::SendChangedProperties(Entity& npc, const SyncSession& session, SyncHost& host)
{
    for (int32_t index = 0; index < PROPERTY_COUNT; ++index) {
        if (PropertyValue(npc, index) == SentPropertyValue(npc, index)) continue;
        WriteProperty(npc, index, host.BeginPacket(session, PACKET_PROPERTY));
        host.EndPacket(session);
    }
    SendItemSlots(npc, session, host, false);
}

void NpcSync::SendItemSlots(Entity& npc, const SyncSession& session, SyncHost& host, bool force)
{
    for (size_t i = 0; i < npc.toolSlots.size(); ++i) {
        // When forced, empty slots are written as well, so the client learns of them too.
        if (!force && (npc.toolSlots[i] == nullptr || !npc.toolSlots[i]->HasChanges())) continue;
        WriteItemSlot(npc, static_cast<int32_t>(i), host.BeginPacket(session, PACKET_ITEM_SLOT));
        host.EndPacket(session);
    }
}

void NpcSync::SendKeyProperties(Entity& npc, const SyncSession& session, SyncHost& host, bool force)
{
    for (int32_t index : {PROPERTY_HEALTH, PROPERTY_STRUCK, PROPERTY_MAX_HEALTH, PROPERTY_TAG}) {
        if (!force && PropertyValue(npc, index) == SentPropertyValue(npc, index)) continue;
        WriteProperty(npc, index, host.BeginPacket(session, PACKET_PROPERTY));
        host.EndPacket(session);
    }
    SendItemSlots(npc, session, host, force);
}

void NpcSync::SendAllData(Entity& npc, const SyncSession& session, SyncHost& host, bool baselineMode)
{
    WriteAllData(npc, baselineMode, host.BeginPacket(session, PACKET_ALL_DATA));
    host.EndPacket(session);
    // Sent without comparing, since the receiving session may never have had the last-sent values.
    for (int32_t index : {PROPERTY_HEALTH, PROPERTY_HURT}) {
        WriteProperty(npc, index, host.BeginPacket(session, PACKET_PROPERTY));
        host.EndPacket(session);
    }
    SendItemSlots(npc, session, host, true);
    Send(session, host, PACKET_BASE_ATTACK, npc, WriteBaseAttack);
}

// Must run after the pass: copying earlier would make the attack values equal and their change
// would go unsent.
void EndSyncTick(Npc& npcs)
{
    npcs.ForEachLive([](Entity& npc) { npc.lastSentAttack = npc.baseAttack; });
}

} // namespace NpcNS
