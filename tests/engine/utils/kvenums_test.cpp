/*
 * Checks the wrappers that give enumerations a name, a JSON form and a byte stream form. Each
 * wrapper type has one map pair, reached through _MapIns(), that translates names to values and
 * back; FromString and FromJson look names up there, and ToString and ToJson go the other way. An
 * unknown name leaves the value alone, while an unknown number is kept and shown as digits. The
 * stream form bypasses the maps and carries the raw 32-bit value. The last test builds an
 * enumeration of its own to cover gaps, negative values and a first use raced by threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "utils/kvbytestream.h"
#include "utils/kvenums.h"
#include "utils/kvjson.h"

using namespace Kelvane;

namespace {

// Every name of a wrapper, in enumerator order, must map to its index and back.
template <class W>
void ExpectNames(const std::vector<std::string>& names)
{
    using E = typename W::Enum;
    // Adds the first name to each failure message, since the same checks run for many wrapper
    // types. The list must therefore not be empty.
    SCOPED_TRACE(names.front());
    // Comparing both sizes catches a name that exists in the wrapper but is absent from the list,
    // which the loop below could not notice.
    EXPECT_EQ(W::_MapIns().nameToValue.size(), names.size());
    EXPECT_EQ(W::_MapIns().valueToName.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        // Starting one past the last index makes a lookup that does nothing visible. For two names
        // the start is 2, so neither 0 nor 1 can be right by accident.
        W w(static_cast<E>(names.size())); // a value no name has
        w.FromString(names[i].c_str());
        EXPECT_EQ(static_cast<int32_t>(static_cast<E>(w)), static_cast<int32_t>(i)) << names[i];

        const W byValue(static_cast<E>(i));
        // ToString wraps the name in double quotes, whereas the string inside the JSON value has
        // none.
        EXPECT_EQ(byValue.ToString().Str(), "\"" + names[i] + "\"");
        const Json json = byValue.ToJson();
        EXPECT_TRUE(json.IsString());
        EXPECT_EQ(json.ToString(), names[i]);

        W fromJson;
        fromJson.FromJson(json);
        EXPECT_EQ(static_cast<E>(fromJson), static_cast<E>(i));
    }
}

// Copies the buffer from its beginning, whatever has been read so far, into a vector that
// EXPECT_EQ can compare and print.
std::vector<uint8_t> StreamBytes(const ByteStream& s) { return std::vector<uint8_t>(s.Buffer().begin(), s.Buffer().end()); }

} // namespace

TEST(EnumTypes, EveryWrapperHasItsNamesAndValues)
{
    // A name's position in these lists is its expected value, and that value is what goes into
    // streams. Inserting an enumerator anywhere but at the end shifts the numbers after it and
    // changes the meaning of data already written.
    ExpectNames<EventIDType>({"Quit", "TouchDown", "TouchMove", "TouchUp", "MousePositionChange", "ResizeScreen",
                              "KeyDown", "KeyUp", "TextInput", "ScrollChanged", "KeyboardHide"});
    ExpectNames<TouchStateType>({"Invalid", "Down", "Pressing", "Up"});
    ExpectNames<VertexElementUsageType>({"Position", "Color", "TextureCoordinate", "Normal", "Binormal", "Tangent",
                                         "BlendIndices", "BlendWeight", "Depth", "Fog", "PointSize", "Sample",
                                         "TessellateFactor"});
    // "Color" is 4 here but 1 among the usages above, so the two wrappers can only both pass with
    // separate maps.
    ExpectNames<VertexElementFormatType>({"Single", "Vector2", "Vector3", "Vector4", "Color", "Byte4", "Short2",
                                          "Short4", "NormalizedShort2", "NormalizedShort4", "HalfVector2",
                                          "HalfVector4"});
    ExpectNames<SamplerTypeType>({"Sampler2D", "SamplerCube", "SamplerVolume", "Sampler1D"});
    ExpectNames<ConstantBufferFormatType>({"Float", "Float2", "Float3", "Float4", "Int", "Int2", "Int3", "Int4", "UInt",
                                           "UInt2", "UInt3", "UInt4", "Matrix"});
    ExpectNames<ShaderStageType>({"Vertex", "Pixel"});
    ExpectNames<LoadingStateType>({"Disabled", "Loading", "Loaded"});
    ExpectNames<LoadingStyleType>({"Immediately", "Asynchronous", "AsynchronousWhenAwake"});
    ExpectNames<RenderTargetUsageType>({"DiscardContents", "PreserveContents", "PlatformContents"});
    ExpectNames<DepthFormatType>({"None", "Depth16", "Depth24", "Depth24Stencil8"});
    ExpectNames<TextHorizontalOverflowType>({"Wrap", "Overflow"});
    ExpectNames<TextVerticalOverflowType>({"Truncate", "Overflow"});
    ExpectNames<CompareFunctionType>(
        {"Always", "Never", "Less", "LessEqual", "Equal", "GreaterEqual", "Greater", "NotEqual"});
    ExpectNames<StencilOperationType>({"Keep", "Zero", "Replace", "Increment", "Decrement", "IncrementSaturation",
                                       "DecrementSaturation", "Invert"});
    ExpectNames<CullModeType>({"None", "CullClockwiseFace", "CullCounterClockwiseFace"});
    ExpectNames<BlendType>({"One", "Zero", "SourceColor", "InverseSourceColor", "SourceAlpha", "InverseSourceAlpha",
                            "DestinationColor", "InverseDestinationColor", "DestinationAlpha",
                            "InverseDestinationAlpha", "BlendFactor", "InverseBlendFactor", "SourceAlphaSaturation"});
    ExpectNames<BlendFunctionType>({"Add", "Subtract", "ReverseSubtract", "Min", "Max"});
}

// "None" is 0 in both CullModeType and DepthFormatType; each map holds only its own names.
TEST(EnumTypes, NamesBelongToTheirWrapperType)
{
    // Starts away from 0, so that the change to None can be seen.
    CullModeType cull(CullMode::CullCounterClockwiseFace);
    cull.FromString("None");
    EXPECT_EQ(cull, CullMode::None);
    DepthFormatType depth(DepthFormat::Depth24);
    depth.FromString("None");
    EXPECT_EQ(depth, DepthFormat::None);

    depth = DepthFormat::Depth16;
    depth.FromString("CullClockwiseFace");
    EXPECT_EQ(depth, DepthFormat::Depth16);
    // This name stands for 3 in the other wrapper; here it is unknown, and the None set above
    // remains.
    cull.FromString("Depth24Stencil8");
    EXPECT_EQ(cull, CullMode::None);

    // "Overflow" is 1 in both overflow wrappers; "Wrap" and "Truncate" are their zeros.
    TextHorizontalOverflowType horizontal;
    TextVerticalOverflowType vertical;
    horizontal.FromString("Overflow");
    vertical.FromString("Overflow");
    EXPECT_EQ(static_cast<int>(static_cast<TextHorizontalOverflow>(horizontal)), 1);
    EXPECT_EQ(static_cast<int>(static_cast<TextVerticalOverflow>(vertical)), 1);
    // Each name is the zero of the other wrapper. If the maps were shared, both values would drop
    // from 1 to 0; instead they keep Overflow.
    horizontal.FromString("Truncate"); // not a horizontal name
    vertical.FromString("Wrap");       // not a vertical name
    EXPECT_EQ(horizontal, TextHorizontalOverflow::Overflow);
    EXPECT_EQ(vertical, TextVerticalOverflow::Overflow);
    horizontal.FromString("Wrap");
    vertical.FromString("Truncate");
    EXPECT_EQ(static_cast<int>(static_cast<TextHorizontalOverflow>(horizontal)), 0);
    EXPECT_EQ(static_cast<int>(static_cast<TextVerticalOverflow>(vertical)), 0);
}

TEST(EnumTypes, NameAndJsonForms)
{
    VertexElementFormatType format;
    format.FromString("Vector2");
    EXPECT_EQ(static_cast<int>(static_cast<VertexElementFormat>(format)), 1);
    // Goes through JSON text and back, so the quotes and the parsing are covered along with the
    // name.
    EXPECT_EQ(Json::Load(format.ToJson().Dump()).ToString(), "Vector2");

    const ShaderStageType pixel(ShaderStage::Pixel);
    EXPECT_EQ(pixel.ToString().Str(), "\"Pixel\"");
    // The length includes the quotes: five letters and two quotes make 7, as the eleven letters of
    // SourceAlpha make 13 below.
    EXPECT_EQ(pixel.ToString().Length(), 7u);

    const BlendType sourceAlpha(static_cast<Blend>(4));
    EXPECT_EQ(sourceAlpha.ToString().Str(), "\"SourceAlpha\"");
    EXPECT_EQ(sourceAlpha.ToString().Length(), 13u);

    VertexElementFormatType fromJson;
    fromJson.FromJson(Json::Load("\"Vector3\""));
    EXPECT_EQ(fromJson, VertexElementFormat::Vector3);
}

// Unknown names leave the value as it was: wrong case, blanks, empty, null, non-string JSON.
TEST(EnumTypes, UnknownNamesLeaveTheValue)
{
    // Matching is exact, with no trimming and no change of case. "4" is refused as well, although
    // 4 is the value of SourceAlpha: digits are not read as a number.
    const char* names[] = {"one", "ONE", " One", "One ", "", "SourceAlpha\n", "4", nullptr};
    for (const char* name : names) {
        BlendType blend(Blend::DestinationAlpha);
        blend.FromString(name);
        EXPECT_EQ(blend, Blend::DestinationAlpha) << (name ? name : "(null)");
    }
    // The last element is nine bytes long: "Zero", a NUL and "junk". The length is passed
    // explicitly because a plain C string would end at the NUL; a lookup that stopped there would
    // find Zero and change the value to 1.
    const Json jsons[] = {Json(),           Json(4),           Json(true),
                          Json::MakeArray(), Json::MakeObject(), Json("one"),
                          Json(std::string("Zero\0junk", 9))}; // the whole string is the name
    for (const Json& json : jsons) {
        BlendType blend(Blend::InverseBlendFactor);
        blend.FromJson(json);
        EXPECT_EQ(blend, Blend::InverseBlendFactor) << json.Dump();
    }
}

// A value outside the enumeration (from a damaged stream) is named by its digits.
TEST(EnumTypes, ValuesOutsideTheEnumerationAreNamedByNumber)
{
    ByteStream stream;
    // Two little-endian 32-bit values in a row: 99, beyond the last enumerator at 12, and -1. Each
    // read below takes four bytes and leaves the position at the next value.
    const uint8_t bytes[] = {99, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    stream.AddBatch(bytes, sizeof bytes);
    BlendType blend;
    blend.ReadFromByteStream(stream);
    EXPECT_EQ(blend.ToString().Str(), "\"99\"");
    EXPECT_EQ(blend.ToJson().ToString(), "99");
    blend.ReadFromByteStream(stream);
    // Reading does not check the range, so the raw number survives and could be written out again
    // unchanged.
    EXPECT_EQ(static_cast<int32_t>(static_cast<Blend>(blend)), -1);
    EXPECT_EQ(blend.ToString().Str(), "\"-1\"");
}

TEST(EnumTypes, StreamFormIsTheRawLittleEndianValue)
{
    struct Case {
        int32_t value;
        std::vector<uint8_t> bytes;
    };
    // 0x01020304 has four different bytes, so any mix-up in their order would show. -2 covers the
    // sign in two's complement: FE FF FF FF.
    const Case cases[] = {
        {0, {0, 0, 0, 0}},
        {12, {0x0C, 0, 0, 0}},
        {0x01020304, {4, 3, 2, 1}},
        {-2, {0xFE, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        ByteStream stream;
        const BlendType blend(static_cast<Blend>(c.value));
        blend.WriteToByteStream(stream);
        EXPECT_EQ(StreamBytes(stream), c.bytes) << c.value;
        // Starts at Zero, which is 1 and occurs in none of the cases, so a read that stored
        // nothing would fail the comparison.
        BlendType back(Blend::Zero);
        back.ReadFromByteStream(stream);
        EXPECT_EQ(static_cast<int32_t>(static_cast<Blend>(back)), c.value);
        EXPECT_EQ(stream.ReadableCount(), 0u);
    }

    // Appends after what the stream holds.
    ByteStream stream;
    const uint8_t seven[] = {7, 0, 0, 0};
    stream.AddBatch(seven, 4);
    // Matrix is the thirteenth name and so has the value 12, written after the four bytes already
    // there.
    ConstantBufferFormatType(ConstantBufferFormat::Matrix).WriteToByteStream(stream);
    EXPECT_EQ(StreamBytes(stream), (std::vector<uint8_t>{7, 0, 0, 0, 12, 0, 0, 0}));
}

// With fewer than 4 bytes left the stream's overflow error is thrown; the value and the read
// position stay as they were.
TEST(EnumTypes, ShortStreamThrowsOverflowAndKeepsTheValue)
{
    for (unsigned left = 0; left < 4; ++left) {
        ByteStream stream;
        const uint8_t prefix[] = {1, 2, 3, 4, 5};
        // Two bytes are skipped and `left` bytes remain. With left = 3 all five prefix bytes are
        // used and the read is still one byte short.
        stream.AddBatch(prefix, 2 + left);
        stream.SetReadPosition(2);
        // Pixel is 1 while the next unread byte is 3, so neither a partly copied value nor one
        // reset to zero could pass for it.
        ShaderStageType stage(ShaderStage::Pixel);
        try {
            stage.ReadFromByteStream(stream);
            // Reached only when the read did not throw; without this line a missing exception
            // would go unnoticed.
            ADD_FAILURE() << "no overflow with " << left << " bytes left";
        } catch (const std::overflow_error& e) {
            // rfind with position 0 can match only at the very start, so this checks the beginning
            // of the message and leaves the rest open.
            EXPECT_EQ(std::string(e.what()).rfind("ByteStream.GetBatch() overflow! (count=", 0), 0u) << e.what();
        }
        EXPECT_EQ(stage, ShaderStage::Pixel);
        EXPECT_EQ(stream.GetReadPosition(), 2u);
    }
}

TEST(EnumTypes, PlainValueBehaviour)
{
    // Checked at compile time. The size equals the four bytes of the stream form, and adding a
    // virtual method or a second field would break the build here.
    static_assert(sizeof(BlendType) == 4, "one 32-bit value");
    static_assert(std::is_trivially_copyable<BlendType>::value, "copied as a plain value");

    const BlendType first;
    EXPECT_EQ(first, Blend::One);
    BlendType a(Blend::InverseSourceAlpha);
    BlendType b;
    b = a;
    EXPECT_EQ(b, Blend::InverseSourceAlpha);
    b = std::move(a);
    EXPECT_EQ(b, Blend::InverseSourceAlpha);

    // Assigning an enumerator sets the value and returns a copy of the wrapper.
    BlendType c;
    // The result is a separate object, not a reference to c, which is why setting copy to Zero
    // below leaves c at BlendFactor.
    BlendType copy = (c = Blend::BlendFactor);
    EXPECT_EQ(c, Blend::BlendFactor);
    EXPECT_EQ(copy, Blend::BlendFactor);
    copy = Blend::Zero;
    EXPECT_EQ(c, Blend::BlendFactor);

    // A class object can be switched on only if it converts implicitly to a single integral or
    // enumeration type. A second conversion, say to int, would make this ambiguous and stop it
    // compiling.
    switch (c) {
    case Blend::BlendFactor:
        break;
    default:
        ADD_FAILURE() << "switch on the wrapper";
    }
}

namespace {
// Each X(name, value) pair becomes one enumerator with its map entry. The values are out of order,
// leave gaps and include a negative one, so a wrapper that counted positions instead would fail.
#define KV_TEST_PRIORITY_NAMES(X) X(Low, 1) X(High, 8) X(Urgent, -3)
KV_ENUM_TYPE_VALUES(TestPriority, KV_TEST_PRIORITY_NAMES);
} // namespace

// Explicit values with gaps, and a map built once while threads race to it.
TEST(EnumTypes, ExplicitValuesAndConcurrentFirstUse)
{
    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    // Sized in advance so that each thread writes only its own element; no lock is needed and
    // nothing is reallocated while the threads run.
    std::vector<const TestPriorityType::Map*> maps(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &ready, &wrong, &maps] {
            // Each thread reports in and then spins until all eight have, so that their first
            // calls to _MapIns() fall as close together as possible. The type must not be used
            // earlier in the program, or the map would already exist.
            ++ready;
            while (ready.load() < 8) {
            }
            maps[static_cast<size_t>(t)] = &TestPriorityType::_MapIns();
            for (int i = 0; i < 1000; ++i) {
                TestPriorityType p;
                p.FromString("Urgent");
                if (p != TestPriority::Urgent || TestPriorityType(TestPriority::High).ToString() != "\"High\"")
                    ++wrong;
            }
        });
    }
    // Joining comes before the results are read: it makes the plain pointers written by the
    // threads visible here.
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    // One address for all eight threads means that they share a single map and that no thread got
    // a copy of its own.
    for (const auto* map : maps) EXPECT_EQ(map, maps[0]);

    const TestPriorityType none;
    // A default-constructed wrapper holds 0 even when the enumeration has no such value; it does
    // not fall back to the first enumerator, Low, which is 1.
    EXPECT_EQ(static_cast<int32_t>(static_cast<TestPriority>(none)), 0);
    EXPECT_EQ(none.ToString().Str(), "\"0\""); // 0 names nothing here
    EXPECT_EQ(TestPriorityType::_MapIns().nameToValue.at("High"), 8);
    EXPECT_EQ(TestPriorityType::_MapIns().valueToName.at(-3), "Urgent");
}
