// The server's side of the projectile synchronisation.
#include <cmath>

#include "entities/locatormanager.h"
#include "projectiles/projectilepackets.h"
#include "projectiles/projectileregistry.h"
#include "projectiles/projectileserver.h"
#include "world/chunkmanager.h"

namespace ProjectileNS {

namespace {

// Record fields of the projectile sync.
enum : int { LAST_X = 0, LAST_Y = 1, LAST_SPEED_X = 2, LAST_SPARE_FLOAT = 3 };

bool OverlapsView(const Entity& p, double left, double top, double width, double height)
{
    // The comparisons are strict, so a box that only touches an edge is outside: with a view from
    // 0 to 160, a projectile at x = 160 is not seen.
    return p.x < left + width && left < p.x + p.width && p.y < top + height && top < p.y + p.height;
}

} // namespace

// For each session the new projectiles go first, then those found in the grid, and last the
// removals of known ones that neither step reached.
void ProjectileServer::SyncToSessions(SyncHost& host)
{
    m_newOnes.clear();
    ForEachLive([&](Entity& p) {
        if (p.time == 0 && !p.HasControl(EntityNS::CONTROL_INACTIVE)) m_newOnes.push_back(&p);
    });
    host.CollectProjectileSessions(m_sessions);
    for (const SyncSession& session : m_sessions) {
        if (session.known == nullptr) continue;
        // From here on SendOne reads SEEN as handled in this pass and KNOWN as handled in an
        // earlier one; ForEachUnseen below depends on that split.
        session.known->BeginPass();
        // The view is counted in cells of 16 pixels: x = 10 and w = 40 give left = 160 and width =
        // 640.
        const double left = session.view.x * 16.0, top = session.view.y * 16.0;
        const double width = session.view.w * 16.0, height = session.view.h * 16.0;
        for (Entity* p : m_newOnes)
            if (OverlapsView(*p, left, top, width, height)) SendOne(*p, host, session);
        // The upper bound keeps the casts to int in range, and an empty view skips the search.
        if (m_links.chunks && width > 0 && height > 0 && width < 2e9 && height < 2e9) {
            m_links.chunks->SearchByRect(PROJECTILE_GRID, m_found, static_cast<int>(width), static_cast<int>(height), left, top);
            // A local copy, because m_found is shared with SearchGrid and another search would
            // replace the list being walked.
            const std::vector<WorldNS::LocatorHandle> found = m_found;
            for (WorldNS::LocatorHandle key : found) {
                Entity* p = Resolve(EntityNS::EntityOfLocatorHandle(key));
                if (p && p->time > 0 && !p->HasControl(EntityNS::CONTROL_INACTIVE)) SendOne(*p, host, session);
            }
        }
        session.known->ForEachUnseen([&](int32_t id) {
            const Entity* gone = At(id);
            // When the projectile has already left the table its unique id can no longer be read,
            // and 0 is sent in its place.
            WriteRemove(id, gone ? gone->uniqueID : 0, host.BeginPacket(session, PACKET_REMOVE));
            host.EndPacket(session);
        });
    }
    // Refreshed only after the last session, because SendProperties compares with sentState for
    // each of them; refreshing earlier would hide a change from the sessions still to come.
    ForEachLive([](Entity& p) {
        p.sentState.stand = p.HasState(EntityNS::STATE_STAND);
        p.sentState.direction = p.HasState(EntityNS::STATE_DIR);
        p.sentState.state = p.state;
        p.sentState.stateTimer = p.stateTimer;
        p.sentState.spareInt = p.spareInt;
        p.sentState.targetTime = p.targetTime;
    });
}

// Sends a projectile in full to a session that does not know it, and otherwise only what changed
// since the values kept in that session's record.
void ProjectileServer::SendOne(Entity& p, SyncHost& host, const SyncSession& session)
{
    EntityNS::KnownEntityTable& known = *session.known;
    EntityNS::KnownEntityTable::Record* r = known.Get(p.entityID);
    // Seen twice in one pass (a new one also found in the grid): once is enough.
    if (r && r->state == EntityNS::KnownEntityTable::SEEN && r->uniqueID == p.uniqueID) return;
    const ProjectileTypeData& type = TypeOf(p);
    // A different unique id means that the entity id now belongs to another projectile, so the
    // client gets a new creation.
    const bool isNew = r == nullptr || r->state != EntityNS::KnownEntityTable::KNOWN || r->uniqueID != p.uniqueID;
    if (isNew) {
        WriteCreate(p, host.BeginPacket(session, PACKET_CREATE));
        host.EndPacket(session);
        WriteFull(p, host.BeginPacket(session, PACKET_FULL));
        host.EndPacket(session);
    } else if (!type.netUpdate && !type.trajectoryPrediction && r->i == 0) {
        const bool stand = p.HasState(EntityNS::STATE_STAND);
        // Compares with the last values sent, so a landing still goes out once with the stand flag
        // set, and only then does the motion fall silent.
        const bool resting = p.x == r->d[LAST_X] && p.y == r->d[LAST_Y] && r->d[LAST_SPEED_X] == 0.0 && r->b != 0;
        if (!resting) {
            r->d[LAST_X] = p.x;
            r->d[LAST_Y] = p.y;
            r->d[LAST_SPEED_X] = p.spx;
            r->b = stand ? 1 : 0;
            WriteMotion(p, host.BeginPacket(session, PACKET_MOTION));
            host.EndPacket(session);
        }
        if (static_cast<double>(p.spareFloat) != r->d[LAST_SPARE_FLOAT]) {
            r->d[LAST_SPARE_FLOAT] = p.spareFloat;
            WriteFloat(p, host.BeginPacket(session, PACKET_FLOAT));
            host.EndPacket(session);
        }
    }
    r = known.MarkKnown(p.entityID, p.uniqueID);
    // Without a record there is nowhere to keep the sent values, so the properties are left out as
    // well.
    if (r == nullptr) return;
    if (isNew) {
        // What the creation told the client.
        r->d[LAST_X] = r->d[LAST_Y] = r->d[LAST_SPEED_X] = 0.0;
        r->d[LAST_SPARE_FLOAT] = p.spareFloat;
        // Zero here makes the resting test fail, so the first motion packet after a creation goes
        // out even if the projectile has not moved.
        r->b = 0;
        r->i = 0;
    }
    // Properties ignore the interval and go out in the pass in which they changed. Types with
    // trajectoryPrediction get them too, though they get no motion.
    if (!type.netUpdate) SendProperties(p, host, session);
    const int32_t interval = session.interval > 0 ? session.interval : 1;
    // With interval 3 the count after a creation runs 1, 2, 0, so motion is sent in the fourth
    // pass and every third one after it. An interval of 0 or less counts as 1, which means each
    // pass.
    if (++r->i >= interval) r->i = 0;
}

void ProjectileServer::SendProperties(Entity& p, SyncHost& host, const SyncSession& session)
{
    // The position in this array is the property code given to WriteProperty, so the order must
    // stay in step with those codes.
    const bool changed[PROP_COUNT] = {
        p.HasState(EntityNS::STATE_STAND) != p.sentState.stand, p.HasState(EntityNS::STATE_DIR) != p.sentState.direction,
        p.state != p.sentState.state,   p.stateTimer != p.sentState.stateTimer,
        p.spareInt != p.sentState.spareInt, p.targetTime != p.sentState.targetTime};
    for (int32_t code = 0; code < PROP_COUNT; ++code) {
        if (!changed[code]) continue;
        WriteProperty(p, code, host.BeginPacket(session, PACKET_PROPERTY));
        host.EndPacket(session);
    }
}

void ProjectileServer::SendKills(SyncHost& host)
{
    m_gone.clear();
    // Walks the table by hand because entries marked removed must be found too. Entry i belongs to
    // entity id i + 1.
    for (int32_t i = m_table.Head(); i != -1;) {
        const auto& e = m_table.EntryAt(i);
        const int32_t next = e.next;
        if (e.alive && e.object &&
            (e.state == EntityNS::ENTRY_REMOVED || e.object->HasControl(EntityNS::CONTROL_INACTIVE)))
            m_gone.emplace_back(i + 1, e.object);
        i = next;
    }
    if (m_gone.empty()) return;
    host.CollectProjectileSessions(m_sessions);
    for (const SyncSession& session : m_sessions) {
        if (session.known == nullptr) continue;
        for (const auto& gone : m_gone) {
            EntityNS::KnownEntityTable::Record* r = session.known->Get(gone.first);
            // SEEN limits this to sessions that had the projectile in view in this tick's
            // synchronisation; the unique id guards against a reused entity id.
            if (r == nullptr || r->state != EntityNS::KnownEntityTable::SEEN || r->uniqueID != gone.second->uniqueID)
                continue;
            WriteKill(*gone.second, host.BeginPacket(session, PACKET_KILL));
            host.EndPacket(session);
            // The record is cleared after this packet, so the next pass does not report the same
            // id as unseen and send a second removal.
            WriteRemove(gone.first, gone.second->uniqueID, host.BeginPacket(session, PACKET_REMOVE));
            host.EndPacket(session);
            *r = EntityNS::KnownEntityTable::Record();
        }
    }
}

} // namespace ProjectileNS
