/*
 * Gives each vertex struct its text, JSON, stream and comparison methods from one list of its
 * fields. A struct derives from VertexForms of itself and supplies a static Visit; each shared
 * method passes Visit a lambda that handles one field. The order in Visit therefore fixes the
 * order of the text and of the stream, and its names are the JSON keys. A field left out of Visit
 * would be missing from all of these forms and from equality.
 */
#pragma once
// The engine's five vertex types, each with its static declaration, and their text, JSON and
// stream forms. Fields lie in memory as declared, with no padding: the buffers are filled by
// copying these records.
#include <string>
#include <type_traits>

#include "graphics/vertexdeclaration.h"
#include "type/kvcolor.h"
#include "type/kvvector.h"

namespace Kelvane {

// The forms every vertex type shares; Derived lists its fields through Visit(f, vertices...),
// which calls f(name, that field of each vertex) for each field in memory order.
template <class Derived>
struct VertexForms {
    // '{ position:... color:... }'.
    IString ToString() const
    {
        std::string text = "{";
        // The lambda is generic because field types differ: for VertexPositionColor it runs once
        // with a vector and once with a colour.
        Derived::Visit([&](const char* name, const auto& field) {
            text += " ";
            text += name;
            text += ":";
            text += field.ToString().Str();
        }, Self());
        text += " }";
        return IString(std::move(text));
    }
    Json ToJson() const
    {
        Json json = Json::MakeObject();
        // FromJson looks up the same names, so renaming a field in Visit makes it skip the data
        // saved under the old name.
        Derived::Visit([&](const char* name, const auto& field) { json[name] = field.ToJson(); }, Self());
        return json;
    }
    // A present key replaces its whole field, read into a zeroed value; absent keys keep theirs.
    void FromJson(const Json& json)
    {
        Derived::Visit(
            [&](const char* name, auto& field) {
                if (const Json* member = json.TryGetMember(name)) {
                    // The field is an auto reference, so decltype gives a reference type; decay_t
                    // strips it to make a separate object. The vertex changes only once the value
                    // has been read in full.
                    std::decay_t<decltype(field)> value{};
                    value.FromJson(*member);
                    field = value;
                }
            },
            static_cast<Derived&>(*this));
    }
    void FromJson(const char* text)
    {
        // Null text leaves the vertex as it was.
        if (text != nullptr) FromJson(Json::Load(text));
    }
    std::string ToJsonString() const { return ToJson().Dump(); }
    void WriteToByteStream(ByteStream& stream) const
    {
        // Only the field values are written, with no names, count or type tag, so the reader must
        // use the same vertex type.
        Derived::Visit([&](const char*, const auto& field) { field.WriteToByteStream(stream); }, Self());
    }
    // Fields read before a stream that ends early keep their new values.
    void ReadFromByteStream(ByteStream& stream)
    {
        Derived::Visit([&](const char*, auto& field) { field.ReadFromByteStream(stream); }, static_cast<Derived&>(*this));
    }
    // Field by field; floats compare as floats, so a NaN makes two vertices unequal.
    bool operator==(const Derived& o) const
    {
        bool equal = true;
        // Visit walks both vertices in step, handing over the same field of each. Once equal is
        // false the remaining comparisons are skipped, though the lambda is still called.
        Derived::Visit([&](const char*, const auto& a, const auto& b) { equal = equal && a == b; }, Self(), o);
        return equal;
    }
    bool operator!=(const Derived& o) const { return !(*this == o); }

private:
    // The cast holds only while each struct names itself as Derived. It returns const, so the
    // methods that change fields do their own cast.
    const Derived& Self() const { return static_cast<const Derived&>(*this); }
};

// The base has no data members and no virtual functions, so it adds no bytes and position starts
// at offset 0. A virtual function in VertexForms would break the packed layout.
struct VertexPosition : VertexForms<VertexPosition> {
    Vector3T<float> position;

