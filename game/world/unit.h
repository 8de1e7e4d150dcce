#pragma once
// The world's grid: unit (tile) coordinates, the chunk and section a unit lies in, and Unit, the
// 16-byte cell of one unit. The cell's bytes are also what travels on the wire and what the chunk
// files re-code, so the layout below is fixed: four little-endian 32-bit words.
//   word 0: frontTag
//   word 1: frontID (bits 0-19), wires (20-23), wiresActive (24-27), animationIndex (28-31)
//   word 2: wallID (0-19), frontSlope (20), wallSlope (21), wireWalkMark (22), subUnit (23),
//           noLiquid (24), liquidID (25-31)
//   word 3: byte 12 liquidAmount (0-5), liquidQueued (6), trackSkip (7); byte 13 frontState (0-2),
//           placedWall (3), entityMark (4); the rest reserved (0)
#include <cmath>
#include <cstdint>

namespace WorldNS {

constexpr int CHUNK_SHIFT = 10;
constexpr int CHUNK_UNITS = 1 << CHUNK_SHIFT; // 1024 units a side
constexpr int CHUNK_MASK = CHUNK_UNITS - 1;
constexpr int SECTION_SHIFT = 5;
constexpr int SECTION_UNITS = 1 << SECTION_SHIFT; // 32 units a side
constexpr int SECTION_MASK = SECTION_UNITS - 1;
constexpr int SECTIONS_PER_SIDE = CHUNK_UNITS / SECTION_UNITS; // 32
constexpr int SECTION_COUNT = SECTIONS_PER_SIDE * SECTIONS_PER_SIDE; // 1024
constexpr int UNITS_PER_CHUNK = CHUNK_UNITS * CHUNK_UNITS;
constexpr int UNIT_PIXELS = 16;
// Liquid ids live in 7 bits of the cell.
constexpr int MAX_LIQUID_ID = 127;
constexpr int MAX_LIQUID_AMOUNT = 63;
// Block ids live in 20 bits.
constexpr uint32_t MAX_BLOCK_ID = 0xFFFFF;

// Arithmetic shifts, so negative coordinates floor.
inline int ChunkOf(int unit) { return unit >> CHUNK_SHIFT; }
inline int LocalOf(int unit) { return unit & CHUNK_MASK; }
inline int SectionOf(int unit) { return unit >> SECTION_SHIFT; }
// The chunk a section lies in.
inline int ChunkOfSection(int section) { return section >> (CHUNK_SHIFT - SECTION_SHIFT); }
// The cell number of a chunk-local unit: columns are contiguous.
inline int CellIndex(int lx, int ly) { return (lx << CHUNK_SHIFT) + ly; }
// The section number of a chunk-local unit.
inline int SectionIndex(int lx, int ly) { return (lx >> SECTION_SHIFT) * SECTIONS_PER_SIDE + (ly >> SECTION_SHIFT); }

inline int PixelToUnit(double pixel) { return static_cast<int>(std::floor(pixel * 0.0625)); }

struct MapPos {
    int32_t x = 0;
    int32_t y = 0;
    MapPos() = default;
    MapPos(int32_t px, int32_t py) : x(px), y(py) {}
    bool operator==(const MapPos& o) const { return x == o.x && y == o.y; }
    bool operator!=(const MapPos& o) const { return !(*this == o); }
};

// The link a furniture sub-unit keeps to its origin, (dx, dy) = origin - unit.
inline uint32_t OriginLink(int dx, int dy)
{
    return (static_cast<uint32_t>(dx + 256) << 16) | static_cast<uint32_t>((dy + 256) & 0xFFFF);
}
inline int LinkDx(uint32_t tag) { return static_cast<int16_t>(static_cast<uint16_t>((tag >> 16) - 256)); }
inline int LinkDy(uint32_t tag) { return static_cast<int16_t>(static_cast<uint16_t>(tag - 256)); }

// Columns a furniture of width w covers around its origin column x: the origin sits at column w / 2
// counted from the left, in the bottom row.
inline int FurnitureLeft(int x, int w) { return x - w / 2; }
inline int FurnitureTop(int y, int h) { return y - h + 1; }

struct Unit {
    uint32_t frontTag = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    uint32_t word3 = 0;

    // word 1
    static constexpr uint32_t FRONT_ID_MASK = 0x000FFFFF;
    static constexpr int WIRES_SHIFT = 20;
    static constexpr int WIRES_ACTIVE_SHIFT = 24;
    static constexpr int ANIMATION_SHIFT = 28;
    // word 2
    static constexpr uint32_t WALL_ID_MASK = 0x000FFFFF;
    static constexpr uint32_t FRONT_SLOPE = 1u << 20;
    static constexpr uint32_t WALL_SLOPE = 1u << 21;
    static constexpr uint32_t WIRE_WALK_MARK = 1u << 22;
    static constexpr uint32_t SUB_UNIT = 1u << 23;
    static constexpr uint32_t NO_LIQUID = 1u << 24;
    static constexpr int LIQUID_ID_SHIFT = 25;
    static constexpr uint32_t LIQUID_ID_MASK = 0xFE000000u;
    // word 3
    static constexpr uint32_t LIQUID_AMOUNT_MASK = 0x3F;
    static constexpr uint32_t LIQUID_QUEUED = 1u << 6;
    static constexpr uint32_t TRACK_SKIP = 1u << 7;
    static constexpr int FRONT_STATE_SHIFT = 8;
    static constexpr uint32_t FRONT_STATE_MASK = 7u << FRONT_STATE_SHIFT;
    static constexpr uint32_t PLACED_WALL = 1u << 11;
    static constexpr uint32_t ENTITY_MARK = 1u << 12;

