#pragma once
// Viewport: the rectangle of the current render target that drawing covers, with a depth range
// (the range is kept but the device sends only the rectangle).
#include "type/kvrect.h"
#include "type/kvstring.h"
#include "utils/kvbytestream.h"
#include "utils/kvjson.h"

namespace Kelvane {

struct Viewport {
    Rect<int, unsigned int> bound;
    float minDepth = 0.0f;
    float maxDepth = 1.0f;

    Viewport() = default;
    explicit Viewport(const Rect<int, unsigned int>& rect) : bound(rect) {}
    Viewport(int x, int y, unsigned int width, unsigned int height) : bound(x, y, width, height) {}
    Viewport(int x, int y, unsigned int width, unsigned int height, float minDepth_, float maxDepth_)
        : bound(x, y, width, height), minDepth(minDepth_), maxDepth(maxDepth_)
    {
    }

    // width / height, or 0 when either is 0.
    float GetAspectRatio() const
    {
        if (bound.width == 0 || bound.height == 0) return 0.0f;
        return static_cast<float>(bound.width) / static_cast<float>(bound.height);
    }

    bool operator==(const Viewport& o) const
    {
        return bound == o.bound && minDepth == o.minDepth && maxDepth == o.maxDepth;
    }
    bool operator!=(const Viewport& o) const { return !(*this == o); }

    // x, y, width, height as 4-byte integers, then the two depths as floats: 24 bytes. Reading
    // takes all 24 bytes or, when fewer remain, raises the stream's overflow error and changes
    // nothing.
    void WriteToByteStream(ByteStream& stream) const;
    void ReadFromByteStream(ByteStream& stream);
    // '{ bound:{ x:0 y:0 width:1 height:2 } minDepth:0.000000 maxDepth:1.000000 }'.
    IString ToString() const;
    // {"bound": rectangle, "minDepth", "maxDepth"}; every key optional on reading; a depth that
    // is not a number reads as 0.
    Json ToJson() const;
    void FromJson(const Json& json);
    void FromJson(const char* text);
    std::string ToJsonString() const { return ToJson().Dump(); }
};

} // namespace Kelvane
