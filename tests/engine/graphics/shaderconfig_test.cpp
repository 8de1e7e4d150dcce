// Shader configurations, vertex types and viewports in their JSON, stream and text forms, as
// files and hostile streams give them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "graphics/shaderconfig.h"
#include "graphics/vertextypes.h"
#include "graphics/viewport.h"
#include "support/kvtestutil.h"
#include "utils/kvbytestream.h"

using namespace Kelvane;

namespace {

// Builds the config that the JSON and stream tests share. Both source blocks are present but hlsl
// names just one file, and all the lists except pixelShaderCBuffers hold something, so a round
// trip passes through nested records, a negative offset and an empty list. Adding or removing
// entries here changes the counts those tests expect.
ShaderConfig SampleConfig()
{
    ShaderConfig c;
    c.FromJson(R"({
      "glsl": {"vertexShaderFileName": "a.vert", "pixelShaderFileName": "a.frag", "vertexShaderCode": "v", "pixelShaderCode": "p"},
      "hlsl": {"vertexShaderFileName": "a.hlsl"},
      "vertexAttributes": [{"name": "pos", "format": "Vector3", "usage": "Position", "usageIndex": 0},
                           {"name": "uv", "format": "Vector2", "usage": "TextureCoordinate", "usageIndex": 1}],
      "samplers": [{"name": "tex", "type": "SamplerCube", "textureSlot": 2, "samplerSlot": 3}],
      "constantBuffers": [{"name": "m", "format": "Matrix", "count": 2, "parameterIndexs": [1, 2], "parameterOffsets": [-4]}],
      "vertexShaderCBuffers": [0], "pixelShaderCBuffers": []})");
    return c;
}

TEST(ShaderConfigJson, KeysAreOptionalAndPresentOnesReplaceWholeMembers)
{
    ShaderConfig c = SampleConfig();
    EXPECT_EQ(c.vertexAttributes.Count(), 2);
    EXPECT_EQ(c.vertexAttributes[1].usage, VertexElementUsage::TextureCoordinate);
    EXPECT_EQ(c.samplers[0].type, SamplerType::SamplerCube);
    // Offsets are signed: -4 must not come back as a large unsigned number.
    EXPECT_EQ(c.constantBuffers[0].parameterOffsets[0], -4);

    // Kept because c is overwritten below; the write and read at the end of the test starts from
    // this copy.
    const ShaderConfig before = c;
    c.FromJson("{}");
    EXPECT_EQ(c, before);

    // A source block replaces the whole block; a list that is not an array empties the list;
    // an element that is not an object is a default record; numbers are truncated, others 0.
    c.FromJson(R"({"glsl": {"vertexShaderFileName": "b.vert"}, "vertexAttributes": 5,
                   "samplers": [7, {"textureSlot": 2.9, "samplerSlot": "3"}]})");
    EXPECT_EQ(c.glsl.vertexShaderFileName, "b.vert");
    EXPECT_TRUE(c.glsl.pixelShaderFileName.Empty() && c.glsl.vertexShaderCode.Empty() && c.glsl.pixelShaderCode.Empty());
    EXPECT_EQ(c.vertexAttributes.Count(), 0);
    // The 7 still takes a place in the list, so two entries come out of it and the real object
    // stays at index 1.
    ASSERT_EQ(c.samplers.Count(), 2);
    EXPECT_TRUE(c.samplers[0] == ShaderConfig::SamplerConfig());
    EXPECT_EQ(c.samplers[1].textureSlot, 2);
    EXPECT_EQ(c.samplers[1].samplerSlot, 0);
    EXPECT_EQ(c.constantBuffers.Count(), 1) << "absent key kept";

    // Written out and read back into a fresh config: the same config.
    ShaderConfig again;
    again.FromJson(before.ToJsonString().c_str());
    EXPECT_EQ(again, before);
    const Json json = ShaderConfig().ToJson();
    // Seven keys: two source blocks, three lists of records and two lists of buffer numbers. Empty
    // members are written out too, not left off.
    EXPECT_EQ(json.Size(), 7);
    EXPECT_EQ(json["glsl"]["pixelShaderCode"].ToString(), "");
}

TEST(ShaderConfigStream, RoundTripsAndRefusesWhatTheBytesCannotHold)
{
    ByteStream empty;
    ShaderConfig().WriteToByteStream(empty);
    // Eight empty strings, four in each source block, and five empty lists, with one zero byte of
    // length or count for each: 8 + 5 = 13.
    EXPECT_EQ(empty.Count(), 13u);
    for (unsigned i = 0; i < empty.Count(); ++i) EXPECT_EQ(empty.Data()[i], 0) << i;

    ByteStream stream;
    SampleConfig().WriteToByteStream(stream);
    ShaderConfig read;
    read.ReadFromByteStream(stream);
    EXPECT_EQ(read, SampleConfig());
    // The reader must take exactly what the writer wrote; a byte left over would shift whatever
    // followed in a longer stream.
    EXPECT_EQ(stream.ReadableCount(), 0u);

    // Cut inside the constant buffers: the stream's overflow error.
    ByteStream cut;
    cut.AddBatch(stream.Data(), stream.Count() - 12);
    ShaderConfig partial;
    // Finding the text at position 0 means the message starts with it. The numbers after "count="
    // are left out of the comparison.
    EXPECT_EQ(KvTest::ThrownText([&] { partial.ReadFromByteStream(cut); }).rfind("ByteStream.GetBatch() overflow! (count=", 0),
              0u);
    // A failed read is not rolled back, so a caller that catches the error holds a half-filled
    // config.
    EXPECT_EQ(partial.vertexAttributes.Count(), 2) << "what was read before stays";

    // A count far beyond what the bytes can hold is refused before anything is allocated.
    ByteStream hostile;
    // Eight zeros stand for the eight empty strings of the source blocks, so the next number is
    // read as the count of vertexAttributes.
    for (int i = 0; i < 8; ++i) hostile.WriteVarUInt(0);
    // This still fits a signed int as a positive number, so a test for negative counts would not
    // stop it.
    hostile.WriteVarUInt(0x7FFFFFF0u);
    ShaderConfig h;
    EXPECT_EQ(KvTest::ThrownText([&] { h.ReadFromByteStream(hostile); }).rfind("ByteStream.GetBatch() overflow! (count=", 0), 0u);
}

