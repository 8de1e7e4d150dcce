#pragma once
// Player property replication: the 29 properties both directions carry as small records {index,
// value} (client-bound 12 with the player's id in front, server-bound 8 without), the copy of the
// values last sent that each side compares with, and the rules the server applies to what a
// client sends.
//
// Wire types: a bool is one byte (any non-zero byte reads as true), an int a little-endian int32,
// a double 8 raw bytes.
//
// A client sends only the properties it decides (0-5 its stand, collision and direction bits and
// its facing, 15-20 its use state and held slot, 24 its aim side). The server takes only those:
// a record with any other index -- health, modes, op, breath -- or a held slot outside the hot bar
// is refused whole (PropertyRefused) and nothing of it is applied.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "utils/kvbytestream.h"

namespace PlayerNS {

class Entity;

enum PropertyIndex : int32_t {
    PROP_STAND = 0,
    PROP_COL_LEFT = 1,
    PROP_COL_RIGHT = 2,
    PROP_COL_TOP = 3,
    PROP_DIR = 4,
    PROP_FACING = 5,
    PROP_HEALTH = 6,
    PROP_MANA = 7,
    PROP_MAX_HEALTH = 8,
    PROP_MAX_MANA = 9,
    PROP_EXP_LEVEL = 10,
    PROP_REMAIN_EXP = 11,
    PROP_HUNGER = 12,
    PROP_FOOD_SATURATION = 13,
    PROP_BREATH_RATE = 14,
    PROP_PLACED_THIS_TICK = 15,
    PROP_RESERVED_INT = 16,
    PROP_HAND_COLD_TIME = 17,
    PROP_PLACE_COLD_TIME = 18,
    PROP_HELD_SLOT = 19,
    PROP_LAST_USED_ITEM_ID = 20,
    PROP_OP = 21,
    PROP_COMMAND_GAME_MODE = 22,
    PROP_GAME_MODE = 23,
    PROP_AIM_RIGHT = 24,
    PROP_TOUCH_LIQUID_ID = 25,
    PROP_IS_INVINCIBLE = 26,
    PROP_IS_NO_BREATHING = 27,
    PROP_DYING = 28,
    PROPERTY_COUNT = 29,
};

// The wire type of an index.
enum class PropertyType { BOOL, INT, DOUBLE, NONE };
PropertyType PropertyTypeOf(int32_t index);

// The indices a client sends, in the order it sends them.
constexpr int32_t CLIENT_SENT_PROPERTIES[] = {0, 1, 2, 3, 4, 5, 15, 16, 17, 18, 19, 20, 24};
bool IsClientSentProperty(int32_t index);
// The held slot a client may choose: the hot bar.
constexpr int32_t HOT_BAR_SLOTS = 10;

// The values last sent, one slot per index (the state bits and byte values as bytes, the ints as
// ints, breathRate as a double). A fresh player's copy equals its reset values, so it has nothing
// to send until something changes.
struct SentState {
    uint8_t bytes[PROPERTY_COUNT] = {};
    int32_t ints[PROPERTY_COUNT] = {};
    double breathRate = 1.0;
};

// The current value of an index, as its slot of SentState holds it (bools 0/1 in bytes, ints in
// ints, breathRate as a double); a value of another type reads as 0.
struct PropertyValue {
    PropertyType type = PropertyType::NONE;
    uint8_t b = 0;
    int32_t i = 0;
    double d = 0.0;
};
PropertyValue CurrentProperty(const Entity& player, int32_t index);

// Whether the index's current value differs from its last-sent copy (doubles compared exactly).
bool PropertyChanged(const Entity& player, int32_t index);
// The indices whose value differs from the last-sent copy, as bits (bit i for index i).
uint32_t ChangedProperties(const Entity& player);
// Copies the current value of an index, or of every index, into the last-sent copy.
void StoreSentProperty(Entity& player, int32_t index);
void StoreSentState(Entity& player);

// Appends the value of one index in its wire type; an index outside 0-28 appends nothing.
void WritePropertyValue(Kelvane::ByteStream& stream, const Entity& player, int32_t index);
// Reads one value in the wire type of the index and stores it into the player (the client's
// handler of client-bound 12). Index 0 arriving true also sets landed. An index outside 0-28
// reads nothing. Throws std::overflow_error when the value is cut short (nothing is stored then).
void ReadPlayerProperty(Kelvane::ByteStream& stream, Entity& player, int32_t index);

// A server-bound 8 record the server does not take.
class PropertyRefused : public std::runtime_error {
public:
    explicit PropertyRefused(const std::string& what) : std::runtime_error(what) {}
};
// The server's handler of server-bound 8: reads the index and the value and applies them to the
// sending session's player. Throws PropertyRefused for an index the client does not send or a
// held slot outside the hot bar, and the stream's overflow error for a short value; the player is
// unchanged then.
void ReadClientProperty(Kelvane::ByteStream& stream, Entity& player);

} // namespace PlayerNS
