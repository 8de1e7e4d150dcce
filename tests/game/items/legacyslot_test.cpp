// Legacy slots and the cell reference: the entity classes and their JSON, older JSON and stream
// forms (bounded, aligned, never nesting chests), the slot operations, and moves between stack
// slots and legacy slots that neither make nor lose items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/gamerandom.h"
#include "game/items/itemfixture.h"
#include "items/cellref.h"
#include "items/inventory.h"
#include "items/legacyslot.h"
#include "support/kvtestutil.h"
#include "support/kvtestvalues.h"
#include "utils/kvbytestream.h"

using Kelvane::ByteStream;
using Kelvane::Json;
using KvTest::TestItems;
using KvTest::BytesOf;
using namespace KvTest::ItemLetters;

namespace {

// Each test gets a newly built fixture, so changes to the registry rows or slots are set up again
// from a new TestItems. The helpers build slots from plain numbers and turn them back into plain
// numbers, which lets most tests be written as before and after tables.
class LegacySlotTest : public ::testing::Test {
protected:
    TestItems items;

    // Id 0 skips the factory and gives an empty slot, so a table entry of {0, 0} can be passed
    // straight in. For other ids the factory decides the final count: Make(W, 20) holds 1, not 20.
    static SPIE Make(int id, int count)
    {
        SPIE s;
        if (id) s.item = ItemNS::CreateEntity(id, count);
        return s;
    }
    using L = std::vector<std::pair<int, int>>;
    // Reduces slots to (item id, count) pairs, with {0, 0} for an empty one, so a whole array
    // compares in one expectation. Durability, enchantments, chest contents and the changed flag
    // are not part of the result and need their own checks.
    static L Layout(const SPIE* slots, int n)
    {
        L out;
        for (int i = 0; i < n; ++i) out.emplace_back(SPIE::ItemId(slots[i]), SPIE::Count(slots[i]));
        return out;
    }
};

TEST_F(LegacySlotTest, TheFactoryMakesTheClassOfTheItemsType)
{
    struct Row {
        int id, count, kind, expectedCount;
    };
    // Asking for 20 tools or 20 chests yields a count of 1, while the material rows keep the 20
    // and the 3 they ask for.
    for (const Row& r : {Row{D, 20, ItemNS::KIND_MATERIAL, 20}, Row{W, 20, ItemNS::KIND_TOOL, 1},
                         Row{C, 20, ItemNS::KIND_CHEST, 1}, Row{A, 3, ItemNS::KIND_MATERIAL, 3}}) {
        auto e = ItemNS::CreateEntity(r.id, r.count);
        EXPECT_EQ(e->kind, r.kind);
        EXPECT_EQ(e->count, r.expectedCount);
    }
    // An entity straight from the factory already carries its item's own durability and
    // enchantments, here 50 and one entry. Later tests rely on these defaults to tell values that
    // were read from values that were merely left in place.
    auto pick = ItemNS::CreateEntity(P, 1);
    auto* tool = dynamic_cast<ItemNS::ItemToolEntity*>(pick.get());
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->durable, 50.0);
    EXPECT_EQ(tool->enchantments.Count(), 1);
    EXPECT_THROW(ItemNS::CreateEntity(99, 1), std::out_of_range);
}

