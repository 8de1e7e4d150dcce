// Item stacks and slots: making, equality, merge counts, splits, the stream and JSON forms with
// their bounds, the script seam, slot listeners and the slot synchronisation forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "content/gamerandom.h"
#include "content/oldidtable.h"
#include "game/items/itemfixture.h"
#include "items/durablerandom.h"
#include "items/itemscripthost.h"
#include "items/legacyslot.h"
#include "items/slot.h"
#include "support/kvtestutil.h"
#include "support/kvtestvalues.h"
#include "utils/kvbytestream.h"
#include "utils/kvexception.h"
#include "utils/kvflatjson.h"

using Kelvane::ByteStream;
using Kelvane::Json;
using KvTest::TestItems;
using KvTest::BytesOf;

namespace {

// Builds an enchantment list from id and level pairs. Levels are cast to one byte, so a value
// above 255 would wrap; the tests keep theirs within that range.
Kelvane::ArrayList<EnchantmentNS::Entity> List(std::initializer_list<std::pair<int, int>> pairs)
{
    Kelvane::ArrayList<EnchantmentNS::Entity> list;
    for (auto& p : pairs) list.Add({p.first, static_cast<uint8_t>(p.second)});
    return list;
}

// The item table is built anew for each test, and the registry inside it also carries the script
// host that some tests set.
class ItemStackTest : public ::testing::Test {
protected:
    TestItems items;
};

TEST_F(ItemStackTest, CreateTurnsCountsBelowOneIntoOneAndTakesTheItemsDefaults)
{
    // Counts of 0 and below are raised to 1 at creation; tests that need other counts set them raw
    // afterwards.
    for (int count : {0, -5, 1}) EXPECT_EQ(items.Stack(TestItems::DIRT, count)->GetStackSize(), 1) << count;
    auto pick = items.Stack(TestItems::PICK, 1);
    // The durability of 50 and the one sharpness level come from the item record, not from the
    // call.
    EXPECT_EQ(pick->GetDurable(), 50.0);
    ASSERT_EQ(pick->GetEnchantments().Count(), 1);
    EXPECT_EQ(pick->GetEnchantments()[0].id, TestItems::SHARP);
    // A new stack has every change flag set, so its first synchronisation sends all of it.
    EXPECT_EQ(pick->GetChangedFlags(), ItemStack::CHANGED_ALL);
}

TEST_F(ItemStackTest, EqualityComparesEnchantmentsAsMultisetsBothWays)
{
    struct Row {
        // The rows are initialised in place, so the arrays behind these lists live as long as the
        // rows. Copying such a list elsewhere would not copy its elements.
        std::initializer_list<std::pair<int, int>> a, b;
        bool equal;
    };
    const Row rows[] = {
        {{{5, 1}, {7, 2}}, {{7, 2}, {5, 1}}, true},
        // Only equal multisets are equal: the duplicated pair is not found twice in the other list.
        {{{5, 1}, {5, 1}}, {{5, 1}, {7, 2}}, false},
        {{{5, 1}}, {{5, 2}}, false},
        {{}, {{5, 1}}, false},
        {{}, {}, true},
    };
    for (const Row& r : rows) {
        auto a = items.Stack(TestItems::DIRT, 3), b = items.Stack(TestItems::DIRT, 3);
        a->SetEnchantments(List(r.a));
        b->SetEnchantments(List(r.b));
        // Both directions are checked because a search of one list in the other can succeed one
        // way and fail the other: in the second row each entry of a is found in b, but {7, 2} of b
        // is not in a.
        EXPECT_EQ(a->IsItemStackEqual(*b, false), r.equal);
        EXPECT_EQ(b->IsItemStackEqual(*a, false), r.equal);
    }
    auto a = items.Stack(TestItems::DIRT, 3);
    EXPECT_FALSE(a->IsItemStackEqual(*items.Stack(TestItems::DIRT, 4), false));
    // With the second argument true the count is left out of the comparison, while the item still
    // has to match.
    EXPECT_TRUE(a->IsItemStackEqual(*items.Stack(TestItems::DIRT, 4), true));
    EXPECT_FALSE(a->IsItemStackEqual(*items.Stack(TestItems::STONE, 3), true));
}

TEST_F(ItemStackTest, MergeCountsAndSplits)
{
    struct Merge {
        int item, onto, other, expected;
    };
    // The merge count is the smaller of the free room and the other stack's size: 50 dirt have
    // room for 14 of 60, or for all of 10, and 9 apples of at most 10 take one of 5. A sword's
    // maximum of 1 leaves no room.
    const Merge merges[] = {
        {TestItems::DIRT, 50, 60, 14}, {TestItems::DIRT, 50, 10, 10}, {TestItems::SWORD, 1, 1, 0},
        {TestItems::DIRT, 64, 5, 0},   {TestItems::APPLE, 9, 5, 1},
    };
    for (const Merge& m : merges) {
        auto onto = items.Stack(m.item, 1), other = items.Stack(m.item, 1);
        onto->SetStackSizeRaw(m.onto);
        other->SetStackSizeRaw(m.other);
        EXPECT_EQ(onto->GetMergeCount(*other), m.expected) << m.onto << " " << m.other;
    }
    auto enchanted = items.Stack(TestItems::DIRT, 5);
    enchanted->SetEnchantments(List({{1, 1}}));
    // Both stacks hold 5 dirt with plenty of room, but unequal enchantments bring the count to 0.
    EXPECT_EQ(items.Stack(TestItems::DIRT, 5)->GetMergeCount(*enchanted), 0);

    struct Split {
        int n, left, taken;
    };
    // Splits start from 20. A negative number or one above 20 takes everything, and 0 gives a
    // stack of size 0 rather than null, so callers may read the part without a check.
    const Split splits[] = {{5, 15, 5}, {20, 0, 20}, {-1, 0, 20}, {0, 20, 0}, {100, 0, 20}};
    for (const Split& s : splits) {
        auto stack = items.Stack(TestItems::DIRT, 20);
        // The creation flags are cleared first so that the check below sees just what the split
        // set; a split of 0 must leave the flags at 0.
        stack->SetChangedFlags(0);
        auto part = stack->SplitStack(s.n);
        EXPECT_EQ(stack->GetStackSize(), s.left) << s.n;
        EXPECT_EQ(part->GetStackSize(), s.taken) << s.n;
        EXPECT_EQ(stack->GetChangedFlags(), s.left != 20 ? ItemStack::CHANGED_STACK_SIZE : 0) << s.n;
    }
    // SetStackSize compares unsigned: a negative count gives the maximum.
    auto stack = items.Stack(TestItems::APPLE, 3);
    // One stack goes through all four values in turn. Seen as unsigned, -1 is larger than any
    // maximum, so it becomes 10, while 0 stays 0 instead of being raised to 1.
    for (auto [n, expected] : std::vector<std::pair<int, int>>{{5, 5}, {100, 10}, {-1, 10}, {0, 0}}) {
        stack->SetStackSize(n);
        EXPECT_EQ(stack->GetStackSize(), expected) << n;
    }
}

TEST_F(ItemStackTest, StreamFormLayoutAndRoundTrip)
{
    auto sword = items.Stack(TestItems::SWORD, 1);
    ByteStream s4;
    sword->WriteToByteStream(s4, ItemStack::CHANGED_DURABLE);
    // One byte of mask and eight bytes of double make 9. The item id isn't part of what this call
    // writes.
    EXPECT_EQ(s4.Count(), 9u);
    EXPECT_EQ(s4.Data()[0], 4);
    ByteStream s0;
    sword->WriteToByteStream(s0, 0);
    // With an empty mask the mask byte itself is still written, so a reader can tell that nothing
    // follows.
    EXPECT_EQ(BytesOf(s0), std::vector<uint8_t>{0});

    sword->SetDurable(12.5);
    // The level 200 lies above 127, so the round trip also shows that levels travel as unsigned
    // bytes.
    sword->SetEnchantments(List({{1, 3}, {2, 200}}));
    ByteStream full;
    // The id goes in front by hand because CreateFromByteStream expects it there, before the mask
    // and the fields.
    full.WriteVarInt(sword->ItemId());
    sword->WriteToByteStream(full, sword->FullMask());
    auto back = ItemStack::CreateFromByteStream(full);
    // Nothing may be left over, or whatever follows a stack in a longer stream would be read from
    // the wrong place.
    EXPECT_EQ(full.ReadableCount(), 0u);
    EXPECT_TRUE(back->IsItemStackEqual(*sword, false));
    EXPECT_EQ(back->GetDurable(), 12.5);
}

TEST_F(ItemStackTest, StreamCountsAreClampedAndListsBoundedByTheBytesPresent)
{
    struct Row {
        uint32_t count;
        int expected;
    };
    // Counts above the item's maximum are clamped to it, negative ones to 0.
    for (const Row& r : {Row{5, 5}, Row{64, 64}, Row{1000, 64}, Row{0x7FFFFFFF, 64}, Row{0xFFFFFFFF, 0}}) {
        ByteStream s;
        // The mask comes first and announces just a stack size, so the count below is the one
        // field the read takes.
        s.WriteVarInt(ItemStack::CHANGED_STACK_SIZE);
        s.WriteVarUInt(r.count);
        auto stack = items.Stack(TestItems::DIRT, 3);
        stack->ReadFromByteStream(s);
        EXPECT_EQ(stack->GetStackSize(), r.expected) << r.count;
    }
    // An enchantment count beyond the bytes present, or beyond the bound, throws before anything
    // is stored.
    for (uint32_t n : {3u, 257u, 0xFFFFFFFFu}) {
        // The stream sets a size of 9 and then claims n enchantments, but holds one of two bytes.
        // Three would need at least six bytes.
        ByteStream s;
        s.WriteVarInt(ItemStack::CHANGED_STACK_SIZE | ItemStack::CHANGED_ENCHANTMENTS);
        s.WriteVarInt(9);
        s.WriteVarUInt(n);
        s.WriteVarInt(1);
        s.Write<uint8_t>(1);
        auto stack = items.Stack(TestItems::DIRT, 3);
        EXPECT_ANY_THROW(stack->ReadFromByteStream(s)) << n;
        // The size is still 3 and not 9, although the 9 was read before the bad count: fields are
        // stored after the whole update was read.
        EXPECT_EQ(stack->GetStackSize(), 3);
    }
    ByteStream unknown;
    // No item has the id 99, and a stack can't exist without an item, so creation throws instead
    // of returning null.
    unknown.WriteVarInt(99);
    unknown.WriteVarInt(0);
    EXPECT_THROW(ItemStack::CreateFromByteStream(unknown), Kelvane::Exception);
    ByteStream shortDurable;
    shortDurable.WriteVarInt(ItemStack::CHANGED_DURABLE);
    // Four bytes are present where the durability needs eight; the stream reports this as an
    // overflow.
    shortDurable.WriteInt32(0);
    EXPECT_THROW(items.Stack(TestItems::DIRT, 1)->ReadFromByteStream(shortDurable), std::overflow_error);
}

TEST_F(ItemStackTest, JsonFormWritesWhatTheStackHolds)
{
    struct Row {
        int item, count;
        double durable;
        const char* json;
    };
    // A count of 1 is left out because reading without one gives 1 anyway. Durability is written
    // for items that can wear, even at 0, and not for dirt.
    const Row rows[] = {
        {TestItems::DIRT, 1, 0, R"({"id":"dirt"})"},
        {TestItems::DIRT, 7, 0, R"({"id":"dirt","stackSize":7})"},
        {TestItems::SWORD, 1, 0, R"({"id":"sword","durable":0.0})"},
        {TestItems::SWORD, 1, 42.5, R"({"id":"sword","durable":42.5})"},
        {TestItems::PICK, 1, 50, R"({"id":"pick","durable":50.0,"enchantments":[{"id":"sharp","level":1}]})"},
    };
    for (const Row& r : rows) {
        auto stack = items.Stack(r.item, r.count);
        stack->SetDurable(r.durable);
        EXPECT_EQ(stack->ToJson(), Json::Load(r.json)) << r.json << " got " << stack->ToJson().Dump();
    }
    // Enchantments taken off an item that has default ones stay off.
    auto bare = items.Stack(TestItems::PICK, 1);
    // The JSON must record the empty list in some form. Leaving it out would make the reader give
    // the pick its default sharpness again.
    bare->SetEnchantments({});
    EXPECT_EQ(ItemStack::CreateFromJson(bare->ToJson())->GetEnchantments().Count(), 0);
    // A stack of 0 writes no count and reads back as 1.
    auto empty = items.Stack(TestItems::DIRT, 5);
    // The raw setter is needed to get a count of 0, as creation would turn it into 1.
    empty->SetStackSizeRaw(0);
    EXPECT_FALSE(empty->ToJson().HasKey("stackSize"));
    EXPECT_EQ(ItemStack::CreateFromJson(empty->ToJson())->GetStackSize(), 1);
}

TEST_F(ItemStackTest, JsonFormReadsBoundedAndToleratesRemovedContent)
{
    // The old number 3 stands for "stone", whose id in this table is 2. A reader that used the
    // number directly would give a sword, so the second row shows that numeric ids pass through
    // the old table.
    g_oldIdTable.LoadFromJson(Json::Load(R"({"items": [["stone", 3]]})"), "test");
    struct Row {
        const char* json;
        int item, count;
        int enchantments;
    };
    // Counts are cut to whole numbers and held between 1 and the maximum: 2.9 gives 2, 1000 gives
    // 64, -3 and a string give 1. A pick without "enchantments" gets its default one, but a value
    // of the wrong type there counts as an empty list.
    const Row rows[] = {
        {R"({"id":"dirt","stackSize":5})", TestItems::DIRT, 5, 0},
        {R"({"id":3,"stackSize":2.9})", TestItems::STONE, 2, 0},
        {R"({"id":"dirt","stackSize":1000})", TestItems::DIRT, 64, 0},
        {R"({"id":"dirt","stackSize":-3})", TestItems::DIRT, 1, 0},
        {R"({"id":"dirt","stackSize":"x"})", TestItems::DIRT, 1, 0},
        {R"({"id":"pick"})", TestItems::PICK, 1, 1},
        {R"({"id":"pick","enchantments":{}})", TestItems::PICK, 1, 0},
        {R"({"id":"pick","enchantments":[{"id":"unbreaking","level":255}]})", TestItems::PICK, 1, 1},
    };
    for (const Row& r : rows) {
        auto stack = ItemStack::CreateFromJson(Json::Load(r.json));
        EXPECT_EQ(stack->ItemId(), r.item) << r.json;
        EXPECT_EQ(stack->GetStackSize(), r.count) << r.json;
        EXPECT_EQ(stack->GetEnchantments().Count(), r.enchantments) << r.json;
    }
    // 255 is the largest level one byte holds, and it has to be accepted unchanged.
    EXPECT_EQ(ItemStack::CreateFromJson(Json::Load(R"({"id":"pick","enchantments":[{"id":"unbreaking","level":255}]})"))
                  ->GetEnchantments()[0]
                  .level,
              255);
    // A level a stack cannot hold is refused in data, naming the key, instead of wrapping to
    // another level (300 would have become 44); a save's is held at the nearest bound.
    for (const char* level : {"300", "256", "-1", "1e300"}) {
        const std::string json = std::string(R"({"id":"pick","enchantments":[{"id":"unbreaking","level":)") + level + "}]}";
        try {
            // This call has to throw; the failure line behind it reports a level that was read
            // after all.
            ItemStack::CreateFromJson(Json::Load(json));
            ADD_FAILURE() << json << " was read";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("\"level\""), std::string::npos) << e.what();
        }
    }
    // The saved form must still load, so 300 is held at 255 and -4 at 0 where the plain reader
    // throws.
    KvTest::Logged([&] {
        auto high = ItemStack::CreateFromSavedJson(Json::Load(R"({"id":"pick","enchantments":[{"id":"unbreaking","level":300}]})"));
        ASSERT_NE(high, nullptr);
        EXPECT_EQ(high->GetEnchantments()[0].level, 255);
        auto low = ItemStack::CreateFromSavedJson(Json::Load(R"({"id":"pick","enchantments":[{"id":"unbreaking","level":-4}]})"));
        ASSERT_NE(low, nullptr);
        EXPECT_EQ(low->GetEnchantments()[0].level, 0);
    });
    // Ids that name no item fail in the look-up; a name no mod defines throws the mapper's error.
    for (const char* bad : {R"({"id":-1})", R"({"id":70000})", R"({"id":true})", R"({})", R"({"id":"gone"})",
                            R"({"id":"pick","enchantments":[{"id":"sharp"}]})"})
        EXPECT_ANY_THROW(ItemStack::CreateFromJson(Json::Load(bad))) << bad;
    // Saved data: an item of a removed mod gives no stack, an enchantment of one is left out.
    KvTest::Logged([&] {
        // The two readers differ here: the plain one throws for an unknown name, while the saved
        // one gives null, so callers of the saved reader have to check for it.
        EXPECT_EQ(ItemStack::CreateFromSavedJson(Json::Load(R"({"id":"gone"})")), nullptr);
        auto kept = ItemStack::CreateFromSavedJson(Json::Load(R"({"id":"pick","enchantments":[{"id":"gone","level":1}]})"));
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->GetEnchantments().Count(), 0);
    });
    // The old id table is global and would otherwise still translate numbers in tests that run
    // later in the same process.
    g_oldIdTable.Clear();
}

