#include "net/playersync.h"
#include "net/packetids.h"

#include <cmath>
#include <vector>

#include "net/advancementpackets.h"
#include "net/packetids.h"
#include "net/clientboundwriter.h"
#include "net/packetids.h"
#include "net/session.h"
#include "net/watchersync.h"
#include "net/sessionserver.h"
#include "net/packetids.h"
#include "players/playerproperties.h"
#include "players/playerserver.h"

namespace PlayerNS {

namespace {

using EntityNS::KnownEntityTable;
using SessionNS::Session;

// The record's fields as the player sync uses them.
enum : int { LAST_X = 0, LAST_Y = 1, LAST_SPEED_X = 2, LAST_ANGLE = 3 };

// The properties only a player's owner is told, in the order they go.
constexpr int32_t OWN_PROPERTIES[] = {PROP_IS_INVINCIBLE, PROP_HEALTH,       PROP_MAX_HEALTH,   PROP_MANA,
                                      PROP_MAX_MANA,      PROP_EXP_LEVEL,    PROP_REMAIN_EXP,   PROP_HUNGER,
                                      PROP_IS_NO_BREATHING, PROP_BREATH_RATE, PROP_GAME_MODE, PROP_COMMAND_GAME_MODE,
                                      PROP_OP};

bool Overlaps(const Entity& q, double left, double top, double width, double height)
{
    return q.x < left + width && q.x + q.width > left && q.y < top + height && q.y + q.height > top;
}

void SendProperties(uint32_t mask, Entity& q, Session& s, ClientBoundPacketWriter& w)
{
    for (int32_t index = 0; mask != 0; ++index, mask >>= 1)
        if (mask & 1u) w.WritePlayerPropertyPacket(s, q, index);
}

constexpr uint32_t ALL_PROPERTIES = (1u << PROPERTY_COUNT) - 1;

// What the session is told of a player other than its own that it sees.
void SyncSeenPlayer(Session& s, Entity& q, uint32_t changed, ClientBoundPacketWriter& w)
{
    KnownEntityTable& known = s.knownPlayers;
    KnownEntityTable::Record* r = known.Get(q.entityID);
    const bool isNew = !r || r->state != KnownEntityTable::KNOWN;
    if (isNew) {
        // A dying player is announced once it lives again.
        if (q.dying) return;
        w.WritePlayerAllDataPacket(s, q);
        SendProperties(ALL_PROPERTIES, q, s, w);
        r = known.MarkKnown(q.entityID, q.uniqueID);
        if (!r) return;
        r->countdown = 8;
        // The creation carried the position: a player standing still needs no motion after it.
        r->d[LAST_X] = q.x;
        r->d[LAST_Y] = q.y;
        r->d[LAST_SPEED_X] = q.spx;
        r->b = q.HasState(EntityNS::STATE_STAND) ? 1 : 0;
    } else {
        if (r->i == 0) {
            const bool stand = q.HasState(EntityNS::STATE_STAND);
            if (!(q.x == r->d[LAST_X] && q.y == r->d[LAST_Y] && r->d[LAST_SPEED_X] == 0.0 && r->b)) {
                r->d[LAST_X] = q.x;
                r->d[LAST_Y] = q.y;
                r->d[LAST_SPEED_X] = q.spx;
                r->b = stand ? 1 : 0;
                w.WritePlayerMotionPacket(s, q);
            }
            if (double(q.mouseAngle) != r->d[LAST_ANGLE]) {
                r->d[LAST_ANGLE] = q.mouseAngle;
                w.WritePlayerMouseAnglePacket(s, q);
            }
        }
        r->state = KnownEntityTable::SEEN;
        r->uniqueID = q.uniqueID;
        // A new player's properties all went with its creation.
        if (changed) SendProperties(changed, q, s, w);
    }
    if (r->countdown > 0) --r->countdown;
    // A new player's list came whole with its creation.
    if (!isNew)
        for (const BuffChange& change : q.buffs.Changes()) w.WritePlayerBuffChangePacket(s, q.entityID, change);
    if (q.actionBroadcast) w.WritePlayerToolUsePacket(s, q.entityID, q.actionId);
    SendWatcherChanges(s, q, w);
    if (++r->i >= s.updateInterval) r->i = 0;
}

// What the session is told of its own player.
void SyncOwnPlayer(SessionNS::SessionServer& sessions, Session& s, Entity& p, uint32_t changed, ClientBoundPacketWriter& w)
{
    if (p.knockbackPending) w.WriteLocalPlayerSpeedPacket(s, p.knockbackSpeedX, p.knockbackSpeedY);
    for (int32_t index : OWN_PROPERTIES)
        if (changed & (1u << index)) w.WritePlayerPropertyPacket(s, p, index);
    const auto placed = [&] {
        p.teleported = 0;
        const int32_t cx = static_cast<int32_t>(std::floor((p.x + p.width / 2) / 16.0));
        const int32_t cy = static_cast<int32_t>(std::floor((p.y + p.height / 2) / 16.0));
        sessions.SetViewCenter(s, cx, cy);
        w.WriteLocalPlayerTeleportPacket(s, p.x, p.y);
        if (sessions.GetContext().sendWorldClock) sessions.GetContext().sendWorldClock(s);
    };
    const bool died = (changed & (1u << PROP_DYING)) && p.dying;
    // The client takes a placement for a respawn (it ends the death it knows of): a player moved
    // and killed in the same tick is placed first and then dies, or her client would play on.
    if (died && p.teleported) placed();
    if (died) w.WriteLocalPlayerDyingPacket(s);
    for (const BuffChange& change : p.buffs.Changes()) w.WritePlayerBuffChangePacket(s, p.entityID, change);
    if (p.teleported) placed();
    SendWatcherChanges(s, p, w);
    SyncOwnContainers(s, p, w);
    if (s.advancementsRequested || p.advancements.Words() != p.advancementsSent) {
        s.advancementsRequested = 0;
        p.advancementsSent = p.advancements.Words();
        w.WritePacket(s, ClientBoundId::ADVANCEMENT_SET,
                      [&](Kelvane::ByteStream& out) { AdvancementPackets::WriteWords(out, p.advancementsSent); });
    }
}

} // namespace

void SyncPlayersToSessions(const PlayerSyncTargets& targets)
{
    SessionNS::SessionServer& sessions = *targets.sessions;
    PlayerServer& players = *targets.players;
    ClientBoundPacketWriter& w = *targets.writer;
    // The players once, with what changed of each (the last-sent copies are refreshed only after
    // the whole pass, so one mask per player serves every session): the sessions walk this list.
    struct Seen {
        Entity* player;
        uint32_t changed;
    };
    thread_local std::vector<Seen> list;
    list.clear();
    players.ForEachLive([&](Entity& q) {
        list.push_back(Seen{&q, ChangedProperties(q)});
        CollectWatchers(q);
    });
    sessions.ForEachSession([&](Session& s) {
        if (!s.IsInGame() || s.IsRequestClose()) return;
        KnownEntityTable& known = s.knownPlayers;
        known.BeginPass();
        Entity* own = sessions.PlayerOf(s);
        const WorldNS::ViewRect& v = s.view.clientView;
        const double left = v.x * 16.0, top = v.y * 16.0, width = v.w * 16.0, height = v.h * 16.0;
        uint32_t ownChanged = 0;
        for (const Seen& seen : list) {
            Entity& q = *seen.player;
            if (&q == own) {
                ownChanged = seen.changed;
                continue;
            }
            if (q.teleported || !Overlaps(q, left, top, width, height)) continue;
            SyncSeenPlayer(s, q, seen.changed, w);
        }
        if (own) SyncOwnPlayer(sessions, s, *own, ownChanged, w);
        known.ForEachUnseen([&](int32_t id) { w.WritePlayerRemovePacket(s, id); });
    });
    for (const Seen& seen : list) {
        if (seen.changed) StoreSentState(*seen.player);
        EndWatchers(*seen.player);
    }
}

} // namespace PlayerNS
