#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "game/items/itemfixture.h"
#include "items/userdata.h"
#include "support/kvtestutil.h"
#include "utils/kvbytestream.h"
#include "utils/kvjson.h"

using Kelvane::ByteStream;
using Kelvane::Json;
using KvTest::ThrownText;

namespace {

class UserDataTest : public testing::Test {
protected:
    void SetUp() override { g_userDataTypes = &types; }
    void TearDown() override { g_userDataTypes = nullptr; }

    int Define(const char* fields, int base = 0, const char* name = "Golem")
    {
        return types.DefineFromJson(Json::Load(fields), base, "Extra", "NpcEntity", name);
    }

    static std::vector<uint8_t> Bytes(ByteStream& stream)
    {
        std::vector<uint8_t> out;
        while (stream.ReadableCount() > 0) out.push_back(stream.Read<uint8_t>());
        return out;
    }

    UserDataTypes types;
};

} // namespace

TEST_F(UserDataTest, FieldsTakeSlotsByKindInDeclarationOrder)
{
    const int t = Define(R"([["int", "hp"], ["int[4]", "stats"], ["bool", "angry"], ["double", "speed"]])");
    EXPECT_EQ(t, 1);
    const UserDataType& type = types.Get(t);
    EXPECT_EQ(type.fullName, "UserData__Extra__NpcEntity__Golem");
    EXPECT_EQ(type.counts[UserDataKind::INT], 5);
    EXPECT_EQ(type.counts[UserDataKind::BOOL], 1);
    ASSERT_EQ(type.fields.size(), 4u);
    EXPECT_EQ(type.fields[1].index, 1);
    EXPECT_EQ(type.fields[1].count, 4);
    EXPECT_TRUE(type.fields[1].isArray);

    UserData value;
    value.SetType(t);
    EXPECT_EQ(value.IntCount(), 5); // four inline, the fifth in the list
    EXPECT_EQ(value.BoolWordCount(), 1);
    value.SetInt(4, 44);
    EXPECT_EQ(value.GetInt(4), 44);
    EXPECT_THROW(value.SetInt(5, 1), std::out_of_range);
    EXPECT_THROW(value.GetBool(32), std::out_of_range);
}

TEST_F(UserDataTest, DerivedTypesExtendTheirBase)
{
    const int base = Define(R"([["int", "hp"]])", 0, "Base");
    const int derived = Define(R"([["int", "mana"]])", base, "Derived");
    const UserDataType& d = types.Get(derived);
    EXPECT_EQ(d.fields[0].name, "hp");
    EXPECT_EQ(d.fields[1].index, 1);
    EXPECT_EQ(d.counts[UserDataKind::INT], 2);

    UserData a, b;
    a.SetType(derived);
    b.SetType(base);
    EXPECT_TRUE(a.DataOf("Base"));
    EXPECT_TRUE(a.DataOf("Derived"));
    EXPECT_FALSE(b.DataOf("Derived"));

    EXPECT_EQ(ThrownText<std::runtime_error>([&] { Define(R"([["int", "hp"]])", base, "Again"); }),
              "Variable name conflict: hp\n");
    EXPECT_THROW(Define("[]", 99), std::out_of_range);
}