    VertexPosition() = default;
    explicit VertexPosition(const Vector3T<float>& position_) : position(position_) {}
    // S is deduced as const for a const vertex, so one Visit serves both reading and writing. With
    // two vertices the pack expands to f("position", a.position, b.position).
    template <class F, class... S>
    static void Visit(F&& f, S&... v)
    {
        f("position", v.position...);
    }
    static VertexDeclaration vertexDeclaration;
};

struct VertexPositionColor : VertexForms<VertexPositionColor> {
    Vector3T<float> position;
    // Sits at byte 12, right after the three floats, as the declaration's element says.
    Color color;

    VertexPositionColor() = default;
    VertexPositionColor(const Vector3T<float>& position_, const Color& color_) : position(position_), color(color_) {}
    template <class F, class... S>
    static void Visit(F&& f, S&... v)
    {
        f("position", v.position...);
        f("color", v.color...);
    }
    static VertexDeclaration vertexDeclaration;
};

struct VertexPositionColorTexture : VertexForms<VertexPositionColorTexture> {
    Vector3T<float> position;
    Color color;
    Vector2T<float> textureCoordinate;

    VertexPositionColorTexture() = default;
    VertexPositionColorTexture(const Vector3T<float>& position_, const Color& color_, const Vector2T<float>& uv)
        : position(position_), color(color_), textureCoordinate(uv)
    {
    }
    // Overwrites every field in place, so nothing of the earlier vertex remains.
    void Set(float x, float y, float z, Color c, float u, float v)
    {
        position.x = x;
        position.y = y;
        position.z = z;
        color = c;
        textureCoordinate.x = u;
        textureCoordinate.y = v;
    }
    template <class F, class... S>
    static void Visit(F&& f, S&... v)
    {
        f("position", v.position...);
        f("color", v.color...);
        f("textureCoordinate", v.textureCoordinate...);
    }
    static VertexDeclaration vertexDeclaration;
};

struct VertexPositionNormal : VertexForms<VertexPositionNormal> {
    Vector3T<float> position;
    Vector3T<float> normal;

    VertexPositionNormal() = default;
    VertexPositionNormal(const Vector3T<float>& position_, const Vector3T<float>& normal_)
        : position(position_), normal(normal_)
    {
    }
    template <class F, class... S>
    static void Visit(F&& f, S&... v)
    {
        f("position", v.position...);
        f("normal", v.normal...);
    }
    // Shared by all users of this type and not const, because applying it fills its cache of
    // matches.
    static VertexDeclaration vertexDeclaration;
};

struct VertexPositionNormalTexture : VertexForms<VertexPositionNormalTexture> {
    Vector3T<float> position;
    Vector3T<float> normal;
    // Starts at byte 24, after two vectors of 12 bytes each.
    Vector2T<float> textureCoordinate;

    VertexPositionNormalTexture() = default;
    VertexPositionNormalTexture(const Vector3T<float>& position_, const Vector3T<float>& normal_,
                                const Vector2T<float>& uv)
        : position(position_), normal(normal_), textureCoordinate(uv)
    {
    }
    template <class F, class... S>
    static void Visit(F&& f, S&... v)
    {
        f("position", v.position...);
        f("normal", v.normal...);
        f("textureCoordinate", v.textureCoordinate...);
    }
    static VertexDeclaration vertexDeclaration;
};

// These sizes equal the strides given to the declarations, for example 12 + 12 + 8 = 32 for the
// last. A new field needs its element, stride, Visit entry and size changed together.
static_assert(sizeof(VertexPosition) == 12, "vertices are packed");
static_assert(sizeof(VertexPositionColor) == 16, "vertices are packed");
static_assert(sizeof(VertexPositionColorTexture) == 24, "vertices are packed");
static_assert(sizeof(VertexPositionNormal) == 24, "vertices are packed");
static_assert(sizeof(VertexPositionNormalTexture) == 32, "vertices are packed");

} // namespace Kelvane
