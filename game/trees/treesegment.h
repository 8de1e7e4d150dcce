#pragma once
// TreeNS::Segment: one falling piece of a felled trunk, made from the trunk block's front tag and
// its tree type, turning about the cut (or falling as well, when the trunk was blown apart) until
// it lands. Both sides step it the same way; the server then gives its drops, the client stops
// drawing it.
#include <cstdint>

namespace BlockNS {
struct BlockData;
}
namespace TreeNS {
struct Data;
}

namespace TreeNS {

struct Segment {
    // Entity identity: the slot and the version the slot had when the segment was made.
    int32_t index = 0;
    int32_t version = 0;
    // The top-left pixel of the segment's 16 x 16 box and its speed.
    double x = 0.0, y = 0.0;
    double speedX = 0.0, speedY = 0.0;
    // 1: falls to the right.
    bool facing = false;
    bool landed = false;

    double angle = 0.0;        // radians about the pivot, 0 upright
    double angularSpeed = 0.0;
    double hash = 0.0;         // the segment's own random value, 0..1
    float rotation = 0.0f;     // the angle as drawn
    uint32_t particleColor = 0xFFFFFFFFu;
    int32_t branchEntry = -1;  // index into the type's branches, -1 none
    int32_t crownEntry = -1;   // index into the type's crowns, -1 none
    int32_t unitX = 0, unitY = 0;
    int32_t blockId = 0;
    uint32_t tag = 0;
    int32_t fruitId = 0, saplingId = 0, woodId = 0;
    int32_t textureColumn = 0; // 0..3, 4 for the base
    int32_t variant = 0;       // the trunk's sideways shift, -8..8
    int32_t segmentIndex = 0;
    int32_t distance = 0;      // segments between this one and the cut
    int32_t pivotX = 0, pivotY = 0;
    int32_t slide = 0;         // steps past horizontal
    int32_t ticks = 0;         // steps taken
    bool pinned = false;
    bool isBase = false, hasBranch = false, isCrown = false;
    bool hidden = false;
};

// The segment a trunk block's unit gives (without identity): r is the segment's random value
// (|Get2D(unitX, unitY)| of the noise), fruitDraw one draw of the game's generator, taken only
// when the type has fruit. A distance outside 0..127 is taken as its nearest bound.
Segment MakeSegment(const BlockNS::BlockData& block, const Data& type, int32_t blockId, int32_t unitX, int32_t unitY,
                    uint32_t tag, bool facing, int32_t distance, bool pinned, int32_t pixelX, int32_t pixelY, double r,
                    uint32_t fruitDraw);

// One step of the fall about the pivot.
void FallStep(Segment& s);

} // namespace TreeNS