TEST_F(ItemStackTest, CarriedChestContentsTravelWithTheStackAndNeverNest)
{
    ChestContents contents;
    // The first slot and slot 29 are filled, so an encoding that loses the position or stops early
    // would show.
    SPIE::Create(contents.slots[0], TestItems::DIRT, 12);
    SPIE::Create(contents.slots[29], TestItems::SWORD, 1);
    auto chest = items.Stack(TestItems::CHEST, 1);
    chest->SetContents(&contents);
    // The full mask must include the contents bit, because the stream written below sends just
    // what the mask names.
    EXPECT_EQ(chest->FullMask(), ItemStack::CHANGED_ALL | ItemStack::CHANGED_CONTENTS);

    auto fromJson = ItemStack::CreateFromJson(chest->ToJson());
    EXPECT_TRUE(fromJson->IsItemStackEqual(*chest, false));
    ASSERT_NE(fromJson->GetContents(), nullptr);
    EXPECT_EQ(SPIE::Count(fromJson->GetContents()->slots[0]), 12);

    ByteStream s;
    s.WriteVarInt(chest->ItemId());
    chest->WriteToByteStream(s, chest->FullMask());
    auto fromStream = ItemStack::CreateFromByteStream(s);
    EXPECT_TRUE(fromStream->IsItemStackEqual(*chest, false));
    // Contents count as part of equality: an empty chest of the same item and size is not equal to
    // the filled one.
    EXPECT_FALSE(fromStream->IsItemStackEqual(*items.Stack(TestItems::CHEST, 1), false));

    // A chest inside a chest's contents: skipped from JSON, refused from a stream.
    Json nested = chest->ToJson();
    // A chest is added at position 3 by editing the JSON.
    nested["contents"].Append(Json::Load(R"([3, {"id":"chest","count":1}])"));
    std::shared_ptr<ItemStack> read;
    const std::string log = KvTest::Logged([&] { read = ItemStack::CreateFromJson(nested); });
    EXPECT_NE(log.find("chest inside a chest"), std::string::npos) << log;
    // Just the nested chest is dropped, with a log line; the dirt read from slot 0 stays.
    EXPECT_TRUE(read->GetContents()->slots[3].IsEmpty());
    EXPECT_EQ(SPIE::Count(read->GetContents()->slots[0]), 12);

    // The bytes are written by hand to name a chest as an entry of a chest's contents. Where JSON
    // skips such an entry, the stream reader throws.
    ByteStream bad;
    bad.WriteVarInt(TestItems::CHEST);
    bad.WriteVarInt(ItemStack::CHANGED_CONTENTS);
    bad.WriteInt32(1);
    bad.WriteInt32(0);
    bad.WriteVarInt(TestItems::CHEST);
    bad.WriteVarInt(TestItems::CHEST);
    bad.WriteVarInt(1);
    bad.WriteInt32(0);
    EXPECT_ANY_THROW(ItemStack::CreateFromByteStream(bad));
}

