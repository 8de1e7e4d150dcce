#pragma once
// TRS: the position, rotation and scale block of a scene transform. Its text, JSON and stream
// forms come from the "TRS" reflection description (52 bytes in a stream).
#include "type/kvvector.h"

namespace Kelvane {

struct TRS {
    Vector3T<double> position;
    // A quaternion (x, y, z, w); the identity by default.
    Vector4T<float> rotation{0, 0, 0, 1};
    Vector3T<float> scale{1, 1, 1};

    IString ToString() const { return Reflect::ToString(*this); }
    Json ToJson() const { return Reflect::ToJson(*this); }
    void FromJson(const Json& json) { Reflect::FromJson(*this, json); }
    void WriteToByteStream(ByteStream& stream) const { Reflect::WriteToByteStream(*this, stream); }
    void ReadFromByteStream(ByteStream& stream) { Reflect::ReadFromByteStream(*this, stream); }

    bool operator==(const TRS& o) const { return position == o.position && rotation == o.rotation && scale == o.scale; }
    bool operator!=(const TRS& o) const { return !(*this == o); }
};

} // namespace Kelvane
