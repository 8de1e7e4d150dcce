/*
 * Pins down the stored form of a FlatJson document and the ways of reading and writing it. A
 * document is two byte streams: the structure holds type bytes, counts, member names and offsets
 * in the order of the values, and the data holds the numbers, booleans and strings those offsets
 * point to. Hand-written bytes go through small helpers to three readers, which must fail alike on
 * damaged input. The later tests build documents piece by piece, then read, copy, append, rewind
 * and correct them, and both streams have to stay in step throughout.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/kvtestutil.h"
#include "support/kvtestvalues.h"
#include "utils/kvflatjson.h"

using namespace Kelvane;
using KvTest::StreamOf;
using KvTest::ThrownText;

namespace {

using ByteList = std::vector<uint8_t>;

// A stored document made of the given structure and data bytes.
ByteList Document(const ByteList& structure, const ByteList& data)
{
    // Each length goes in front of its bytes. AddBatch is passed over for an empty list, whose
    // data() may be null.
    ByteStream s;
    s.WriteVarUInt(static_cast<uint32_t>(structure.size()));
    if (!structure.empty()) s.AddBatch(structure.data(), static_cast<unsigned>(structure.size()));
    s.WriteVarUInt(static_cast<uint32_t>(data.size()));
    if (!data.empty()) s.AddBatch(data.data(), static_cast<unsigned>(data.size()));
    return s.Buffer();
}

Json DecodeDocument(const ByteList& structure, const ByteList& data)
{
    ByteStream in = StreamOf(Document(structure, data));
    return FlatJson::Read(in);
}

FlatJson StoredDocument(const ByteList& structure, const ByteList& data)
{
    ByteStream in = StreamOf(Document(structure, data));
    FlatJson codec;
    // ReadStreams takes the two streams out of the stored bytes; BeginReading then sets the codec
    // up for reading value by value from the root.
    codec.ReadStreams(in);
    codec.BeginReading();
    return codec;
}

// The three ways of reading a document's root, which must agree on what is an error: decoding it,
// reading past it, and copying it into another document (decoded afterwards).
Json SkipDocument(const ByteList& structure, const ByteList& data)
{
    FlatJson codec = StoredDocument(structure, data);
    // Only an exception matters to the callers; the null returned just gives this reader the same
    // signature as the others. The argument 0 is the depth of the root.
    codec.SkipValue(0);
    return Json();
}

Json CopyDocument(const ByteList& structure, const ByteList& data)
{
    FlatJson codec = StoredDocument(structure, data);
    FlatJson copy;
    // A fault may show up while copying or in the decoding that follows; either counts as this
    // reader's error.
    copy.CopyValue(codec, 0);
    return copy.Decode();
}

using Reader = Json (*)(const ByteList&, const ByteList&);
const struct {
    const char* name;
    Reader read;
} READERS[] = {{"decode", DecodeDocument}, {"skip", SkipDocument}, {"copy", CopyDocument}};

} // namespace

TEST(FlatJson, EncodedBytes)
{
    Json one;
    one["a"] = 1;
    Json pair = Json::MakeArray();
    pair.Append(Json("x"));
    pair.Append(Json(true));
    Json emptyFirst = Json::MakeArray();
    emptyFirst.Append(Json(""));
    emptyFirst.Append(Json(5));
    Json number = Json(0.5);

    // In the row "array x, true" the structure reads 02 02 for an array of two, 03 00 for a string
    // at data offset 0 and 06 03 for a boolean at offset 3, because the string takes three bytes:
    // its length 1, the letter 78 and a closing zero. Member names stand in the structure itself,
    // as 01 61 00 for a. Null, arrays and objects have no offset. Numbers are stored low byte
    // first, four bytes for an integer and eight for a floating value.
    const struct {
        const char* name;
        Json value;
        ByteList structure;
        ByteList data;
        ByteList stored;
    } cases[] = {
        {"object a=1", one, {0x01, 0x01, 0x01, 0x61, 0x00, 0x05, 0x00}, {0x01, 0x00, 0x00, 0x00},
         {0x07, 0x01, 0x01, 0x01, 0x61, 0x00, 0x05, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00}},
        {"array x, true", pair, {0x02, 0x02, 0x03, 0x00, 0x06, 0x03}, {0x01, 0x78, 0x00, 0x01},
         {0x06, 0x02, 0x02, 0x03, 0x00, 0x06, 0x03, 0x04, 0x01, 0x78, 0x00, 0x01}},
        {"empty object", Json::MakeObject(), {0x01, 0x00}, {}, {0x02, 0x01, 0x00, 0x00}},
        {"empty array", Json::MakeArray(), {0x02, 0x00}, {}, {0x02, 0x02, 0x00, 0x00}},
        {"null root", Json(), {0x00}, {}, {0x01, 0x00, 0x00}},
        // The empty string is one data byte, with no terminator: the next offset is 1.
        {"empty string then 5", emptyFirst, {0x02, 0x02, 0x03, 0x00, 0x05, 0x01}, {0x00, 0x05, 0x00, 0x00, 0x00},
         {0x06, 0x02, 0x02, 0x03, 0x00, 0x05, 0x01, 0x05, 0x00, 0x05, 0x00, 0x00, 0x00}},
        {"floating", number, {0x04, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F},
         {0x02, 0x04, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F}},
        {"false", Json(false), {0x06, 0x00}, {0x00}, {0x02, 0x06, 0x00, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        FlatJson codec;
        codec.Encode(c.value);
        EXPECT_EQ(codec.Structure().Buffer(), c.structure) << c.name;
        EXPECT_EQ(codec.Data().Buffer(), c.data) << c.name;
        // The stored form adds only the two lengths, such as 07 and 04 in front of the seven and
        // four bytes of the first row.
        ByteStream out;
        codec.WriteStreams(out);
        EXPECT_EQ(out.Buffer(), c.stored) << c.name;

        ByteStream in = StreamOf(c.stored);
        EXPECT_EQ(FlatJson::Read(in), c.value) << c.name;
        // Reading must stop exactly at the document's end, since a container may hold more after
        // it.
        EXPECT_EQ(in.ReadableCount(), 0u) << c.name;
    }
}

TEST(FlatJson, RoundTripOfANestedDocument)
{
    // The member big is above 2147483647, so it does not fit a four-byte signed integer, and utf8
    // holds bytes outside ASCII.
    const Json value = Json::Load(
        "{\"name\": \"Stone \\\"block\\\"\", \"id\": -12, \"hardness\": 1.75, \"solid\": true,"
        " \"drops\": [{\"item\": \"cobble\", \"count\": [1, 3]}, null, \"\", false],"
        " \"tags\": {}, \"list\": [], \"utf8\": \"\xE6\x97\xA5\xE6\x9C\xAC\", \"big\": 3000000000 }");
    // Makes sure the loader took in the whole text, so that the comparison below is not between
    // two shortened documents.
    ASSERT_EQ(value.Size(), 9);
    ByteStream out;
    out.WriteInt(7); // a container header in front of the document
    FlatJson::Write(value, out);
    out.WriteInt(9); // and something after it

    EXPECT_EQ(out.ReadInt(), 7);
    FlatJson codec;
    codec.ReadStreams(out);
    EXPECT_EQ(codec.Structure().GetReadPosition(), 0u);
    EXPECT_EQ(codec.Data().GetReadPosition(), 0u);
    const Json back = codec.Decode();
    EXPECT_EQ(back, value);
    EXPECT_EQ(out.ReadInt(), 9);
    EXPECT_EQ(codec.Structure().ReadableCount(), 0u);

    // Reading a stream again replaces what the codec held.
    ByteStream second;
    FlatJson::Write(Json(1), second);
    codec.ReadStreams(second);
    EXPECT_EQ(codec.Decode(), Json(1));
}

TEST(FlatJson, DecodingReadsWhatTheRecordsSay)
{
    // In the first row the two records for a carry the offsets 0 and 4, where the data holds 1 and
    // 2, so the later one wins. In "reversed offsets" the first element has offset 4 and the
    // second 0, which gives [2, 1]. An empty name is a single zero byte, so the last zero of that
    // row is the type byte of null.
    const struct {
        const char* name;
        ByteList structure;
        ByteList data;
        std::string dump;
    } cases[] = {
        // The same member twice: the second value is kept.
        {"repeated name", {0x01, 0x02, 0x01, 0x61, 0x00, 0x05, 0x00, 0x01, 0x61, 0x00, 0x05, 0x04},
         {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}, "{\n  \"a\" : 2\n}"},
        // Offsets may point anywhere: the data order is not checked.
        {"reversed offsets", {0x02, 0x02, 0x05, 0x04, 0x05, 0x00}, {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00},
         "[2, 1]"},
        {"shared number", {0x02, 0x02, 0x05, 0x00, 0x05, 0x00}, {0x03, 0x00, 0x00, 0x00}, "[3, 3]"},
        // Any non-zero boolean byte reads as true.
        {"boolean byte 2", {0x06, 0x00}, {0x02}, "true"},
        {"empty member name", {0x01, 0x01, 0x00, 0x00}, {}, "{\n  \"\" : null\n}"},
        {"string terminator not examined", {0x03, 0x00}, {0x01, 0x7A, 0x55}, "\"z\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeDocument(c.structure, c.data).Dump(), c.dump) << c.name;
    }

    // Decode starts at the structure stream's read position.
    FlatJson codec;
    // Both values go into the same two streams: the integer fills four data bytes, so the string
    // gets offset 4. Each Decode call reads one value and leaves the position at the next.
    codec.Encode(Json(1));
    codec.Encode(Json("two"));
    EXPECT_EQ(codec.Decode(), Json(1));
    EXPECT_EQ(codec.Decode(), Json("two"));
    codec.Clear();
    EXPECT_EQ(codec.Structure().Count(), 0u);
    EXPECT_EQ(codec.Data().Count(), 0u);
    EXPECT_THROW(codec.Decode(), std::overflow_error);
}

TEST(FlatJson, DamagedDocumentsAreErrors)
{
    // In the overflow texts count is the bytes held and size the bytes needed. An array count is
    // checked against one byte for each element, the least a value can take: 02 03 00 00 needs 2 +
    // 3 = 5 bytes of 4. A member takes at least two, a name length and a type byte, so the hostile
    // object count asks for 6 + 2 * 4294967295 = 8589934596. In "string used twice" the offset 4
    // is the place of the second string's type byte in the structure.
    const struct {
        const char* name;
        ByteList structure;
        ByteList data;
        std::string overflowText; // std::overflow_error with this text, or...
        std::string runtimeText;  // ...std::runtime_error with this one
    } cases[] = {
        {"type byte 7", {0x07}, {}, "", "FlatJson.Decode() bad type byte (type=7, offset=0)"},
        {"type byte 255 inside an array", {0x02, 0x02, 0x00, 0xFF}, {}, "",
         "FlatJson.Decode() bad type byte (type=255, offset=3)"},
        {"empty structure", {}, {}, "ByteStream.GetBatch() overflow! (count=0, size=1)", ""},
        {"array cut short", {0x02, 0x03, 0x00, 0x00}, {}, "ByteStream.GetBatch() overflow! (count=4, size=5)", ""},
        {"object cut short", {0x01, 0x02, 0x00, 0x00}, {}, "ByteStream.GetBatch() overflow! (count=4, size=6)", ""},
        {"member name cut", {0x01, 0x01, 0x05, 0x61}, {}, "ByteStream.GetBatch() overflow! (count=4, size=8)", ""},
        // Five hostile count bytes never reserve anything.
        {"hostile array count", {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, {},
         "ByteStream.GetBatch() overflow! (count=6, size=4294967301)", ""},
        {"hostile object count", {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, {},
         "ByteStream.GetBatch() overflow! (count=6, size=8589934596)", ""},
        {"offset past the data", {0x05, 0x09}, {0x01, 0x00, 0x00, 0x00},
         "ByteStream.GetBatch() overflow! (count=4, size=13)", ""},
        {"integral cut", {0x05, 0x01}, {0x01, 0x00, 0x00, 0x00}, "ByteStream.GetBatch() overflow! (count=4, size=5)", ""},
        {"floating cut", {0x04, 0x00}, {0x01, 0x02}, "ByteStream.GetBatch() overflow! (count=2, size=8)", ""},
        {"hostile string length", {0x03, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F},
         "ByteStream.GetBatch() overflow! (count=5, size=4294967300)", ""},
        {"offset varint too long", {0x05, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, {}, "", ""},
        // Many records pointing at one string cannot multiply it.
        {"string used twice", {0x02, 0x02, 0x03, 0x00, 0x03, 0x00}, {0x03, 0x61, 0x62, 0x63, 0x00}, "",
         "FlatJson.Decode() string data used more than once (offset=4)"},
    };
    for (const auto& reader : READERS) {
        for (const auto& c : cases) {
            const auto read = [&] { reader.read(c.structure, c.data); };
            if (!c.overflowText.empty()) {
                EXPECT_EQ(ThrownText<std::overflow_error>(read), c.overflowText) << c.name << ", " << reader.name;
            } else if (!c.runtimeText.empty()) {
                EXPECT_EQ(ThrownText<std::runtime_error>(read), c.runtimeText) << c.name << ", " << reader.name;
            } else {
                // The row with both texts empty lands here: its offset still continues after five
                // bytes, more than a 32-bit varint can have.
                EXPECT_EQ(ThrownText<std::overflow_error>(read), "ByteStream.ReadVarInt(int&) overflow! VarLong is too big!")
                    << c.name << ", " << reader.name;
            }
        }
    }
}

TEST(FlatJson, DeepNestingIsAnErrorNotAStackOverflow)
{
    // Each level is two bytes, an array head 02 with the count 01, so the first array beyond the
    // bound starts at offset 2 * MaxDepth, which the message names.
    ByteList deep;
    for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {0x02, 0x01});
    deep.push_back(0x00);
    for (const auto& reader : READERS)
        EXPECT_EQ(ThrownText<std::runtime_error>([&] { reader.read(deep, {}); }),
                  "FlatJson.Decode() nesting too deep (offset=" + std::to_string(2 * Json::MaxDepth) + ")")
            << reader.name;

    // Up to the bound it decodes.
    ByteList ok;
    for (int i = 0; i < Json::MaxDepth; ++i) ok.insert(ok.end(), {0x02, 0x01});
    ok.push_back(0x00);
    Json v = DecodeDocument(ok, {});
    int depth = 0;
    for (const Json* p = &v; p->IsArray(); p = &(*p)[0]) ++depth;
    EXPECT_EQ(depth, Json::MaxDepth);
}

TEST(FlatJson, StoredDocumentLengthsAreChecked)
{
    // Each length is checked against what is left. "structure cut" claims five bytes after its one
    // length byte and so needs 6 where 3 are held; "hostile data length" ends its own length at
    // position 7 and needs 7 + 4294967295 = 4294967302.
    const struct {
        const char* name;
        ByteList stored;
        std::string text;
    } cases[] = {
        {"nothing", {}, "ByteStream.GetBatch() overflow! (count=0, size=1)"},
        {"structure cut", {0x05, 0x01, 0x00}, "ByteStream.GetBatch() overflow! (count=3, size=6)"},
        {"hostile structure length", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, "ByteStream.GetBatch() overflow! (count=5, size=4294967300)"},
        {"data length missing", {0x01, 0x00}, "ByteStream.GetBatch() overflow! (count=2, size=3)"},
        {"hostile data length", {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F},
         "ByteStream.GetBatch() overflow! (count=7, size=4294967302)"},
    };
    for (const auto& c : cases) {
        ByteStream in = StreamOf(c.stored);
        FlatJson codec;
        EXPECT_EQ(ThrownText<std::overflow_error>([&] { codec.ReadStreams(in); }), c.text) << c.name;
        // A refused length must not have reserved room either, or a few bytes of input could cost
        // gigabytes of memory.
        EXPECT_LE(codec.Structure().Capacity(), 1024u) << c.name;
        EXPECT_LE(codec.Data().Capacity(), 1024u) << c.name;
    }
}

TEST(FlatJson, ReadingPieceByPiece)
{
    // {"a": [1, "xy", 2.5], "b": true, "c": null, "b": {"d": "e"}} written piece by piece reads
    // back as Encode would have written it.
    FlatJson written;
    // A head is given its count in advance, and the writer then has to supply that many members or
    // elements. The EncodeKey calls pass a literal, a string_view and a string, which must write
    // the same kind of record.
    written.EncodeObjectHead(4);
    written.EncodeKey("a");
    written.EncodeArrayHead(3);
    written.EncodeInt(1);
    written.EncodeString("xy");
    written.EncodeDouble(2.5);
    written.EncodeKey(std::string_view("b"));
    written.EncodeBool(true);
    written.EncodeKey(std::string("c"));
    written.EncodeNull();
    written.EncodeKey("b");
    written.EncodeObjectHead(1);
    written.EncodeKey("d");
    written.EncodeString("e");
    const Json expected = Json::Load(R"({"a": [1, "xy", 2.5], "b": {"d": "e"}, "c": null})");
    FlatJson encoded;
    encoded.Encode(Json::Load(R"({"a": [1, "xy", 2.5], "b": true, "c": null})"));
    // Past the member counts (4 and 3), the same records as Encode's up to the repeated member.
    EXPECT_EQ(std::vector<uint8_t>(written.Structure().Data() + 2, written.Structure().Data() + 20),
              std::vector<uint8_t>(encoded.Structure().Data() + 2, encoded.Structure().Data() + 20));

    FlatJson reader;
    reader.Borrow(written);
    EXPECT_EQ(reader.PeekType(), JsonType::Object);
    ASSERT_EQ(reader.ReadObjectHead(0), 4u);
    EXPECT_EQ(reader.ReadKey(), "a");
    // The number passed to the reading calls is the value's depth: 0 for the root, 1 for its
    // members, 2 for the elements of the array in a.
    EXPECT_THROW(reader.ReadObjectHead(1), std::runtime_error) << "an array is no object";
    // Two bytes of object head and three of the name a make 5.
    EXPECT_EQ(reader.Structure().GetReadPosition(), 5u) << "a refused head reads nothing";
    ASSERT_EQ(reader.ReadArrayHead(1), 3u);
    EXPECT_EQ(reader.ReadValue(2), Json(1));
    reader.SkipValue(2);
    EXPECT_EQ(reader.ReadValue(2), Json(2.5));
    EXPECT_EQ(reader.ReadKey(), "b");
    EXPECT_EQ(reader.PeekType(), JsonType::Boolean);
    EXPECT_THROW(reader.ReadArrayHead(1), std::runtime_error);
    reader.SkipValue(1);
    EXPECT_EQ(reader.ReadKey(), "c");
    reader.SkipValue(1);
    EXPECT_EQ(reader.ReadKey(), "b");
    // The last member copied into a document of its own, then the whole document.
    FlatJson member;
    // CopyValue starts at the reader's position and moves it past the copied value, so nothing is
    // left in the structure afterwards.
    member.CopyValue(reader, 1);
    EXPECT_EQ(member.Decode(), Json::Load(R"({"d": "e"})"));
    EXPECT_EQ(reader.Structure().ReadableCount(), 0u);
    EXPECT_THROW(reader.PeekType(), std::overflow_error) << "nothing left";

    reader.Borrow(written);
    FlatJson whole;
    whole.CopyValue(reader, 0);
    EXPECT_EQ(whole.Decode(), expected);
    EXPECT_EQ(written.Decode(), expected) << "borrowing leaves the borrowed document as it was";
}

TEST(FlatJson, CopiesShareNoDataWithTheirSource)
{
    // A copy's strings are its own, laid out as Encode lays them: a copy of a copy is the same
    // bytes, and a copy appended after other values points past them.
    const Json value = Json::Load(R"({"k": ["abc", {"n": -7, "f": 0.25, "t": false}, null, ""], "s": "z"})");
    FlatJson source;
    // The integer in front moves the offsets of the value after it by four bytes, so a copy that
    // kept them unchanged would point at the wrong data.
    source.Encode(Json(123));
    source.Encode(value);
    source.BeginReading();
    source.SkipValue(0);
    FlatJson copy;
    copy.EncodeArrayHead(2);
    copy.EncodeString("first");
    // The string "first" takes seven data bytes, its length, five letters and a zero, so the
    // copied values begin at offset 7.
    copy.CopyValue(source, 1);
    EXPECT_EQ(copy.Decode(), Json::Load(R"(["first", {"k": ["abc", {"n": -7, "f": 0.25, "t": false}, null, ""], "s": "z"}])"));

    FlatJson alone, again;
    alone.Encode(value);
    // A whole document appended after other values: its data taken whole, offsets moved past
    // what was there. For a document Encode wrote, the same bytes as a copy value by value.
    FlatJson appended, copied;
    for (FlatJson* target : {&appended, &copied}) {
        target->EncodeArrayHead(2);
        target->EncodeString("first");
    }
    appended.AppendDocument(alone, 1);
    FlatJson whole;
    whole.Borrow(alone);
    copied.CopyValue(whole, 1);
    EXPECT_EQ(appended.Value(), copied.Value());
    EXPECT_EQ(appended.Structure().Buffer(), copied.Structure().Buffer());
    EXPECT_EQ(appended.Data().Buffer(), copied.Data().Buffer());
    // The walk checks what it walks.
    FlatJson bad, deep, target;
    bad.Structure().Write(uint8_t(9));
    EXPECT_EQ(ThrownText<std::runtime_error>([&] { target.AppendDocument(bad, 0); }),
              "FlatJson.Decode() bad type byte (type=9, offset=0)");
    for (int i = 0; i < Json::MaxDepth + 1; ++i) deep.EncodeArrayHead(1);
    deep.EncodeNull();
    EXPECT_THROW(target.AppendDocument(deep, 0), std::runtime_error);
    FlatJson cut;
    // A head promising three elements with nothing after it needs 2 + 3 bytes and has 2.
    cut.EncodeArrayHead(3);
    EXPECT_THROW(target.AppendDocument(cut, 0), std::overflow_error);
    FlatJson reader;
    reader.Borrow(alone);
    again.CopyValue(reader, 0);
    EXPECT_EQ(again.Structure().Buffer(), alone.Structure().Buffer());
    EXPECT_EQ(again.Data().Buffer(), alone.Data().Buffer());
}

TEST(FlatJson, FindingMembersAndComingBackToThem)
{
    // {"a": 1, "b": "long string", "a": [2], "c": {"a": 3}} then 4.
    FlatJson doc;
    doc.EncodeObjectHead(4);
    doc.EncodeKey("a");
    doc.EncodeInt(1);
    doc.EncodeKey("b");
    doc.EncodeString("long string");
    doc.EncodeKey("a");
    doc.Encode(Json::Load("[2]"));
    doc.EncodeKey("c");
    doc.Encode(Json::Load(R"({"a": 3})"));
    doc.EncodeInt(4);
    doc.BeginReading();

    std::optional<FlatJson::Mark> found[3];
    const FlatJson::Mark untouched{77, 5};
    found[2] = untouched;
    // The object is read to its end while the last match for each name is kept. The a inside c is
    // not a member of this object, so it does not replace the [2].
    const FlatJson::Mark end = doc.FindMembers(0, {"a", "b", "zz"}, found);
    EXPECT_EQ(doc.Position().structure, end.structure);
    EXPECT_EQ(doc.ReadValue(0), Json(4)) << "reading stands past the object";
    ASSERT_TRUE(found[0] && found[1]);
    EXPECT_EQ(found[2]->structure, 77u) << "no member of that name: left as it was";
    // A mark stands at a member's value, not at its name, so ReadValue can follow at once, at
    // depth 1.
    doc.Rewind(*found[0]);
    EXPECT_EQ(doc.ReadValue(1), Json::Load("[2]")) << "a repeated name: its last value";
    doc.Rewind(*found[1]);
    EXPECT_EQ(doc.ReadValue(1), Json("long string"));
    // Rewinding gives back what was read since: the string reads again as often as wanted, and
    // reading past its end afterwards still counts it once.
    for (int i = 0; i < 3; ++i) {
        doc.Rewind(*found[1]);
        EXPECT_EQ(doc.ReadValue(1), Json("long string"));
    }
    doc.Rewind(end);
    EXPECT_EQ(doc.ReadValue(0), Json(4));

    doc.Rewind({0, doc.Data().Count()});
    doc.ReadObjectHead(0);
    doc.ReadKey();
    EXPECT_THROW(doc.FindMembers(1, {"a"}, found), std::runtime_error) << "an integer is no object";
}

// A writer that learns only by writing a member whether it is there counts it in its object's head
// afterwards, or drops it again; either way the document reads as if written knowing it.
TEST(FlatJson, AMemberWrittenLastIsCountedOrDroppedAfterwards)
{
    for (const bool keep : {true, false}) {
        Kelvane::FlatJson doc;
        doc.EncodeArrayHead(2);
        // Taken before the head is written, because CountOneMore needs the place where the object
        // head begins.
        const Kelvane::FlatJson::Written head = doc.WrittenSoFar();
        doc.EncodeObjectHead(1);
        doc.EncodeKey("a");
        doc.EncodeInt(1);
        // Taken before the name b, since DropAfter has to remove the name along with its value.
        const Kelvane::FlatJson::Written before = doc.WrittenSoFar();
        doc.EncodeKey("b");
        doc.EncodeString("written, then maybe dropped");
        if (keep)
            doc.CountOneMore(head);
        else
            doc.DropAfter(before);
        // Written after the correction to show that offsets go on from the right place: the kept
        // string takes 29 data bytes, so 9 lands at offset 33; once the string is dropped, it
        // lands at 4, just behind the integer 1.
        doc.EncodeInt(9);
        const Json expected = Json::Load(keep ? R"([{"a": 1, "b": "written, then maybe dropped"}, 9])" : R"([{"a": 1}, 9])");
        EXPECT_EQ(doc.Value(), expected) << keep;
        EXPECT_EQ(doc.Structure().Buffer(), Kelvane::FlatJson::Of(expected).Structure().Buffer()) << keep;
        EXPECT_EQ(doc.Data().Buffer(), Kelvane::FlatJson::Of(expected).Data().Buffer()) << keep;
    }

    // Only an object head whose count stays one byte can count one more.
    Kelvane::FlatJson doc;
    const Kelvane::FlatJson::Written array = doc.WrittenSoFar();
    doc.EncodeArrayHead(0);
    const Kelvane::FlatJson::Written full = doc.WrittenSoFar();
    doc.EncodeObjectHead(127);
    // The first mark stands at an array head. The next object's count is 127, the largest one
    // varint byte holds; 128 would need a second byte and shift what follows.
    EXPECT_THROW(doc.CountOneMore(array), std::logic_error);
    EXPECT_THROW(doc.CountOneMore(full), std::logic_error);
    EXPECT_THROW(doc.CountOneMore(doc.WrittenSoFar()), std::logic_error) << "nothing written there";
}