// A script host that records what stacks ask of it.
class RecordingHost : public ItemScriptHost {
public:
    // Counts living script states through a pointer to the host's counter, so the host has to
    // outlive every stack that holds such a state.
    struct State : ItemScriptState {
        int* alive;
        explicit State(int* a) : alive(a) { ++*alive; }
        ~State() override { --*alive; }
    };
    int alive = 0, created = 0;
    Json loaded;
    bool HasScript(const Item& item) override { return item.id == TestItems::SWORD; }
    std::shared_ptr<ItemScriptState> CreateScript(ItemStack& stack) override
    {
        // Items without a script get no state, which stacks show as a null GetScriptState.
        if (!HasScript(stack.GetItem())) return nullptr;
        ++created;
        return std::make_shared<State>(&alive);
    }
    // The answer is the same for every stack, so a test can recognise it under "tagData" and again
    // in what Load receives.
    Json Save(ItemStack&) override { return Json::Load(R"({"kills": 3})"); }
    void Load(ItemStack&, const Json& tag) override { loaded = tag; }
};

// What reading a saved stack came to, whichever reader read it: no stack, a stack (its JSON
// form and what its script was handed), or the text of what was thrown.
std::string SavedReadOutcome(const std::function<std::shared_ptr<ItemStack>()>& read, const RecordingHost& host)
{
    // Turns each possible result into a string, so two readers can be compared with one check,
    // including the text of an exception. The caller has to reset host.loaded before each read, or
    // the tag of an earlier stack would be reported.
    try {
        const std::shared_ptr<ItemStack> stack = read();
        if (stack == nullptr) return "null";
        return stack->ToJson().Dump() + " loaded " + host.loaded.Dump();
    } catch (const std::exception& e) {
        return std::string("threw ") + e.what();
    }
}