TEST_F(LegacySlotTest, StreamFormsLayOutEntitiesSlotsAndArrays)
{
    // An empty slot still takes one byte in the stream, a zero where the item id would stand, and
    // is null in JSON.
    SPIE empty;
    ByteStream e;
    SPIE::WriteToByteStream(e, empty);
    EXPECT_EQ(BytesOf(e), std::vector<uint8_t>{0});
    EXPECT_TRUE(SPIE::ToJson(empty).IsNull());

    SPIE sword = Make(W, 1);
    auto* tool = static_cast<ItemNS::ItemToolEntity*>(sword.item.get());
    tool->durable = 2.5;
    tool->enchantments.Add({1, 3});
    tool->enchantments.Add({2, 4});
    ByteStream entity;
    sword.item->WriteToByteStream(entity);
    // The expected bytes are written field by field to pin the order and the width of each: id,
    // count, durability as a double, a one-byte enchantment count, then a varint id and a one-byte
    // level per enchantment. Changing any width here changes the stream format.
    ByteStream expected;
    expected.WriteVarInt(W);
    expected.WriteVarInt(1);
    expected.WriteDouble(2.5);
    expected.Write<uint8_t>(2);
    expected.WriteVarInt(1);
    expected.Write<uint8_t>(3);
    expected.WriteVarInt(2);
    expected.Write<uint8_t>(4);
    EXPECT_EQ(BytesOf(entity), BytesOf(expected));
    ByteStream single;
    SPIE::WriteToByteStream(single, sword);
    // The slot form is the entity form with the item id written once more in front, so the id
    // appears twice. The difference is one byte because this id fits in a single varint byte.
    EXPECT_EQ(single.Count(), entity.Count() + 1);

    std::vector<SPIE> array(30);
    array[0] = Make(D, 5);
    array[7] = sword;
    ByteStream a;
    SPIE::WriteSlotsToByteStream(a, array.data(), 30);
    // Arrays are stored sparsely: an int32 number of filled slots, then an int32 index and the
    // slot form for each. Of 30 slots only 0 and 7 are filled, so the stream opens with 2, then
    // index 0.
    EXPECT_EQ(a.ReadInt32(), 2);
    EXPECT_EQ(a.ReadInt32(), 0);
    EXPECT_EQ(a.ReadIntVarLen(), D);
    // The reads above moved the read position, so it goes back to the start before the whole array
    // is read.
    a.SetReadPosition(0);
    std::vector<SPIE> back(30);
    back[3] = Make(S, 9); // emptied by the read
    SPIE::ReadSlotsFromByteStream(a, back.data(), 30);
    // Nothing may be left over, or whatever followed the array in a longer stream would be read
    // from the wrong place.
    EXPECT_EQ(a.ReadableCount(), 0u);
    EXPECT_EQ(Layout(back.data(), 30), Layout(array.data(), 30));
    EXPECT_TRUE(back[3].changed);
    // Layout sees only ids and counts, so the sword's two enchantments are checked on the entity
    // itself.
    EXPECT_EQ(static_cast<ItemNS::ItemToolEntity*>(back[7].item.get())->enchantments.Count(), 2);
}

