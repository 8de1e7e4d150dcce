#include "graphics/shaderconfig.h"

#include <string>
#include <utility>

#include "type/kvintlist.h"

namespace Kelvane {

namespace {

// ---- reading and writing single values -----------------------------------------------------------

void ReadText(const Json& json, const char* key, IString& out)
{
    if (const Json* m = json.TryGetMember(key)) out = m->ToIString();
}
void ReadInt(const Json& json, const char* key, int& out)
{
    if (const Json* m = json.TryGetMember(key)) out = m->ToInt();
}
template <class E>
void ReadEnum(const Json& json, const char* key, E& out)
{
    if (const Json* m = json.TryGetMember(key)) out.FromJson(*m);
}
void ReadInts(const Json& json, const char* key, ArrayList<int>& out)
{
    if (const Json* m = json.TryGetMember(key)) Kelvane::FromJson(out, *m);
}
IString Quoted(const IString& text) { return IString("\"%s\"", text.c_str()); }

template <class E>
void WriteEnum(ByteStream& stream, const E& value)
{
    stream.WriteInt(static_cast<int>(value.value));
}
template <class E>
void ReadEnum(ByteStream& stream, E& value)
{
    value = static_cast<typename E::Enum>(stream.ReadInt());
}

// ---- lists of records ---------------------------------------------------------------------------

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
    stream.WriteVarUInt(static_cast<uint32_t>(list.Count()));
    for (const T& item : list) item.WriteToByteStream(stream);
}
// minBytes: the fewest bytes one record takes, so a hostile count allocates nothing.
template <class T>
void ListRead(ByteStream& stream, ArrayList<T>& list, unsigned minBytes)
{
    list.Clear();
    const uint32_t count = stream.ReadVarUInt();
    stream.EnsureReadable(uint64_t(count) * minBytes);
    list.Resize(static_cast<int>(count));
    for (T& item : list) item.ReadFromByteStream(stream);
}

// An empty string takes one byte (its length); each enum or integer four.
constexpr unsigned kAttributeMinBytes = 1 + 3 * 4;
constexpr unsigned kSamplerMinBytes = 1 + 3 * 4;
constexpr unsigned kConstantBufferMinBytes = 1 + 2 * 4 + 1 + 1;

} // namespace

// ---- ShaderSourceConfig -------------------------------------------------------------------------

void ShaderConfig::ShaderSourceConfig::FromJson(const Json& json)
{
    *this = ShaderSourceConfig();
    ReadText(json, "vertexShaderFileName", vertexShaderFileName);
    ReadText(json, "pixelShaderFileName", pixelShaderFileName);
    ReadText(json, "vertexShaderCode", vertexShaderCode);
    ReadText(json, "pixelShaderCode", pixelShaderCode);
}

Json ShaderConfig::ShaderSourceConfig::ToJson() const
{
    Json json = Json::MakeObject();
    json["vertexShaderFileName"] = Json(vertexShaderFileName);
    json["pixelShaderFileName"] = Json(pixelShaderFileName);
    json["vertexShaderCode"] = Json(vertexShaderCode);
    json["pixelShaderCode"] = Json(pixelShaderCode);
    return json;
}

void ShaderConfig::ShaderSourceConfig::WriteToByteStream(ByteStream& stream) const
{
    stream.WriteString(vertexShaderFileName);
    stream.WriteString(pixelShaderFileName);
    stream.WriteString(vertexShaderCode);
    stream.WriteString(pixelShaderCode);
}

void ShaderConfig::ShaderSourceConfig::ReadFromByteStream(ByteStream& stream)
{
    vertexShaderFileName = stream.ReadString();
    pixelShaderFileName = stream.ReadString();
    vertexShaderCode = stream.ReadString();
    pixelShaderCode = stream.ReadString();
}

IString ShaderConfig::ShaderSourceConfig::ToString() const
{
    return IString("{ vertexShaderFileName:%s pixelShaderFileName:%s vertexShaderCode:%s pixelShaderCode:%s }",
                   Quoted(vertexShaderFileName).c_str(), Quoted(pixelShaderFileName).c_str(),
                   Quoted(vertexShaderCode).c_str(), Quoted(pixelShaderCode).c_str());
}

bool ShaderConfig::ShaderSourceConfig::operator==(const ShaderSourceConfig& o) const
{
    return vertexShaderFileName == o.vertexShaderFileName && pixelShaderFileName == o.pixelShaderFileName &&
           vertexShaderCode == o.vertexShaderCode && pixelShaderCode == o.pixelShaderCode;
}

// ---- VertexAttributeConfig ----------------------------------------------------------------------