TEST_F(ItemStackTest, TheFlatFormIsTheJsonFormWithoutTheTree)
{
    RecordingHost host;
    // The host is a local of this test while the registry belongs to the fixture, so the registry
    // must let go of it before the test ends.
    items.registry.SetScriptHost(&host);
    ChestContents contents;
    SPIE::Create(contents.slots[4], TestItems::DIRT, 12);
    auto chest = items.Stack(TestItems::CHEST, 1);
    chest->SetContents(&contents);
    auto bare = items.Stack(TestItems::PICK, 1);
    bare->SetEnchantments({});
    auto unnamed = items.Stack(TestItems::SWORD, 1);
    // No enchantment is registered under 99. Both writers have to treat such an unnamed id alike,
    // whatever they do with it.
    unnamed->SetEnchantments(List({{TestItems::SHARP, 3}, {99, 1}, {TestItems::UNBREAKING, 250}}));
    auto worn = items.Stack(TestItems::SWORD, 1);
    worn->SetDurable(17.25);
    auto zero = items.Stack(TestItems::DIRT, 5);
    zero->SetStackSizeRaw(0);
    // Written: the very records the tree gives.
    for (const std::shared_ptr<ItemStack>& stack :
         {items.Stack(TestItems::DIRT, 1), items.Stack(TestItems::DIRT, 64), items.Stack(TestItems::PICK, 1), bare,
          unnamed, worn, zero, chest}) {
        Kelvane::FlatJson flat, tree;
        // Writing may log because of the unnamed enchantment, so both encodings run inside the log
        // capture.
        KvTest::Logged([&] {
            stack->EncodeFlat(flat);
            tree.Encode(stack->ToJson());
        });
        // The two buffers are compared separately, so a failure tells whether the structure or the
        // data differs.
        EXPECT_EQ(BytesOf(flat.Structure()), BytesOf(tree.Structure())) << stack->ToJson().Dump();
        EXPECT_EQ(BytesOf(flat.Data()), BytesOf(tree.Data())) << stack->ToJson().Dump();
    }

    // Read: what the tree reader makes of the same value, and the codec past the value.
    const char* saved[] = {
        R"({"id":"dirt","stackSize":5})",
        R"({"id":"dirt","stackSize":1000,"durable":"x"})",
        R"({"id":"dirt","stackSize":-3.5,"durable":2.5})",
        R"({"stackSize":5})",
        R"({"id":"gone","stackSize":5})",
        R"({"id":["dirt"]})",
        R"(["dirt"])",
        R"("dirt")",
        R"({"id":"pick"})",
        R"({"id":"pick","enchantments":{}})",
        R"({"id":"pick","enchantments":[]})",
        R"({"enchantments":[{"id":"sharp"}],"id":"pick"})",
        R"({"id":"pick","enchantments":[{"id":"sharp"}]})",
        R"({"id":"pick","enchantments":[7]})",
        R"({"id":"gone","enchantments":[7]})",
        R"({"id":"pick","enchantments":[{"level":2,"nid":"unbreaking","id":"sharp"},{"id":"gone","level":1},{"id":1,"level":3.7}]})",
        R"({"id":"pick","enchantments":[{"id":"sharp","level":"high"}]})",
        R"({"id":"sword","tagData":{"kills":[1,{"a":null}]},"durable":3})",
        R"({"id":"dirt","tagData":{"kills":1}})",
        R"({"id":"gone","tagData":{"kills":[1,2]}})",
        R"({"id":"chest","contents":[[4,{"id":"dirt","count":3}]]})",
        R"({"id":"chest","contents":"nothing"})",
        R"({"id":"dirt","other":{"deep":[1,2,3]},"stackSize":2})",
    };
    for (const char* text : saved) {
        const Json json = Json::Load(text);
        Kelvane::FlatJson doc;
        // The value under test is followed by the number 7, which reads back correctly just when
        // the flat reader has consumed the whole value, unknown members included.
        doc.EncodeArrayHead(2);
        doc.Encode(json);
        doc.EncodeInt(7);
        doc.BeginReading();
        ASSERT_EQ(doc.ReadArrayHead(0), 2u);
        // Cleared before each of the two reads, so a stack without a tag isn't credited with the
        // one handed over for the previous read.
        host.loaded = Json();
        std::string fromTree, fromFlat;
        KvTest::Logged([&] {
            fromTree = SavedReadOutcome([&] { return ItemStack::CreateFromSavedJson(json); }, host);
            host.loaded = Json();
            fromFlat = SavedReadOutcome([&] { return ItemStack::CreateFromSavedFlat(doc, 1); }, host);
        });
        EXPECT_EQ(fromFlat, fromTree) << text;
        // After an exception the position in the document is not defined by this test, so the
        // marker is checked just for reads that returned. The search at position 0 tests for the
        // prefix "threw".
        if (fromFlat.rfind("threw", 0) != 0) {
            EXPECT_EQ(doc.ReadValue(1), Json(7)) << "read past the value: " << text;
        }
    }

    // A repeated member counts as its last value, as decoding into a tree keeps it.
    Kelvane::FlatJson repeated;
    // The head announces five members although there are three different keys. The later values
    // win, giving dirt with a count of 9, and "enchantments" holds a number, which reads as no
    // enchantments.
    repeated.EncodeObjectHead(5);
    repeated.EncodeKey("stackSize");
    repeated.EncodeInt(3);
    repeated.EncodeKey("id");
    repeated.EncodeString("stone");
    repeated.EncodeKey("enchantments");
    repeated.EncodeInt(0);
    repeated.EncodeKey("id");
    repeated.EncodeString("dirt");
    repeated.EncodeKey("stackSize");
    repeated.EncodeInt(9);
    Kelvane::FlatJson reader;
    reader.Borrow(repeated);
    const std::shared_ptr<ItemStack> last = ItemStack::CreateFromSavedFlat(reader, 0);
    ASSERT_NE(last, nullptr);
    // The tree made from the same records is the reference; the literal below then fixes the
    // result itself, so both readers can't be wrong in the same way unnoticed.
    EXPECT_EQ(last->ToJson(), ItemStack::CreateFromSavedJson(repeated.Value())->ToJson());
    EXPECT_EQ(last->ToJson(), Json::Load(R"({"id":"dirt","stackSize":9})"));
    // Removes the pointer to the local host, since the fixture's registry lives on after this
    // function returns.
    items.registry.SetScriptHost(nullptr);
}

