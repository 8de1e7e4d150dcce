#pragma once
// KnownEntityTable: on the server, one per session and synchronised kind. It records which
// entities the session has been told about and what was last sent of each, so that the kind's
// per-tick sync sends creations, changes and removals only. Records are indexed by the server
// entityID itself (record 0 is never a live entity's).
//
// A sync pass: BeginPass (seen records become known), then for every entity the session sees
// MarkKnown (a record not in KNOWN before gets the creation), then ForEachUnseen sends the
// removals of the known records not seen and clears them.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace EntityNS {

class KnownEntityTable {
public:
    enum State : int32_t {
        UNKNOWN = 0, // not known to the session
        KNOWN = 1,   // sent in an earlier pass, not yet seen in this one
        SEEN = 2,    // seen in the current pass
    };

    struct Record {
        // Last-sent values owned by the kind (players: x, y, speedX, mouseAngle; stand; pacing).
        double d[4] = {};
        uint8_t b = 0;
        int32_t i = 0;
        // Set to 8 when the creation is sent, counted down by the kind's sync while above 0.
        int32_t countdown = 0;
        uint32_t uniqueID = 0;
        int32_t state = UNKNOWN;
        // Further last-sent values owned by the kind.
        double more[6] = {};
    };

    // The entities a server names are its handle table's: far fewer than this.
    static constexpr int32_t MAX_ENTITY_ID = 1 << 24;

    // Grows the table to entityID + 1 zeroed records when needed, then marks the record seen
    // with the uniqueID. An id below 1 or above MAX_ENTITY_ID is not recorded (null).
    Record* MarkKnown(int32_t entityID, uint32_t uniqueID);
    // The record of an id, or null beyond the table.
    Record* Get(int32_t entityID)
    {
        return entityID >= 0 && entityID < Count() ? &m_records[static_cast<size_t>(entityID)] : nullptr;
    }
    const Record* Get(int32_t entityID) const
    {
        return entityID >= 0 && entityID < Count() ? &m_records[static_cast<size_t>(entityID)] : nullptr;
    }
    // Whether the id's record is in state KNOWN (sent before, not yet seen in this pass).
    bool IsKnown(int32_t entityID) const;

    // Step 1 of a pass: every SEEN record becomes KNOWN.
    void BeginPass();
    // Step 3: f(entityID) for every record still KNOWN, which is then zeroed.
    template <class F>
    void ForEachUnseen(F&& f)
    {
        for (size_t id = 1; id < m_records.size(); ++id)
            if (m_records[id].state == KNOWN) {
                m_records[id] = Record();
                f(static_cast<int32_t>(id));
            }
    }

    // Count records; growing zeroes the new ones, shrinking only lowers the count (the memory is
    // kept unless count is 0 and releaseWhenZero).
    void Resize(int32_t count, bool releaseWhenZero = false);
    int32_t Count() const { return static_cast<int32_t>(m_records.size()); }
    // Forgets every record (the session left or its world changed).
    void Clear() { m_records.clear(); }

private:
    std::vector<Record> m_records;
};

} // namespace EntityNS