void ShaderConfig::VertexAttributeConfig::FromJson(const Json& json)
{
    ReadText(json, "name", name);
    ReadEnum(json, "format", format);
    ReadEnum(json, "usage", usage);
    ReadInt(json, "usageIndex", usageIndex);
}

Json ShaderConfig::VertexAttributeConfig::ToJson() const
{
    Json json = Json::MakeObject();
    json["name"] = Json(name);
    json["format"] = format.ToJson();
    json["usage"] = usage.ToJson();
    json["usageIndex"] = Json(usageIndex);
    return json;
}

void ShaderConfig::VertexAttributeConfig::WriteToByteStream(ByteStream& stream) const
{
    stream.WriteString(name);
    WriteEnum(stream, format);
    WriteEnum(stream, usage);
    stream.WriteInt(usageIndex);
}

void ShaderConfig::VertexAttributeConfig::ReadFromByteStream(ByteStream& stream)
{
    name = stream.ReadString();
    ReadEnum(stream, format);
    ReadEnum(stream, usage);
    usageIndex = stream.ReadInt();
}

IString ShaderConfig::VertexAttributeConfig::ToString() const
{
    return IString("{ name:%s format:%s usage:%s usageIndex:%u }", Quoted(name).c_str(), format.ToString().c_str(),
                   usage.ToString().c_str(), static_cast<unsigned>(usageIndex));
}

bool ShaderConfig::VertexAttributeConfig::operator==(const VertexAttributeConfig& o) const
{
    return name == o.name && format == o.format && usage == o.usage && usageIndex == o.usageIndex;
}

// ---- SamplerConfig ------------------------------------------------------------------------------

void ShaderConfig::SamplerConfig::FromJson(const Json& json)
{
    ReadText(json, "name", name);
    ReadEnum(json, "type", type);
    ReadInt(json, "textureSlot", textureSlot);
    ReadInt(json, "samplerSlot", samplerSlot);
}

Json ShaderConfig::SamplerConfig::ToJson() const
{
    Json json = Json::MakeObject();
    json["name"] = Json(name);
    json["type"] = type.ToJson();
    json["textureSlot"] = Json(textureSlot);
    json["samplerSlot"] = Json(samplerSlot);
    return json;
}

void ShaderConfig::SamplerConfig::WriteToByteStream(ByteStream& stream) const
{
    stream.WriteString(name);
    WriteEnum(stream, type);
    stream.WriteInt(textureSlot);
    stream.WriteInt(samplerSlot);
}

void ShaderConfig::SamplerConfig::ReadFromByteStream(ByteStream& stream)
{
    name = stream.ReadString();
    ReadEnum(stream, type);
    textureSlot = stream.ReadInt();
    samplerSlot = stream.ReadInt();
}

IString ShaderConfig::SamplerConfig::ToString() const
{
    return IString("{ name:%s type:%s textureSlot:%d samplerSlot:%d }", Quoted(name).c_str(), type.ToString().c_str(),
                   textureSlot, samplerSlot);
}

bool ShaderConfig::SamplerConfig::operator==(const SamplerConfig& o) const
{
    return name == o.name && type == o.type && textureSlot == o.textureSlot && samplerSlot == o.samplerSlot;
}

// ---- ConstantBufferConfig -----------------------------------------------------------------------

void ShaderConfig::ConstantBufferConfig::FromJson(const Json& json)
{
    ReadText(json, "name", name);
    ReadEnum(json, "format", format);
    ReadInt(json, "count", count);
    ReadInts(json, "parameterIndexs", parameterIndexs);
    ReadInts(json, "parameterOffsets", parameterOffsets);
}

Json ShaderConfig::ConstantBufferConfig::ToJson() const
{
    Json json = Json::MakeObject();
    json["name"] = Json(name);
    json["format"] = format.ToJson();
    json["count"] = Json(count);
    json["parameterIndexs"] = Kelvane::ToJson(parameterIndexs);
    json["parameterOffsets"] = Kelvane::ToJson(parameterOffsets);
    return json;
}

void ShaderConfig::ConstantBufferConfig::WriteToByteStream(ByteStream& stream) const
{
    stream.WriteString(name);
    WriteEnum(stream, format);
    stream.WriteInt(count);
    Kelvane::WriteToByteStream(parameterIndexs, stream);
    Kelvane::WriteToByteStream(parameterOffsets, stream);
}

void ShaderConfig::ConstantBufferConfig::ReadFromByteStream(ByteStream& stream)
{
    name = stream.ReadString();
    ReadEnum(stream, format);
    count = stream.ReadInt();
    Kelvane::ReadFromByteStream(parameterIndexs, stream);
    Kelvane::ReadFromByteStream(parameterOffsets, stream);
}