TEST_F(ItemStackTest, ScriptsComeThroughTheHostOnTheRegistry)
{
    RecordingHost host;
    items.registry.SetScriptHost(&host);
    {
        // The inner block ends the life of all stacks, so the count after it can show that no
        // script state was left behind.
        auto sword = items.Stack(TestItems::SWORD, 1);
        EXPECT_NE(sword->GetScriptState(), nullptr);
        EXPECT_EQ(items.Stack(TestItems::DIRT, 1)->GetScriptState(), nullptr);
        auto clone = sword->Clone();
        // A clone gets a state of its own. Sharing it would make two stacks change the same script
        // data.
        EXPECT_NE(clone->GetScriptState(), sword->GetScriptState());
        // The sword and its clone each hold one state, and the dirt stack has none.
        EXPECT_EQ(host.alive, 2);
        const Json json = sword->ToJson();
        EXPECT_EQ(json["tagData"], Json::Load(R"({"kills": 3})"));
        EXPECT_FALSE(items.Stack(TestItems::DIRT, 1)->ToJson().HasKey("tagData"));
        // The stack itself is not needed; reading it has to pass the saved tag on to the host.
        ItemStack::CreateFromJson(json);
        EXPECT_EQ(host.loaded, Json::Load(R"({"kills": 3})"));
    }
    EXPECT_EQ(host.alive, 0);
    items.registry.SetScriptHost(nullptr);
}

