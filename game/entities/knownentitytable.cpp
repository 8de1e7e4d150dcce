/*
 * Keeps the per-entity records of a sync pass and their storage. Marking sets SEEN and the next
 * BeginPass lowers it to KNOWN, so a record still KNOWN after the marking was not seen in this
 * pass.
 */
#include "entities/knownentitytable.h"

namespace EntityNS {

KnownEntityTable::Record* KnownEntityTable::MarkKnown(int32_t entityID, uint32_t uniqueID)
{
    if (entityID < 1 || entityID > MAX_ENTITY_ID) return nullptr;
    // Growing may move the records, so pointers from earlier MarkKnown or Get calls must not be
    // kept across this.
    if (entityID >= Count()) Resize(entityID + 1);
    Record& r = m_records[static_cast<size_t>(entityID)];
    // Overwrites KNOWN, so IsKnown has to be asked before MarkKnown; the last-sent values stay
    // untouched.
    r.state = SEEN;
    r.uniqueID = uniqueID;
    return &r;
}

bool KnownEntityTable::IsKnown(int32_t entityID) const
{
    const Record* r = Get(entityID);
    return r && r->state == KNOWN;
}

void KnownEntityTable::BeginPass()
{
    for (Record& r : m_records)
        if (r.state == SEEN) r.state = KNOWN;
}

void KnownEntityTable::Resize(int32_t count, bool releaseWhenZero)
{
    if (count < 0) count = 0;
    if (count == 0 && releaseWhenZero) {
        // Swapping with an empty temporary gives the memory back, which a resize to 0 would not.
        std::vector<Record>().swap(m_records);
        return;
    }
    if (count == Count()) return;
    // Records between the old and the new count come zeroed.
    m_records.resize(static_cast<size_t>(count));
}

} // namespace EntityNS
