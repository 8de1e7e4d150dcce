#pragma once
// EffectBroadcaster: the server's queue of what clients show as effects. During a server tick
// game code queues effect events (client-bound 19, expanded by the client into a burst by the
// event's kind), whole effect records from server scripts (client-bound 81) and explosions
// (client-bound 97); Flush, once at the tick's end, sends each to every in-game session whose view
// holds its point, then empties the lists, whether or not anyone saw them.
//
// One per hosted world, made by the server world. Main thread (server side) only.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "effects/effectevent.h"
#include "world/chunkloaderhost.h"

struct ExplosionPoint {
    double x = 0;
    double y = 0;
};

class EffectBroadcaster {
public:
    // Each list takes at most this many entries in one tick; later ones are dropped (counted), so a
    // runaway script or a chain of breaking blocks cannot grow the queue or the packets unbounded.
    static constexpr size_t MAX_EVENTS_PER_TICK = 2048;
    static constexpr size_t MAX_RECORDS_PER_TICK = 1024;
    static constexpr size_t MAX_EXPLOSIONS_PER_TICK = 256;
    // Lists that held more than this many entries give their storage back when emptied.
    static constexpr size_t KEPT_CAPACITY = 16;

    explicit EffectBroadcaster(WorldNS::ChunkLoaderHost& host) : m_host(host) {}

    // One event; every byte not given is zero.
    void Add(int32_t kind, int32_t i1, int32_t i2, double d1, double d2, int32_t i3, uint8_t b, double x, double y);
    // The pieces of an effect type flying from (x, y), d1/d2 the direction of the hit.
    void AddPieces(int32_t effectType, double x, double y, double d1, double d2);
    // Chips over a block area: (ux, uy) its top-left unit, width x height units, count chips in
    // the tint (0xAABBGGRR), centred on the area.
    void AddBlockChips(int32_t ux, int32_t uy, int32_t width, int32_t height, uint32_t tint, uint8_t count);
    // A script's whole effect.
    void AddRecord(const EffectRecord& record);
    // An explosion's burst at (x, y) pixels.
    void AddExplosion(double x, double y);
    // Sends what is queued to the in-game sessions whose view holds it, then empties the lists.
    void Flush();

    const std::vector<EffectEvent>& Events() const { return m_events; }
    const std::vector<EffectRecord>& Records() const { return m_records; }
    const std::vector<ExplosionPoint>& Explosions() const { return m_explosions; }
    // Entries dropped because a list was full (since the broadcaster was made).
    uint64_t Dropped() const { return m_dropped; }

private:
    WorldNS::ChunkLoaderHost& m_host;
    std::vector<EffectEvent> m_events;
    std::vector<EffectRecord> m_records;
    std::vector<ExplosionPoint> m_explosions;
    std::vector<WorldNS::ServerSession> m_sessions;
    uint64_t m_dropped = 0;
};
