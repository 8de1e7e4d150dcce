/*
 * Carries one queued buff change to a client's copy of a list: WriteBuffChange encodes the record,
 * ReadBuffPacket rebuilds it and ApplyBuffPacket performs it. Whether it is an addition or a
 * removal is not in the body, so the reader has to be told through its add argument.
 */
#include "buffs/buffpackets.h"

#include "buffs/buffregistry.h"
#include "utils/kvbytestream.h"
#include "utils/kvlog.h"

void WriteBuffChange(int32_t entityID, const BuffChange& change, Kelvane::ByteStream& out)
{
    out.WriteVarUInt(static_cast<uint32_t>(entityID));
    out.WriteVarUInt(static_cast<uint32_t>(change.id));
    // ReadBuffPacket stops at the same point for a removal; the two must change together.
    if (change.removed) return;
    out.WriteVarUInt(static_cast<uint32_t>(change.time));
    out.WriteBoolean(change.accumulate);
}

BuffPacket ReadBuffPacket(Kelvane::ByteStream& in, bool add)
{
    BuffPacket p;
    p.entityID = in.ReadVarUInt();
    p.change.id = static_cast<int32_t>(in.ReadVarUInt());
    p.change.removed = !add;
    if (add) {
        p.change.time = static_cast<int32_t>(in.ReadVarUInt());
        p.change.accumulate = in.ReadBoolean();
    }
    return p;
}

bool ApplyBuffPacket(BuffList& list, const BuffChange& change)
{
    if (change.removed) {
        if (change.id == BuffList::REMOVE_ALL) {
            list.ClearAll();
            return true;
        }
        if (change.id != BuffList::REMOVE_ALL_BUT_HEALTH_COLD && !IsRegisteredBuff(change.id)) {
            Kelvane::Log::ClientWarn("A buff removal names buff %d, which this client does not know; it is dropped.",
                                     change.id);
            return false;
        }
        // Removing a registered buff that the list does not hold changes nothing but still returns
        // true.
        list.RemoveBuff(false, change.id);
        return true;
    }
    if (!IsRegisteredBuff(change.id) || change.time <= 0) {
        Kelvane::Log::ClientWarn("A buff addition of buff %d for %d ticks cannot be held by this client; it is dropped.",
                                 change.id, change.time);
        return false;
    }
    list.AddBuff(false, change.id, change.time, change.accumulate);
    return true;
}
