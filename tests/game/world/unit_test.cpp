/*
 * Pins the coordinate arithmetic and bit layout of a world cell: how positions split into chunk
 * and local parts, how fields pack into 16 bytes, and how furniture cells link to their origin.
 * Tests share no state; the cell tests write through setters, then compare raw bytes or getters,
 * so an edit that disturbs a neighbouring field shows.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "world/unit.h"

using namespace WorldNS;

TEST(UnitCoordinates, ChunksSectionsAndPixelsFloorForNegativeCoordinates)
{
    struct Case {
        int x, y, cx, cy, lx, ly;
    };
    // Division must floor, not truncate toward zero: -1025 is -2 * 1024 + 1023, so chunk -2, local
    // 1023.
    for (const Case& c : {Case{-1, -1, -1, -1, 1023, 1023}, Case{1024, 0, 1, 0, 0, 0}, Case{1023, 2047, 0, 1, 1023, 1023},
                          Case{-1025, 5, -2, 0, 1023, 5}}) {
        EXPECT_EQ(ChunkOf(c.x), c.cx) << c.x;
        EXPECT_EQ(ChunkOf(c.y), c.cy) << c.y;
        EXPECT_EQ(LocalOf(c.x), c.lx) << c.x;
        EXPECT_EQ(LocalOf(c.y), c.ly) << c.y;
    }
    EXPECT_EQ(CellIndex(1023, 5), 1023 * 1024 + 5);
    // Sections are 32 units wide: 33 / 32 = 1 and 70 / 32 = 2, with x as the major index.
    EXPECT_EQ(SectionIndex(33, 70), 1 * 32 + 2);
    EXPECT_EQ(SectionOf(-1), -1);
    for (const auto& p : {std::pair<double, int>{-0.5, -1}, {15.999, 0}, {16.0, 1}, {-16.0, -1}, {-16.5, -2}})
        EXPECT_EQ(PixelToUnit(p.first), p.second) << p.first;
}

TEST(UnitCell, FieldsSitInTheirBytes)
{
    // The cell is a wire format: each field must land in its documented bits.
    Unit u;
    u.frontTag = 0x11223344;
    u.SetFrontIDBits(0xABCDE);
    u.SetWire(1);
    u.SetWire(4);
    u.SetAnimationIndex(9);
    u.SetWallIDBits(0x12345);
    u.SetFlag2(Unit::SUB_UNIT, true);
    u.SetLiquidBits(127, 63);
    u.SetFlag3(Unit::LIQUID_QUEUED, true);
    u.SetFrontState(5);
    u.SetFlag3(Unit::ENTITY_MARK, true);
    unsigned char b[16];
    std::memcpy(b, &u, 16);
    // Low bytes come first. Bytes 8-11 read 0xFE812345: the wall ID in the low 20 bits, SUB_UNIT
    // at bit 23, liquid ID 127 in bits 25-31.
    const unsigned char expected[16] = {0x44, 0x33, 0x22, 0x11, 0xDE, 0xBC, 0x9A, 0x90,
                                        0x45, 0x23, 0x81, 0xFE, 0x7F, 0x15, 0x00, 0x00};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(b[i], expected[i]) << "byte " << i;
    // Wire numbers start at 1, so wires 1 and 4 set bits 0 and 3: 1 + 8 = 9.
    EXPECT_EQ(u.Wires(), 9u);
    EXPECT_EQ(u.WiresActive(), 0u);
}

TEST(UnitCell, LiquidCountsOnlyWithoutTheNoLiquidMark)
{
    Unit u;
    u.SetLiquidBits(5, 40);
    EXPECT_EQ(u.LiquidID(), 5u);
    EXPECT_EQ(u.LiquidAmount(), 40u);
    u.SetFlag2(Unit::NO_LIQUID, true);
    EXPECT_FALSE(u.HasLiquid());
    EXPECT_EQ(u.LiquidID(), 0u);
    EXPECT_EQ(u.LiquidAmount(), 0u);
}

TEST(UnitCell, FrontEditsKeepWhatTheyMustKeep)
{
    Unit u;
    u.SetWire(2);
    u.word1 |= 1u << (Unit::WIRES_ACTIVE_SHIFT + 1);
    u.WriteWall(7);
    u.SetLiquidBits(3, 20);
    u.SetFlag2(Unit::FRONT_SLOPE, true);
    u.SetFrontState(3);

    u.WriteTileFront(42, 99);
    EXPECT_EQ(u.FrontID(), 42u);
    EXPECT_EQ(u.frontTag, 99u);
    EXPECT_EQ(u.Wires(), 2u);
    EXPECT_EQ(u.WiresActive(), 2u);
    EXPECT_EQ(u.WallID(), 7u);
    EXPECT_FALSE(u.HasLiquid()) << "a tile front displaces the liquid";
    EXPECT_FALSE(u.FrontSlope());
    EXPECT_EQ(u.FrontState(), 0u);

    // The tile front displaced the liquid, so it is set again to show that ClearFront keeps it.
    u.SetLiquidBits(3, 20);
    u.SetFlag2(Unit::SUB_UNIT | Unit::WIRE_WALK_MARK, true);
    u.ClearFront();
    EXPECT_FALSE(u.HasFront());
    EXPECT_EQ(u.frontTag, 0u);
    EXPECT_FALSE(u.IsSubUnit());
    EXPECT_FALSE(u.WireWalkMark());
    EXPECT_EQ(u.WallID(), 7u);
    EXPECT_EQ(u.Wires(), 2u);
    EXPECT_EQ(u.LiquidID(), 3u);

    u.ClearWall();
    EXPECT_FALSE(u.HasWall());
    EXPECT_FALSE(u.PlacedWall());
}

TEST(UnitCell, FurnitureLinksPointBackToTheOrigin)
{
    // A 4 x 3 furniture with origin (10, 20) covers x 8-11, y 18-20.
    EXPECT_EQ(FurnitureLeft(10, 4), 8);
    // The origin lies in the bottom row: 20 - 3 + 1 = 18.
    EXPECT_EQ(FurnitureTop(20, 3), 18);
    EXPECT_EQ(FurnitureLeft(10, 3), 9);
    const uint32_t link = OriginLink(10 - 8, 20 - 18);
    // Each offset is stored plus 256, so -3 becomes 253 and no sign bits spill into the other
    // half.
    EXPECT_EQ(link, ((2u + 256) << 16) | (2u + 256));
    EXPECT_EQ(LinkDx(link), 2);
    EXPECT_EQ(LinkDy(link), 2);
    // Links to the left and below (negative offsets) come back the same.
    EXPECT_EQ(LinkDx(OriginLink(-3, -1)), -3);
    EXPECT_EQ(LinkDy(OriginLink(-3, -1)), -1);
}
