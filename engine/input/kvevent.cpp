/*
 * Converts touch records to and from text, JSON and bytes, leaving the two vectors to their own
 * conversions. The binary reader and writer must keep the same field order.
 */
#include "input/kvevent.h"

#include <cstdint>

#include "type/kvnumberforms.h"

namespace Kelvane {

IString TouchEventElement::ToString() const
{
    // The temporary strings live until the whole expression ends, so their c_str pointers stay
    // valid while the text is formatted.
    return IString("{ touchIndex:%s positionInRate:%s deltaInRate:%s }", IString("%u", touchIndex).c_str(),
                   positionInRate.ToString().c_str(), deltaInRate.ToString().c_str());
}

Json TouchEventElement::ToJson() const
{
    Json json = Json::MakeObject();
    json["touchIndex"] = NumberForms::ToJson(touchIndex); // every index reads back, 2^31 and up too
    json["positionInRate"] = positionInRate.ToJson();
    json["deltaInRate"] = deltaInRate.ToJson();
    return json;
}

IString TouchEventElement::ToJsonString() const
{
    return IString(ToJson().Dump(1, "  "));
}

void TouchEventElement::FromJson(const Json& json)
{
    NumberForms::FromJson(json.TryGetMember("touchIndex"), touchIndex);
    // Read straight into the existing vector, so the vector's own FromJson decides what a partial
    // object changes.
    if (const Json* position = json.TryGetMember("positionInRate")) positionInRate.FromJson(*position);
    if (const Json* delta = json.TryGetMember("deltaInRate")) deltaInRate.FromJson(*delta);
}

void TouchEventElement::FromJson(const char* text)
{
    if (text == nullptr) return;
    FromJson(Json::Load(text));
}

void TouchEventElement::WriteToByteStream(ByteStream& stream) const
{
    // The fixed-width type pins the index to 4 bytes; with two vectors of 8 the record takes 20.
    stream.Write<uint32_t>(touchIndex);
    positionInRate.WriteToByteStream(stream);
    deltaInRate.WriteToByteStream(stream);
}

void TouchEventElement::ReadFromByteStream(ByteStream& stream)
{
    // Stored at once, so the new index stays even if the stream ends within the vectors.
    touchIndex = stream.Read<uint32_t>();
    positionInRate.ReadFromByteStream(stream);
    deltaInRate.ReadFromByteStream(stream);
}

} // namespace Kelvane
