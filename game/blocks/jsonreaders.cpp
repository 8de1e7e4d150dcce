/*
 * Converts JSON values into plain fields, each reader checking the type before it writes, so a
 * caller can preset a default and keep it when the value does not fit. Colours and byte groups
 * pass through one helper that demands an exact count of numbers, and both range readers share one
 * template. Ids and enum names are resolved by the name tables instead.
 */
#include "blocks/jsonreaders.h"

#include "content/enumnametables.h"
#include "content/modkind.h"
#include "utils/kvjson.h"

using Kelvane::Json;

void ReadJsonInt(int32_t& out, const Json& value, bool required)
{
    if (value.IsNumber()) out = value.ToInt();
    else if (required) ThrowCannotReadJson(value);
}

void ReadJsonDouble(double& out, const Json& value, bool required)
{
    if (value.IsNumber()) out = value.ToDouble();
    else if (required) ThrowCannotReadJson(value);
}

void ReadJsonFloat(float& out, const Json& value, bool required)
{
    if (value.IsNumber()) out = value.ToFloat();
    else if (required) ThrowCannotReadJson(value);
}

void ReadJsonBool(bool& out, const Json& value, bool required)
{
    if (value.IsBoolean()) out = value.ToBool();
    else if (required) ThrowCannotReadJson(value);
}

void ReadJsonByte(uint8_t& out, const Json& value)
{
    // The mask wraps instead of clamping: 300 becomes 44 and -1 becomes 255.
    if (value.IsNumber()) out = static_cast<uint8_t>(value.ToInt() & 0xFF);
}

namespace {

// Exactly N elements of an array, all numbers; their int values go to v. (An object, whose
// members the readers of earlier editions reshaped into an array of nulls, never qualifies.)
template <size_t N>
bool NumbersOf(const Json& value, int32_t (&v)[N])
{
    // A failure at a later element leaves v partly written, so callers use v only after a true
    // result.
    if (!value.IsArray() || value.Size() != static_cast<int>(N)) return false;
    size_t i = 0;
    for (const Json& e : value.Elements()) {
        if (!e.IsNumber()) return false;
        v[i++] = e.ToInt();
    }
    return true;
}

template <class T>
void ReadRange(JsonRange<T>& out, const Json& value, T (*number)(const Json&))
{
    if (!value.IsArray()) return;
    const Json& first = value[0];
    if (!first.IsNumber()) return;
    const T min = number(first);
    // The span stays zero unless there are exactly two elements: [5, 9] gives {5, 4}, [5, 2] gives
    // {5, 0} and [3, 7, 9] gives {3, 0}.
    T span{};
    if (value.Size() == 2) {
        const Json& second = value[1];
        // A second element that is no number rejects the whole range, so out keeps its old minimum
        // too.
        if (!second.IsNumber()) return;
        const T max = number(second);
        span = max > min ? max - min : T{};
    }
    out = JsonRange<T>{min, span};
}

} // namespace

void ReadJsonColor(uint32_t& out, const Json& value)
{
    int32_t v[4];
    if (!NumbersOf(value, v)) return;
    // Blue goes above green and red, the reverse of the array order: [255, 16, 32, 48] gives
    // 0xFF302010.
    out = static_cast<uint32_t>(v[0] & 255) << 24 | static_cast<uint32_t>(v[3] & 255) << 16 |
          static_cast<uint32_t>(v[2] & 255) << 8 | static_cast<uint32_t>(v[1] & 255);
}

void ReadJsonRgb(uint8_t (&out)[3], const Json& value)
{
    int32_t v[3];
    if (!NumbersOf(value, v)) ThrowCannotReadJson(value);
    for (int i = 0; i < 3; ++i) out[i] = static_cast<uint8_t>(v[i] & 255);
}

void ReadJsonBytes4(uint8_t (&out)[4], const Json& value)
{
    int32_t v[4];
    if (!NumbersOf(value, v)) return;
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v[i] & 255);
}

void ReadJsonIntRange(JsonRange<int32_t>& out, const Json& value)
{
    // T is spelled out because a lambda converts to the function pointer but cannot have T deduced
    // from it.
    ReadRange<int32_t>(out, value, [](const Json& j) { return static_cast<int32_t>(j.ToInt()); });
}

void ReadJsonDoubleRange(JsonRange<double>& out, const Json& value)
{
    ReadRange<double>(out, value, [](const Json& j) { return j.ToDouble(); });
}

void ReadBlockIdFromJson(int32_t& out, const Json& value, IdReadMode mode)
{
    ReadIdFromJson(out, value, ModKind::BLOCK, RootRegistry(ModKind::BLOCK), mode);
}

void ReadEffectIdFromJson(int32_t& out, const Json& value)
{
    ReadIdFromJson(out, value, ModKind::EFFECT, RootRegistry(ModKind::EFFECT), IdReadMode::KEEP_NON_STRING);
}

int32_t ReadJsonEnum(const EnumNameTable& table, const Json& value) { return table.Get(value.ToString()); }
