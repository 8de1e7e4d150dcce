/*
 * Turns numbers, vectors and a transform record into text, JSON and bytes, and reads them back
 * from JSON and bytes. The number descriptions are the leaves that touch the value itself. A
 * record description only walks its field list, adds each offset to the object's address and
 * passes the call to the field's own description, so nested records recurse until they reach
 * numbers. The specialisations at the end build the descriptions on first call; registering a
 * record requests its fields' descriptions, so those exist before the record that points at them.
 */
#include "utils/kvreflect.h"

#include <charconv>
#include <cstring>

#include "type/kvtrs.h"
#include "type/kvvector.h"

namespace Kelvane {
namespace Reflect {

namespace {

// "%f" as the C locale writes it, whatever the process locale is.
std::string FormatFixed(double value)
{
    // Large enough for every double: the longest has a sign, 309 integer digits, the point and 6
    // decimals, 317 characters in all.
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    // to_chars writes no terminating zero, so the end pointer sets the length.
    return std::string(buffer, result.ptr);
}

// Offsets are in bytes, hence the cast before adding. The two overloads keep a const object const
// on the writing paths and give the reading paths a mutable address.
const unsigned char* At(const void* object, uint32_t offset) { return static_cast<const unsigned char*>(object) + offset; }
unsigned char* At(void* object, uint32_t offset) { return static_cast<unsigned char*>(object) + offset; }

} // namespace

// ---- float ------------------------------------------------------------------------------

IString TypeDescription_float::ToString(const void* object) const
{
    // Formatted first and passed as %s, because %f could follow the process locale. Six decimals
    // lose small values: 0.0000001 prints as 0.000000, so the text cannot restore the number.
    return IString("float(%s)", FormatFixed(*static_cast<const float*>(object)).c_str());
}

Json TypeDescription_float::ToJson(const void* object) const { return Json(*static_cast<const float*>(object)); }

void TypeDescription_float::FromJson(void* object, const Json& json) const
{
    *static_cast<float*>(object) = json.ToFloat();
}

void TypeDescription_float::WriteToByteStream(const void* object, ByteStream& stream) const
{
    stream.WriteFloat(*static_cast<const float*>(object));
}

// The float is assigned only after the read returns, so a read that throws leaves the old value in
// place.
void TypeDescription_float::ReadFromByteStream(void* object, ByteStream& stream) const
{
    *static_cast<float*>(object) = stream.ReadFloat();
}

// ---- double -----------------------------------------------------------------------------

IString TypeDescription_double::ToString(const void* object) const
{
    return IString("double(%s)", FormatFixed(*static_cast<const double*>(object)).c_str());
}

Json TypeDescription_double::ToJson(const void* object) const { return Json(*static_cast<const double*>(object)); }

void TypeDescription_double::FromJson(void* object, const Json& json) const
{
    *static_cast<double*>(object) = json.ToDouble();
}

void TypeDescription_double::WriteToByteStream(const void* object, ByteStream& stream) const
{
    stream.WriteDouble(*static_cast<const double*>(object));
}

void TypeDescription_double::ReadFromByteStream(void* object, ByteStream& stream) const
{
    *static_cast<double*>(object) = stream.ReadDouble();
}

// ---- records ----------------------------------------------------------------------------

void TypeDescription_Struct::AddField(const char* name, uint32_t offset, const TypeDescription* description)
{
    KV_ASSERT(name != nullptr && description != nullptr, "utils/kvreflect");
    // Only the pointers are stored, so the name and the description must outlive this record;
    // string literals and the static descriptions below do. The order of calls becomes the order
    // of the text and of the stream.
    m_fields.Add(Field{name, offset, description});
}

IString TypeDescription_Struct::ToString(const void* object) const
{
    std::string text = m_name;
    text += "{";
    for (const Field& field : m_fields) {
        text += " ";
        text += field.name;
        text += ":";
        text += field.description->ToString(At(object, field.offset)).Str();
    }
    // Each field brings its own leading space, so a record without fields gives 'Name{ }'.
    text += " }";
    return IString(std::move(text));
}

Json TypeDescription_Struct::ToJson(const void* object) const
{
    Json json = Json::MakeObject();
    for (const Field& field : m_fields) json[field.name] = field.description->ToJson(At(object, field.offset));
    return json;
}

void TypeDescription_Struct::FromJson(void* object, const Json& json) const
{
    // The loop follows the fields, not the JSON, so members that match no field are ignored. The
    // rule holds at each level: a TRS given only position.x keeps its position.y.
    for (const Field& field : m_fields) {
        if (const Json* member = json.TryGetMember(field.name))
            field.description->FromJson(At(object, field.offset), *member);
    }
}

void TypeDescription_Struct::WriteToByteStream(const void* object, ByteStream& stream) const
{
    // Going field by field leaves out any padding between members. Adding, removing or reordering
    // fields changes the stream layout.
    for (const Field& field : m_fields) field.description->WriteToByteStream(At(object, field.offset), stream);
}

void TypeDescription_Struct::ReadFromByteStream(void* object, ByteStream& stream) const
{
    // Must visit the fields in the order they were written: nothing in the stream identifies a
    // field, so a mismatch would put bytes into the wrong members.
    for (const Field& field : m_fields) field.description->ReadFromByteStream(At(object, field.offset), stream);
}

// ---- registered descriptions --------------------------------------------------------------

template <>
const TypeDescription* GetTypeDescription<float>()
{
    static const TypeDescription_float description;
    return &description;
}

template <>
const TypeDescription* GetTypeDescription<double>()
{
    static const TypeDescription_double description;
    return &description;
}

// The member's identifier becomes its JSON key and text label, so renaming a member changes the
// JSON that is read and written. FieldType is not checked against the member's declared type; a
// wrong one would access the memory as another type.
#define KV_REFLECT_FIELD(d, Type, field, FieldType) \
    (d).AddField(#field, static_cast<uint32_t>(offsetof(Type, field)), GetTypeDescription<FieldType>())

template <>
const TypeDescription* GetTypeDescription<Vector2T<float>>()
{
    // The registration runs inside the static's initialisation, so a record must not request its
    // own description there, directly or through a field.
    static const TypeDescription_Struct description([](TypeDescription_Struct& d) {
        d.SetName("Vector2");
        KV_REFLECT_FIELD(d, Vector2T<float>, x, float);
        KV_REFLECT_FIELD(d, Vector2T<float>, y, float);
    });
    return &description;
}

template <>
const TypeDescription* GetTypeDescription<Vector2T<double>>()
{
    static const TypeDescription_Struct description([](TypeDescription_Struct& d) {
        // Shares its name with the float version; only the component labels, double(...) against
        // float(...), tell the texts apart.
        d.SetName("Vector2");
        KV_REFLECT_FIELD(d, Vector2T<double>, x, double);
        KV_REFLECT_FIELD(d, Vector2T<double>, y, double);
    });
    return &description;
}

template <>
const TypeDescription* GetTypeDescription<Vector3T<float>>()
{
    static const TypeDescription_Struct description([](TypeDescription_Struct& d) {
        d.SetName("Vector3");
        KV_REFLECT_FIELD(d, Vector3T<float>, x, float);
        KV_REFLECT_FIELD(d, Vector3T<float>, y, float);
        KV_REFLECT_FIELD(d, Vector3T<float>, z, float);
    });
    return &description;
}

template <>
const TypeDescription* GetTypeDescription<Vector3T<double>>()
{
    static const TypeDescription_Struct description([](TypeDescription_Struct& d) {
        d.SetName("Vector3");
        KV_REFLECT_FIELD(d, Vector3T<double>, x, double);
        KV_REFLECT_FIELD(d, Vector3T<double>, y, double);
        KV_REFLECT_FIELD(d, Vector3T<double>, z, double);
    });
    return &description;
}

template <>
const TypeDescription* GetTypeDescription<Vector4T<float>>()
{
    static const TypeDescription_Struct description([](TypeDescription_Struct& d) {
        d.SetName("Vector4");
        KV_REFLECT_FIELD(d, Vector4T<float>, x, float);
        KV_REFLECT_FIELD(d, Vector4T<float>, y, float);
        KV_REFLECT_FIELD(d, Vector4T<float>, z, float);
        // w comes last, so the stream holds x, y, z, w.
        KV_REFLECT_FIELD(d, Vector4T<float>, w, float);
    });
    return &description;
}

template <>
const TypeDescription* GetTypeDescription<Vector4T<double>>()
{
    static const TypeDescription_Struct description([](TypeDescription_Struct& d) {
        d.SetName("Vector4");
        KV_REFLECT_FIELD(d, Vector4T<double>, x, double);
        KV_REFLECT_FIELD(d, Vector4T<double>, y, double);
        KV_REFLECT_FIELD(d, Vector4T<double>, z, double);
        KV_REFLECT_FIELD(d, Vector4T<double>, w, double);
    });
    return &description;
}

template <>
const TypeDescription* GetTypeDescription<TRS>()
{
    static const TypeDescription_Struct description([](TypeDescription_Struct& d) {
        d.SetName("TRS");
        // Position is in doubles, rotation and scale in floats, so a TRS takes 3*8 + 4*4 + 3*4 =
        // 52 bytes in the stream.
        KV_REFLECT_FIELD(d, TRS, position, Vector3T<double>);
        KV_REFLECT_FIELD(d, TRS, rotation, Vector4T<float>);
        KV_REFLECT_FIELD(d, TRS, scale, Vector3T<float>);
    });
    return &description;
}

#undef KV_REFLECT_FIELD

} // namespace Reflect
} // namespace Kelvane
