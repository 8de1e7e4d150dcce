/*
 * Moves a player's replicated properties between the Entity, the byte stream and the copy of the
 * values last sent. One table maps each index to its storage, and reading, writing, comparing and
 * storing all look the index up there, so they agree on where a value lives. On the sending side
 * ChangedProperties finds the differences, WritePropertyValue appends a value and
 * StoreSentProperty records it as sent. On the receiving side a value is decoded completely first
 * and reaches the player only through Apply, which lets ReadClientProperty refuse a record without
 * side effects.
 */
#include "players/playerproperties.h"

#include "players/playerentity.h"

namespace PlayerNS {

namespace {

// Where each index lives: a state bit, a byte field, an int field or breathRate.
struct PropertySlot {
    // The accessors test bit, then byteField, then intField; an entry with none of the three means
    // breathRate. An entry must therefore set at most one of them, and a new double property needs
    // its own branch in every accessor.
    PropertyType type;
    uint8_t bit;
    uint8_t EntityFields::*byteField;
    int32_t EntityFields::*intField;
};

constexpr PropertySlot Bit(uint8_t bit) { return PropertySlot{PropertyType::BOOL, bit, nullptr, nullptr}; }
constexpr PropertySlot Byte(uint8_t EntityFields::*f) { return PropertySlot{PropertyType::BOOL, 0, f, nullptr}; }
constexpr PropertySlot Int(int32_t EntityFields::*f) { return PropertySlot{PropertyType::INT, 0, nullptr, f}; }

// The position in the table is the property index, so the order must match PropertyIndex: the
// sixth entry, facing, is PROP_FACING = 5. Swapping two entries changes the meaning of records for
// both directions.
const PropertySlot kSlots[PROPERTY_COUNT] = {
    Bit(EntityNS::STATE_STAND),
    Bit(EntityNS::STATE_COL_LEFT),
    Bit(EntityNS::STATE_COL_RIGHT),
    Bit(EntityNS::STATE_COL_TOP),
    Bit(EntityNS::STATE_DIR),
    Byte(&EntityFields::facing),
    Int(&EntityFields::health),
    Int(&EntityFields::mana),
    Int(&EntityFields::maxHealth),
    Int(&EntityFields::maxMana),
    Int(&EntityFields::expLevel),
    Int(&EntityFields::remainExp),
    Int(&EntityFields::hunger),
    Int(&EntityFields::foodSaturation),
    PropertySlot{PropertyType::DOUBLE, 0, nullptr, nullptr}, // breathRate
    Int(&EntityFields::placedThisTick),
    Int(&EntityFields::reservedInt),
    Int(&EntityFields::handColdTime),
    Int(&EntityFields::placeColdTime),
    Int(&EntityFields::heldSlot),
    Int(&EntityFields::lastUsedItemId),
    Int(&EntityFields::op),
    Int(&EntityFields::commandGameMode),
    Int(&EntityFields::gameMode),
    Byte(&EntityFields::aimRight),
    Int(&EntityFields::touchLiquidID),
    Byte(&EntityFields::isInvincible),
    Byte(&EntityFields::isNoBreathing),
    Byte(&EntityFields::dying),
};

bool InTable(int32_t index) { return index >= 0 && index < PROPERTY_COUNT; }

// Stores a value read for an index (its type already checked).
void Apply(Entity& player, int32_t index, const PropertyValue& v)
{
    if (!InTable(index)) return;
    const PropertySlot& slot = kSlots[index];
    if (slot.bit) {
        player.SetState(slot.bit, v.b != 0);
        // Only a true value touches landed. A stand report followed by a false one leaves it set,
        // and the server's fall damage accepts it in place of the stand bit.
        if (index == PROP_STAND && v.b) player.landed = 1;
    } else if (slot.byteField) {
        player.*slot.byteField = v.b;
    } else if (slot.intField) {
        player.*slot.intField = v.i;
    } else {
        player.breathRate = v.d;
    }
}

// Works on a local value only, so a stream that throws halfway leaves the player untouched.
PropertyValue ReadValue(Kelvane::ByteStream& stream, int32_t index)
{
    PropertyValue v;
    v.type = PropertyTypeOf(index);
    switch (v.type) {
    case PropertyType::BOOL: v.b = stream.ReadBoolean() ? 1 : 0; break;
    case PropertyType::INT: v.i = stream.ReadInt32(); break;
    case PropertyType::DOUBLE: v.d = stream.ReadDouble(); break;
    case PropertyType::NONE: break;
    }
    return v;
}

} // namespace

PropertyType PropertyTypeOf(int32_t index) { return InTable(index) ? kSlots[index].type : PropertyType::NONE; }

bool IsClientSentProperty(int32_t index)
{
    for (int32_t i : CLIENT_SENT_PROPERTIES)
        if (i == index) return true;
    return false;
}

PropertyValue CurrentProperty(const Entity& player, int32_t index)
{
    PropertyValue v;
    if (!InTable(index)) return v;
    const PropertySlot& slot = kSlots[index];
    v.type = slot.type;
    if (slot.bit) v.b = player.HasState(slot.bit) ? 1 : 0;
    else if (slot.byteField) v.b = player.*slot.byteField;
    else if (slot.intField) v.i = player.*slot.intField;
    else v.d = player.breathRate;
    return v;
}

bool PropertyChanged(const Entity& player, int32_t index)
{
    if (!InTable(index)) return false;
    const PropertySlot& slot = kSlots[index];
    // A byte field holds any value a script gave it; the wire carries its truth.
    if (slot.bit) return player.HasState(slot.bit) != (player.sent.bytes[index] != 0);
    if (slot.byteField) return (player.*slot.byteField != 0) != (player.sent.bytes[index] != 0);
    if (slot.intField) return player.*slot.intField != player.sent.ints[index];
    return player.breathRate != player.sent.breathRate;
}

uint32_t ChangedProperties(const Entity& player)
{
    uint32_t mask = 0;
    // The 29 indices fit the 32-bit mask. If only health (6) and breathRate (14) changed, the
    // result is 64 + 16384 = 16448.
    for (int32_t index = 0; index < PROPERTY_COUNT; ++index)
        if (PropertyChanged(player, index)) mask |= 1u << index;
    return mask;
}

void StoreSentProperty(Entity& player, int32_t index)
{
    if (!InTable(index)) return;
    const PropertySlot& slot = kSlots[index];
    if (slot.bit) player.sent.bytes[index] = player.HasState(slot.bit) ? 1 : 0;
    else if (slot.byteField) player.sent.bytes[index] = player.*slot.byteField != 0;
    else if (slot.intField) player.sent.ints[index] = player.*slot.intField;
    else player.sent.breathRate = player.breathRate;
}

void StoreSentState(Entity& player)
{
    for (int32_t i = 0; i < PROPERTY_COUNT; ++i) StoreSentProperty(player, i);
}

void WritePropertyValue(Kelvane::ByteStream& stream, const Entity& player, int32_t index)
{
    // Takes the live value, not the last-sent copy, and does not update that copy; the sender has
    // to call StoreSentProperty itself or the property keeps counting as changed.
    const PropertyValue v = CurrentProperty(player, index);
    switch (v.type) {
    case PropertyType::BOOL: stream.WriteBoolean(v.b != 0); break;
    case PropertyType::INT: stream.WriteInt32(v.i); break;
    case PropertyType::DOUBLE: stream.WriteDouble(v.d); break;
    case PropertyType::NONE: break;
    }
}

void ReadPlayerProperty(Kelvane::ByteStream& stream, Entity& player, int32_t index)
{
    Apply(player, index, ReadValue(stream, index));
}

void ReadClientProperty(Kelvane::ByteStream& stream, Entity& player)
{
    const int32_t index = static_cast<int32_t>(stream.ReadVarUInt());
    // Checked before the value is read, because the index decides how many bytes the value has.
    if (!IsClientSentProperty(index))
        throw PropertyRefused("property " + std::to_string(index) + " is not one a client sends");
    const PropertyValue v = ReadValue(stream, index);
    // Slots 0 to 9 pass and 10 is refused. The test stands before Apply so that a refused slot
    // never reaches heldSlot.
    if (index == PROP_HELD_SLOT && (v.i < 0 || v.i >= HOT_BAR_SLOTS))
        throw PropertyRefused("held slot " + std::to_string(v.i) + " is outside the hot bar");
    Apply(player, index, v);
}

} // namespace PlayerNS