TEST(ShaderConfigText, OneLineWithQuotedStringsAndNames)
{
    ShaderConfig c;
    c.FromJson(R"({"vertexAttributes": [{"name": "p", "format": "Vector3", "usage": "Position", "usageIndex": 1}],
                   "pixelShaderCBuffers": [4, -1]})");
    // Strings and enum names are quoted and numbers are bare. A list shows its count in
    // parentheses before its items, as in (2)[4, -1].
    EXPECT_EQ(c.ToString(),
              "{ glsl:{ vertexShaderFileName:\"\" pixelShaderFileName:\"\" vertexShaderCode:\"\" pixelShaderCode:\"\" } "
              "hlsl:{ vertexShaderFileName:\"\" pixelShaderFileName:\"\" vertexShaderCode:\"\" pixelShaderCode:\"\" } "
              "vertexAttributes:(1)[{ name:\"p\" format:\"Vector3\" usage:\"Position\" usageIndex:1 }] samplers:(0)[] "
              "constantBuffers:(0)[] vertexShaderCBuffers:(0)[] pixelShaderCBuffers:(2)[4, -1] }");
    VertexAttribute a;
    a.FromJson(R"({"usage": "Normal", "usageIndex": 2, "name": "n", "location": -1, "format": "Vector3"})");
    EXPECT_EQ(a.ToString(), "{ usage:\"Normal\" usageIndex:2 name:\"n\" location:-1 format:\"Vector3\" }");
    ByteStream s;
    a.WriteToByteStream(s);
    VertexAttribute b;
    b.ReadFromByteStream(s);
    // The stream must carry the location of -1 as well, since equality is checked on the whole
    // attribute.
    EXPECT_EQ(a, b);
}

TEST(VertexForms, StreamJsonAndEquality)
{
    const VertexPositionColorTexture v(Vector3T<float>(1, 2, 3), Color(4, 5, 6, 7), Vector2T<float>(0.5f, 0.25f));
    ByteStream s;
    v.WriteToByteStream(s);
    // Three floats, four colour bytes and two floats: 12 + 4 + 8 = 24.
    EXPECT_EQ(s.Count(), 24u);
    VertexPositionColorTexture r;
    r.ReadFromByteStream(s);
    EXPECT_EQ(r, v);
    ByteStream shortStream;
    // One byte short, so the read fails at the end of the record and not at its start.
    shortStream.AddBatch(s.Data(), 23);
    EXPECT_EQ(KvTest::ThrownText([&] { r.ReadFromByteStream(shortStream); }).rfind("ByteStream.GetBatch() overflow!", 0), 0u);

    // A present key replaces the whole field from zero; an absent one keeps it.
    VertexPositionColorTexture j = v;
    j.FromJson(R"({"position": {"x": 9, "y": 8}})");
    // z is 0 and not the 3 it held before, because the new position does not start from the old
    // one.
    EXPECT_EQ(j.position, Vector3T<float>(9, 8, 0));
    EXPECT_EQ(j.color, v.color);
    VertexPositionColorTexture back;
    back.FromJson(v.ToJsonString().c_str());
    EXPECT_EQ(back, v);

    VertexPositionColorTexture nan = v;
    nan.textureCoordinate.x = std::nanf("");
    // NaN differs from itself, so equality has to compare the floats as numbers; comparing raw
    // bytes would call these two equal.
    EXPECT_NE(nan, nan);
}

TEST(ViewportForms, AspectRatioAndReadingDepths)
{
    EXPECT_FLOAT_EQ(Viewport(0, 0, 1080, 540).GetAspectRatio(), 2.0f);
    // A height of zero gives 0 where a plain division would give infinity.
    EXPECT_EQ(Viewport(0, 0, 10, 0).GetAspectRatio(), 0.0f);
    Viewport v(1, 2, 3, 4, 0.25f, 0.75f);
    Viewport r;
    r.FromJson(v.ToJsonString().c_str());
    EXPECT_EQ(r, v);
    r.FromJson(R"({"maxDepth": "far"})");
    // Text where a number belongs reads as 0 and still replaces the 0.75 that was there.
    EXPECT_EQ(r.maxDepth, 0.0f);
    EXPECT_EQ(r.bound, v.bound);
    ByteStream s;
    v.WriteToByteStream(s);
    // Four 4-byte numbers for the bounds and two floats for the depths: 16 + 8 = 24.
    EXPECT_EQ(s.Count(), 24u);
    Viewport fromStream;
    fromStream.ReadFromByteStream(s);
    EXPECT_EQ(fromStream, v);
    EXPECT_EQ(v.ToString(), "{ bound:{ x:1 y:2 width:3 height:4 } minDepth:0.250000 maxDepth:0.750000 }");
}

} // namespace
