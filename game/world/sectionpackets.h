#pragma once
// The packets by which the world travels from the server to a client: the ids and the payloads
// of client-bound 3 (chunk announced), 10 (chunk withdrawn), 11 (world clock), 48 (a compressed
// section), 49 (a section withdrawn), 51 (one cell), 52 (liquid amounts of a section) and
// server-bound 4 (a section taken in). Varints are the stream's unsigned LEB128 of the value's 32
// bits; a cell travels as its 16 bytes. Readers throw the stream's overflow error on a short body.
#include <cstdint>
#include <vector>

#include "utils/kvbytestream.h"
#include "world/unit.h"

namespace WorldNS {

namespace ClientBound {
enum : int32_t {
    CHUNK_LOAD = 3,
    CHUNK_UNLOAD = 10,
    WORLD_CLOCK = 11,
    SECTION_DATA = 48,
    SECTION_CLEAR = 49,
    UNIT = 51,
    UNIT_LIQUIDS = 52,
};
}
namespace ServerBound {
enum : int32_t { SECTION_RECEIVED = 4 };
}

// The bytes of a section's 1024 cells, column by column: local (dx, dy) at dx * 32 + dy.
constexpr unsigned SECTION_BYTES = SECTION_UNITS * SECTION_UNITS * sizeof(Unit);
// A liquid packet carries at most this many records; more changes take more packets.
constexpr int MAX_LIQUID_RECORDS = 1024;

// Chunks whose every unit has a 32-bit coordinate, and the sections inside them.
constexpr int32_t MIN_CHUNK = INT32_MIN >> CHUNK_SHIFT;
constexpr int32_t MAX_CHUNK = INT32_MAX >> CHUNK_SHIFT;
inline bool IsChunkInRange(int32_t cx, int32_t cy) { return cx >= MIN_CHUNK && cx <= MAX_CHUNK && cy >= MIN_CHUNK && cy <= MAX_CHUNK; }

struct LiquidRecord {
    uint8_t dx = 0;
    uint8_t dy = 0;
    uint8_t amount = 0;
};

struct CellPos {
    int32_t x = 0;
    int32_t y = 0;
};

// 3, 10: the chunk; 49 and server-bound 4: the section.
void WritePosition(Kelvane::ByteStream& out, int32_t x, int32_t y);
CellPos ReadPosition(Kelvane::ByteStream& in);

// 11
void WriteWorldClock(Kelvane::ByteStream& out, double realDayTime, double daySpeed);
void ReadWorldClock(Kelvane::ByteStream& in, double& realDayTime, double& daySpeed);

// 48: the section and its zlib stream as a byte block (varint n, n bytes).
void WriteSectionData(Kelvane::ByteStream& out, int32_t sx, int32_t sy, const uint8_t* data, unsigned n);
// The block's length is checked against what remains before anything is copied.
void ReadSectionData(Kelvane::ByteStream& in, int32_t& sx, int32_t& sy, std::vector<uint8_t>& data);

// 51
void WriteUnit(Kelvane::ByteStream& out, int32_t x, int32_t y, const Unit& cell);
void ReadUnit(Kelvane::ByteStream& in, int32_t& x, int32_t& y, Unit& cell);

// 52: count must be 1..MAX_LIQUID_RECORDS.
void WriteUnitLiquids(Kelvane::ByteStream& out, int32_t sx, int32_t sy, const LiquidRecord* records, int count);
// Reads every record the packet holds (the count is checked against what remains first).
void ReadUnitLiquids(Kelvane::ByteStream& in, int32_t& sx, int32_t& sy, std::vector<LiquidRecord>& records);

} // namespace WorldNS