// ---- slots ------------------------------------------------------------------------------------------

class RecordingListener : public SlotScriptListener {
public:
    // Gives a fixed answer and counts its calls, which separates whether a listener was asked from
    // what it said.
    explicit RecordingListener(bool a) : answer(a) {}
    bool answer;
    int calls = 0;
    bool Call(Slot&, const std::shared_ptr<ItemStack>&) override
    {
        ++calls;
        return answer;
    }
};

TEST_F(ItemStackTest, PushAsksEveryListenerAndARefusalChangesNothing)
{
    auto slot = Slot::Create();
    int nativeCalls = 0;
    // The native listener refuses and the script listener accepts. Both counters must reach 1, so
    // a refusal doesn't end the round of questions early.
    slot->CanPushListeners().AddNative([&](Slot*, const std::shared_ptr<ItemStack>&) {
        ++nativeCalls;
        return false;
    });
    auto script = std::make_shared<RecordingListener>(true);
    slot->CanPushListeners().AddScript(script);
    EXPECT_FALSE(slot->PushStack(items.Stack(TestItems::DIRT, 3)));
    EXPECT_TRUE(slot->IsEmpty());
    // A refused push must not mark the slot as replaced, or a change that never happened would be
    // synchronised.
    EXPECT_FALSE(slot->IsReplaced());
    EXPECT_EQ(nativeCalls, 1);
    EXPECT_EQ(script->calls, 1);

    auto other = Slot::Create();
    auto refuses = std::make_shared<RecordingListener>(false);
    other->CanPushListeners().AddScript(refuses);
    EXPECT_FALSE(other->PushStack(items.Stack(TestItems::DIRT, 3)));

    auto free = Slot::Create();
    // This listener answers false, yet the push goes through: the answer of an on-push listener is
    // not a veto.
    auto onPush = std::make_shared<RecordingListener>(false);
    free->OnPushListeners().AddScript(onPush);
    auto stack = items.Stack(TestItems::DIRT, 3);
    // With the flags cleared, the check below proves that pushing sets all of them, so the stack
    // is sent in full from its new slot.
    stack->SetChangedFlags(0);
    EXPECT_TRUE(free->PushStack(stack));
    // The slot holds the very stack that was pushed, not a copy.
    EXPECT_EQ(free->GetStack(), stack);
    EXPECT_EQ(stack->GetChangedFlags(), ItemStack::CHANGED_ALL);
    EXPECT_EQ(onPush->calls, 1);
}