TEST_F(LegacySlotTest, StreamReadsAreBoundedAlignedAndLeaveSlotsOnFailure)
{
    std::vector<SPIE> slots(4);
    slots[1] = Make(D, 5);
    // The write callback produces the input, and the after layout is checked whether or not the
    // read throws. For a throwing row it equals the starting layout, which shows that a failed
    // read changes no slot.
    struct Row {
        const char* what;
        std::function<void(ByteStream&)> write;
        bool throws;
        L after;
    };
    const Row rows[] = {
        {"n beyond the array", [](ByteStream& b) { b.WriteInt32(5); }, true, {{0, 0}, {D, 5}, {0, 0}, {0, 0}}},
        {"n negative", [](ByteStream& b) { b.WriteInt32(-1); }, true, {{0, 0}, {D, 5}, {0, 0}, {0, 0}}},
        {"n beyond the bytes", [](ByteStream& b) { b.WriteInt32(3); b.WriteInt32(0); }, true, {{0, 0}, {D, 5}, {0, 0}, {0, 0}}},
        {"index outside: read past, dropped",
         [](ByteStream& b) {
             // Two entries for an array of four. Index 9 has no slot, but its three varints must
             // still be consumed so that the next index is read as 2 and not as part of the
             // dropped item. Slot 1 held 5 and ends empty because the stream does not name it.
             b.WriteInt32(2);
             b.WriteInt32(9);
             b.WriteVarInt(S);
             b.WriteVarInt(S);
             b.WriteVarInt(4);
             b.WriteInt32(2);
             b.WriteVarInt(D);
             b.WriteVarInt(D);
             b.WriteVarInt(3);
         },
         false, {{0, 0}, {0, 0}, {D, 3}, {0, 0}}},
        {"count clamped", [](ByteStream& b) { b.WriteInt32(1); b.WriteInt32(0); b.WriteVarInt(A); b.WriteVarInt(A); b.WriteVarInt(5000); },
         false, {{A, 10}, {0, 0}, {0, 0}, {0, 0}}},
        {"unknown item", [](ByteStream& b) { b.WriteInt32(1); b.WriteInt32(0); b.WriteVarInt(77); b.WriteVarInt(77); b.WriteVarInt(1); },
         true, {{0, 0}, {D, 5}, {0, 0}, {0, 0}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Every row works on its own copy, so the outcome of one cannot leak into the next.
        std::vector<SPIE> s = slots;
        ByteStream b;
        r.write(b);
        // A marker follows the payload. Reading it back intact after a successful read proves that
        // the reader stopped at exactly the right byte, even when it dropped an entry or clamped
        // 5000 to 10.
        b.WriteInt32(0x5EED);
        if (r.throws) {
            EXPECT_ANY_THROW(SPIE::ReadSlotsFromByteStream(b, s.data(), 4));
        } else {
            KvTest::Logged([&] { SPIE::ReadSlotsFromByteStream(b, s.data(), 4); });
            EXPECT_EQ(b.ReadInt32(), 0x5EED);
        }
        EXPECT_EQ(Layout(s.data(), 4), r.after);
    }
}

TEST_F(LegacySlotTest, JsonFormsCurrentAndOlder)
{
    // Id and count are the expected slot after reading, with 0 and 0 meaning the slot ends up
    // empty.
    struct Row {
        const char* json;
        int id, count;
    };
    // The current form is an object with a string id; the older one is a pair of a number and an
    // object with "base". In "base" the "nid" wins over "id", so stone with nid dirt reads as
    // dirt, and a count of 2.5 becomes 2. An unknown string id, a zero id, a zero count or a
    // leading 4 empties the slot without an error, and 90 apples are cut to 10.
    const Row rows[] = {
        {R"({"id":"stone","count":3})", S, 3},
        {R"({"id":"removed_mod_item","count":3})", 0, 0},
        {R"([1, {"base": {"nid": "stone", "count": 3}}])", S, 3},
        {R"([1, {"base": {"id": 0, "count": 3}}])", 0, 0},
        {R"([4, {"base": {"nid": "stone", "count": 3}}])", 0, 0},
        {R"([1, {"base": {"nid": "stone", "count": 0}}])", 0, 0},
        {R"([1, {"base": {"id": "stone", "nid": "dirt", "count": 2.5}}])", D, 2},
        {R"({"id":"apple","count":90})", A, 10},
        {R"({"id":"apple","count":0})", 0, 0},
        {"null", 0, 0},
    };
    for (const Row& r : rows) {
        // The slot starts with a sword so that an expected empty result proves the old item was
        // cleared, not that the slot was never touched.
        SPIE s = Make(W, 1);
        KvTest::Logged([&] { SPIE::FromJson(Json::Load(r.json), s); });
        EXPECT_EQ(SPIE::ItemId(s), r.id) << r.json;
        EXPECT_EQ(SPIE::Count(s), r.count) << r.json;
        EXPECT_TRUE(s.changed);
    }
    // Malformed input throws, unlike an unknown item id, which just empties the slot. The cases
    // are a fractional number as id, a missing count, a count that is text, a bare string, and an
    // older tool entry with nothing beside "base".
    for (const char* bad : {R"({"id":12.5,"count":1})", R"({"id":"stone"})", R"({"id":"stone","count":"x"})", R"("text")",
                            R"([2, {"base": {"nid": "sword", "count": 1}}])"}) {
        SPIE s;
        try {
            SPIE::FromJson(Json::Load(bad), s);
            ADD_FAILURE() << bad;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("Cannot read json object"), std::string::npos) << bad << e.what();
        }
    }
    // A tool object without "tag" keeps its item's durability and enchantments; with one it reads
    // them, skipping enchantments no mod defines.
    SPIE pick;
    SPIE::FromJson(Json::Load(R"({"id":"pick","count":1})"), pick);
    EXPECT_EQ(static_cast<ItemNS::ItemToolEntity*>(pick.item.get())->durable, 50.0);
    EXPECT_EQ(static_cast<ItemNS::ItemToolEntity*>(pick.item.get())->enchantments.Count(), 1);
    KvTest::Logged([&] {
        SPIE::FromJson(Json::Load(R"({"id":"pick","count":1,"tag":{"durable":7,"enchantments":[{"id":"gone","level":1},{"id":"unbreaking","level":2}]}})"), pick);
    });
    auto* tool = static_cast<ItemNS::ItemToolEntity*>(pick.item.get());
    EXPECT_EQ(tool->durable, 7.0);
    // The pick's own single enchantment was replaced, not added to: "gone" is dropped and
    // unbreaking stays. Since the count is 1 before and after, the id check on the next line is
    // what tells the two apart.
    ASSERT_EQ(tool->enchantments.Count(), 1);
    EXPECT_EQ(tool->enchantments[0].id, TestItems::UNBREAKING);
    // Round trip of a slot list through JSON.
    std::vector<SPIE> list(5);
    list[1] = pick;
    list[4] = Make(D, 9);
    std::vector<SPIE> back(5);
    SPIE::ReadSlotsFromJson(SPIE::WriteSlotsToJson(list.data(), 5), back.data(), 5);
    EXPECT_EQ(Layout(back.data(), 5), Layout(list.data(), 5));
    // Comparing the JSON of both slots also covers the durability of 7 and the enchantment, which
    // the layout check cannot see.
    EXPECT_EQ(SPIE::ToJson(back[1]), SPIE::ToJson(list[1]));
    // Pairs outside the array and entries that fail to read are skipped; the rest is read.
    std::string log = KvTest::Logged([&] {
        SPIE::ReadSlotsFromJson(Json::Load(R"([[9, {"id":"dirt","count":1}], [-1, {"id":"dirt","count":1}], 3,
                                               [0, {"id":12.5}], [2, {"id":"dirt","count":4}]])"),
                                back.data(), 5);
    });
    // Only the pair for index 2 survives. Slots 1 and 4 held a pick and 9 dirt from the round trip
    // and are now empty, so reading a list replaces the whole array. One bad entry costs only
    // itself here, whereas a bad entry in the stream form fails the whole read.
    EXPECT_EQ(Layout(back.data(), 5), (L{{0, 0}, {0, 0}, {D, 4}, {0, 0}, {0, 0}}));
    EXPECT_NE(log.find("Slot 9 lies outside"), std::string::npos) << log;
}

