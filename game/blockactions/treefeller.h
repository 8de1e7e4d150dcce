#pragma once
// BlockNS::TreeFeller: where a felled trunk's segments go to fall. The block actions stand below
// the falling trees in the game's folders: the server world implements this with its tree server,
// tests with a list.
#include <cstdint>

namespace BlockNS {

class TreeFeller {
public:
    virtual ~TreeFeller() = default;
    // One segment of the trunk block blockId from unit (unitX, unitY) with its front tag; facing
    // 1 falls to the right; distance counts segments from the cut one; pinned segments turn about
    // the cut, loose ones fall as well; (pixelX, pixelY) is the segment's top-left pixel.
    virtual void CreateSegment(int32_t blockId, int32_t unitX, int32_t unitY, uint32_t tag, bool facing,
                               int32_t distance, bool pinned, int32_t pixelX, int32_t pixelY) = 0;
};

} // namespace BlockNS