TEST_F(ItemStackTest, ListenersAddedOrRemovedDuringARunTakeEffectAsTheyShould)
{
    auto slot = Slot::Create();
    SlotListenerSet& set = slot->CanPushListeners();
    int later = 0, removedCalls = 0;
    // The id is known after the second listener is added, so the first one captures the variable
    // by reference and reads it when it runs.
    Kelvane::EntityID removed;
    // While the set is running, this listener adds a new one and removes the one that would come
    // next.
    set.AddNative([&](Slot*, const std::shared_ptr<ItemStack>&) {
        set.AddNative([&](Slot*, const std::shared_ptr<ItemStack>&) {
            ++later;
            return true;
        });
        set.RemoveNative(removed);
        return true;
    });
    removed = set.AddNative([&](Slot*, const std::shared_ptr<ItemStack>&) {
        ++removedCalls;
        return true;
    });
    slot->CanPush(nullptr);
    // The added listener waits for the next run, whereas the removal counts at once: the second
    // listener isn't called even in the run that removed it.
    EXPECT_EQ(later, 0);
    EXPECT_EQ(removedCalls, 0);
    slot->CanPush(nullptr);
    // The listener added in the first run is called now. The second run adds one more, which in
    // turn has to wait, so the count is 1 and not 2.
    EXPECT_EQ(later, 1);
    EXPECT_FALSE(set.RemoveNative(removed)); // stale
}

TEST_F(ItemStackTest, DecreaseAndClear)
{
    auto slot = Slot::Create();
    slot->SetStackDirect(items.Stack(TestItems::DIRT, 8));
    // Placing the stack may have marked the slot, so the mark is cleared to see what the decreases
    // below do by themselves.
    slot->SetReplaced(false);
    // Taking nothing gives null here, unlike SplitStack, which returns a stack of size 0 for the
    // same number.
    EXPECT_EQ(slot->DecrStackSize(0), nullptr);
    EXPECT_FALSE(slot->IsReplaced());
    auto part = slot->DecrStackSize(3);
    EXPECT_EQ(part->GetStackSize(), 3);
    EXPECT_EQ(slot->GetStack()->GetStackSize(), 5);
    // Part of the stack is still there, so the slot isn't replaced; the smaller count is a change
    // of the stack itself.
    EXPECT_FALSE(slot->IsReplaced());
    // Taking the last 5 leaves no stack of 0 behind: the slot becomes empty and counts as
    // replaced.
    EXPECT_EQ(slot->DecrStackSize(5)->GetStackSize(), 5);
    EXPECT_TRUE(slot->IsEmpty());
    EXPECT_TRUE(slot->IsReplaced());
    slot->SetReplaced(false);
    // The slot is empty already, so clearing it again is no change and must not set the mark.
    slot->ClearStack();
    EXPECT_FALSE(slot->IsReplaced());
}

TEST_F(ItemStackTest, SlotFormsWriteAndRead)
{
    auto slot = Slot::Create();
    ByteStream emptyFull, emptyChanges;
    slot->WriteFull(emptyFull);
    slot->WriteChanges(emptyChanges);
    // An empty slot is a single presence byte of 0 in both forms.
    EXPECT_EQ(BytesOf(emptyFull), std::vector<uint8_t>{0});
    EXPECT_EQ(BytesOf(emptyChanges), std::vector<uint8_t>{0});
    slot->ReadFromByteStream(emptyFull);
    EXPECT_FALSE(slot->IsReplaced());

    auto stack = items.Stack(TestItems::DIRT, 5);
    slot->SetStackDirect(stack);
    // Without this the slot would still count as replaced and WriteChanges would send the whole
    // stack instead of an update.
    slot->ClearChanges();
    // The count goes to 4 and back to 5. The flag records that it was set, not that it differs, so
    // the count is sent again.
    stack->SetStackSizeRaw(4);
    stack->SetStackSizeRaw(5);
    ByteStream changes;
    slot->WriteChanges(changes);
    // The bytes are: a stack is present, it is not sent in full, the mask for the stack size, and
    // the count 5.
    EXPECT_EQ(BytesOf(changes), (std::vector<uint8_t>{1, 0, 1, 5}));

    // Read into a slot whose listeners would refuse: the read stores without asking them.
    auto mirror = Slot::Create();
    // A mirror has to follow the sender, so its own listeners must have no say; a read that asked
    // them would leave it empty.
    mirror->CanPushListeners().AddNative([](Slot*, const std::shared_ptr<ItemStack>&) { return false; });
    ByteStream full;
    slot->WriteFull(full);
    mirror->ReadFromByteStream(full);
    ASSERT_FALSE(mirror->IsEmpty());
    EXPECT_EQ(mirror->GetStack()->GetStackSize(), 5);
    // A partial update applies to the held stack.
    stack->SetStackSizeRaw(2);
    ByteStream partial;
    slot->WriteChanges(partial);
    // The update carries no item id and relies on the mirror already holding the stack from the
    // full read above.
    mirror->ReadFromByteStream(partial);
    EXPECT_EQ(mirror->GetStack()->GetStackSize(), 2);
    // An empty presence byte empties it.
    ByteStream gone;
    gone.WriteBoolean(false);
    mirror->ReadFromByteStream(gone);
    EXPECT_TRUE(mirror->IsEmpty());
}

