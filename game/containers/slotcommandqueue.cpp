/*
 * Records slot operations as plain elements and carries them over a byte stream. The four named
 * methods fill an element and pass it to Append; Write and Read convert the whole list, and Text
 * renders one element for logs. Containers are reduced to numbers when a command is queued, so the
 * queue holds no pointers to them. WriteElement and Read must agree on which values follow each
 * type.
 */
#include "containers/slotcommandqueue.h"

#include <cstdio>

#include "containers/basecontainer.h"
#include "utils/kvexception.h"

using Kelvane::ByteStream;

namespace {

void Name(const BaseContainer* c, int32_t& mod, int32_t& id)
{
    mod = c ? c->ModIndex() : -1;
    id = c ? c->id : -1;
}

// The cast restores negative numbers: 4294967295 read as unsigned becomes -1 again.
int32_t ReadValue(ByteStream& s) { return static_cast<int32_t>(s.ReadVarUInt()); }

} // namespace

void SlotCommandQueue::EnsureSlotEmpty(const BaseContainer* container, int32_t slot)
{
    SlotCommandElement e;
    e.type = ENSURE_SLOT_EMPTY;
    Name(container, e.modA, e.containerA);
    e.slotA = slot;
    Append(e);
}

void SlotCommandQueue::EnsureSlotHasItem(const BaseContainer* container, int32_t slot, int32_t itemId, int32_t count)
{
    SlotCommandElement e;
    e.type = ENSURE_SLOT_HAS_ITEM;
    Name(container, e.modA, e.containerA);
    e.slotA = slot;
    e.itemId = itemId;
    e.count = count;
    Append(e);
}

void SlotCommandQueue::SwapSlot(const BaseContainer* a, int32_t slotA, const BaseContainer* b, int32_t slotB)
{
    SlotCommandElement e;
    e.type = SWAP_SLOT;
    Name(a, e.modA, e.containerA);
    e.slotA = slotA;
    Name(b, e.modB, e.containerB);
    e.slotB = slotB;
    Append(e);
}

void SlotCommandQueue::SlotMoveTo(const BaseContainer* a, int32_t slotA, const BaseContainer* b, int32_t slotB,
                                  int32_t count)
{
    SlotCommandElement e;
    e.type = SLOT_MOVE_TO;
    Name(a, e.modA, e.containerA);
    e.slotA = slotA;
    Name(b, e.modB, e.containerB);
    e.slotB = slotB;
    e.count = count;
    Append(e);
}

void SlotCommandQueue::WriteElement(ByteStream& s, const SlotCommandElement& e)
{
    s.WriteVarInt(e.type);
    s.WriteVarInt(e.modA);
    s.WriteVarInt(e.containerA);
    s.WriteVarInt(e.slotA);
    // Only the values a type uses are sent. The rest keep their defaults in the element Read
    // builds, so a field set outside its type's list does not survive the trip.
    switch (e.type) {
    case ENSURE_SLOT_HAS_ITEM:
        s.WriteVarInt(e.itemId);
        s.WriteVarInt(e.count);
        break;
    case SWAP_SLOT:
    case SLOT_MOVE_TO:
        s.WriteVarInt(e.modB);
        s.WriteVarInt(e.containerB);
        s.WriteVarInt(e.slotB);
        if (e.type == SLOT_MOVE_TO) s.WriteVarInt(e.count);
        break;
    default: break;
    }
}

void SlotCommandQueue::Write(ByteStream& s) const
{
    s.WriteVarUInt(static_cast<uint32_t>(m_elements.size()));
    for (const SlotCommandElement& e : m_elements) WriteElement(s, e);
}

void SlotCommandQueue::Read(ByteStream& s)
{
    m_elements.clear();
    const uint32_t n = s.ReadVarUInt();
    // A count of 1000 needs at least 4000 bytes left, so a short stream is refused before the
    // reserve below allocates for it.
    s.EnsureReadable(uint64_t(n) * MIN_COMMAND_BYTES);
    std::vector<SlotCommandElement> read;
    read.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        SlotCommandElement e;
        e.type = ReadValue(s);
        // The type is checked first because it decides how many values follow; an unknown one
        // would leave the position of the next command undefined.
        if (e.type < ENSURE_SLOT_EMPTY || e.type > SLOT_MOVE_TO) throw Kelvane::Exception("Failed to read slot command");
        e.modA = ReadValue(s);
        e.containerA = ReadValue(s);
        e.slotA = ReadValue(s);
        if (e.type == ENSURE_SLOT_HAS_ITEM) {
            e.itemId = ReadValue(s);
            e.count = ReadValue(s);
        } else if (e.type != ENSURE_SLOT_EMPTY) {
            e.modB = ReadValue(s);
            e.containerB = ReadValue(s);
            e.slotB = ReadValue(s);
            if (e.type == SLOT_MOVE_TO) e.count = ReadValue(s);
        }
        read.push_back(e);
    }
    // Commands gather in a local list and are swapped in only once all are read, so a throw part
    // way leaves no partial queue to run.
    m_elements.swap(read);
}

std::string SlotCommandQueue::Text(const SlotCommandElement& e, const std::string& itemName)
{
    // The longest text formatted here has three numbers of up to 11 characters and 12 of
    // punctuation, 45 in all, so 64 is enough. The item name has no such bound, so that case
    // builds a std::string instead.
    char buffer[64];
    switch (e.type) {
    case ENSURE_SLOT_EMPTY: std::snprintf(buffer, sizeof buffer, "[%d] empty", e.slotA); return buffer;
    case ENSURE_SLOT_HAS_ITEM:
        return "[" + std::to_string(e.slotA) + "] has " + itemName + "(size:" + std::to_string(e.count) + ")";
    case SWAP_SLOT: std::snprintf(buffer, sizeof buffer, "[%d]<==>[%d]", e.slotA, e.slotB); return buffer;
    case SLOT_MOVE_TO: std::snprintf(buffer, sizeof buffer, "[%d]==>(%d)==>[%d]", e.slotA, e.count, e.slotB); return buffer;
    default: return std::string();
    }
}