TEST_F(UserDataTest, DefinitionErrors)
{
    const struct {
        const char* fields;
        const char* error;
    } cases[] = {
        {R"([["float", "x"]])", "Cannot get value from key: \"float\"\n"},
        {R"([[3, "x"]])", "Cannot read variable type: 3\n"},
        {R"([["int", 3]])", "Cannot read json object: 3\n"},
        {R"([["int[100000]", "big"]])", "Variable array too large: int[100000]\n"},
        {R"([["int[4000]", "a"], ["int[4000]", "b"]])", "Too many variables of the kind int: int[4000]\n"},
        {R"([["int[99999999999999999999]", "big"]])", "Variable array too large: int[99999999999999999999]\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(ThrownText<std::runtime_error>([&] { Define(c.fields); }), c.error) << c.fields;

    // Specs that declare no array keep a single slot.
    const int t = Define(R"([["int[0]", "a"], ["int[x]", "b"], ["int[-3]", "c"], ["bool[ 2]", "d"]])");
    EXPECT_EQ(types.Get(t).counts[UserDataKind::INT], 3);
    EXPECT_EQ(types.Get(t).counts[UserDataKind::BOOL], 2);
}

TEST_F(UserDataTest, StreamForm)
{
    const int t = Define(R"([["int[6]", "n"], ["double", "d"], ["bool[40]", "flags"]])");
    UserData zero;
    zero.SetType(t);
    ByteStream s;
    zero.Write(s);
    // All zero: six ints written, because two lie in the list; no doubles (only an inline one);
    // then two bool words.
    EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{6, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
    const int inlineOnly = Define(R"([["int", "a"], ["double", "b"]])", 0, "InlineOnly");
    UserData empty;
    empty.SetType(inlineOnly);
    ByteStream e;
    empty.Write(e);
    EXPECT_EQ(Bytes(e), (std::vector<uint8_t>{0, 0, 0}));

    const int small = Define(R"([["int", "a"]])", 0, "Small");
    UserData minusOne;
    minusOne.SetType(small);
    minusOne.SetInt(0, -1);
    ByteStream m;
    minusOne.Write(m);
    EXPECT_EQ(Bytes(m), (std::vector<uint8_t>{4, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0, 0}));

    UserData full;
    full.SetType(t);
    full.SetInt(5, 123456);
    full.SetDouble(0, 2.5);
    full.SetBool(39, true);
    ByteStream f;
    full.Write(f);
    UserData back;
    back.SetType(t);
    back.Read(f);
    EXPECT_EQ(back.GetInt(5), 123456);
    EXPECT_EQ(back.GetDouble(0), 2.5);
    EXPECT_TRUE(back.GetBool(39));
    EXPECT_FALSE(back.GetBool(38));
    EXPECT_EQ(f.ReadableCount(), 0u);
}

TEST_F(UserDataTest, CountsFromTheWireAreBoundedByTheBytesPresent)
{
    // Each case: a stream whose counts promise more than it holds. Nothing is sized for them.
    const std::vector<std::vector<uint8_t>> streams = {
        {0xFF, 0xFF, 0xFF, 0xFF, 0x0F},       // 4294967295 ints
        {0x80, 0x80, 0x80, 0x80, 0x08, 1, 2}, // 2^31 ints, two bytes
        {0, 0xFF, 0xFF, 0xFF, 0x7F},          // 268 million doubles
        {0, 2, 0, 0, 0, 0, 0, 0, 0, 0},       // two doubles, ten bytes
        {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x07}, // two billion bool words
        {0, 0, 3, 1, 2, 3, 4},                // three words, four bytes
        {4, 1, 2},                            // four ints, two present
    };
    for (const auto& bytes : streams) {
        ByteStream s;
        s.AddBatch(bytes.data(), static_cast<unsigned>(bytes.size()));
        UserData value;
        EXPECT_THROW(value.Read(s), std::overflow_error) << bytes.size();
    }
}

TEST_F(UserDataTest, AShorterStreamNeverLetsSlotAccessPassItsStorage)
{
    const int t = Define(R"([["int[8]", "n"], ["bool[64]", "b"]])");
    UserData value;
    value.SetType(t);
    const uint8_t bytes[] = {1, 5, 0, 0}; // one int, no doubles, no bool words
    ByteStream s;
    s.AddBatch(bytes, sizeof bytes);
    value.Read(s);
    EXPECT_EQ(value.GetInt(0), 5);
    EXPECT_THROW(value.GetInt(6), std::out_of_range);
    EXPECT_THROW(value.GetBool(10), std::out_of_range);
    value.FromJson(Json::Load(R"({"n": [1, 2, 3, 4, 5, 6, 7, 8], "b": [true]})")); // skips what is not there
    EXPECT_EQ(value.GetInt(3), 4);
}

TEST_F(UserDataTest, FromJsonAndCopy)
{
    const int t = Define(R"([["int", "hp"], ["int[3]", "xs"], ["double", "speed"], ["bool", "on"], ["bool", "off"]])");
    UserData v;
    v.SetType(t);
    v.SetInt(0, 9);
    v.SetBool(1, true);
    v.FromJson(Json::Load(R"({"hp": "high", "xs": [1.9, -2], "speed": 3, "on": true, "off": 1})"));
    EXPECT_EQ(v.GetInt(0), 9); // a string leaves an int
    EXPECT_EQ(v.GetInt(1), 1);
    EXPECT_EQ(v.GetInt(2), -2);
    EXPECT_EQ(v.GetInt(3), 0);
    EXPECT_EQ(v.GetDouble(0), 3.0);
    EXPECT_TRUE(v.GetBool(0));
    EXPECT_FALSE(v.GetBool(1)); // anything but true clears a bool

    UserData copy;
    copy.SetType(t);
    copy.CopyFrom(v);
    EXPECT_EQ(copy.GetInt(2), -2);
    EXPECT_TRUE(copy.GetBool(0));
}

// Item-slot fields are slots of their own: sized by the type, copied with the value (deep), left
// alone by CopyFrom, read from and written to the JSON form by name (empty ones as null), a
// malformed item leaving only its own slot empty.
TEST_F(UserDataTest, ItemSlotFieldsHoldItemsThroughCopiesAndTheJsonForm)
{
    KvTest::TestItems items;
    const int t = Define(R"([["int", "hp"], ["ItemSlot", "hand"], ["ItemSlot[3]", "bag"], ["string", "tag"]])");
    EXPECT_EQ(types.Get(t).counts[UserDataKind::ITEM_SLOT], 4);
    UserData v;
    v.SetType(t);
    ASSERT_EQ(v.ItemSlotCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(v.ItemSlot(i).IsEmpty());
    EXPECT_THROW(v.ItemSlot(4), std::out_of_range);
    EXPECT_THROW(v.ItemSlot(-1), std::out_of_range);

    SPIE::Create(v.ItemSlot(0), KvTest::TestItems::GEM, 30);
    SPIE::Create(v.ItemSlot(2), KvTest::TestItems::SWORD, 1);
    v.SetInt(0, 12);
    // A copy holds items of its own.
    UserData copy = v;
    ASSERT_EQ(SPIE::Count(copy.ItemSlot(0)), 30);
    copy.ItemSlot(0).item->count = 5;
    EXPECT_EQ(SPIE::Count(v.ItemSlot(0)), 30);
    // CopyFrom takes the numbers, not the items.
    UserData target;
    target.SetType(t);
    SPIE::Create(target.ItemSlot(1), KvTest::TestItems::APPLE, 2);
    target.CopyFrom(v);
    EXPECT_EQ(target.GetInt(0), 12);
    EXPECT_TRUE(target.ItemSlot(0).IsEmpty());
    EXPECT_EQ(SPIE::ItemId(target.ItemSlot(1)), KvTest::TestItems::APPLE);

    // The JSON form by name: an empty slot is null and reads back empty.
    const Json saved = v.ToJson();
    ASSERT_TRUE(saved.IsObject());
    EXPECT_TRUE(saved.Get("bag")[0].IsNull());
    EXPECT_FALSE(saved.HasKey("tag")) << "a string field has no storage";
    UserData back;
    back.SetType(t);
    SPIE::Create(back.ItemSlot(3), KvTest::TestItems::DIRT, 1);
    back.FromJson(saved);
    EXPECT_EQ(back.GetInt(0), 12);
    EXPECT_EQ(SPIE::ItemId(back.ItemSlot(0)), KvTest::TestItems::GEM);
    EXPECT_EQ(SPIE::Count(back.ItemSlot(0)), 30);
    EXPECT_EQ(SPIE::ItemId(back.ItemSlot(2)), KvTest::TestItems::SWORD);
    EXPECT_TRUE(back.ItemSlot(3).IsEmpty()) << "null empties the slot";

    // A malformed item leaves its slot empty and the rest read.
    Json broken = saved;
    broken["hand"] = Json("not an item");
    UserData partly;
    partly.SetType(t);
    KvTest::Logged([&] { partly.FromJson(broken); });
    EXPECT_TRUE(partly.ItemSlot(0).IsEmpty());
    EXPECT_EQ(SPIE::ItemId(partly.ItemSlot(2)), KvTest::TestItems::SWORD);
    EXPECT_EQ(partly.GetInt(0), 12);
    // A value of no type has no JSON form.
    EXPECT_TRUE(UserData().ToJson().IsNull());
}
