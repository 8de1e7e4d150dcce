#pragma once
// The readers with which the game's data loaders take numbers, flags, colours, ranges and ids out
// of JSON values. They share one rule: a value of the wrong JSON type leaves the output as it was,
// or, where the caller asks for it, throws std::runtime_error "Cannot read json object: %s\n" with
// the value dumped. They only read their input: a value is never reshaped or padded to fit.
#include <cstdint>

#include "content/jsonids.h"

namespace Kelvane {
class Json;
}

// A range of values min .. min + span; span is never negative.
template <class T>
struct JsonRange {
    T min{};
    T span{};
    bool operator==(const JsonRange& o) const { return min == o.min && span == o.span; }
};

// An integral value as it is, a floating one truncated toward zero (saturated at the int range).
void ReadJsonInt(int32_t& out, const Kelvane::Json& value, bool required = false);
void ReadJsonDouble(double& out, const Kelvane::Json& value, bool required = false);
void ReadJsonFloat(float& out, const Kelvane::Json& value, bool required = false);
void ReadJsonBool(bool& out, const Kelvane::Json& value, bool required = false);
// The low 8 bits of an int.
void ReadJsonByte(uint8_t& out, const Kelvane::Json& value);
// Exactly four numbers [alpha, red, green, blue] become 0xAABBGGRR; anything else leaves out.
void ReadJsonColor(uint32_t& out, const Kelvane::Json& value);
// Exactly three numbers: their low bytes in order; anything else throws.
void ReadJsonRgb(uint8_t (&out)[3], const Kelvane::Json& value);
// Exactly four numbers: their low bytes in array order; anything else leaves out.
void ReadJsonBytes4(uint8_t (&out)[4], const Kelvane::Json& value);
// [min] or [min, max]: {min, max - min} when max > min, else {min, 0}; an array of any other
// length takes only its first element; a first element that is not a number leaves out.
void ReadJsonIntRange(JsonRange<int32_t>& out, const Kelvane::Json& value);
void ReadJsonDoubleRange(JsonRange<double>& out, const Kelvane::Json& value);
// A block name (kind 7), through the loading mod's registry or the root one.
void ReadBlockIdFromJson(int32_t& out, const Kelvane::Json& value, IdReadMode mode);
// An effect name (kind 22), mode KEEP_NON_STRING.
void ReadEffectIdFromJson(int32_t& out, const Kelvane::Json& value);
// An enum name: the value's string (a non-string counts as "") looked up in the table; a name the
// table does not hold throws "Cannot get string key from mapper:\n%s\n".
class EnumNameTable;
int32_t ReadJsonEnum(const EnumNameTable& table, const Kelvane::Json& value);
