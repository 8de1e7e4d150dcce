#include "players/playerproperties.h"

#include "players/playerentity.h"

namespace PlayerNS {

namespace {

// The state bit of indices 0-4.
uint8_t StateBitOf(int32_t index)
{
    switch (index) {
    case PROP_STAND: return EntityNS::STATE_STAND;
    case PROP_COL_LEFT: return EntityNS::STATE_COL_LEFT;
    case PROP_COL_RIGHT: return EntityNS::STATE_COL_RIGHT;
    case PROP_COL_TOP: return EntityNS::STATE_COL_TOP;
    case PROP_DIR: return EntityNS::STATE_DIR;
    default: return 0;
    }
}

// The byte field of indices 5, 24, 26, 27, 28.
template <class E>
auto ByteField(E& p, int32_t index) -> decltype(&p.facing)
{
    switch (index) {
    case PROP_FACING: return &p.facing;
    case PROP_AIM_RIGHT: return &p.aimRight;
    case PROP_IS_INVINCIBLE: return &p.isInvincible;
    case PROP_IS_NO_BREATHING: return &p.isNoBreathing;
    case PROP_DYING: return &p.dying;
    default: return nullptr;
    }
}

// The int field of the int indices.
template <class E>
auto IntField(E& p, int32_t index) -> decltype(&p.health)
{
    switch (index) {
    case PROP_HEALTH: return &p.health;
    case PROP_MANA: return &p.mana;
    case PROP_MAX_HEALTH: return &p.maxHealth;
    case PROP_MAX_MANA: return &p.maxMana;
    case PROP_EXP_LEVEL: return &p.expLevel;
    case PROP_REMAIN_EXP: return &p.remainExp;
    case PROP_HUNGER: return &p.hunger;
    case PROP_FOOD_SATURATION: return &p.foodSaturation;
    case PROP_PLACED_THIS_TICK: return &p.placedThisTick;
    case PROP_RESERVED_INT: return &p.reservedInt;
    case PROP_HAND_COLD_TIME: return &p.handColdTime;
    case PROP_PLACE_COLD_TIME: return &p.placeColdTime;
    case PROP_HELD_SLOT: return &p.heldSlot;
    case PROP_LAST_USED_ITEM_ID: return &p.lastUsedItemId;
    case PROP_OP: return &p.op;
    case PROP_COMMAND_GAME_MODE: return &p.commandGameMode;
    case PROP_GAME_MODE: return &p.gameMode;
    case PROP_TOUCH_LIQUID_ID: return &p.touchLiquidID;
    default: return nullptr;
    }
}

// Stores a value read for an index (its type already checked).
void Apply(Entity& player, int32_t index, const PropertyValue& v)
{
    if (const uint8_t bit = StateBitOf(index)) {
        player.SetState(bit, v.b != 0);
        if (index == PROP_STAND && v.b) player.landed = 1;
    } else if (uint8_t* b = ByteField(player, index)) {
        *b = v.b;
    } else if (int32_t* i = IntField(player, index)) {
        *i = v.i;
    } else if (index == PROP_BREATH_RATE) {
        player.breathRate = v.d;
    }
}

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

PropertyType PropertyTypeOf(int32_t index)
{
    if (index < 0 || index >= PROPERTY_COUNT) return PropertyType::NONE;
    if (index == PROP_BREATH_RATE) return PropertyType::DOUBLE;
    if (StateBitOf(index) || index == PROP_FACING || index == PROP_AIM_RIGHT || index == PROP_IS_INVINCIBLE ||
        index == PROP_IS_NO_BREATHING || index == PROP_DYING)
        return PropertyType::BOOL;
    return PropertyType::INT;
}

bool IsClientSentProperty(int32_t index)
{
    for (int32_t i : CLIENT_SENT_PROPERTIES)
        if (i == index) return true;
    return false;
}

PropertyValue CurrentProperty(const Entity& player, int32_t index)
{
    PropertyValue v;
    v.type = PropertyTypeOf(index);
    if (const uint8_t bit = StateBitOf(index)) v.b = player.HasState(bit) ? 1 : 0;
    else if (const uint8_t* b = ByteField(player, index)) v.b = *b;
    else if (const int32_t* i = IntField(player, index)) v.i = *i;
    else if (index == PROP_BREATH_RATE) v.d = player.breathRate;
    return v;
}

bool PropertyChanged(const Entity& player, int32_t index)
{
    const PropertyValue v = CurrentProperty(player, index);
    switch (v.type) {
    case PropertyType::BOOL:
        // A byte field holds any value a script gave it; the wire carries its truth.
        return (v.b != 0) != (player.sent.bytes[index] != 0);
    case PropertyType::INT: return v.i != player.sent.ints[index];
    case PropertyType::DOUBLE: return v.d != player.sent.breathRate;
    case PropertyType::NONE: return false;
    }
    return false;
}

void StoreSentProperty(Entity& player, int32_t index)
{
    const PropertyValue v = CurrentProperty(player, index);
    switch (v.type) {
    case PropertyType::BOOL: player.sent.bytes[index] = v.b != 0; break;
    case PropertyType::INT: player.sent.ints[index] = v.i; break;
    case PropertyType::DOUBLE: player.sent.breathRate = v.d; break;
    case PropertyType::NONE: break;
    }
}

void StoreSentState(Entity& player)
{
    for (int32_t i = 0; i < PROPERTY_COUNT; ++i) StoreSentProperty(player, i);
}

void WritePropertyValue(Kelvane::ByteStream& stream, const Entity& player, int32_t index)
{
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
    if (!IsClientSentProperty(index))
        throw PropertyRefused("property " + std::to_string(index) + " is not one a client sends");
    const PropertyValue v = ReadValue(stream, index);
    if (index == PROP_HELD_SLOT && (v.i < 0 || v.i >= HOT_BAR_SLOTS))
        throw PropertyRefused("held slot " + std::to_string(v.i) + " is outside the hot bar");
    Apply(player, index, v);
}

} // namespace PlayerNS