    uint32_t FrontID() const { return word1 & FRONT_ID_MASK; }
    uint32_t Wires() const { return (word1 >> WIRES_SHIFT) & 0xF; }
    uint32_t WiresActive() const { return (word1 >> WIRES_ACTIVE_SHIFT) & 0xF; }
    uint32_t AnimationIndex() const { return word1 >> ANIMATION_SHIFT; }
    uint32_t WallID() const { return word2 & WALL_ID_MASK; }
    bool FrontSlope() const { return (word2 & FRONT_SLOPE) != 0; }
    bool WallSlope() const { return (word2 & WALL_SLOPE) != 0; }
    bool WireWalkMark() const { return (word2 & WIRE_WALK_MARK) != 0; }
    bool IsSubUnit() const { return (word2 & SUB_UNIT) != 0; }
    bool NoLiquid() const { return (word2 & NO_LIQUID) != 0; }
    uint32_t RawLiquidID() const { return word2 >> LIQUID_ID_SHIFT; }
    uint32_t RawLiquidAmount() const { return word3 & LIQUID_AMOUNT_MASK; }
    bool LiquidQueued() const { return (word3 & LIQUID_QUEUED) != 0; }
    bool TrackSkip() const { return (word3 & TRACK_SKIP) != 0; }
    uint32_t FrontState() const { return (word3 & FRONT_STATE_MASK) >> FRONT_STATE_SHIFT; }
    bool PlacedWall() const { return (word3 & PLACED_WALL) != 0; }
    bool EntityMark() const { return (word3 & ENTITY_MARK) != 0; }

    bool HasFront() const { return FrontID() != 0; }
    bool HasWall() const { return WallID() != 0; }
    // A liquid counts only while noLiquid is clear: the third word is at least 2^25 with bit 24 clear.
    bool HasLiquid() const { return word2 >= (1u << LIQUID_ID_SHIFT) && !NoLiquid(); }
    uint32_t LiquidID() const { return HasLiquid() ? RawLiquidID() : 0; }
    uint32_t LiquidAmount() const { return HasLiquid() ? RawLiquidAmount() : 0; }
    bool HasWire(int colour) const { return colour >= 1 && colour <= 4 && (Wires() & (1u << (colour - 1))) != 0; }

    // Plain field writes, the invariants of each edit are kept by its caller (the chunk manager
    // and the world map).
    void SetFrontIDBits(uint32_t id) { word1 = (word1 & ~FRONT_ID_MASK) | (id & FRONT_ID_MASK); }
    void SetWallIDBits(uint32_t id) { word2 = (word2 & ~WALL_ID_MASK) | (id & WALL_ID_MASK); }
    void SetAnimationIndex(uint32_t index) { word1 = (word1 & 0x0FFFFFFFu) | ((index & 0xF) << ANIMATION_SHIFT); }
    void SetFlag2(uint32_t flag, bool on) { word2 = on ? (word2 | flag) : (word2 & ~flag); }
    void SetFlag3(uint32_t flag, bool on) { word3 = on ? (word3 | flag) : (word3 & ~flag); }
    void SetFrontState(uint32_t state)
    {
        word3 = (word3 & ~FRONT_STATE_MASK) | ((state & 7u) << FRONT_STATE_SHIFT);
    }
    void SetLiquidBits(uint32_t id, uint32_t amount)
    {
        word2 = (word2 & ~(LIQUID_ID_MASK | NO_LIQUID)) | ((id & 0x7F) << LIQUID_ID_SHIFT);
        word3 = (word3 & ~LIQUID_AMOUNT_MASK) | (amount & LIQUID_AMOUNT_MASK);
    }
    void ClearLiquidBits() { SetLiquidBits(0, 0); }

    // Set a tile front: clears the slope, the liquid and the front state; keeps wires, animation,
    // wall, sub-unit and the liquid-list marks.
    void WriteTileFront(uint32_t id, uint32_t tag)
    {
        SetFrontIDBits(id);
        frontTag = tag;
        SetFlag2(FRONT_SLOPE, false);
        ClearLiquidBits();
        SetFrontState(0);
    }
    // Remove a front: the id and tag, the slope, the walk mark, the sub-unit link and the state.
    void ClearFront()
    {
        SetFrontIDBits(0);
        frontTag = 0;
        word2 &= ~(FRONT_SLOPE | WIRE_WALK_MARK | SUB_UNIT);
        SetFrontState(0);
    }
    void WriteWall(uint32_t id)
    {
        SetWallIDBits(id);
        SetFlag2(WALL_SLOPE, false);
        SetFlag3(PLACED_WALL, true);
    }
    void ClearWall()
    {
        SetWallIDBits(0);
        SetFlag2(WALL_SLOPE, false);
        SetFlag3(PLACED_WALL, false);
    }
    void SetWire(int colour)
    {
        const uint32_t bit = 1u << (colour - 1);
        word1 |= bit << WIRES_SHIFT;
        word1 &= ~(bit << WIRES_ACTIVE_SHIFT);
    }
    void ClearWires() { word1 &= ~(0xFFu << WIRES_SHIFT); }
};
static_assert(sizeof(Unit) == 16, "a cell is 16 bytes");

} // namespace WorldNS
