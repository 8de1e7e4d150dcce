#pragma once
// ClientDigList: the local player's digs. RequestDigBlock refreshes a record each tick the
// player digs; the list advances its progress, keeps the crack stages the block renderer draws
// (its own and those the server sends with client-bound 50), predicts the block's removal when
// the progress reaches the hardness, and reports each record to the server (server-bound 12).
// One per client world, main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "blockactions/digrecord.h"

namespace WorldNS {
class WorldMap;
}

// The body of server-bound 12.
struct DigPacket {
    enum Mode : int32_t { UPDATE = 0, STOP = 1, FINISHED = 2 };
    int32_t x = 0, y = 0;
    bool front = true;
    int32_t mode = UPDATE;
    // Mode 0 only.
    int32_t slot = 0;
    float speed = 0.0f;
    int32_t silkTouch = 0, fortune = 0;
};

class ClientDigList {
public:
    using Sender = std::function<void(const DigPacket&)>;
    // A unit removed by prediction (front true: the front covering it, resolved to its origin
    // already removed from the map); the client world redraws it and forgets its block entity.
    using RemovedHook = std::function<void(int32_t x, int32_t y, bool front)>;
    // Crack entries kept per layer: a hostile server cannot grow them beyond this.
    static constexpr size_t MAX_CRACKS = 4096;
    static constexpr int MAX_RECORDS = 16;

    explicit ClientDigList(WorldNS::WorldMap& map) : m_map(map) {}
    void SetSender(Sender sender) { m_sender = std::move(sender); }
    void SetRemovedHook(RemovedHook hook) { m_removed = std::move(hook); }

    // Refreshes the record of the unit or makes it.
    void Update(int32_t slot, int32_t x, int32_t y, bool front, float speed, int32_t silkTouch, int32_t fortune);
    // Crack pruning, progress, predicted removal, crack stages; then every record is marked
    // stopped until Update refreshes it.
    void Tick();
    // Server-bound 12 for every record: finished, stopped, or its values.
    void SendChanges();
    // The layer's crack of the unit takes the stage (clamped to 0..5); 0 removes it.
    void SetCrackStage(int32_t x, int32_t y, bool front, int32_t stage);

    const std::vector<DigProgressRecord>& Records() const { return m_records; }
    const std::vector<CrackEntry>& Cracks(bool front) const { return m_cracks[front ? 0 : 1]; }
    // Both layers, 0 fronts and 1 walls, as the block renderer's crack passes read them.
    const std::array<std::vector<CrackEntry>, 2>& CrackLists() const { return m_cracks; }
    // The crack stage at the unit's layer, 0 when none.
    int32_t CrackAt(int32_t x, int32_t y, bool front) const;
    void Clear();

private:
    bool HasBlock(int32_t x, int32_t y, bool front);
    void PredictRemoval(DigProgressRecord& record);

    WorldNS::WorldMap& m_map;
    Sender m_sender;
    RemovedHook m_removed;
    std::vector<DigProgressRecord> m_records;
    std::array<std::vector<CrackEntry>, 2> m_cracks;
};
