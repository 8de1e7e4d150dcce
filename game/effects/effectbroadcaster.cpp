/*
 * Holds three capped queues for one server tick and turns them into packets. The Add methods only
 * append or count a drop. Flush gathers the sessions, tests each queued point against each in-game
 * session's view and writes one packet per visible entry. Events and records go out in a first
 * pass over the sessions, explosions in a second, and the queues are emptied at the end whatever
 * was sent.
 */
#include "effects/effectbroadcaster.h"

#include "world/sessionview.h"

namespace {

constexpr int32_t EFFECT_EVENT_PACKET = 19;
constexpr int32_t EFFECT_RECORD_PACKET = 81;
constexpr int32_t EXPLOSION_PACKET = 97;

// The client view in pixels holds the point: left and top edges inside, right and bottom outside.
// A point that is not a number is in no view.
bool InView(const WorldNS::ViewRect& v, double x, double y)
{
    // The view is stored in steps of 16 pixels and widened to double before scaling, so large
    // coordinates cannot overflow. With v.x = 10 and v.w = 5 the accepted x runs from 160 up to,
    // but not including, 240.
    const double left = double(v.x) * 16.0, top = double(v.y) * 16.0;
    return x >= left && x < left + double(v.w) * 16.0 && y >= top && y < top + double(v.h) * 16.0;
}

template <class T>
void Empty(std::vector<T>& list, size_t kept)
{
    // The size must be read before clear sets it to zero. With kept = 16, a list of 17 entries
    // asks for its storage to be released, while one of 16 keeps it for the next tick.
    const bool release = list.size() > kept;
    list.clear();
    if (release) list.shrink_to_fit();
}

} // namespace

void EffectBroadcaster::Add(int32_t kind, int32_t i1, int32_t i2, double d1, double d2, int32_t i3, uint8_t b,
                            double x, double y)
{
    if (m_events.size() >= MAX_EVENTS_PER_TICK) {
        ++m_dropped;
        return;
    }
    // The reserved bytes keep their zero initialisers, which matters because the whole struct is
    // sent as raw memory.
    EffectEvent e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.d1 = d1;
    e.d2 = d2;
    e.i1 = i1;
    e.i2 = i2;
    e.b = b;
    e.i3 = i3;
    m_events.push_back(e);
}

void EffectBroadcaster::AddPieces(int32_t effectType, double x, double y, double d1, double d2)
{
    Add(EffectEventKind::PIECES, 0, 0, d1, d2, effectType, 0, x, y);
}

void EffectBroadcaster::AddBlockChips(int32_t ux, int32_t uy, int32_t width, int32_t height, uint32_t tint,
                                      uint8_t count)
{
    // In doubles: unit coordinates near the 32-bit edge must not wrap.
    const double x = (double(ux) * 2 + width) * 8;
    // Same as uy * 16 + height * 8: uy = 3 and height = 2 give 64, the middle of the pixels 48 to
    // 80.
    const double y = (double(uy) * 2 + height) * 8;
    Add(EffectEventKind::BLOCK_CHIPS, width * 16, height * 16, 0, 0, static_cast<int32_t>(tint), count, x, y);
}

void EffectBroadcaster::AddRecord(const EffectRecord& record)
{
    if (m_records.size() >= MAX_RECORDS_PER_TICK) {
        ++m_dropped;
        return;
    }
    m_records.push_back(record);
}

void EffectBroadcaster::AddExplosion(double x, double y)
{
    if (m_explosions.size() >= MAX_EXPLOSIONS_PER_TICK) {
        ++m_dropped;
        return;
    }
    m_explosions.push_back(ExplosionPoint{x, y});
}

void EffectBroadcaster::Flush()
{
    // A tick with nothing queued ends here without collecting sessions.
    if (m_events.empty() && m_records.empty() && m_explosions.empty()) return;
    m_host.CollectSessions(m_sessions);
    for (const WorldNS::ServerSession& session : m_sessions) {
        if (session.state != WorldNS::SESSION_IN_GAME || !session.view) continue;
        const WorldNS::ViewRect& v = session.view->clientView;
        for (const EffectEvent& e : m_events) {
            if (!InView(v, e.x, e.y)) continue;
            m_host.BeginPacket(session, EFFECT_EVENT_PACKET).AddBatch(&e, EffectEvent::SIZE);
            m_host.EndPacket(session);
        }
        for (const EffectRecord& r : m_records) {
            // The centre serves both the view test and the packet; the box's corner and size are
            // not sent.
            const double cx = r.CenterX(), cy = r.CenterY();
            if (!InView(v, cx, cy)) continue;
            Kelvane::ByteStream& out = m_host.BeginPacket(session, EFFECT_RECORD_PACKET);
            out.WriteVarInt(r.type);
            out.WriteDouble(cx);
            out.WriteDouble(cy);
            out.WriteDouble(r.speedX);
            out.WriteDouble(r.speedY);
            out.WriteDouble(r.rotateSpeed);
            out.WriteDouble(r.scale);
            out.WriteDouble(r.alpha);
            out.WriteInt32(static_cast<int32_t>(r.color));
            out.WriteInt32(r.disappearTime);
            out.WriteBoolean(r.gravity);
            m_host.EndPacket(session);
        }
    }
    // A separate pass, so no explosion packet is written until the events and records of all
    // sessions have been.
    for (const WorldNS::ServerSession& session : m_sessions) {
        if (m_explosions.empty()) break;
        if (session.state != WorldNS::SESSION_IN_GAME || !session.view) continue;
        const WorldNS::ViewRect& v = session.view->clientView;
        for (const ExplosionPoint& p : m_explosions) {
            if (!InView(v, p.x, p.y)) continue;
            Kelvane::ByteStream& out = m_host.BeginPacket(session, EXPLOSION_PACKET);
            out.WriteDouble(p.x);
            out.WriteDouble(p.y);
            m_host.EndPacket(session);
        }
    }
    Empty(m_events, KEPT_CAPACITY);
    Empty(m_records, KEPT_CAPACITY);
    m_explosions.clear();
}
