#pragma once
// The shapes of the client-bound packets, for a reader that was not given the target of a row
// (players, NPCs, projectiles, drops, orbs, trees, effects, tips, block UIs, chat, map markers,
// mods ...: a reader without a client world). Such a reader reads the packet whole by its shape,
// checks every value it can -- lengths and counts against the bytes present, entity ids, finite
// coordinates, item ids against the item table, property indices -- and then drops it, so that a
// bad packet fails whoever reads it. A packet that fails is a bad packet: BadPacketError, which
// the packet layer logs before it drops the packet.
//
// A shape ends exactly where the body ends, unless its last field belongs to a form another module
// reads (a data watcher's values, an item's own form, a sync record): then what is left is taken
// as that form.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "utils/kvbytestream.h"

// A client-bound packet whose values cannot be: it is logged and dropped, nothing of it applied.
class BadPacketError : public std::runtime_error {
public:
    explicit BadPacketError(const std::string& what) : std::runtime_error(what) {}
};

namespace ClientBoundShapes {

enum Field : uint8_t {
    END = 0,
    VARINT,      // any varint
    ENTITY,      // a varint entity id: 1 or more
    I32,
    F32,         // finite
    F64,         // finite
    BOOL,
    BYTE,
    STRING,      // a packet string
    BYTES,       // a varint length and that many bytes
    BIT_SET,     // varint word count, then the int32 words
    BUFF_LIST,   // varint count, then {varint buff id, varint ticks} pairs
    MOTION,      // entity motion record: entity id, f64 x, f64 y, f32 speedX, f32 speedY
    ACCOUNT,     // string name, varint skin id, two byte blocks (the account data as flat JSON)
    ITEM_ID,     // a varint item id: below 1 empty, else one of the item table's
    RAW12,
    RAW32,
    RAW56,
    RAW72,
    PROJECTILE_PROPERTY, // varint index 0..5, then its value (bool or int32)
    NPC_PROPERTY,        // varint index, then its value for indices 0..9 (bool or int32)
    MARKERS,             // varint n, then n markers {varint x, varint y, int32 colour, string, string}
    VALUE_LIST,          // a byte block of {varint index, varint value} pairs
    TIP_RECORD,          // 32 bytes: int32 kind, 4 bytes, f64 x, f64 y (finite), int32 a, int32 b
    REST,                // the rest of the body: the form another module reads
};

// The shape of a client-bound id (END-terminated), or null for a row without one.
const Field* ShapeOf(int32_t id);

// Reads the body by the id's shape and checks it. False when the id has no such shape (nothing
// read); throws BadPacketError (or the stream's overflow error for a short body) when it is bad.
bool ReadAndCheck(int32_t id, Kelvane::ByteStream& body);

// Checks used by the acted rows too.
double ReadFiniteF64(Kelvane::ByteStream& in, int32_t id, const char* field);
// A body that goes on after its last field.
void ExpectEnd(const Kelvane::ByteStream& in, int32_t id);

} // namespace ClientBoundShapes
