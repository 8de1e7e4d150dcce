#pragma once
// The text, JSON and stream forms of the integer list ArrayList<int>.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "type/kvstring.h"
#include "utils/kvarraylist.h"
#include "utils/kvbytestream.h"
#include "utils/kvjson.h"

namespace Kelvane {

// '(2)[1, -2]'.
inline IString ToString(const ArrayList<int>& list)
{
    std::string text = "(" + std::to_string(list.Count()) + ")[";
    for (int i = 0; i < list.Count(); ++i) {
        if (i) text += ", ";
        text += std::to_string(list[i]);
    }
    text += "]";
    return IString(std::move(text));
}

// An array of integral values.
inline Json ToJson(const ArrayList<int>& list)
{
    Json json = Json::MakeArray();
    for (int v : list) json.Append(Json(v));
    return json;
}

// From an array: integral values as they are, floating values truncated toward zero, anything
// else 0. Anything that is not an array gives the empty list.
inline void FromJson(ArrayList<int>& list, const Json& json)
{
    list.Clear();
    for (const Json& element : json.Elements()) list.Add(element.ToInt());
}

// A varint count, then each value as 4 little-endian bytes.
inline void WriteToByteStream(const ArrayList<int>& list, ByteStream& stream)
{
    stream.WriteVarUInt(static_cast<uint32_t>(list.Count()));
    for (int v : list) stream.WriteInt(v);
}

// The count is checked against the bytes that remain before anything is allocated; a stream that
// ends early raises its overflow error and leaves the list as it was.
inline void ReadFromByteStream(ArrayList<int>& list, ByteStream& stream)
{
    const uint32_t count = stream.ReadVarUInt();
    stream.EnsureReadable(uint64_t(count) * 4u);
    std::vector<int> values(count);
    for (uint32_t i = 0; i < count; ++i) values[i] = stream.ReadInt();
    list.Vector().swap(values);
}

} // namespace Kelvane
