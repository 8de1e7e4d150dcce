/*
 * Turns shader configuration records into JSON, a byte stream and one-line text, reads the first
 * two back, and compares records. A record names its fields in a Visit template, which hands a
 * visitor the key and that field of one record, or of two when comparing. The visitor structs hold
 * what differs between the forms, with overloads picking the handling by field type. ShaderConfig
 * has no such field list: its methods name the members by hand, so a new member must be added to
 * each of them. Writing and reading must keep one field order, because the stream carries no keys.
 */
#include "graphics/shaderconfig.h"

#include <string>
#include <utility>

#include "type/kvintlist.h"

namespace Kelvane {

namespace {

// ---- every field kind in each form ---------------------------------------------------------------
// Strings, enum wrappers, integers (printed "%d", or "%u" where a record wraps them in
// Unsigned) and integer lists.

template <class T>
struct Unsigned {
    // A reference, so a reader can store through the wrapper into the record's own field.
    T& value;
};
template <class T>
Unsigned<T> AsUnsigned(T& value)
{
    // T is deduced with its constness: a field of a const record gives Unsigned<const int>, which
    // the writers take, and one being read gives Unsigned<int>.
    return {value};
}

IString Quoted(const IString& text) { return IString("\"%s\"", text.c_str()); }

struct JsonReader {
    const Json& json;
    template <class T>
    void operator()(const char* key, T& field)
    {
        // An absent key leaves the field as it was, so the caller decides whether old values are
        // reset first.
        if (const Json* m = json.TryGetMember(key)) Read(*m, field);
    }
    // AsUnsigned returns a temporary, which cannot bind to the T& overload above, so wrapped
    // fields arrive here and are read like a plain integer.
    template <class T>
    void operator()(const char* key, Unsigned<T> field)
    {
        (*this)(key, field.value);
    }
    // A string member takes the JSON string ("" for anything else); an integer an integral
    // value, a real one truncated, 0 for anything else; an enum the value of its name.
    static void Read(const Json& m, IString& v) { v = m.ToIString(); }
    static void Read(const Json& m, int& v) { v = m.ToInt(); }
    static void Read(const Json& m, ArrayList<int>& v) { Kelvane::FromJson(v, m); }
    // Takes part only for types that have a FromJson of their own, which is how the enum wrappers
    // get here; strings, integers and integer lists match the exact overloads above.
    template <class E>
    static auto Read(const Json& m, E& v) -> decltype(v.FromJson(m))
    {
        v.FromJson(m);
    }
};

struct JsonWriter {
    Json& json;
    void operator()(const char* key, const IString& v) { json[key] = Json(v); }
    void operator()(const char* key, const int& v) { json[key] = Json(v); }
    void operator()(const char* key, Unsigned<const int> v) { json[key] = Json(v.value); }
    void operator()(const char* key, const ArrayList<int>& v) { json[key] = Kelvane::ToJson(v); }
    // The return type limits this to types with a value member. Unsigned has one too, but its
    // overload is not a template and therefore wins.
    template <class E>
    auto operator()(const char* key, const E& v) -> decltype(v.value, void())
    {
        json[key] = v.ToJson();
    }
};

// Ignores the keys: a field is identified in the stream by its position alone.
struct StreamWriter {
    ByteStream& stream;
    void operator()(const char*, const IString& v) { stream.WriteString(v); }
    void operator()(const char*, const int& v) { stream.WriteInt(v); }
    void operator()(const char*, Unsigned<const int> v) { stream.WriteInt(v.value); }
    void operator()(const char*, const ArrayList<int>& v) { Kelvane::WriteToByteStream(v, stream); }
    // Enums as their 32-bit value.
    template <class E>
    auto operator()(const char*, const E& v) -> decltype(v.value, void())
    {
        stream.WriteInt(static_cast<int>(v.value));
    }
};

struct StreamReader {
    ByteStream& stream;
    void operator()(const char*, IString& v) { v = stream.ReadString(); }
    void operator()(const char*, int& v) { v = stream.ReadInt(); }
    void operator()(const char*, Unsigned<int> v) { v.value = stream.ReadInt(); }
    void operator()(const char*, ArrayList<int>& v) { Kelvane::ReadFromByteStream(v, stream); }
    template <class E>
    auto operator()(const char*, E& v) -> decltype(v.value, void())
    {
        // Undoes the cast in StreamWriter: the 32-bit integer becomes the wrapper's Enum again.
        v = static_cast<typename E::Enum>(stream.ReadInt());
    }
};

// "{ key:value key:value }".
struct TextWriter {
    // Grows with each field, so the same TextWriter object has to see the whole visit. Put adds
    // the leading space and Done the closing brace; a single field usageIndex of 2 gives "{
    // usageIndex:2 }".
    std::string text = "{";
    void Put(const char* key, const std::string& value)
    {
        text += " ";
        text += key;
        text += ":";
        text += value;
    }
    void operator()(const char* key, const IString& v) { Put(key, Quoted(v).Str()); }
    void operator()(const char* key, const int& v) { Put(key, std::to_string(v)); }
    // The cast changes only the printed text: a stored -1 appears as 4294967295, while the stream
    // and JSON visitors pass on the signed value.
    void operator()(const char* key, Unsigned<const int> v) { Put(key, std::to_string(static_cast<unsigned>(v.value))); }
    void operator()(const char* key, const ArrayList<int>& v) { Put(key, Kelvane::ToString(v).Str()); }
    template <class E>
    auto operator()(const char* key, const E& v) -> decltype(v.value, void())
    {
        Put(key, v.ToString().Str());
    }
    IString Done() { return IString(text + " }"); }
};

struct Comparer {
    bool equal = true;
    template <class T>
    void operator()(const char*, const T& a, const T& b)
    {
        // Once false it stays false; later fields are still visited, but their values are no
        // longer compared.
        equal = equal && a == b;
    }
    // Unsigned has no operator==, so the wrapped values are compared directly.
    void operator()(const char*, Unsigned<const int> a, Unsigned<const int> b) { equal = equal && a.value == b.value; }
};

// The forms of a record from its field list.
template <class R>
Json RecordToJson(const R& r)
{
    Json json = Json::MakeObject();
    // A temporary visitor is enough here because the result collects in json, which it refers to.
    R::Visit(JsonWriter{json}, r);
    return json;
}
template <class R>
IString RecordToString(const R& r)
{
    TextWriter writer;
    // Passed as a named object, since the text is kept inside the visitor and is needed after the
    // visit.
    R::Visit(writer, r);
    return writer.Done();
}
template <class R>
bool RecordsEqual(const R& a, const R& b)
{
    Comparer comparer;
    // Two records make Visit pass each field as a pair, a's first and then b's.
    R::Visit(comparer, a, b);
    return comparer.equal;
}

// ---- lists of records -----------------------------------------------------------------------------

template <class T>
Json ListToJson(const ArrayList<T>& list)
{
    Json json = Json::MakeArray();
    for (const T& item : list) json.Append(item.ToJson());
    return json;
}
// A value that is not an array gives the empty list; each element is read into a default record.
template <class T>
void ListFromJson(const Json& json, const char* key, ArrayList<T>& list)
{
    const Json* m = json.TryGetMember(key);
    // An absent key keeps the current list; only a present one reaches the Clear below.
    if (m == nullptr) return;
    list.Clear();
    for (const Json& element : m->Elements()) {
        T item;
        item.FromJson(element);
        list.Add(std::move(item));
    }
}
template <class T>
IString ListToString(const ArrayList<T>& list)
{
    // Two items give "(2)[first, second]", and an empty list gives "(0)[]".
    std::string text = "(" + std::to_string(list.Count()) + ")[";
    for (int i = 0; i < list.Count(); ++i) {
        if (i) text += ", ";
        text += list[i].ToString().Str();
    }
    text += "]";
    return IString(std::move(text));
}
template <class T>
void ListWrite(ByteStream& stream, const ArrayList<T>& list)
{
    // The count goes first, as ListRead needs it to size the list before reading any record.
    stream.WriteVarUInt(static_cast<uint32_t>(list.Count()));
    for (const T& item : list) item.WriteToByteStream(stream);
}
// minBytes: the fewest bytes one record takes, so a hostile count allocates nothing.
template <class T>
void ListRead(ByteStream& stream, ArrayList<T>& list, unsigned minBytes)
{
    list.Clear();
    const uint32_t count = stream.ReadVarUInt();
    // Must come before Resize, which allocates by the count. The product is taken in 64 bits so it
    // cannot wrap: a count of 4294967295 at 13 bytes asks for 55834574835 bytes. Three attributes
    // ask for 39.
    stream.EnsureReadable(uint64_t(count) * minBytes);
    list.Resize(static_cast<int>(count));
    for (T& item : list) item.ReadFromByteStream(stream);
}

// An empty string takes one byte (its length); each enum or integer four.
constexpr unsigned kAttributeMinBytes = 1 + 3 * 4;
// The name's length byte, then type, textureSlot and samplerSlot: 13 bytes.
constexpr unsigned kSamplerMinBytes = 1 + 3 * 4;
// The name's length byte, format and count, and one count byte for each of two empty integer
// lists: 11 bytes. These minimums must not exceed what a Visit list can write, or ListRead would
// reject valid streams, so lower them when a field is removed.
constexpr unsigned kConstantBufferMinBytes = 1 + 2 * 4 + 1 + 1;

} // namespace

// ---- the records' fields ----------------------------------------------------------------------------

template <class F, class... R>
void ShaderConfig::ShaderSourceConfig::Visit(F&& f, R&... r)
{
    // The order of these calls is the binary layout, and the strings are the JSON keys. Reordering
    // breaks existing streams, and renaming a key makes existing JSON lose that field.
    f("vertexShaderFileName", r.vertexShaderFileName...);
    f("pixelShaderFileName", r.pixelShaderFileName...);
    f("vertexShaderCode", r.vertexShaderCode...);
    f("pixelShaderCode", r.pixelShaderCode...);
}

template <class F, class... R>
void ShaderConfig::VertexAttributeConfig::Visit(F&& f, R&... r)
{
    f("name", r.name...);
    f("format", r.format...);
    f("usage", r.usage...);
    // Wrapped so that the text form prints it unsigned; the pack expansion wraps the field of each
    // record in turn.
    f("usageIndex", AsUnsigned(r.usageIndex)...);
}

template <class F, class... R>
void ShaderConfig::SamplerConfig::Visit(F&& f, R&... r)
{
    f("name", r.name...);
    f("type", r.type...);
    f("textureSlot", r.textureSlot...);
    f("samplerSlot", r.samplerSlot...);
}

// The spelling "parameterIndexs" is part of the JSON format, so it has to stay as it is.
template <class F, class... R>
void ShaderConfig::ConstantBufferConfig::Visit(F&& f, R&... r)
{
    f("name", r.name...);
    f("format", r.format...);
    f("count", AsUnsigned(r.count)...);
    f("parameterIndexs", r.parameterIndexs...);
    f("parameterOffsets", r.parameterOffsets...);
}

// Defines the six forms of one nested record from its Visit list. FromJson here keeps fields whose
// keys are absent, which suits list elements because ListFromJson reads each into a new record.
// ShaderSourceConfig resets itself first and is therefore written out below.
#define KV_SHADER_CONFIG_RECORD_FORMS(R)                                                       \
    void ShaderConfig::R::FromJson(const Json& json) { Visit(JsonReader{json}, *this); }      \
    Json ShaderConfig::R::ToJson() const { return RecordToJson(*this); }                       \
    void ShaderConfig::R::WriteToByteStream(ByteStream& stream) const                          \
    {                                                                                          \
        Visit(StreamWriter{stream}, *this);                                                    \
    }                                                                                          \
    void ShaderConfig::R::ReadFromByteStream(ByteStream& stream) { Visit(StreamReader{stream}, *this); } \
    IString ShaderConfig::R::ToString() const { return RecordToString(*this); }                \
    bool ShaderConfig::R::operator==(const R& o) const { return RecordsEqual(*this, o); }

KV_SHADER_CONFIG_RECORD_FORMS(VertexAttributeConfig)
KV_SHADER_CONFIG_RECORD_FORMS(SamplerConfig)
KV_SHADER_CONFIG_RECORD_FORMS(ConstantBufferConfig)

void ShaderConfig::ShaderSourceConfig::FromJson(const Json& json)
{
    *this = ShaderSourceConfig();
    // After the reset, a block holding only vertexShaderCode leaves pixelShaderCode empty even if
    // it was set before.
    Visit(JsonReader{json}, *this);
}
Json ShaderConfig::ShaderSourceConfig::ToJson() const { return RecordToJson(*this); }
void ShaderConfig::ShaderSourceConfig::WriteToByteStream(ByteStream& stream) const { Visit(StreamWriter{stream}, *this); }
void ShaderConfig::ShaderSourceConfig::ReadFromByteStream(ByteStream& stream) { Visit(StreamReader{stream}, *this); }
IString ShaderConfig::ShaderSourceConfig::ToString() const { return RecordToString(*this); }
bool ShaderConfig::ShaderSourceConfig::operator==(const ShaderSourceConfig& o) const { return RecordsEqual(*this, o); }

// ---- ShaderConfig -----------------------------------------------------------------------------------

void ShaderConfig::FromJson(const Json& json)
{
    // A present block replaces glsl as a whole, while an absent one leaves it alone.
    if (const Json* m = json.TryGetMember("glsl")) glsl.FromJson(*m);
    if (const Json* m = json.TryGetMember("hlsl")) hlsl.FromJson(*m);
    ListFromJson(json, "vertexAttributes", vertexAttributes);
    ListFromJson(json, "samplers", samplers);
    ListFromJson(json, "constantBuffers", constantBuffers);
    // The reader is called directly for a single field, which gives these integer lists the same
    // rule for absent keys.
    JsonReader{json}("vertexShaderCBuffers", vertexShaderCBuffers);
    JsonReader{json}("pixelShaderCBuffers", pixelShaderCBuffers);
}

void ShaderConfig::FromJson(const char* text)
{
    // Null text leaves the config unchanged.
    if (text != nullptr) FromJson(Json::Load(text));
}

Json ShaderConfig::ToJson() const
{
    // Writes each member even when it is empty, so reading the result back replaces the whole
    // config instead of merging into it.
    Json json = Json::MakeObject();
    json["glsl"] = glsl.ToJson();
    json["hlsl"] = hlsl.ToJson();
    json["vertexAttributes"] = ListToJson(vertexAttributes);
    json["samplers"] = ListToJson(samplers);
    json["constantBuffers"] = ListToJson(constantBuffers);
    json["vertexShaderCBuffers"] = Kelvane::ToJson(vertexShaderCBuffers);
    json["pixelShaderCBuffers"] = Kelvane::ToJson(pixelShaderCBuffers);
    return json;
}

void ShaderConfig::WriteToByteStream(ByteStream& stream) const
{
    // The sources come first here, unlike in the JSON form. ReadFromByteStream must follow this
    // same sequence.
    glsl.WriteToByteStream(stream);
    hlsl.WriteToByteStream(stream);
    ListWrite(stream, vertexAttributes);
    ListWrite(stream, samplers);
    ListWrite(stream, constantBuffers);
    Kelvane::WriteToByteStream(vertexShaderCBuffers, stream);
    Kelvane::WriteToByteStream(pixelShaderCBuffers, stream);
}

void ShaderConfig::ReadFromByteStream(ByteStream& stream)
{
    glsl.ReadFromByteStream(stream);
    hlsl.ReadFromByteStream(stream);
    ListRead(stream, vertexAttributes, kAttributeMinBytes);
    ListRead(stream, samplers, kSamplerMinBytes);
    ListRead(stream, constantBuffers, kConstantBufferMinBytes);
    // Cleared before the reads so that no entries from an earlier config remain in either table.
    vertexShaderCBuffers.Clear();
    pixelShaderCBuffers.Clear();
    Kelvane::ReadFromByteStream(vertexShaderCBuffers, stream);
    Kelvane::ReadFromByteStream(pixelShaderCBuffers, stream);
}

IString ShaderConfig::ToString() const
{
    // The temporary strings behind the c_str() pointers live until the end of this full
    // expression, so they are still valid while the text is formatted.
    return IString(
        "{ glsl:%s hlsl:%s vertexAttributes:%s samplers:%s constantBuffers:%s vertexShaderCBuffers:%s "
        "pixelShaderCBuffers:%s }",
        glsl.ToString().c_str(), hlsl.ToString().c_str(), ListToString(vertexAttributes).c_str(),
        ListToString(samplers).c_str(), ListToString(constantBuffers).c_str(),
        Kelvane::ToString(vertexShaderCBuffers).c_str(), Kelvane::ToString(pixelShaderCBuffers).c_str());
}

bool ShaderConfig::operator==(const ShaderConfig& o) const
{
    // Stops at the first difference; the order of the comparisons affects cost, not the result.
    return vertexAttributes == o.vertexAttributes && samplers == o.samplers && constantBuffers == o.constantBuffers &&
           glsl == o.glsl && hlsl == o.hlsl && vertexShaderCBuffers == o.vertexShaderCBuffers &&
           pixelShaderCBuffers == o.pixelShaderCBuffers;
}

// ---- VertexAttribute ------------------------------------------------------------------------------

template <class F, class... R>
void VertexAttribute::Visit(F&& f, R&... r)
{
    f("usage", r.usage...);
    // Not wrapped in AsUnsigned, unlike the index in VertexAttributeConfig, so the text form
    // prints it signed, as it does location, which may be -1.
    f("usageIndex", r.usageIndex...);
    f("name", r.name...);
    f("location", r.location...);
    f("format", r.format...);
}

// Changes only the fields whose keys are present; on a new object an absent location stays 0, not
// -1.
void VertexAttribute::FromJson(const Json& json) { Visit(JsonReader{json}, *this); }
void VertexAttribute::FromJson(const char* text)
{
    if (text != nullptr) FromJson(Json::Load(text));
}
Json VertexAttribute::ToJson() const { return RecordToJson(*this); }
void VertexAttribute::WriteToByteStream(ByteStream& stream) const { Visit(StreamWriter{stream}, *this); }
void VertexAttribute::ReadFromByteStream(ByteStream& stream) { Visit(StreamReader{stream}, *this); }
IString VertexAttribute::ToString() const { return RecordToString(*this); }
bool VertexAttribute::operator==(const VertexAttribute& o) const { return RecordsEqual(*this, o); }

} // namespace Kelvane
