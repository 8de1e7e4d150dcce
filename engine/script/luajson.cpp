/*
 * Converts between Json trees, Lua stack values and the flat encoding, with two routes each way.
 * PushValue walks a built Json after JsonDepth has measured it, while PushFlatValue checks the
 * level as it goes, since it reads forward. In the other direction Converter builds a Json and
 * settles key clashes and errors; FlatWriter encodes plain tables directly and gives up on the
 * rest, so its choices must match the converter's. Both walkers need absolute stack indices,
 * because the stack grows above them, and they share IsIntegral and IsDigitText to agree on
 * results.
 */
#include "script/luajson.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "script/kvscripterror.h"
#include "utils/kvflatjson.h"
#include "utils/kvjson.h"

namespace Kelvane {

namespace {

// ---- Json to Lua ----

int JsonDepth(const Json& value, int depth)
{
    // Stops one level past the limit, which bounds the recursion for any input and still lets the
    // caller see that the value is too deep.
    if (depth > kLuaJsonMaxDepth) return depth;
    // Leaves count as a level: [[1]] gives 2, [] gives 0.
    int deepest = depth;
    if (value.IsObject()) {
        for (const auto& member : value.Members()) deepest = std::max(deepest, JsonDepth(member.second, depth + 1));
    } else if (value.IsArray()) {
        for (const Json& element : value.Elements()) deepest = std::max(deepest, JsonDepth(element, depth + 1));
    }
    return deepest;
}

// Leaves exactly one value on the stack. It neither checks the nesting nor grows the stack:
// PushJson does both first, and PushFlatValue passes only values that are no object or array.
void PushValue(lua_State* L, const Json& value)
{
    switch (value.GetType()) {
    case JsonType::Object:
        lua_createtable(L, 0, std::max(0, value.Size()));
        for (const auto& member : value.Members()) {
            lua_pushlstring(L, member.first.data(), member.first.size());
            PushValue(L, member.second);
            lua_rawset(L, -3); // a null member adds no field
        }
        break;
    case JsonType::Array: {
        lua_createtable(L, std::max(0, value.Size()), 0);
        // The index advances over null elements too, so later ones keep their place: [1, null, 3]
        // fills keys 1 and 3.
        int index = 1;
        for (const Json& element : value.Elements()) {
            PushValue(L, element);
            lua_rawseti(L, -2, index++); // a null element leaves its key empty
        }
        break;
    }
    case JsonType::String: {
        // Strings are length-counted on both sides: a zero byte inside one is kept.
        const std::string text = value.ToString();
        lua_pushlstring(L, text.data(), text.size());
        break;
    }
    case JsonType::Floating: lua_pushnumber(L, value.ToDouble()); break;
    // Pushed the same way as Floating, so the distinction ends here: Floating 3.0 comes back
    // through IsIntegral as Integral 3.
    case JsonType::Integral: lua_pushnumber(L, value.ToInt()); break;
    case JsonType::Boolean: lua_pushboolean(L, value.ToBool() ? 1 : 0); break;
    case JsonType::Null:
    default: lua_pushnil(L); break;
    }
}

// Gives the same text as PushJson's own depth check, so both routes refuse alike.
[[noreturn]] void ThrowTooDeep()
{
    ReportAndThrow("PushJson error! The value is nested deeper than %d levels.", kLuaJsonMaxDepth);
}

// level: the value's nesting below the pushed root; depth: in the reader's document.
void PushFlatValue(lua_State* L, FlatJson& in, int depth, int level)
{
    // Checked before anything is read or pushed, as the input has not been measured and the
    // reserved stack slots reach only this deep.
    if (level > kLuaJsonMaxDepth) ThrowTooDeep();
    switch (in.PeekType()) {
    case JsonType::Object: {
        const uint32_t count = in.ReadObjectHead(depth);
        // The count is only a size hint here, capped at 65536 so that a huge count in the head
        // does not demand a huge allocation up front; the table grows as members arrive.
        lua_createtable(L, 0, static_cast<int>(std::min<uint32_t>(count, 1u << 16)));
        for (uint32_t i = 0; i < count; ++i) {
            const std::string_view key = in.ReadKey();
            lua_pushlstring(L, key.data(), key.size());
            PushFlatValue(L, in, depth + 1, level + 1);
            lua_rawset(L, -3); // a null member adds no field; a repeated one counts as its last
        }
        break;
    }
    case JsonType::Array: {
        const uint32_t count = in.ReadArrayHead(depth);
        lua_createtable(L, static_cast<int>(std::min<uint32_t>(count, 1u << 16)), 0);
        for (uint32_t i = 0; i < count; ++i) {
            PushFlatValue(L, in, depth + 1, level + 1);
            lua_rawseti(L, -2, static_cast<int>(i) + 1);
        }
        break;
    }
    default: PushValue(L, in.ReadValue(depth)); break;
    }
}

// ---- Lua to Json ----

// Whether a Lua number is integral in Json: a whole number an int holds.
bool IsIntegral(lua_Number number)
{
    // The range test makes the later cast to int well defined. 2147483647 and -3.0 pass;
    // 2147483648, 2.5 and NaN do not, as NaN fails the comparisons.
    return number >= -2147483648.0 && number <= 2147483647.0 && number == std::trunc(number);
}

Json NumberToJson(lua_Number number)
{
    if (IsIntegral(number)) return Json(static_cast<int>(number));
    return Json(static_cast<double>(number));
}

bool IsDigitText(std::string_view text)
{
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Orders digit texts by the numbers they spell, however long.
bool DigitTextLess(const std::string& a, const std::string& b)
{
    // Leading zeros are skipped; then the longer remainder is the greater number, and equal
    // lengths compare as text. "9" comes before "010", with one digit against two. Nothing remains
    // of "0" or "00", so they tie.
    const size_t za = std::min(a.find_first_not_of('0'), a.size());
    const size_t zb = std::min(b.find_first_not_of('0'), b.size());
    const size_t la = a.size() - za;
    const size_t lb = b.size() - zb;
    if (la != lb) return la < lb;
    return a.compare(za, la, b, zb, lb) < 0;
}

// The text form of the key at the stack top, taken from a copy so that the walk is not disturbed.
bool KeyText(lua_State* L, std::string& out)
{
    const int type = lua_type(L, -1);
    // out keeps its earlier content in this case, so callers must test the result before using it.
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return false;
    lua_pushvalue(L, -1);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    out.assign(text, length);
    lua_pop(L, 1);
    return true;
}

class Converter {
public:
    Converter(lua_State* L, LuaJsonStrings strings) : m_L(L), m_strings(strings) {}

    // index must be absolute; depth is the number of tables enclosing the value. On false m_error
    // holds the reason and out is untouched.
    bool Convert(int index, Json& out, int depth)
    {
        lua_State* L = m_L;
        switch (lua_type(L, index)) {
        case LUA_TNUMBER: out = NumberToJson(lua_tonumber(L, index)); return true;
        case LUA_TSTRING:
            // With NumbersAsNumbers "12" becomes Integral 12; with KeepStrings it stays the text
            // "12".
            if (m_strings == LuaJsonStrings::NumbersAsNumbers && lua_isnumber(L, index))
                out = NumberToJson(lua_tonumber(L, index));
            else {
                size_t length = 0;
                const char* text = lua_tolstring(L, index, &length);
                out = Json(std::string(text, length));
            }
            return true;
        case LUA_TBOOLEAN: out = Json(lua_toboolean(L, index) != 0); return true;
        case LUA_TTABLE: return ConvertTable(index, out, depth);
        // Nil, functions, userdata and the like become null instead of failing the table that
        // holds them.
        default: out = Json(); return true;
        }
    }

    const std::string& Error() const { return m_error; }

private:
    bool ConvertTable(int index, Json& out, int depth)
    {
        lua_State* L = m_L;
        const void* table = lua_topointer(L, index);
        // Only the enclosing tables are compared, so a table used twice side by side converts
        // twice, whereas one that contains itself is refused before the recursion runs away.
        if (std::find(m_path.begin(), m_path.end(), table) != m_path.end()) {
            m_error = "The table is cyclic.";
            return false;
        }
        // The root is at depth 0, so 512 nested tables pass and the 513th is refused.
        if (depth >= kLuaJsonMaxDepth) {
            m_error = "The table is nested deeper than " + std::to_string(kLuaJsonMaxDepth) + " levels.";
            return false;
        }
        // A level needs four slots of its own: the key, the value, the key's copy and KeyText's
        // copy.
        if (!lua_checkstack(L, 6)) {
            m_error = "The Lua stack cannot grow.";
            return false;
        }
        m_path.push_back(table);

        // First pass: an array when every key reads as a digit string (or there is none).
        bool isArray = true;
        std::string text;
        lua_pushnil(L);
        while (lua_next(L, index) != 0) {
            lua_pop(L, 1);
            // A key such as 1.5, -1 or true makes the whole table an object. The walk still runs
            // to its end, where lua_next takes the last key off the stack.
            if (!KeyText(L, text) || !IsDigitText(text)) isArray = false;
        }

        // Second pass: convert the values in traversal order.
        std::vector<std::pair<std::string, Json>> entries;
        bool ok = true;
        lua_pushnil(L);
        while (lua_next(L, index) != 0) {
            const int valueIndex = lua_gettop(L);
            // KeyText reads the stack top, so the key is copied above the value.
            lua_pushvalue(L, -2);
            const bool hasText = KeyText(L, text);
            lua_pop(L, 1);
            // Keys without a text form (booleans, tables, ...) name no member: the entry is left out.
            if (!hasText) {
                lua_pop(L, 1);
                continue;
            }
            Json converted;
            if (!Convert(valueIndex, converted, depth + 1)) {
                lua_pop(L, 2); // the value and the key: the walk ends here
                ok = false;
                break;
            }
            entries.emplace_back(text, std::move(converted));
            lua_pop(L, 1);
        }
        // Popped on failure as well, so m_path lists just the enclosing tables again.
        m_path.pop_back();
        if (!ok) return false;

        if (isArray) {
            // The keys only set the order and are then dropped: {[10]="b", [9]="a"} gives ["a",
            // "b"]. Number 1 and string "1" tie, and the stable sort keeps both in traversal
            // order.
            std::stable_sort(entries.begin(), entries.end(),
                             [](const auto& a, const auto& b) { return DigitTextLess(a.first, b.first); });
            out = Json::MakeArray();
            for (auto& entry : entries) out.Append(std::move(entry.second));
        } else {
            out = Json::MakeObject();
            // Different Lua keys can share a text: beside a key x, number 1 and string "1" both
            // name the member "1".
            for (auto& entry : entries) out[entry.first] = std::move(entry.second); // the later one wins
        }
        return true;
    }

    lua_State* m_L;
    LuaJsonStrings m_strings;
    std::vector<const void*> m_path;
    std::string m_error;
};

// ---- Lua to flat Json ----

class FlatWriter {
public:
    FlatWriter(lua_State* L, LuaJsonStrings strings, FlatJson& out) : m_L(L), m_strings(strings), m_out(out) {}

    // Follows Converter::Convert case by case, so that both routes encode alike. No error text is
    // kept, as false only sends the caller to the other route.
    bool Write(int index, int depth)
    {
        lua_State* L = m_L;
        switch (lua_type(L, index)) {
        case LUA_TNUMBER: WriteNumber(lua_tonumber(L, index)); return true;
        case LUA_TSTRING:
            if (m_strings == LuaJsonStrings::NumbersAsNumbers && lua_isnumber(L, index)) {
                WriteNumber(lua_tonumber(L, index));
            } else {
                size_t length = 0;
                const char* text = lua_tolstring(L, index, &length);
                m_out.EncodeString(std::string_view(text, length));
            }
            return true;
        case LUA_TBOOLEAN: m_out.EncodeBool(lua_toboolean(L, index) != 0); return true;
        case LUA_TTABLE: return WriteTable(index, depth);
        default: m_out.EncodeNull(); return true;
        }
    }

private:
    void WriteNumber(lua_Number number)
    {
        if (IsIntegral(number))
            m_out.EncodeInt(static_cast<int>(number));
        else
            m_out.EncodeDouble(static_cast<double>(number));
    }

    // A key that names an array element as the text of a whole number from 0 up does.
    static bool IsElementKey(lua_Number key) { return key >= 0 && IsIntegral(key); }

    bool WriteTable(int index, int depth)
    {
        lua_State* L = m_L;
        const void* table = lua_topointer(L, index);
        // These returns come before m_path grows, so there is nothing to undo.
        if (std::find(m_path.begin(), m_path.end(), table) != m_path.end() || depth >= kLuaJsonMaxDepth ||
            !lua_checkstack(L, 6))
            return false;

        // First pass: string keys alone make an object (or, all digits, an array the converter
        // orders), element keys alone an array; the keys are counted, the elements' gathered.
        uint32_t strings = 0;
        bool digitStrings = true;
        std::vector<int> elements;
        lua_pushnil(L);
        while (lua_next(L, index) != 0) {
            lua_pop(L, 1);
            const int type = lua_type(L, -1);
            if (type == LUA_TSTRING) {
                ++strings;
                size_t length = 0;
                const char* text = lua_tolstring(L, -1, &length); // a string key stays as it is
                digitStrings = digitStrings && IsDigitText(std::string_view(text, length));
            } else if (type == LUA_TNUMBER && IsElementKey(lua_tonumber(L, -1))) {
                elements.push_back(static_cast<int>(lua_tonumber(L, -1)));
            } else {
                lua_pop(L, 1);
                return false;
            }
        }
        // Mixed kinds are declined because number 1 and string "1" could clash, digit strings
        // because they need DigitTextLess. An empty table passes and is written as an array of no
        // elements.
        if (strings != 0 && (!elements.empty() || digitStrings)) return false;

        m_path.push_back(table);
        bool ok = true;
        if (strings == 0) {
            // lua_next promises no order, while the converter's arrays ascend by key: keys met as
            // 3, 1 are written as 1, 3.
            std::sort(elements.begin(), elements.end());
            m_out.EncodeArrayHead(static_cast<uint32_t>(elements.size()));
            for (const int key : elements) {
                lua_rawgeti(L, index, key);
                ok = Write(lua_gettop(L), depth + 1);
                lua_pop(L, 1);
                if (!ok) break;
            }
        } else {
            m_out.EncodeObjectHead(strings);
            lua_pushnil(L);
            while (lua_next(L, index) != 0) {
                size_t length = 0;
                // Read in place, without KeyText's copy: this branch has string keys only, and
                // lua_tolstring does not alter those.
                const char* key = lua_tolstring(L, -2, &length);
                m_out.EncodeKey(std::string_view(key, length));
                ok = Write(lua_gettop(L), depth + 1);
                lua_pop(L, 1);
                if (!ok) {
                    lua_pop(L, 1); // the key: the walk ends here
                    break;
                }
            }
        }
        m_path.pop_back();
        return ok;
    }

    lua_State* m_L;
    LuaJsonStrings m_strings;
    FlatJson& m_out;
    std::vector<const void*> m_path;
};

} // namespace

bool WriteFlatJson(lua_State* state, int index, FlatJson& out, LuaJsonStrings strings)
{
    const int top = lua_gettop(state);
    // With five values on the stack, -1 becomes 5. Pseudo-indices lie below -top, so they stay
    // negative and are refused next.
    if (index < 0 && -index <= top) index = top + index + 1;
    if (index < 1 || index > top) return false;
    const int type = lua_type(state, index);
    // Other types are refused only at the top; inside a table Write turns them into null.
    if (type != LUA_TTABLE && type != LUA_TNUMBER && type != LUA_TSTRING && type != LUA_TBOOLEAN) return false;
    FlatWriter writer(state, strings, out);
    const bool ok = writer.Write(index, 0);
    lua_settop(state, top);
    return ok;
}

void PushJson(lua_State* state, const Json& value)
{
    if (JsonDepth(value, 0) > kLuaJsonMaxDepth)
        ReportAndThrow("PushJson error! The value is nested deeper than %d levels.", kLuaJsonMaxDepth);
    // An open object holds two slots, its table and the current key, hence twice the depth, with a
    // few more for the innermost value.
    if (!lua_checkstack(state, 2 * kLuaJsonMaxDepth + 8)) ReportAndThrow(IString("PushJson error! The Lua stack cannot grow."));
    PushValue(state, value);
}

void PushFlatJson(lua_State* state, FlatJson& in, int depth)
{
    if (!lua_checkstack(state, 2 * kLuaJsonMaxDepth + 8)) ReportAndThrow(IString("PushJson error! The Lua stack cannot grow."));
    const int top = lua_gettop(state);
    try {
        PushFlatValue(state, in, depth, 0);
    } catch (...) {
        // Reading can fail midway with half-filled tables on the stack; this drops them before the
        // exception goes on.
        lua_settop(state, top);
        throw;
    }
}

Json PopJson(lua_State* state, LuaJsonStrings strings)
{
    const int top = lua_gettop(state);
    if (top == 0) ReportAndThrow(IString("PopJson error! There is no value to convert."));
    Converter converter(state, strings);
    Json result;
    const bool ok = converter.Convert(top, result, 0);
    // Comes before the throw, so the value is removed on failure too; the error text lives in
    // converter, not on the Lua stack.
    lua_settop(state, top - 1);
    if (!ok) ReportAndThrow("PopJson error! %s", converter.Error().c_str());
    return result;
}

} // namespace Kelvane
