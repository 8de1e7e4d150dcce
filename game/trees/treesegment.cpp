/*
 * Builds a segment from the bits of a trunk tag and moves it along an arc. MakeSegment places the
 * pivot so that FallStep, which recomputes the place from pivot, angle and radius at each step,
 * starts from the place the segment was made at. Changing the offsets in one of them without the
 * other makes the segment jump on its first step.
 */
#include "trees/treesegment.h"

#include <algorithm>
#include <cmath>

#include "blocks/blockdata.h"
#include "worldgen/treetypes.h"

namespace TreeNS {

namespace {

// A right angle in radians, where the segment lies level with its pivot.
constexpr double HALF_TURN = 1.5707963267949;
constexpr double TURN_ACCELERATION = 0.00016;
constexpr double LOOSE_GRAVITY = 0.05;
// A trunk has fewer segments than its tag's index can count.
constexpr int32_t MAX_DISTANCE = 127;

} // namespace

Segment MakeSegment(const BlockNS::BlockData& block, const Data& type, int32_t blockId, int32_t unitX, int32_t unitY,
                    uint32_t tag, bool facing, int32_t distance, bool pinned, int32_t pixelX, int32_t pixelY, double r,
                    uint32_t fruitDraw)
{
    Segment s;
    s.x = pixelX + 8.0;
    s.y = pixelY + 8.0;
    s.blockId = blockId;
    s.unitX = unitX;
    s.unitY = unitY;
    s.tag = tag;
    s.facing = facing;
    s.pinned = pinned;
    s.distance = std::max(0, std::min(distance, MAX_DISTANCE));
    // The tag packs three values. For 0x0A010005 the top byte 10 gives variant 2, the next byte is
    // not zero and so means a branch, and the low 16 bits give index 5.
    s.variant = static_cast<int32_t>(tag >> 24) - 8;
    s.hash = r;
    const uint32_t index = tag & 0xffff;
    // With r = 0.6 the column is 2; r = 1 would give 4, the base's column, hence the cap at 3.
    const int32_t column = std::min(3, static_cast<int32_t>(4.0 * r));
    if (index == 0) {
        s.textureColumn = 4;
        s.isBase = true;
    } else if (index < 64) {
        s.textureColumn = column;
        s.segmentIndex = static_cast<int32_t>(index);
        s.hasBranch = (tag & 0xff0000) != 0;
    } else if (index < 128) {
        // Indexes 64 to 127 are crowns counted from 64, so 70 is crown segment 6.
        s.textureColumn = column;
        s.segmentIndex = static_cast<int32_t>(index) - 64;
        s.isCrown = true;
    }
    if (s.hasBranch) s.branchEntry = static_cast<int32_t>(static_cast<int64_t>(r * 172) % 3);
    if (s.isCrown) s.crownEntry = static_cast<int32_t>(static_cast<int64_t>(r * 87) % 3);
    s.saplingId = type.saplingId;
    s.woodId = type.woodId;
    // The shift undoes the one TreeServer::CreateSegment applies to its draw; a draw of 0 picks
    // the first fruit.
    if (!type.fruits.empty()) s.fruitId = type.fruits[(fruitDraw >> 16) % type.fruits.size()];
    s.pivotX = static_cast<int32_t>(s.x + 8);
    // For y = 100 and distance 2 the pivot is 188; at angle 0 FallStep gives 188 - 8 - 80 = 100
    // again.
    s.pivotY = static_cast<int32_t>(s.y + 24 + 32.0 * s.distance);
    s.particleColor = block.particleColor;
    return s;
}

void FallStep(Segment& s)
{
    double radius = 32.0 * s.distance + 16;
    const bool past = s.pinned && !s.facing ? s.angle < -HALF_TURN : s.angle > HALF_TURN;
    if (past) {
        s.slide += 1;
        // The growth is in whole pixels: slide 7 adds 0, slide 8 adds 1, slide 10 adds 2.
        radius += static_cast<int32_t>(static_cast<double>(s.slide) * s.slide / 50);
        s.angularSpeed -= TURN_ACCELERATION;
    } else {
        // The speed grows before it is applied, so a segment starting from rest passes the right
        // angle on its 140th step.
        s.angularSpeed += TURN_ACCELERATION;
    }
    if (s.facing) s.angle += s.angularSpeed;
    else s.angle -= s.angularSpeed;
    double base = 0;
    if (s.pinned) {
        s.speedX = s.speedY = 0;
        base = s.pivotY - 8.0;
    } else {
        s.speedX = 0;
        s.speedY += LOOSE_GRAVITY;
        // Only the whole part of the speed moves the pivot, so it stays put until the speed
        // reaches 1.
        s.pivotY += static_cast<int32_t>(s.speedY);
        base = s.pivotY - 8.0;
    }
    s.x = std::sin(s.angle) * radius + s.pivotX - 8;
    s.y = base - std::cos(s.angle) * radius;
    s.rotation = static_cast<float>(s.angle);
    ++s.ticks;
}

} // namespace TreeNS