TEST_F(LegacySlotTest, ChestContentsNeverHoldAnotherChest)
{
    // A chest's items live in its entity's contents, and a plain item at index 2 must come through
    // JSON unchanged before nesting is tried.
    SPIE chest = Make(C, 1);
    auto* entity = static_cast<ItemNS::ItemChestEntity*>(chest.item.get());
    entity->contents->slots[2] = Make(D, 7);
    Json json = SPIE::ToJson(chest);
    SPIE back;
    SPIE::FromJson(json, back);
    EXPECT_EQ(SPIE::Count(static_cast<ItemNS::ItemChestEntity*>(back.item.get())->contents->slots[2]), 7);

    // One nested chest is added in the current form and one in the older form, since both readers
    // have to refuse it. The refusal is per entry: slots 4 and 5 stay empty, the 7 dirt in slot 2
    // are still read, and the reason is logged.
    json["tag"]["contents"].Append(Json::Load(R"([4, {"id":"chest","count":1}])"));
    json["tag"]["contents"].Append(Json::Load(R"([5, [3, {"base": {"nid":"chest","count":1}, "contents": []}]])"));
    const std::string log = KvTest::Logged([&] { SPIE::FromJson(json, back); });
    auto* read = static_cast<ItemNS::ItemChestEntity*>(back.item.get());
    EXPECT_TRUE(read->contents->slots[4].IsEmpty());
    EXPECT_TRUE(read->contents->slots[5].IsEmpty());
    EXPECT_EQ(SPIE::Count(read->contents->slots[2]), 7);
    EXPECT_NE(log.find("chest inside a chest"), std::string::npos) << log;

    // The bytes are the slot's id, the entity's id and count, then the contents: one filled slot,
    // index 0, and a chest id as its item.
    ByteStream nested;
    nested.WriteVarInt(C);
    nested.WriteVarInt(C);
    nested.WriteVarInt(1);
    nested.WriteInt32(1);
    nested.WriteInt32(0);
    nested.WriteVarInt(C);
    SPIE target = Make(D, 1);
    EXPECT_ANY_THROW(SPIE::ReadFromByteStream(nested, target));
    EXPECT_EQ(SPIE::ItemId(target), D); // left as it was
}

