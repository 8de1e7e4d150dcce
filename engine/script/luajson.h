#pragma once
// Conversions between Json values and Lua values, on any Lua state.
//
// Json to Lua: null is nil, an object a table keyed by member names, an array a table with the
// elements at 1..n, a string a Lua string (cut at its first zero byte), numbers numbers and
// booleans booleans.
// Lua to Json: a table whose keys all read as digit strings (or that is empty) becomes an array of
// its values in ascending key order; any other table an object named by the keys' text forms; a
// number, or a string that reads as one, is integral when it equals its 32-bit truncation and
// floating otherwise; other strings are strings, booleans booleans, anything else null.
// Cyclic or too deeply nested tables are refused.
#include "type/kvstring.h"

struct lua_State;

namespace Kelvane {

class Json;
class FlatJson;

// Deepest table nesting converted either way.
constexpr int kLuaJsonMaxDepth = 512;

// Pushes one value.
void PushJson(lua_State* state, const Json& value);
// Pushes the value at the reader's position, read past it, as PushJson pushes it decoded (depth is
// its nesting depth in the reader's document), without building the Json between. A value nested
// too deeply is refused as PushJson refuses it, and what the reader throws is thrown on; the Lua
// stack is then as it was.
void PushFlatJson(lua_State* state, FlatJson& in, int depth);
// How strings that read as numbers ("12") convert: as numbers (the rule above), or kept as
// strings, for descriptions whose names may be digits.
enum class LuaJsonStrings { NumbersAsNumbers, KeepStrings };

// Converts the value at the stack top and removes it, also when the conversion fails: a cyclic
// table, nesting deeper than kLuaJsonMaxDepth or an empty stack is reported and thrown as
// Exception ("PopJson error! ...").
Json PopJson(lua_State* state, LuaJsonStrings strings = LuaJsonStrings::NumbersAsNumbers);

// Writes the value at index into out as PopJson's value would be encoded (FlatJson::Encode), without
// building the Json between, and leaves the stack as it is. Only the plain cases are written so:
// tables keyed by strings alone, or by whole numbers from 0 up alone, and numbers, strings and
// booleans. Anything else (other keys, a cyclic or too deeply nested table, a top value of another
// type) gives false, out then holding part of a value: the caller converts through PopJson, which
// settles those cases and their errors.
bool WriteFlatJson(lua_State* state, int index, FlatJson& out, LuaJsonStrings strings = LuaJsonStrings::NumbersAsNumbers);

} // namespace Kelvane
