#include "net/playersync.h"

#include <cmath>

#include "net/clientboundwriter.h"
#include "net/session.h"
#include "net/sessionserver.h"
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

void SendChangedProperties(bool force, Entity& q, Session& s, ClientBoundPacketWriter& w)
{
    for (int32_t index = 0; index < PROPERTY_COUNT; ++index)
        if (force || PropertyChanged(q, index)) w.WritePlayerPropertyPacket(s, q, index);
}

// What the session is told of a player other than its own that it sees.
void SyncSeenPlayer(Session& s, Entity& q, ClientBoundPacketWriter& w)
{
    KnownEntityTable& known = s.knownPlayers;
    bool isNew = false;
    if (!known.IsKnown(q.entityID)) {
        // A dying player is announced once it lives again.
        if (q.dying) return;
        w.WritePlayerAllDataPacket(s, q);
        SendChangedProperties(true, q, s, w);
        isNew = true;
    } else {
        KnownEntityTable::Record& r = *known.Get(q.entityID);
        if (r.i == 0) {
            const bool stand = q.HasState(EntityNS::STATE_STAND);
            if (!(q.x == r.d[LAST_X] && q.y == r.d[LAST_Y] && r.d[LAST_SPEED_X] == 0.0 && r.b)) {
                r.d[LAST_X] = q.x;
                r.d[LAST_Y] = q.y;
                r.d[LAST_SPEED_X] = q.spx;
                r.b = stand ? 1 : 0;
                w.WritePlayerMotionPacket(s, q);
            }
            if (double(q.mouseAngle) != r.d[LAST_ANGLE]) {
                r.d[LAST_ANGLE] = q.mouseAngle;
                w.WritePlayerMouseAnglePacket(s, q);
            }
        }
    }
    KnownEntityTable::Record* r = known.MarkKnown(q.entityID, q.uniqueID);
    if (!r) return;
    if (isNew) {
        r->countdown = 8;
        // The creation carried the position: a player standing still needs no motion after it.
        r->d[LAST_X] = q.x;
        r->d[LAST_Y] = q.y;
        r->d[LAST_SPEED_X] = q.spx;
        r->b = q.HasState(EntityNS::STATE_STAND) ? 1 : 0;
    }
    if (r->countdown > 0) --r->countdown;
    // A new player's properties all went with its creation.
    if (!isNew) SendChangedProperties(false, q, s, w);
    if (q.actionBroadcast) w.WritePlayerToolUsePacket(s, q.entityID, q.actionId);
    if (++r->i >= s.updateInterval) r->i = 0;
}

// What the session is told of its own player.
void SyncOwnPlayer(SessionNS::SessionServer& sessions, Session& s, Entity& p, ClientBoundPacketWriter& w)
{
    if (p.knockbackPending) w.WriteLocalPlayerSpeedPacket(s, p.knockbackSpeedX, p.knockbackSpeedY);
    for (int32_t index : OWN_PROPERTIES)
        if (PropertyChanged(p, index)) w.WritePlayerPropertyPacket(s, p, index);
    if (PropertyChanged(p, PROP_DYING) && p.dying) w.WriteLocalPlayerDyingPacket(s);
    if (p.teleported) {
        p.teleported = 0;
        const int32_t cx = static_cast<int32_t>(std::floor((p.x + p.width / 2) / 16.0));
        const int32_t cy = static_cast<int32_t>(std::floor((p.y + p.height / 2) / 16.0));
        sessions.SetViewCenter(s, cx, cy);
        w.WriteLocalPlayerTeleportPacket(s, p.x, p.y);
        if (sessions.GetContext().sendWorldClock) sessions.GetContext().sendWorldClock(s);
    }
}

} // namespace

void SyncPlayersToSessions(const PlayerSyncTargets& targets)
{
    SessionNS::SessionServer& sessions = *targets.sessions;
    PlayerServer& players = *targets.players;
    ClientBoundPacketWriter& w = *targets.writer;
    sessions.ForEachSession([&](Session& s) {
        if (!s.IsInGame() || s.IsRequestClose()) return;
        KnownEntityTable& known = s.knownPlayers;
        known.BeginPass();
        Entity* own = sessions.PlayerOf(s);
        const WorldNS::ViewRect& v = s.view.clientView;
        const double left = v.x * 16.0, top = v.y * 16.0, width = v.w * 16.0, height = v.h * 16.0;
        players.ForEachLive([&](Entity& q) {
            if (&q == own || q.teleported || !Overlaps(q, left, top, width, height)) return;
            SyncSeenPlayer(s, q, w);
        });
        if (own) SyncOwnPlayer(sessions, s, *own, w);
        known.ForEachUnseen([&](int32_t id) { w.WritePlayerRemovePacket(s, id); });
    });
    players.ForEachLive([](Entity& q) { StoreSentState(q); });
}

} // namespace PlayerNS