TEST_F(LegacySlotTest, CountOperations)
{
    SPIE s = Make(D, 10);
    // The flag is cleared by hand before each check, so it reflects only the operation that
    // follows.
    s.changed = false;
    // A negative amount is ignored; it neither adds items nor marks the slot as changed.
    SPIE::DecrCount(s, -3);
    EXPECT_EQ(SPIE::Count(s), 10);
    EXPECT_FALSE(s.changed);
    SPIE::DecrCount(s, 4);
    EXPECT_EQ(SPIE::Count(s), 6);
    EXPECT_TRUE(s.changed);
    s.changed = false;
    // SetCount returns the count actually stored. Storing the same 6 again is no change, so the
    // flag stays false.
    EXPECT_EQ(SPIE::SetCount(s, 6), 6);
    EXPECT_FALSE(s.changed);
    // The request is clamped to the item's own limit: 64 here, 640 for the gem below.
    EXPECT_EQ(SPIE::SetCount(s, 100), 64);
    // The result says whether the slot became empty, not whether an item was removed: 64 to 63
    // gives false, and 1 to 0 further down gives true.
    EXPECT_FALSE(SPIE::RemoveOne(s));
    EXPECT_EQ(SPIE::Count(s), 63);
    EXPECT_EQ(SPIE::SetCount(s, 0), 0);
    EXPECT_TRUE(s.IsEmpty());
    SPIE gem = Make(G, 1);
    EXPECT_EQ(SPIE::SetCount(gem, 1000), 640);
    SPIE one = Make(D, 1);
    EXPECT_TRUE(SPIE::RemoveOne(one));
    // Create works on a slot that was just emptied and applies the same limit, so 500 becomes 64.
    SPIE::Create(one, D, 500);
    EXPECT_EQ(SPIE::Count(one), 64);
}

TEST_F(LegacySlotTest, ToolWearFollowsUnbreakingAndTheRowsFlags)
{
    // When broke is true the slot is expected to be empty and the after value is not looked at.
    struct Row {
        bool noBreaking, noLoss;
        uint32_t seed;
        std::vector<int> unbreaking;
        double durable;
        bool broke;
        double after;
    };
    // These seeds fix the random draw for the two unbreaking rows, so their outcome is repeatable.
    // They depend on the game's generator and have to be found again if its algorithm or the
    // number of draws changes.
    const uint32_t draw8 = 4033020291u, draw6 = 2140733827u;
    // A loss of 1 from 0.5 breaks the tool, unless noBreaking holds it at 0 or noLoss keeps the
    // 0.5. With two unbreaking entries of levels 2 and 1, one seed lets the loss through, 5 to 4,
    // and the other prevents it, leaving 5.
    const Row rows[] = {
        {false, false, 1, {}, 0.5, true, 0},
        {true, false, 1, {}, 0.5, false, 0},
        {false, true, 1, {}, 0.5, false, 0.5},
        {false, false, draw8, {2, 1}, 5, false, 4},
        {false, false, draw6, {2, 1}, 5, false, 5},
    };
    for (const Row& r : rows) {
        // Both flags are written for every row, because the registry row is shared by the whole
        // loop and would otherwise keep the previous settings.
        items.registry.rows[W].isNoBreaking = r.noBreaking;
        items.registry.rows[W].isNoLoss = r.noLoss;
        SPIE s = Make(W, 1);
        auto* tool = static_cast<ItemNS::ItemToolEntity*>(s.item.get());
        tool->durable = r.durable;
        for (int level : r.unbreaking) tool->enchantments.Add({TestItems::UNBREAKING, static_cast<uint8_t>(level)});
        // Seeding comes directly before the call so that no other draw during setup can use up the
        // value the row depends on.
        SeedGameRandom(r.seed);
        EXPECT_EQ(SPIE::LoseDurable(s, 1.0, TestItems::UNBREAKING), r.broke);
        // A broken tool is removed from its slot, so there is no entity left to read a durability
        // from. For the same reason the entity is fetched again instead of using the earlier
        // pointer.
        if (!r.broke) {
            EXPECT_EQ(static_cast<ItemNS::ItemToolEntity*>(s.item.get())->durable, r.after);
        } else {
            EXPECT_TRUE(s.IsEmpty());
        }
    }
    SPIE dirt = Make(D, 3);
    // Only tools wear; a material reports that it did not break.
    EXPECT_FALSE(SPIE::LoseDurable(dirt, 1.0));
    // The pick's built-in enchantment is sharp at level 1. A missing enchantment, or an item that
    // cannot carry one, gives level 0.
    EXPECT_EQ(SPIE::GetEnchantmentLevel(Make(P, 1), TestItems::SHARP), 1);
    EXPECT_EQ(SPIE::GetEnchantmentLevel(Make(P, 1), TestItems::UNBREAKING), 0);
    EXPECT_EQ(SPIE::GetEnchantmentLevel(dirt, TestItems::SHARP), 0);
    EXPECT_TRUE(SPIE::IsEnchanted(Make(P, 1)));
    EXPECT_FALSE(SPIE::IsEnchanted(Make(W, 1)));
}

