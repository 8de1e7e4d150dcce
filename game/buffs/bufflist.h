#pragma once
// BuffList: the buffs acting on one NPC or player, each with its remaining ticks. It answers
// HasBuff with a bit test, counts every buff down once a tick, and, on the server, queues each
// change so the synchronisation can tell the clients. Each operation that changes the list takes
// a recording flag: the server's managers pass true (their changes are queued), the clients' false.
//
// Only registered buff ids (1 to the registered count) enter a list: an id from a packet, a save
// or a script that names no buff is refused, so the bitset never needs a bit it lacks and HasBuff
// never reads past its words. The view (what scripts read) holds table positions, not addresses,
// so it stays valid while the table grows.
//
// One side's main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "items/item.h"
#include "world/linkedpool.h"

namespace Kelvane {
class ByteStream;
class Json;
} // namespace Kelvane

// One queued change: an addition of `time` ticks, or a removal (of `id`, or -1 every buff, -2
// every buff but health_cold, with time 0).
struct BuffChange {
    int32_t id = 0;
    int32_t time = 0;
    bool removed = false;
    bool accumulate = false;
    bool operator==(const BuffChange& o) const
    {
        return id == o.id && time == o.time && removed == o.removed && accumulate == o.accumulate;
    }
};

class BuffList {
public:
    static constexpr int32_t REMOVE_ALL = -1;
    static constexpr int32_t REMOVE_ALL_BUT_HEALTH_COLD = -2;
    // ClearChanges frees the queue's storage once it held this many records.
    static constexpr size_t KEEP_QUEUE_BELOW = 5;

    BuffList() = default;
    BuffList(const BuffList& other);
    BuffList& operator=(const BuffList& other);
    BuffList(BuffList&&) = default;
    BuffList& operator=(BuffList&&) = default;

    // Empties the table (freeing it) and the queue, clears the changed flag and every bit (the
    // words stay).
    void Reset();
    // Frees everything: table, queue, view and bitset.
    void Free();
    // Empties the change queue (freeing a queue that grew large).
    void ClearChanges();

    // Whether the id's bit is set; false for an id outside the bitset (and before any rebuild).
    bool HasBuff(int32_t id) const;
    // Whether the table holds any entry (also before the bitset sees it).
    bool HasAnyBuff() const { return m_table.LiveCount() > 0; }
    int32_t Count() const { return m_table.LiveCount(); }
    // The remaining ticks of a buff, 0 when the table does not hold it.
    int32_t TimeOf(int32_t id) const;

    // Adds id for ticks, or lengthens it: with accumulate by ticks, without to ticks when that is
    // longer. Ids that name no registered buff and ticks <= 0 change nothing.
    void AddBuff(bool recording, int32_t id, int32_t ticks, bool accumulate);
    // Removes id (> 0), every buff (-1) or every buff but health_cold (-2); other ids do nothing.
    void RemoveBuff(bool recording, int32_t id);
    // The client's "remove all": empties the table and the bits at once.
    void ClearAll();
    // One tick of count-down: expired buffs go (queued when recording); rebuilds when changed.
    void Update(bool recording);
    // Rebuilds the bitset and the view from the table.
    void RebuildBits();

    // The entries in table order, as values (the view's reading).
    std::vector<BuffNS::Entity> Entries() const;
    // The view as of the last rebuild: its size and the entry at a position (a copy; an entry
    // removed since reads {0, 0}).
    size_t ViewSize() const { return m_view.size(); }
    BuffNS::Entity ViewAt(size_t index) const;
    const std::vector<BuffChange>& Changes() const { return m_changes; }
    bool Changed() const { return m_changed; }
    size_t WordCount() const { return m_bits.size(); }

    // [{"id": name, "time": ticks}] in table order.
    Kelvane::Json ToJson() const;
    // Merges a saved array: "id" or "nid" (which wins) a registered name or an old numeric id,
    // "time" a number (reals truncated). Every entry it keeps is queued, so clients learn of loaded
    // buffs. A name no loaded mod registers is dropped with a warning (content that went away);
    // a missing or non-numeric "time" throws "Cannot read json object: ...", keeping the entries
    // merged before it. Not an array: nothing.
    void FromJson(const Kelvane::Json& value);

    // The packet form: varint count, then {varint id, varint ticks} pairs in table order.
    void WriteToPacket(Kelvane::ByteStream& out) const;
    // Merges a packet's list (the longer time wins); a count beyond the bytes left throws
    // std::runtime_error before anything is read; pairs naming no registered buff are logged and
    // dropped, pairs with ticks <= 0 skipped.
    void ReadFromPacket(Kelvane::ByteStream& in);

private:
    // The table position of id, or -1.
    int FindEntry(int32_t id) const;
    // Inserts a new entry or lets the longer time win (FromJson and packets).
    void Merge(int32_t id, int32_t ticks);
    void Queue(int32_t id, int32_t time, bool removed, bool accumulate)
    {
        m_changes.push_back(BuffChange{id, time, removed, accumulate});
    }

    std::vector<uint32_t> m_bits;
    bool m_changed = false;
    std::vector<int32_t> m_view;
    LinkedPool<BuffNS::Entity> m_table;
    std::vector<BuffChange> m_changes;
};
