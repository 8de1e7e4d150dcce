/*
 * Checks the value types by the exact forms they take: text, JSON, byte stream and memory layout.
 * Many tests loop over a table of named rows, and the name in the failure message tells which row
 * broke. Tests that read partial or bad input start from an object with known values, so a field
 * that was left alone can be told from one that was set to zero. Expected numbers are written out
 * by hand rather than taken from the code under test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/kvtestvalues.h"
#include "type/kvvaluetypes.h"

using namespace Kelvane;
using KvTest::StreamOf;

namespace {

// Plain ints, so an expected value is not itself wrapped to eight bits before the comparison.
struct Channels {
    int r, g, b, a;
};

void ExpectColor(const Color& c, Channels e, const char* name)
{
    // A channel is one byte and would print as a character in a failure message, hence the casts.
    // EXPECT rather than ASSERT reports all wrong channels of a colour in one run.
    EXPECT_EQ(int(c.red), e.r) << name;
    EXPECT_EQ(int(c.green), e.g) << name;
    EXPECT_EQ(int(c.blue), e.b) << name;
    EXPECT_EQ(int(c.alpha), e.a) << name;
}

} // namespace

TEST(Color, ConstructionClampsEachChannel)
{
    struct Case {
        const char* name;
        Color color;
        Channels expected;
    };
    // The constructors clamp: 300 becomes 255 and -5 becomes 0. Three arguments give alpha 255,
    // while the default colour has alpha 0. In the packed form red is the lowest byte and alpha
    // the highest, so 0x04030201 is red 1, green 2, blue 3, alpha 4.
    const Case cases[] = {
        {"default is transparent black", Color(), {0, 0, 0, 0}},
        {"three channels, clamped, opaque", Color(300, -5, 128), {255, 0, 128, 255}},
        {"four channels", Color(1, 2, 3, 4), {1, 2, 3, 4}},
        {"alpha clamped", Color(0, 255, 256, -1), {0, 255, 255, 0}},
        {"extremes", Color(std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0), {0, 255, 0, 255}},
        {"packed 0xFF0000FF", Color::FromPacked(0xFF0000FFu), {0xFF, 0, 0, 0xFF}},
        {"packed 0x04030201", Color::FromPacked(0x04030201u), {1, 2, 3, 4}},
    };
    for (const Case& c : cases) ExpectColor(c.color, c.expected, c.name);
    EXPECT_EQ(Color(1, 2, 3, 4).ToPacked(), 0x04030201u);
    EXPECT_EQ(sizeof(Color), 4u);
    const Color c(1, 2, 3, 4);
    uint32_t word;
    // Copying the bytes avoids reading a Color through a pointer of another type. The expected
    // word holds on a little-endian machine, where the first byte, red, is the lowest.
    std::memcpy(&word, &c, 4);
    EXPECT_EQ(word, 0x04030201u) << "memory layout red, green, blue, alpha";
}

TEST(Color, TextAndStreamForms)
{
    const Color c(1, 2, 3, 4);
    EXPECT_EQ(c.ToString(), "{ red:1 green:2 blue:3 alpha:4 }");
    EXPECT_EQ(Color(255, 0, 0, 255).ToString(), "{ red:255 green:0 blue:0 alpha:255 }");

    ByteStream s;
    c.WriteToByteStream(s);
    EXPECT_EQ(s.Buffer(), (std::vector<uint8_t>{1, 2, 3, 4}));
    Color back;
    // The stream is read without a rewind, so writing must leave the read position at the start.
    back.ReadFromByteStream(s);
    EXPECT_EQ(back, c);

    // Three bytes for four channels: the length has to be checked before the first channel is
    // assigned, or red, green and blue would already be 9 when the error is thrown.
    ByteStream shortStream = StreamOf({9, 9, 9});
    Color untouched(5, 6, 7, 8);
    EXPECT_THROW(untouched.ReadFromByteStream(shortStream), std::overflow_error);
    EXPECT_EQ(untouched, Color(5, 6, 7, 8)) << "a short stream leaves the colour as it was";
}

TEST(Color, FromJsonKeepsTheLowEightBits)
{
    // Unlike the constructor, JSON input is cut and not clamped: 300 is 256 + 44 and gives 44, 256
    // gives 0, -1 gives 255, and 2.9 loses its fraction. A key that is present with a non-number
    // sets 0, whereas a missing key leaves the channel as it was.
    struct Case {
        const char* name;
        const char* text;
        Channels expected;
    };
    // Starting from 10, 20, 30, 40.
    const Case cases[] = {
        {"red 300 and alpha 2.9", "{\"red\": 300, \"alpha\": 2.9}", {44, 20, 30, 2}},
        {"256 and -1", "{\"green\": 256, \"blue\": -1}", {10, 0, 255, 40}},
        {"non-number gives 0", "{\"red\": \"x\", \"green\": true}", {0, 0, 30, 40}},
        {"no keys", "{}", {10, 20, 30, 40}},
        {"not an object", "[1, 2, 3, 4]", {10, 20, 30, 40}},
    };
    for (const Case& c : cases) {
        Color color(10, 20, 30, 40);
        color.FromJson(Json::Load(std::string(c.text)));
        ExpectColor(color, c.expected, c.name);
        // The overload that takes text must agree with the one that takes parsed JSON, for each
        // row.
        Color fromText(10, 20, 30, 40);
        fromText.FromJson(c.text);
        EXPECT_EQ(fromText, color) << c.name << " (from text)";
    }
}

TEST(Color, JsonRoundTrip)
{
    const Color c(200, 100, 50, 25);
    const Json json = c.ToJson();
    for (const char* key : {"red", "green", "blue", "alpha"}) {
        // ASSERT stops the test here, because the next line goes through the pointer.
        ASSERT_NE(json.TryGetMember(key), nullptr) << key;
        EXPECT_TRUE(json.TryGetMember(key)->IsIntegral()) << key;
    }
    EXPECT_EQ(json.TryGetMember("red")->ToInt(), 200);
    Color back;
    back.FromJson(json);
    EXPECT_EQ(back, c);
    Color fromText;
    fromText.FromJson(c.ToJsonString().c_str());
    EXPECT_EQ(fromText, c);
    Color fromNull(1, 1, 1, 1);
    // The cast picks the text overload. Null text changes nothing, so the colour stays 1, 1, 1, 1.
    fromNull.FromJson(static_cast<const char*>(nullptr));
    EXPECT_EQ(fromNull, Color(1, 1, 1, 1));
}

TEST(Rect, TextForms)
{
    struct Case {
        const char* name;
        IString text;
        const char* expected;
    };
    // The size rows catch a signed conversion, which would print 4294967295 as -1. Float positions
    // are printed with six decimals, while the unsigned size beside them stays whole.
    const Case cases[] = {
        {"integer", Rect<int, unsigned>(-1, 2, 3, 4).ToString(), "{ x:-1 y:2 width:3 height:4 }"},
        {"unsigned size above 2^31", Rect<int, unsigned>(0, 0, 4294967295u, 2147483648u).ToString(),
         "{ x:0 y:0 width:4294967295 height:2147483648 }"},
        {"int extremes", Rect<int, unsigned>(std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0, 0).ToString(),
         "{ x:-2147483648 y:2147483647 width:0 height:0 }"},
        {"float position", Rect<float, unsigned>(0.5f, -1, 2, 3).ToString(), "{ x:0.500000 y:-1.000000 width:2 height:3 }"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

TEST(Rect, JsonForms)
{
    // 2147483648 is the first value that no longer fits an int. JSON holds it as -2147483648, and
    // reading turns the same 32 bits back into the unsigned value, so the round trip is exact.
    const Rect<int, unsigned> r(-1, 2, 3, 2147483648u);
    const Json json = r.ToJson();
    for (const char* key : {"x", "y", "width", "height"}) {
        ASSERT_NE(json.TryGetMember(key), nullptr) << key;
        EXPECT_TRUE(json.TryGetMember(key)->IsIntegral()) << key;
    }
    EXPECT_EQ(json.TryGetMember("height")->ToInt(), std::numeric_limits<int>::min())
        << "an unsigned value of 2^31 or more is written with the same 32 bits";
    Rect<int, unsigned> back;
    back.FromJson(json);
    EXPECT_EQ(back, r);

    struct Case {
        const char* name;
        const char* text;
        Rect<int, unsigned> expected;
    };
    // Each row changes the fields it names and no others. 9.9 is cut to 9, -1 becomes 4294967295
    // in an unsigned width, and text in place of a number gives 0. A value that is not an object
    // has no members to read, so the rectangle stays whole.
    const Case cases[] = {
        {"partial", "{\"x\": 7, \"height\": 9.9}", Rect<int, unsigned>(7, 20, 30, 9)},
        {"negative width wraps", "{\"width\": -1}", Rect<int, unsigned>(10, 20, 4294967295u, 40)},
        {"not a number", "{\"y\": \"q\"}", Rect<int, unsigned>(10, 0, 30, 40)},
        {"not an object", "5 ", Rect<int, unsigned>(10, 20, 30, 40)},
    };
    for (const Case& c : cases) {
        Rect<int, unsigned> rect(10, 20, 30, 40);
        rect.FromJson(Json::Load(std::string(c.text)));
        EXPECT_EQ(rect, c.expected) << c.name << ": " << rect.ToString().c_str();
    }

    Rect<float, float> rf;
    rf.FromJson(Rect<float, float>(0.5f, 1.5f, 2.25f, 3).ToJson());
    // These fractions are exact in binary, so plain equality is a fair test.
    EXPECT_EQ(rf, (Rect<float, float>(0.5f, 1.5f, 2.25f, 3))) << "float rectangles keep their fractions";
}

TEST(Size, JsonForms)
{
    const Size<unsigned> s(100, 32);
    const Json json = s.ToJson();
    EXPECT_EQ(json.Size(), 2);
    EXPECT_TRUE(json.TryGetMember("width")->IsIntegral());
    EXPECT_EQ(json.TryGetMember("width")->ToInt(), 100);
    EXPECT_EQ(json.TryGetMember("height")->ToInt(), 32);

    struct Case {
        const char* name;
        const char* text;
        Size<unsigned> expected;
    };
    // A missing width keeps its starting 1, and the height 2.5 is cut to 2.
    const Case cases[] = {
        {"both", "{\"width\": 5, \"height\": 6}", Size<unsigned>(5, 6)},
        {"only height", "{\"height\": 2.5}", Size<unsigned>(1, 2)},
        {"none", "{}", Size<unsigned>(1, 1)},
    };
    for (const Case& c : cases) {
        Size<unsigned> size(1, 1);
        size.FromJson(Json::Load(std::string(c.text)));
        EXPECT_EQ(size, c.expected) << c.name;
    }
}

TEST(Vector, ExactComparison)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Vector3T<float> a, b;
        bool equal;
    };
    // Components are compared with no tolerance, so 3.0001 differs from 3. The floating-point
    // rules show through: zero equals negative zero, and NaN differs even from itself.
    const Case cases[] = {
        {"same", Vector3T<float>(1, 2, 3), Vector3T<float>(1, 2, 3), true},
        {"one component differs", Vector3T<float>(1, 2, 3), Vector3T<float>(1, 2, 3.0001f), false},
        {"zero and negative zero", Vector3T<float>(0, 0, 0), Vector3T<float>(-0.0f, 0, 0), true},
        {"NaN is never equal", Vector3T<float>(nan, 0, 0), Vector3T<float>(nan, 0, 0), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        // Inequality must be the exact opposite of equality in the NaN row too.
        EXPECT_EQ(c.a != c.b, !c.equal) << c.name;
    }
    EXPECT_TRUE(Vector2T<double>(1, 2) == Vector2T<double>(1, 2));
    EXPECT_TRUE(Vector4T<float>(1, 2, 3, 4) != Vector4T<float>(1, 2, 3, 5));
    EXPECT_EQ((Vector2T<double>(Vector2T<float>(0.5f, 2))), (Vector2T<double>(0.5, 2)));
    // Two floats take 8 bytes and three doubles 24, which leaves no room for padding or a virtual
    // table pointer.
    EXPECT_EQ(sizeof(Vector2T<float>), 8u);
    EXPECT_EQ(sizeof(Vector3T<double>), 24u);
}

TEST(Matrix, ProductsAndConversions)
{
    // Sixteen different elements, given row by row, make a transposed index or swapped operands
    // visible in the results.
    const MatrixT<double> m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_EQ(MatrixT<double>::Identity() * m, m);
    EXPECT_EQ(m * MatrixT<double>::Identity(), m);
    EXPECT_EQ(MatrixT<double>() * m, MatrixT<double>()) << "the default is the zero matrix";

    // A translation then a scale, as row vectors: the product applies the left matrix first.
    const MatrixT<float> translate(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 0, 1);
    const MatrixT<float> scale(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    // The offset is scaled along with the rest: 10 * 2 is 20 and 20 * 3 is 60. With the scale
    // first, the offset stays at 10.
    const MatrixT<float> ts = translate * scale;
    EXPECT_EQ(ts._41, 20.0f);
    EXPECT_EQ(ts._42, 60.0f);
    EXPECT_EQ(ts._11, 2.0f);
    EXPECT_EQ((scale * translate)._41, 10.0f);

    const MatrixT<double> mm = m.Multiply(m);
    // Row 1 of m times column 1 of m: 1*1 + 2*5 + 3*9 + 4*13.
    EXPECT_EQ(mm._11, 90.0);
    // Row 4 times column 4: 13*4 + 14*8 + 15*12 + 16*16.
    EXPECT_EQ(mm._44, 600.0);
    // At counts from zero, so this is row 2 times column 3: 15 + 42 + 77 + 120 = 254.
    EXPECT_EQ(mm.At(1, 2), 5 * 3 + 6 * 7 + 7 * 11 + 8 * 15.0);

    MatrixT<double> precise;
    // The denominators are the odd numbers 3 to 33. None of these fractions is exact in binary, so
    // each one loses digits when it is narrowed to float.
    for (int i = 0; i < 16; ++i) precise.At(i / 4, i % 4) = 1.0 / (2 * i + 3);
    const MatrixT<float> narrowed(precise);
    const MatrixT<double> widened(narrowed);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(widened.At(i / 4, i % 4), static_cast<double>(static_cast<float>(1.0 / (2 * i + 3)))) << i;
        // Widening cannot bring the lost digits back; an equal value here would mean that nothing
        // had been narrowed.
        EXPECT_NE(widened.At(i / 4, i % 4), precise.At(i / 4, i % 4)) << i;
    }

    MatrixT<double> assigned;
    assigned = m;
    EXPECT_EQ(assigned, m);
    EXPECT_EQ(m.At(0, 1), 2.0);
    EXPECT_EQ(m.At(3, 0), 13.0);
}

TEST(ImageInfo, ConstructionCopyAndMove)
{
    const ImageInfo image(2, 3, 4);
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 3u);
    EXPECT_EQ(image.channelCount, 4u);
    // 2 * 3 pixels of 4 channels are 24 bytes. The count is asserted because elements are indexed
    // further down.
    ASSERT_EQ(image.data.Count(), 24);
    for (char b : image.data) EXPECT_EQ(b, 0);

    ImageInfo copy = image;
    copy.data[0] = 7;
    EXPECT_EQ(image.data[0], 0) << "copies own their pixels";
    ImageInfo moved(std::move(copy));
    EXPECT_EQ(moved.data.Count(), 24);
    EXPECT_EQ(moved.data[0], 7);
    // A move takes the buffer along and leaves the source with none.
    EXPECT_EQ(copy.data.Count(), 0);
    ImageInfo assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.width, 2u);
    EXPECT_EQ(assigned.data[0], 7);

    struct Case {
        const char* name;
        unsigned w, h, c;
        bool fits;
    };
    // Rows that fit come to zero bytes, so the test allocates nothing large. 65536 * 65536 is
    // 2^32, which wraps to 0 in 32 bits and would pass for an empty image. The last row is close
    // to 2^96 and overflows 64 bits as well, so a wider product alone is not enough.
    const Case cases[] = {
        {"empty", 0, 0, 0, true},
        {"no channels", 100000, 100000, 0, true},
        {"4 GiB", 65536, 65536, 1, false},
        {"32-bit product overflow", 65536, 65536, 4, false},
        {"huge", 4294967295u, 4294967295u, 4294967295u, false},
    };
    for (const Case& c : cases) {
        if (c.fits) {
            EXPECT_EQ(ImageInfo(c.w, c.h, c.c).data.Count(), 0) << c.name;
        } else {
            EXPECT_THROW(ImageInfo(c.w, c.h, c.c), Exception) << c.name;
        }
    }
}

TEST(IntList, TextAndStreamForms)
{
    const ArrayList<int> list{1, -2};
    EXPECT_EQ(ToString(list), "(2)[1, -2]");
    EXPECT_EQ(ToString(ArrayList<int>()), "(0)[]");

    ByteStream s;
    WriteToByteStream(list, s);
    // The count comes first, in one byte here, then four bytes for each value with the lowest
    // first; -2 is FE FF FF FF.
    EXPECT_EQ(s.Buffer(), (std::vector<uint8_t>{0x02, 0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}));
    // The target starts longer than the stream's list, so reading must replace the content and not
    // append or overwrite in place.
    ArrayList<int> back{9, 9, 9};
    ReadFromByteStream(back, s);
    EXPECT_EQ(back, list);

    ByteStream empty;
    WriteToByteStream(ArrayList<int>(), empty);
    EXPECT_EQ(empty.Buffer(), (std::vector<uint8_t>{0x00}));
    ReadFromByteStream(back, empty);
    EXPECT_EQ(back.Count(), 0);
}

TEST(IntList, ShortOrHostileStreamsAreRefusedBeforeAllocating)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    // In the messages, count is the number of bytes held and size the number needed: two values
    // need 1 + 2 * 4 = 9 and five are there. The third row packs 32 one-bits, seven to a byte,
    // into its count.
    const Case cases[] = {
        {"count 2, one value", {0x02, 0x01, 0x00, 0x00, 0x00}, "ByteStream.GetBatch() overflow! (count=5, size=9)"},
        {"count 1, value cut", {0x01, 0x01, 0x00}, "ByteStream.GetBatch() overflow! (count=3, size=5)"},
        {"count 2^32-1 in five bytes", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, nullptr},
        {"count missing", {}, "ByteStream.GetBatch() overflow! (count=0, size=1)"},
    };
    for (const Case& c : cases) {
        ByteStream s = StreamOf(c.bytes);
        ArrayList<int> list{5, 6};
        try {
            ReadFromByteStream(list, s);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::overflow_error& e) {
            // Where the row gives no text, the needed size is left open and only the start is
            // compared; rfind with position 0 matches at the front alone.
            if (c.error) EXPECT_STREQ(e.what(), c.error) << c.name;
            else EXPECT_EQ(std::string(e.what()).rfind("ByteStream.GetBatch() overflow! (count=5, size=", 0), 0u) << c.name;
        }
        EXPECT_EQ(list, (ArrayList<int>{5, 6})) << c.name << ": the list is left as it was";
    }
}

TEST(IntList, JsonForms)
{
    const Json json = ToJson(ArrayList<int>{3, -4});
    ASSERT_TRUE(json.IsArray());
    EXPECT_EQ(json.Size(), 2);
    EXPECT_TRUE(json[0].IsIntegral());
    EXPECT_EQ(json[1].ToInt(), -4);

    struct Case {
        const char* name;
        const char* text;
        ArrayList<int> expected;
    };
    // An element that is not a number becomes 0 and keeps its place, so the length still matches
    // the array. -2.9 gives -2, not -3. Input that is not an array empties the list, whereas Color
    // and Rect keep their fields in that case.
    const Case cases[] = {
        {"mixed", "[1, 2.9, \"x\"]", ArrayList<int>{1, 2, 0}},
        {"negative floating truncates toward zero", "[-2.9, null, true]", ArrayList<int>{-2, 0, 0}},
        {"empty array", "[]", ArrayList<int>()},
        {"object", "{\"a\": 1}", ArrayList<int>()},
        {"number", "4 ", ArrayList<int>()},
    };
    for (const Case& c : cases) {
        ArrayList<int> list{7, 7, 7};
        FromJson(list, Json::Load(std::string(c.text)));
        EXPECT_EQ(list, c.expected) << c.name;
    }
}
