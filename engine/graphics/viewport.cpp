/*
 * Converts a viewport to and from its binary, text and JSON forms. The binary form has a fixed
 * order that writer and reader must share, while JSON goes by key and may be partial.
 */
#include "graphics/viewport.h"

namespace Kelvane {

void Viewport::WriteToByteStream(ByteStream& stream) const
{
    stream.WriteInt(bound.x);
    stream.WriteInt(bound.y);
    // The stream takes signed integers, so a width of 4294967295 goes out as -1 and the reader's
    // cast turns it back.
    stream.WriteInt(static_cast<int>(bound.width));
    stream.WriteInt(static_cast<int>(bound.height));
    stream.WriteFloat(minDepth);
    stream.WriteFloat(maxDepth);
}

void Viewport::ReadFromByteStream(ByteStream& stream)
{
    // Four integers and two floats make 6 * 4 = 24 bytes; a new field must raise this number.
    stream.EnsureReadable(24);
    bound.x = stream.ReadInt();
    bound.y = stream.ReadInt();
    bound.width = static_cast<unsigned int>(stream.ReadInt());
    bound.height = static_cast<unsigned int>(stream.ReadInt());
    minDepth = stream.ReadFloat();
    maxDepth = stream.ReadFloat();
}

IString Viewport::ToString() const
{
    return IString("{ bound:%s minDepth:%f maxDepth:%f }", bound.ToString().c_str(), static_cast<double>(minDepth),
                   static_cast<double>(maxDepth));
}

Json Viewport::ToJson() const
{
    Json json = Json::MakeObject();
    json["bound"] = bound.ToJson();
    json["minDepth"] = Json(minDepth);
    json["maxDepth"] = Json(maxDepth);
    return json;
}

namespace {
float DepthFromJson(const Json& value) { return value.IsNumber() ? static_cast<float>(value.ToDouble()) : 0.0f; }
} // namespace

void Viewport::FromJson(const Json& json)
{
    if (const Json* b = json.TryGetMember("bound")) {
        // Read into a fresh rectangle, so bound is replaced as a whole, not merged with its old
        // values.
        Rect<int, unsigned int> rect;
        rect.FromJson(*b);
        bound = rect;
    }
    if (const Json* d = json.TryGetMember("minDepth")) minDepth = DepthFromJson(*d);
    if (const Json* d = json.TryGetMember("maxDepth")) maxDepth = DepthFromJson(*d);
}

void Viewport::FromJson(const char* text)
{
    if (text != nullptr) FromJson(Json::Load(text));
}

} // namespace Kelvane