IString ShaderConfig::ConstantBufferConfig::ToString() const
{
    return IString("{ name:%s format:%s count:%u parameterIndexs:%s parameterOffsets:%s }", Quoted(name).c_str(),
                   format.ToString().c_str(), static_cast<unsigned>(count), Kelvane::ToString(parameterIndexs).c_str(),
                   Kelvane::ToString(parameterOffsets).c_str());
}

bool ShaderConfig::ConstantBufferConfig::operator==(const ConstantBufferConfig& o) const
{
    return name == o.name && format == o.format && count == o.count && parameterIndexs == o.parameterIndexs &&
           parameterOffsets == o.parameterOffsets;
}

// ---- ShaderConfig -------------------------------------------------------------------------------

void ShaderConfig::FromJson(const Json& json)
{
    if (const Json* m = json.TryGetMember("glsl")) glsl.FromJson(*m);
    if (const Json* m = json.TryGetMember("hlsl")) hlsl.FromJson(*m);
    ListFromJson(json, "vertexAttributes", vertexAttributes);
    ListFromJson(json, "samplers", samplers);
    ListFromJson(json, "constantBuffers", constantBuffers);
    ReadInts(json, "vertexShaderCBuffers", vertexShaderCBuffers);
    ReadInts(json, "pixelShaderCBuffers", pixelShaderCBuffers);
}

void ShaderConfig::FromJson(const char* text)
{
    if (text != nullptr) FromJson(Json::Load(text));
}

Json ShaderConfig::ToJson() const
{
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
    vertexShaderCBuffers.Clear();
    pixelShaderCBuffers.Clear();
    Kelvane::ReadFromByteStream(vertexShaderCBuffers, stream);
    Kelvane::ReadFromByteStream(pixelShaderCBuffers, stream);
}

IString ShaderConfig::ToString() const
{
    return IString(
        "{ glsl:%s hlsl:%s vertexAttributes:%s samplers:%s constantBuffers:%s vertexShaderCBuffers:%s "
        "pixelShaderCBuffers:%s }",
        glsl.ToString().c_str(), hlsl.ToString().c_str(), ListToString(vertexAttributes).c_str(),
        ListToString(samplers).c_str(), ListToString(constantBuffers).c_str(),
        Kelvane::ToString(vertexShaderCBuffers).c_str(), Kelvane::ToString(pixelShaderCBuffers).c_str());
}

bool ShaderConfig::operator==(const ShaderConfig& o) const
{
    return vertexAttributes == o.vertexAttributes && samplers == o.samplers && constantBuffers == o.constantBuffers &&
           glsl == o.glsl && hlsl == o.hlsl && vertexShaderCBuffers == o.vertexShaderCBuffers &&
           pixelShaderCBuffers == o.pixelShaderCBuffers;
}

// ---- VertexAttribute ----------------------------------------------------------------------------

void VertexAttribute::FromJson(const Json& json)
{
    ReadEnum(json, "usage", usage);
    ReadInt(json, "usageIndex", usageIndex);
    ReadText(json, "name", name);
    ReadInt(json, "location", location);
    ReadEnum(json, "format", format);
}

void VertexAttribute::FromJson(const char* text)
{
    if (text != nullptr) FromJson(Json::Load(text));
}

Json VertexAttribute::ToJson() const
{
    Json json = Json::MakeObject();
    json["usage"] = usage.ToJson();
    json["usageIndex"] = Json(usageIndex);
    json["name"] = Json(name);
    json["location"] = Json(location);
    json["format"] = format.ToJson();
    return json;
}

void VertexAttribute::WriteToByteStream(ByteStream& stream) const
{
    WriteEnum(stream, usage);
    stream.WriteInt(usageIndex);
    stream.WriteString(name);
    stream.WriteInt(location);
    WriteEnum(stream, format);
}

void VertexAttribute::ReadFromByteStream(ByteStream& stream)
{
    ReadEnum(stream, usage);
    usageIndex = stream.ReadInt();
    name = stream.ReadString();
    location = stream.ReadInt();
    ReadEnum(stream, format);
}

IString VertexAttribute::ToString() const
{
    return IString("{ usage:%s usageIndex:%d name:%s location:%d format:%s }", usage.ToString().c_str(), usageIndex,
                   Quoted(name).c_str(), location, format.ToString().c_str());
}

bool VertexAttribute::operator==(const VertexAttribute& o) const
{
    return usage == o.usage && usageIndex == o.usageIndex && name == o.name && location == o.location &&
           format == o.format;
}

} // namespace Kelvane
