#pragma once
// ShaderConfig: one vertex and pixel shader pair and everything bound for it -- the vertex
// attributes declarations are matched against, the samplers and their texture units, the
// constant buffers and which stage uses which, and the source per shading language. Stored as
// JSON ("Builtin/Shaders/<name>.json", every key optional), also with a binary form and a
// one-line text form. VertexAttribute and SamplerInfo are what a linked program resolves from it.
#include "type/kvstring.h"
#include "utils/kvarraylist.h"
#include "utils/kvbytestream.h"
#include "utils/kvenums.h"
#include "utils/kvjson.h"

namespace Kelvane {

struct ShaderConfig {
    // The nested records list their fields once (Visit); every form follows from that list.
    struct ShaderSourceConfig {
        IString vertexShaderFileName;
        IString pixelShaderFileName;
        IString vertexShaderCode;
        IString pixelShaderCode;

        // Reading starts from an empty block: absent keys become empty.
        void FromJson(const Json& json);
        Json ToJson() const;
        void WriteToByteStream(ByteStream& stream) const;
        void ReadFromByteStream(ByteStream& stream);
        IString ToString() const;
        bool operator==(const ShaderSourceConfig& o) const;
        // Calls f(key, field of each record) for every field, in stream order.
        template <class F, class... R>
        static void Visit(F&& f, R&... records);
    };

    struct VertexAttributeConfig {
        IString name;
        VertexElementFormatType format;
        VertexElementUsageType usage;
        int usageIndex = 0;

        void FromJson(const Json& json);
        Json ToJson() const;
        void WriteToByteStream(ByteStream& stream) const;
        void ReadFromByteStream(ByteStream& stream);
        IString ToString() const;
        bool operator==(const VertexAttributeConfig& o) const;
        template <class F, class... R>
        static void Visit(F&& f, R&... records);
    };

    struct SamplerConfig {
        IString name;
        SamplerTypeType type;
        int textureSlot = 0;
        int samplerSlot = 0;

        void FromJson(const Json& json);
        Json ToJson() const;
        void WriteToByteStream(ByteStream& stream) const;
        void ReadFromByteStream(ByteStream& stream);
        IString ToString() const;
        bool operator==(const SamplerConfig& o) const;
        template <class F, class... R>
        static void Visit(F&& f, R&... records);
    };

    struct ConstantBufferConfig {
        IString name;
        ConstantBufferFormatType format;
        int count = 0;
        ArrayList<int> parameterIndexs;
        ArrayList<int> parameterOffsets;

        void FromJson(const Json& json);
        Json ToJson() const;
        void WriteToByteStream(ByteStream& stream) const;
        void ReadFromByteStream(ByteStream& stream);
        IString ToString() const;
        bool operator==(const ConstantBufferConfig& o) const;
        template <class F, class... R>
        static void Visit(F&& f, R&... records);
    };

    ArrayList<VertexAttributeConfig> vertexAttributes;
    ArrayList<SamplerConfig> samplers;
    ArrayList<ConstantBufferConfig> constantBuffers;
    ShaderSourceConfig glsl;
    ShaderSourceConfig hlsl;
    ArrayList<int> vertexShaderCBuffers;
    ArrayList<int> pixelShaderCBuffers;

    // Changes only the members whose key is present; a present list replaces the whole list
    // (a value that is not an array gives an empty list).
    void FromJson(const Json& json);
    void FromJson(const char* text);
    Json ToJson() const;
    std::string ToJsonString() const { return ToJson().Dump(); }
    void WriteToByteStream(ByteStream& stream) const;
    // Replaces every member in stream order. A count is checked against the bytes that remain
    // before anything is allocated; a stream that ends early raises its overflow error and
    // leaves the members read so far.
    void ReadFromByteStream(ByteStream& stream);
    IString ToString() const;

    bool operator==(const ShaderConfig& o) const;
    bool operator!=(const ShaderConfig& o) const { return !(*this == o); }
};

struct VertexAttribute {
    VertexElementUsageType usage;
    int usageIndex = 0;
    IString name;
    // The program's attribute location; -1 when the program has no such active attribute.
    int location = 0;
    VertexElementFormatType format;

    void FromJson(const Json& json);
    void FromJson(const char* text);
    Json ToJson() const;
    std::string ToJsonString() const { return ToJson().Dump(); }
    void WriteToByteStream(ByteStream& stream) const;
    void ReadFromByteStream(ByteStream& stream);
    IString ToString() const;
    bool operator==(const VertexAttribute& o) const;
    template <class F, class... R>
    static void Visit(F&& f, R&... records);
};

struct SamplerInfo {
    IString name;
    SamplerTypeType type;
    int textureSlot = 0;
    int samplerSlot = 0;
    // The uniform location in the program; -1 when absent.
    int location = 0;
};

} // namespace Kelvane