TEST_F(LegacySlotTest, SortingMovingAndQuickMoving)
{
    // Stone and dirt share a group; stone has the higher id.
    EXPECT_LT(SortSlotsCompare(Make(S, 5), Make(D, 3)), 0);
    // A negative result puts the first slot earlier. Within one item the larger count comes first,
    // and empty slots go behind everything else.
    EXPECT_LT(SortSlotsCompare(Make(S, 40), Make(S, 5)), 0);
    EXPECT_GT(SortSlotsCompare(SPIE(), Make(D, 3)), 0);
    EXPECT_EQ(SortSlotsCompare(SPIE(), SPIE()), 0);

    struct Row {
        const char* what;
        L before, after;
    };
    // Three stacks of 40 show the merge rule: the first two make 80, stored as 64 and 16, and the
    // third 40 is not joined with that 16 to make 56. Sorting by count then gives 64, 40, 16.
    // Swords do not stack, so both stay separate.
    const Row rows[] = {
        {"merge and order", {{0, 0}, {S, 5}, {S, 40}, {D, 3}}, {{S, 45}, {D, 3}, {0, 0}, {0, 0}}},
        {"third not merged", {{D, 40}, {D, 40}, {D, 40}}, {{D, 64}, {D, 40}, {D, 16}}},
        {"tools apart", {{W, 1}, {W, 1}}, {{W, 1}, {W, 1}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<SPIE> s;
        for (auto& c : r.before) s.push_back(Make(c.first, c.second));
        SPIE::SortAndMerge(s.data(), static_cast<int>(s.size()));
        EXPECT_EQ(Layout(s.data(), static_cast<int>(s.size())), r.after);
        // Every slot is marked as changed, even an empty one or one whose content is the same as
        // before.
        for (const SPIE& x : s) EXPECT_TRUE(x.changed);
    }

    std::vector<SPIE> array = {Make(D, 60), Make(S, 1), Make(D, 30), SPIE(), SPIE()};
    SPIE source = Make(D, 50);
    // Matching stacks are topped up before an empty slot is used: 4 go to the 60, 34 to the 30,
    // and the last 12 to the first empty slot. The result is the number moved, 4 + 34 + 12 = 50.
    EXPECT_EQ(SPIE::QuickMoveTo(source, array.data(), 5), 50);
    EXPECT_EQ(Layout(array.data(), 5), (L{{D, 64}, {S, 1}, {D, 64}, {D, 12}, {0, 0}}));
    EXPECT_TRUE(source.IsEmpty());

    SPIE sword = Make(W, 1), other = Make(W, 1);
    // MoveTo also returns the number moved. Two swords cannot share a slot, so it is 0.
    EXPECT_EQ(SPIE::MoveTo(sword, other), 0);
    SPIE a = Make(D, 50), b = Make(D, 20);
    // The target has room for 64 - 20 = 44, which leaves 6 in the source.
    EXPECT_EQ(SPIE::MoveTo(a, b), 44);
    EXPECT_EQ(SPIE::Count(a), 6);
    EXPECT_EQ(SPIE::Count(b), 64);
    SPIE emptyTarget;
    EXPECT_EQ(SPIE::MoveTo(a, emptyTarget), 6);
    EXPECT_TRUE(a.IsEmpty());
    SPIE c = Make(S, 2);
    EXPECT_EQ(SPIE::MoveTo(c, b), 0);

    // Replace makes a deep copy; Swap exchanges.
    SPIE chest = Make(C, 1);
    static_cast<ItemNS::ItemChestEntity*>(chest.item.get())->contents->slots[0] = Make(D, 3);
    SPIE copy;
    SPIE::Replace(copy, chest);
    // The original's contents are altered after the copy. If the two chests shared their contents,
    // the copy would show 9 instead of 3.
    static_cast<ItemNS::ItemChestEntity*>(chest.item.get())->contents->slots[0] = Make(D, 9);
    EXPECT_EQ(SPIE::Count(static_cast<ItemNS::ItemChestEntity*>(copy.item.get())->contents->slots[0]), 3);
    SPIE::Swap(copy, c);
    EXPECT_EQ(SPIE::ItemId(copy), S);
    EXPECT_EQ(SPIE::ItemId(c), C);
}

// ---- the cell reference --------------------------------------------------------------------------

TEST_F(LegacySlotTest, CellsMoveBetweenStackSlotsAndLegacySlotsWithoutLoss)
{
    auto inv = Inventory::Create(4);
    std::vector<SPIE> chest(4);
    auto pick = items.Stack(P, 1);
    // 17 differs from the pick's default of 50, so finding 17 after a move proves that the data
    // travelled and was not created afresh.
    pick->SetDurable(17);
    inv->GetSlot(0)->SetStackDirect(pick);
    inv->GetSlot(1)->SetStackDirect(items.Stack(D, 50));
    chest[0] = Make(D, 30);
    // The list spans the inventory's four slots and the four legacy ones, so counting over it
    // catches items lost or doubled in either kind. The legacy cells refer to elements of the
    // vector, which must not be resized while they are in use.
    std::vector<CellRef> all = CellsOf(*inv);
    for (CellRef c : CellsOf(chest.data(), 4)) all.push_back(c);
    const auto total = [&](int id) { return CellRef::CountItems(all, id); };
    // The starting totals, 50 + 30 = 80 dirt and one pick, are the invariant that is checked again
    // after each group of moves.
    const int64_t dirt = total(D), picks = total(P);

    CellRef slot0(inv->GetSlot(0)), slot1(inv->GetSlot(1)), spie0(&chest[0]), spie1(&chest[1]);
    EXPECT_EQ(CellRef::MoveTo(slot1, spie0), 34); // fills the legacy slot to 64
    EXPECT_EQ(slot1.Count(), 16);
    EXPECT_EQ(spie0.Count(), 64);
    EXPECT_EQ(CellRef::MoveTo(slot0, spie1), 1); // the tool travels with its data
    auto* tool = dynamic_cast<ItemNS::ItemToolEntity*>(chest[1].item.get());
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->durable, 17.0);
    EXPECT_EQ(tool->enchantments.Count(), 1);
    EXPECT_TRUE(slot0.IsEmpty());
    // A swap converts both ways at once: the pick turns back into a stack with its durability of
    // 17, and the 16 dirt become a legacy entity.
    EXPECT_TRUE(CellRef::Swap(spie1, slot1));
    EXPECT_EQ(slot1.ItemId(), P);
    EXPECT_EQ(slot1.GetStack()->GetDurable(), 17.0);
    EXPECT_EQ(spie1.Count(), 16);
    EXPECT_EQ(total(D), dirt);
    EXPECT_EQ(total(P), picks);

    // A slot that refuses leaves both cells as they were.
    inv->GetSlot(2)->CanPushListeners().AddNative([](Slot*, const std::shared_ptr<ItemStack>& s) { return s == nullptr; });
    // The listener accepts only a null stack, so this slot can be emptied but never filled.
    CellRef refusing(inv->GetSlot(2));
    EXPECT_FALSE(CellRef::Swap(refusing, spie0));
    EXPECT_EQ(CellRef::MoveTo(spie0, refusing), 0);
    EXPECT_EQ(spie0.Count(), 64);
    EXPECT_TRUE(refusing.IsEmpty());
    // Quick move skips the refusing cell and fills the next empty one.
    EXPECT_EQ(CellRef::QuickMoveTo(spie1, CellsOf(*inv)), 16);
    // Slot 0 has been free since the pick moved out, so all 16 land there.
    EXPECT_EQ(inv->GetSlot(0)->GetStack()->GetStackSize(), 16);
    EXPECT_EQ(total(D), dirt);
    EXPECT_EQ(total(P), picks);

    // Sorting and merging across both kinds.
    CellRef::SortAndMerge(all);
    // With 16 and 64 dirt in different kinds of cell, a merge has to convert between forms, and
    // the total must still be 80.
    EXPECT_EQ(total(D), dirt);
    EXPECT_EQ(total(P), picks);
    // The refusing slot took nothing, so nothing was sorted into it.
    EXPECT_TRUE(refusing.IsEmpty());
}

TEST_F(LegacySlotTest, CellsTakePutAndCountLikeTheirSlots)
{
    std::vector<SPIE> legacy(2);
    legacy[0] = Make(D, 20);
    CellRef cell(&legacy[0]);
    EXPECT_EQ(cell.Max(), 64);
    // Taking splits the slot: 5 of the 20 leave as a stack and 15 remain. Asking for 0 gives null,
    // and asking for 100 gives just the 15 that are there.
    auto part = cell.TakeStack(5);
    EXPECT_EQ(part->GetStackSize(), 5);
    EXPECT_EQ(cell.Count(), 15);
    EXPECT_EQ(cell.TakeStack(0), nullptr);
    EXPECT_EQ(cell.TakeStack(100)->GetStackSize(), 15);
    EXPECT_TRUE(cell.IsEmpty());
    EXPECT_TRUE(cell.PutStack(part));
    EXPECT_EQ(cell.Count(), 5);
    EXPECT_TRUE(CellRef::IsAlike(cell, CellRef(&legacy[0])));
    // Likeness ignores the count: the cell holds 5 and the stack 1.
    EXPECT_TRUE(cell.IsAlike(*items.Stack(D, 1)));
    EXPECT_FALSE(cell.IsAlike(*items.Stack(S, 1)));
    auto enchanted = items.Stack(D, 1);
    Kelvane::ArrayList<EnchantmentNS::Entity> list;
    list.Add({1, 1});
    enchanted->SetEnchantments(list);
    EXPECT_FALSE(cell.IsAlike(*enchanted)); // a legacy material carries no enchantments
    // The cell follows the same rules as the slot behind it: 1000 is clamped to 64, taking 60
    // leaves 4, and RemoveOne returns false because 3 remain.
    EXPECT_EQ(CellRef::SetCount(cell, 1000), 64);
    CellRef::DecrCount(cell, 60);
    EXPECT_EQ(cell.Count(), 4);
    EXPECT_FALSE(CellRef::RemoveOne(cell));
    CellRef::Clear(cell);
    EXPECT_TRUE(cell.IsEmpty());
    CellRef::Create(cell, S, 3);
    EXPECT_EQ(cell.ItemId(), S);

    auto slot = Slot::Create();
    CellRef s(slot);
    // A cell over a stack slot clamps to the item's limit as well, 30 to 10.
    CellRef::Create(s, A, 30);
    EXPECT_EQ(s.Count(), 10);
    // The first argument is the target. Replace copies, so both cells hold 10 afterwards, unlike a
    // move.
    EXPECT_TRUE(CellRef::Replace(CellRef(&legacy[1]), s));
    EXPECT_EQ(SPIE::Count(legacy[1]), 10);
    EXPECT_EQ(s.Count(), 10);
    // A default cell refers to no slot, yet it can still be asked whether it is empty.
    EXPECT_FALSE(CellRef().IsValid());
    EXPECT_TRUE(CellRef().IsEmpty());
}

TEST_F(LegacySlotTest, StacksTravelInTheLegacySlotForm)
{
    ChestContents contents;
    contents.slots[1] = Make(D, 8);
    auto chest = items.Stack(C, 1);
    chest->SetContents(&contents);
    auto pick = items.Stack(P, 1);
    // 9.25 has an exact binary form, so it can be compared for plain equality after the round
    // trip.
    pick->SetDurable(9.25);
    // The three stacks cover a plain material, a tool with its own durability and a chest with
    // contents, and each must use up its stream completely.
    for (auto stack : {items.Stack(D, 33), pick, chest}) {
        ByteStream b;
        WriteStackAsLegacySlot(b, stack.get());
        auto back = ReadLegacySlotAsStack(b);
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->IsItemStackEqual(*stack, false));
        EXPECT_EQ(back->GetDurable(), stack->ItemId() == P ? 9.25 : back->GetDurable());
        EXPECT_EQ(b.ReadableCount(), 0u);
    }
    ByteStream none;
    // A null stack is written like an empty legacy slot, a single zero byte, and reads back as
    // null.
    WriteStackAsLegacySlot(none, nullptr);
    EXPECT_EQ(BytesOf(none), std::vector<uint8_t>{0});
    EXPECT_EQ(ReadLegacySlotAsStack(none), nullptr);
}

} // namespace
