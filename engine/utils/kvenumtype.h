#pragma once
// Enum wrapper types. An enumeration X named in data (shader configurations, vertex formats,
// render states ...) gets a wrapper struct X##Type holding one X value, 4 bytes, that converts
// to and from its name (one name map per wrapper type, built on first use), JSON, a text form
// and a byte stream (the raw 32-bit value).
//
// Names are per wrapper type and case-sensitive. A name the map does not hold leaves the value
// unchanged; a value the map does not hold (say, from a damaged stream) is named by its decimal
// digits, so nothing outside the map is ever read.
//
//   #define KV_MY_MODE_NAMES(X) X(Off) X(On)
//   KV_ENUM_TYPE(MyMode, KV_MY_MODE_NAMES)          // enumerators 0, 1, ... named as written
//
//   #define KV_MY_FLAG_NAMES(X) X(Low, 1) X(High, 8)
//   KV_ENUM_TYPE_VALUES(MyFlag, KV_MY_FLAG_NAMES)   // explicit values
#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "type/kvstring.h"
#include "utils/kvbytestream.h"
#include "utils/kvjson.h"

namespace Kelvane {

// One row of a name map.
struct EnumName {
    const char* name;
    int32_t value;
};

// The shared form of every wrapper: Derived names its rows in a static array `kNames`.
template <class Derived, class E>
struct EnumType {
    static_assert(std::is_enum<E>::value && sizeof(E) == 4, "a wrapped enumeration is 32 bits");

    // The name maps of one wrapper type, filled in row order with insert-if-absent.
    struct Map {
        std::unordered_map<std::string, int32_t> nameToValue;
        std::unordered_map<int32_t, std::string> valueToName;

        Map()
        {
            for (const EnumName& row : Derived::kNames) {
                nameToValue.emplace(row.name, row.value);
                valueToName.emplace(row.value, row.name);
            }
        }
    };

    E value;

    constexpr EnumType() : value(static_cast<E>(0)) {}
    constexpr EnumType(const E& v) : value(v) {}

    Derived operator=(const E& v)
    {
        value = v;
        return static_cast<Derived&>(*this);
    }
    constexpr operator E() const { return value; }

    // Built on the first call (thread-safe), read-only afterwards, destroyed at exit.
    static Map& _MapIns()
    {
        static Map map;
        return map;
    }

    // The name between double quotes: "SourceAlpha" with the quotes.
    IString ToString() const { return IString("\"%s\"", Name().c_str()); }
    // A JSON string holding the bare name.
    Json ToJson() const { return Json(Name()); }
    // A JSON value that is not a string reads as the empty name, which no map holds.
    void FromJson(const Json& json) { SetFromName(json.ToString()); }
    void FromString(const char* name)
    {
        if (name) SetFromName(name);
    }

    // The value as 4 bytes, little-endian; no name.
    void WriteToByteStream(ByteStream& stream) const
    {
        const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(value));
        const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                                  static_cast<uint8_t>(v >> 24)};
        stream.AddBatch(bytes, 4);
    }
    // Reads 4 bytes; with fewer left the stream's overflow error is thrown and the value kept.
    void ReadFromByteStream(ByteStream& stream)
    {
        uint8_t bytes[4];
        stream.GetBatch(bytes, 4);
        const uint32_t v = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
        value = static_cast<E>(static_cast<int32_t>(v));
    }

private:
    void SetFromName(const std::string& name)
    {
        const Map& map = _MapIns();
        const auto it = map.nameToValue.find(name);
        if (it != map.nameToValue.end()) value = static_cast<E>(it->second);
    }

    std::string Name() const
    {
        const Map& map = _MapIns();
        const auto it = map.valueToName.find(static_cast<int32_t>(value));
        return it != map.valueToName.end() ? it->second : std::to_string(static_cast<int32_t>(value));
    }
};

} // namespace Kelvane

#define KV_ENUM_ENUMERATOR_(name) name,
#define KV_ENUM_ENUMERATOR_VALUE_(name, number) name = number,
#define KV_ENUM_ROW_(name) ::Kelvane::EnumName{#name, static_cast<int32_t>(Enum::name)},
#define KV_ENUM_ROW_VALUE_(name, number) ::Kelvane::EnumName{#name, static_cast<int32_t>(Enum::name)},

#define KV_ENUM_WRAPPER_(E, LIST, ROW)                                                  \
    struct E##Type : ::Kelvane::EnumType<E##Type, E> {                                  \
        using Enum = E;                                                                 \
        using EnumType::EnumType;                                                       \
        using EnumType::operator=;                                                      \
        static constexpr ::Kelvane::EnumName kNames[] = {LIST(ROW)};                    \
    };                                                                                  \
    static_assert(sizeof(E##Type) == 4, "an enum wrapper holds the value alone")

// enum class E : int32_t with enumerators 0, 1, 2 ... and its wrapper E##Type.
#define KV_ENUM_TYPE(E, LIST)                              \
    enum class E : int32_t { LIST(KV_ENUM_ENUMERATOR_) }; \
    KV_ENUM_WRAPPER_(E, LIST, KV_ENUM_ROW_)

// The same with explicit values: LIST(X) calls X(name, value).
#define KV_ENUM_TYPE_VALUES(E, LIST)                             \
    enum class E : int32_t { LIST(KV_ENUM_ENUMERATOR_VALUE_) }; \
    KV_ENUM_WRAPPER_(E, LIST, KV_ENUM_ROW_VALUE_)
