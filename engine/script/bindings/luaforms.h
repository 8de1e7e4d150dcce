#pragma once
// The JSON forms that the value classes share: the indented text of a JSON value, and reading the
// members of a JSON text into the fields of a value.
#include <string>
#include <type_traits>

#include "script/bindings/luabind.h"
#include "utils/kvjson.h"

namespace Kelvane {
namespace LuaBind {

// The text scripts get from toJson: the value dumped at depth 1 with two blanks of indent.
inline std::string JsonText(const Json& json) { return json.Dump(1, "  "); }

// Parses text and, when it holds a JSON object, hands it to read. A null text, a text that is not
// JSON or a JSON value of another kind changes nothing.
template <class Read>
void ReadJsonObject(const char* text, Read&& read)
{
    if (text == nullptr) return;
    const Json json = Json::Load(text);
    if (json.IsObject()) read(json);
}

// One field from the member of that name, when present: integer fields take the integral value
// (a floating one truncated, any other kind 0), single-precision fields the number rounded to
// single precision, double fields the number as it is.
template <class T>
void ReadJsonField(const Json& object, const char* name, T& field)
{
    const Json* member = object.TryGetMember(name);
    if (member == nullptr) return;
    if constexpr (std::is_same<T, float>::value) field = ToFloat(member->ToDouble());
    else if constexpr (std::is_same<T, double>::value) field = member->ToDouble();
    else field = static_cast<T>(member->ToInt());
}

} // namespace LuaBind
} // namespace Kelvane