TEST_F(ItemStackTest, APartialUpdateForAnEmptySlotIsReadPastWithoutWaiting)
{
    auto slot = Slot::Create();
    ByteStream s;
    s.WriteBoolean(true);
    // The second false marks a partial update, which has no stack to apply to since the slot is
    // empty.
    s.WriteBoolean(false);
    s.WriteVarInt(ItemStack::CHANGED_STACK_SIZE | ItemStack::CHANGED_DURABLE);
    // Both fields named by the mask have to be read and thrown away, 7 and 3.0, or the value after
    // them would be misread.
    s.WriteVarInt(7);
    s.WriteDouble(3.0);
    s.WriteVarInt(12345); // what follows stays in step
    const std::string log = KvTest::Logged([&] { slot->ReadFromByteStream(s); });
    EXPECT_NE(log.find("does not hold"), std::string::npos) << log;
    EXPECT_TRUE(slot->IsEmpty());
    // Reading 12345 proves that the reader stopped exactly behind the dropped update.
    EXPECT_EQ(s.ReadIntVarLen(), 12345);
    // A stack that arrives with a count of 0 is an empty slot.
    ByteStream zero;
    zero.WriteBoolean(true);
    // Here the second byte is true, so a full stack with its item id follows, but its count is 0.
    // It must not stay in the slot as a stack without items.
    zero.WriteBoolean(true);
    zero.WriteVarInt(TestItems::DIRT);
    zero.WriteVarInt(ItemStack::CHANGED_STACK_SIZE);
    zero.WriteVarInt(0);
    slot->ReadFromByteStream(zero);
    EXPECT_TRUE(slot->IsEmpty());
}

TEST_F(ItemStackTest, EmptyHandlesThrow)
{
    // A handle that holds nothing throws on use, and SlotPtr does so for calls it passes on as
    // well.
    EXPECT_THROW(ItemStackPtr().Get(), Kelvane::Exception);
    EXPECT_THROW(SlotPtr().Get(), Kelvane::Exception);
    EXPECT_THROW(SlotPtr().GetStack(), Kelvane::Exception);
    ItemStackPtr a(items.Stack(TestItems::DIRT, 50)), b(items.Stack(TestItems::DIRT, 60));
    // The handle passes the call to its stack: 50 dirt have room for 14 of the 60.
    EXPECT_EQ(a.GetMergeCount(b), 14);
}

// Native wear and the scripts' wear share one rule and one per-thread generator; the game's global
// generator, whose draws decide drops, particles and sounds, never moves for wear.
TEST_F(ItemStackTest, WearDrawsFromTheThreadsDurabilityGeneratorOnly)
{
    auto pick = items.Stack(TestItems::PICK, 1);
    pick->SetEnchantments(List({{TestItems::UNBREAKING, 2}, {TestItems::SHARP, 5}, {TestItems::UNBREAKING, 1}}));
    // The two unbreaking entries add up, 2 and 1 to 3, and the sharpness between them doesn't
    // count.
    EXPECT_EQ(UnbreakingLevels(*pick), 3u);
    EXPECT_EQ(UnbreakingLevels(*items.Stack(TestItems::SWORD, 1)), 0u);

    SeedGameRandom(777);
    std::string got, want;
    // A new thread starts with its own durability generator in the initial state, which a
    // default-made one can follow. On the main thread, earlier wear could have moved it.
    std::thread thread([&] {
        RandomGeneratorLiner expected;
        double durable = 50;
        for (int i = 0; i < 60; ++i) {
            const bool broken = LoseDurable(*pick, 1.5);
            // With 3 levels a use wears when a draw out of 4 is 0, so on average one use in four
            // costs the 1.5. The rule is repeated here to predict every step.
            if (expected.Next(4) == 0) durable = std::max(0.0, durable - 1.5);
            got += std::to_string(pick->GetDurable()) + (broken ? "!" : " ");
            want += std::to_string(durable) + (durable == 0 ? "!" : " ");
        }
        // Equal states at the end show that the 60 uses took exactly as many draws as the
        // prediction, so no use draws twice or skips its draw.
        EXPECT_EQ(DurabilityRandom().State(), expected.State());
    });
    // The thread writes to pick and both strings, so they may be read just after the join.
    thread.join();
    EXPECT_EQ(got, want);
    EXPECT_EQ(GameRandomState(), 777u) << "wear must not advance the game's generator";

    // Without unbreaking every use wears; the durability never goes below 0 and reports broken.
    auto sword = items.Stack(TestItems::SWORD, 1);
    sword->SetDurable(2);
    // The durability goes from 2 to 1, which isn't broken yet; the next loss of 5 stops at 0
    // instead of -4 and reports the break.
    EXPECT_FALSE(LoseDurable(*sword, 1));
    EXPECT_TRUE(LoseDurable(*sword, 5));
    EXPECT_EQ(sword->GetDurable(), 0.0);
    // Wear has to set the durability flag, otherwise the new value would not be part of the slot's
    // next update.
    EXPECT_NE(sword->GetChangedFlags() & ItemStack::CHANGED_DURABLE, 0);
}

} // namespace
