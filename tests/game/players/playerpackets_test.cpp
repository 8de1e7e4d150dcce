/*
 * Pins down what the player code puts on the wire and what it accepts from there. The packet tests
 * write a value into a ByteStream, compare the bytes with a list spelled out by hand, read the
 * same stream back until nothing is left, and then feed the reader shortened or altered copies
 * that must throw. The property tests compare a player's current values with those stored by
 * StoreSentState, which is how a change is noticed. The last tests hand client claims to the
 * server-side functions and check that a refused claim leaves the player as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "game/players/playeritemsfixture.h"
#include "items/inventory.h"
#include "players/playerclient.h"
#include "players/clientreports.h"
#include "players/playerpackets.h"
#include "players/playerproperties.h"
#include "players/playerserver.h"
#include "utils/kvbytestream.h"
#include "utils/kvflatjson.h"
#include "utils/kvjson.h"

using namespace PlayerNS;
using Kelvane::ByteStream;
using Kelvane::Json;

namespace {

// Copies out what was written to the stream without consuming it, so a test can compare the bytes
// first and still read the same stream afterwards.
std::vector<uint8_t> Bytes(const ByteStream& s) { return std::vector<uint8_t>(s.Data(), s.Data() + s.Count()); }

// Builds a stream from the first n bytes, which is how the tests make packets that end too early.
// n must not be greater than bytes.size().
ByteStream StreamOf(const std::vector<uint8_t>& bytes, size_t n)
{
    ByteStream s;
    // With n at 0 the stream is simply left empty, so no zero-length batch is added.
    if (n) s.AddBatch(bytes.data(), static_cast<unsigned>(n));
    return s;
}

// Takes ints so that hex bytes, characters and small numbers can share one list; each is cut to
// its low 8 bits.
void Append(std::vector<uint8_t>& to, std::initializer_list<int> bytes)
{
    for (int b : bytes) to.push_back(static_cast<uint8_t>(b));
}

// Skins 1-3, so that the accounts' skin ids name registered skins.
class PlayerPacketsTest : public testing::Test {
protected:
    void SetUp() override
    {
        NameIdMapper& skins = RootRegistry(ModKind::SKIN);
        // The skin registry is shared by the whole process. Names left in it by another test would
        // shift the ids registered below, and the skin ids 2 and 3 used by the accounts would mean
        // something else.
        skins.Clear();
        skins.Register("skin_1");
        skins.Register("skin_22");
        skins.Register("skin_red");
    }
    // Leaves the shared registry empty for whichever test runs next.
    void TearDown() override { RootRegistry(ModKind::SKIN).Clear(); }
};

} // namespace

// Fixes the order and width of each field by comparing with bytes assembled by hand. Writing and
// reading alone could not show a change made to both sides at once, which would break peers that
// still use the old layout.
TEST_F(PlayerPacketsTest, LocalPlayerDataHasItsLayout)
{
    LocalPlayerData d;
    d.entityID = 3;
    d.uniqueID = 300;
    d.account.name = "Bob";
    d.account.skinId = 2;
    d.x = 1.5;
    d.y = -2.0;
    d.gameMode = 1;
    d.commandGameMode = 2;
    d.op = -1;
    ByteStream s;
    WriteLocalPlayerData(s, d);

    std::vector<uint8_t> expected;
    // A varint carries 7 bits per byte, lowest first, with the top bit set while more follow. 300
    // is 2 * 128 + 44, so it becomes 44 | 0x80 = 0xAC and then 0x02.
    Append(expected, {3, 0xAC, 0x02});                // varint entityID, varint uniqueID
    Append(expected, {3, 'B', 'o', 'b', 0, 2});       // account: name, skin
    ByteStream json;
    // The null account data goes through the same JSON writer that the test relies on elsewhere,
    // so this test fixes where the data sits and not how JSON itself is encoded.
    Kelvane::FlatJson::Write(Json(), json);           // account data: null
    expected.insert(expected.end(), json.Data(), json.Data() + json.Count());
    // Doubles go out with their lowest byte first: 1.5 is 0x3FF8000000000000 and -2.0 is
    // 0xC000000000000000, so the telling bytes come last.
    Append(expected, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}); // f64 x
    Append(expected, {0, 0, 0, 0, 0, 0, 0x00, 0xC0}); // f64 y
    Append(expected, {0, 0, 0, 0});                   // backpack: no filled slot
    Append(expected, {0, 0, 0, 0});                   // equipment: no filled slot
    // The op of -1 travels as the 32-bit pattern 0xFFFFFFFF: four bytes of 7 set bits make 28, and
    // the last 4 bits give 0x0F.
    Append(expected, {1, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}); // gameMode, commandGameMode, op -1
    EXPECT_EQ(Bytes(s), expected);

    // Reads the very stream compared above. A reader that took too few bytes would leave some
    // readable, which the next check catches.
    const LocalPlayerData r = ReadLocalPlayerData(s);
    EXPECT_EQ(s.ReadableCount(), 0u);
    EXPECT_EQ(r.entityID, 3);
    EXPECT_EQ(r.uniqueID, 300u);
    EXPECT_EQ(r.account.name.Str(), "Bob");
    EXPECT_EQ(r.account.skinId, 2);
    EXPECT_TRUE(r.account.data.IsNull());
    EXPECT_EQ(r.x, 1.5);
    EXPECT_EQ(r.y, -2.0);
    EXPECT_EQ(r.gameMode, 1);
    EXPECT_EQ(r.commandGameMode, 2);
    EXPECT_EQ(r.op, -1);
}

// Follows a player from the server's entity through LocalPlayerDataOf and the bytes to the entity
// that ApplyLocalPlayerData creates in a separate PlayerClient.
TEST_F(PlayerPacketsTest, TheServersPlayerArrivesAsTheClientsLocalPlayerWithItsCells)
{
    // Declared before the server and the client so that it is destroyed after them; the stacks in
    // their cells are created from Item pointers that belong to its registry.
    PlayerItemsTest::TestItems items;
    PlayerServer server;
    Account account;
    account.name = "Ann";
    account.skinId = 3;
    account.data = Json::Load(R"({"notes": ["x"]})");
    Entity& p = *server.GetPlayer(server.CreatePlayer(5000.0, 2880.0, account));
    p.gameMode = 1;
    p.op = 4;
    p.backpackInventory->GetSlot(0)->SetStackDirect(items.Stack(items.stone, 12));
    // Cells 0 and 49 are the two ends of the backpack, so an index that is off by one at either
    // side shows. The sword also carries a fractional durability and an enchantment, which a plain
    // id and count would not cover.
    p.backpackInventory->GetSlot(49)->SetStackDirect(items.Tool(items.sword, 3.5, {{items.sharpness, 2}}));
    p.equipmentInventory->GetSlot(23)->SetStackDirect(items.Tool(items.helmet, 100, {}));
    ByteStream s;
    WriteLocalPlayerData(s, LocalPlayerDataOf(p));

    PlayerClient client;
    Entity* local = ApplyLocalPlayerData(client, ReadLocalPlayerData(s));
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(client.GetLocalPlayer(), local);
    EXPECT_EQ(local->GetKeyValue(), p.GetKeyValue()) << "both sides name the player alike";
    EXPECT_EQ(local->x, 5000.0);
    EXPECT_EQ(local->y, 2880.0);
    EXPECT_EQ(local->account.name.Str(), "Ann");
    EXPECT_EQ(local->account.skinId, 3);
    EXPECT_EQ(local->account.data, account.data);
    EXPECT_EQ(local->gameMode, 1);
    EXPECT_EQ(local->op, 4);

    // The cells came along.
    EXPECT_EQ(local->backpackInventory->GetSlot(0)->GetStackRaw()->GetStackSize(), 12);
    EXPECT_EQ(local->backpackInventory->GetSlot(49)->GetStackRaw()->GetDurable(), 3.5);
    EXPECT_EQ(local->backpackInventory->GetSlot(49)->GetStackRaw()->GetEnchantments()[0].level, 2);
    EXPECT_EQ(local->equipmentInventory->GetSlot(23)->GetStackRaw()->ItemId(), items.helmet);
    EXPECT_EQ(local->backpackInventory->ToJson(), p.backpackInventory->ToJson());
    EXPECT_EQ(local->equipmentInventory->ToJson(), p.equipmentInventory->ToJson());
    // The contents are equal but the stack objects must differ: the client's cells are rebuilt
    // from the bytes, so a change on one side cannot reach the other.
    EXPECT_EQ(local->backpackInventory->GetSlot(0)->GetStackRaw() == p.backpackInventory->GetSlot(0)->GetStackRaw(), false);

    // An id the client cannot hold makes no player.
    LocalPlayerData bad = LocalPlayerDataOf(p);
    bad.entityID = 0;
    EXPECT_EQ(ApplyLocalPlayerData(client, bad), nullptr);
    // The refused data must not disturb the local player made before it.
    EXPECT_EQ(client.GetLocalPlayer(), local);
}

// Damages a valid packet in three ways, by cutting it, by overwriting its slot counts and by
// giving it impossible numbers, and expects the reader to throw each time instead of returning
// half-filled data.
TEST_F(PlayerPacketsTest, ACutOrForgedLocalPlayerDataIsRefused)
{
    LocalPlayerData d;
    d.entityID = 1;
    d.account.name = "Bob";
    d.account.data = Json::Load(R"({"a": 1})");
    ByteStream whole;
    WriteLocalPlayerData(whole, d);
    const std::vector<uint8_t> bytes = Bytes(whole);
    // Tries each length from 0 to one byte short of the whole. Any exception will do here, because
    // the kind depends on which field the cut falls into. The stream is built anew each time, as
    // reading consumes it.
    for (size_t n = 0; n < bytes.size(); ++n) {
        ByteStream cut = StreamOf(bytes, n);
        EXPECT_ANY_THROW(ReadLocalPlayerData(cut)) << n;
    }

    // The backpack's slot count sits after the account and the two positions.
    ByteStream account;
    d.account.WriteToPacket(account);
    // Two one-byte varint ids, then the account, then two 8-byte positions. The 2 holds only while
    // both ids stay below 128. The equipment count follows 4 bytes later because an empty backpack
    // is nothing but its count.
    const size_t backpack = 2 + account.Count() + 16;
    // One forged count: filled replaces the four bytes that start at offset at.
    struct Row {
        const char* name;
        size_t at;
        int32_t filled;
    } rows[] = {
        {"more filled backpack slots than the bytes hold", backpack, 3},
        {"more backpack slots than there are", backpack, 51},
        {"negative backpack count", backpack, -1},
        {"more filled equipment slots than the bytes hold", backpack + 4, 2},
        {"huge equipment count", backpack + 4, 0x7FFFFFFF},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<uint8_t> forged = bytes;
        // Writes the count lowest byte first, so 51 becomes 33 00 00 00 in hex. The cast to
        // unsigned makes -1 the pattern FF FF FF FF.
        for (int i = 0; i < 4; ++i) forged[r.at + i] = static_cast<uint8_t>(uint32_t(r.filled) >> (8 * i));
        ByteStream s = StreamOf(forged, forged.size());
        // A std::overflow_error derives from std::runtime_error, so both a count refused outright
        // and one that runs out of bytes pass here.
        EXPECT_THROW(ReadLocalPlayerData(s), std::runtime_error);
    }

    // A position that is not a number.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        LocalPlayerData n = d;
        n.y = bad;
        ByteStream s;
        // The writer accepts the bad position without complaint; the check under test is the
        // reader's, as the sender cannot be relied on.
        WriteLocalPlayerData(s, n);
        EXPECT_THROW(ReadLocalPlayerData(s), std::runtime_error);
    }

    // A name length far beyond the packet is refused before anything is allocated.
    std::vector<uint8_t> huge = {1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'x', 0};
    // After the two ids the five bytes decode to a length of 0xFFFFFFFF while only two bytes
    // remain. The narrower exception type shows that the read ended at the packet's bounds.
    ByteStream h = StreamOf(huge, huge.size());
    EXPECT_THROW(ReadLocalPlayerData(h), std::overflow_error);
}

// Runs the short packets through one table: the writer's bytes must match the row, the reader must
// get the values back and use up the stream, and each shorter prefix must throw.
TEST_F(PlayerPacketsTest, TheSmallPlayerPacketsHaveTheirLayouts)
{
    // The lambdas capture nothing and so convert to plain function pointers, which lets a row
    // carry its own writer and reader.
    struct Row {
        const char* name;
        std::vector<uint8_t> (*write)();
        std::vector<uint8_t> bytes;
        bool (*readsBack)(ByteStream&);
    } rows[] = {
        {"7 PlayerRemove",
         [] {
             ByteStream s;
             // 200 is 128 + 72: 72 | 0x80 gives 0xC8, then 0x01.
             WritePlayerRemove(s, 200);
             return Bytes(s);
         },
         {0xC8, 0x01},
         [](ByteStream& s) { return ReadPlayerRemove(s) == 200; }},
        {"13 PlayerMouseAngle",
         [] {
             ByteStream s;
             // The angle is a 4-byte float; -0.5f is 0xBF000000, so only its last byte is not
             // zero.
             WritePlayerMouseAngle(s, {5, -0.5f});
             return Bytes(s);
         },
         {5, 0, 0, 0, 0xBF},
         [](ByteStream& s) {
             const PlayerMouseAngle p = ReadPlayerMouseAngle(s);
             return p.entityID == 5 && p.mouseAngle == -0.5f;
         }},
        {"15 LocalPlayerSpeed",
         [] {
             ByteStream s;
             WriteLocalPlayerSpeed(s, {1.5, -2.0});
             return Bytes(s);
         },
         {0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0, 0, 0, 0, 0, 0, 0x00, 0xC0},
         [](ByteStream& s) {
             const LocalPlayerSpeed p = ReadLocalPlayerSpeed(s);
             return p.speedX == 1.5 && p.speedY == -2.0;
         }},
        {"42 PlayerToolUse",
         [] {
             ByteStream s;
             // 130 is 128 + 2, giving 0x82 and 0x01. An action id below 128 would not show whether
             // the field is a varint.
             WritePlayerToolUse(s, {2, 130});
             return Bytes(s);
         },
         {2, 0x82, 0x01},
         [](ByteStream& s) {
             const PlayerToolUse p = ReadPlayerToolUse(s);
             return p.entityID == 2 && p.actionId == 130;
         }},
        {"63 LocalPlayerTeleport",
         [] {
             ByteStream s;
             WriteLocalPlayerTeleport(s, {-2.0, 1.5});
             return Bytes(s);
         },
         {0, 0, 0, 0, 0, 0, 0x00, 0xC0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F},
         [](ByteStream& s) {
             const LocalPlayerTeleport p = ReadLocalPlayerTeleport(s);
             return p.x == -2.0 && p.y == 1.5;
         }},
        {"8 PlayerMotion",
         [] {
             Entity p;
             p.entityID = 4;
             p.x = 1.5;
             p.y = 1.5;
             p.spx = -2.0;
             p.spy = 9.0;
             // A standing player sends no vertical speed: spy is 9.0 here, yet the last four bytes
             // of the row are zero. The positions are 8-byte doubles and the speeds 4-byte floats.
             p.SetState(EntityNS::STATE_STAND, true);
             ByteStream s;
             WritePlayerMotion(s, p);
             return Bytes(s);
         },
         {4, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0, 0},
         [](ByteStream& s) {
             const EntityNS::EntityMotion m = ReadPlayerMotion(s);
             return m.entityID == 4 && m.speedX == -2.0f && m.speedY == 0.0f;
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::vector<uint8_t> bytes = r.write();
        EXPECT_EQ(bytes, r.bytes);
        ByteStream s = StreamOf(bytes, bytes.size());
        EXPECT_TRUE(r.readsBack(s));
        EXPECT_EQ(s.ReadableCount(), 0u);
        // A prefix may also end inside a varint. After 0xC8 alone the top bit still promises
        // another byte, so the reader has to throw and not return 72.
        for (size_t n = 0; n < bytes.size(); ++n) {
            ByteStream cut = StreamOf(bytes, n);
            EXPECT_THROW(r.readsBack(cut), std::overflow_error) << n;
        }
    }
}

// Covers the cycle that decides what is sent: PropertyChanged compares the player with its stored
// state, and StoreSentState makes the current values the new base for comparison.
TEST(PlayerPropertiesTest, AFreshPlayerHasNothingToSendAndAChangeIsSentOnce)
{
    Entity p;
    for (int32_t i = 0; i < PROPERTY_COUNT; ++i) EXPECT_FALSE(PropertyChanged(p, i)) << i;
    p.health = 90;
    std::vector<int32_t> changed;
    for (int32_t i = 0; i < PROPERTY_COUNT; ++i)
        if (PropertyChanged(p, i)) changed.push_back(i);
    EXPECT_EQ(changed, std::vector<int32_t>({PROP_HEALTH}));
    StoreSentState(p);
    EXPECT_FALSE(PropertyChanged(p, PROP_HEALTH));
    // A client turning from left to right: one record, index 5.
    p.facing = 1;
    changed.clear();
    // Walks only the properties that a client sends, since this step plays the client's side.
    for (int32_t i : CLIENT_SENT_PROPERTIES)
        if (PropertyChanged(p, i)) changed.push_back(i);
    EXPECT_EQ(changed, std::vector<int32_t>({PROP_FACING}));
    // A double that differs only in its last bit is a change.
    StoreSentState(p);
    // Moves the value to the neighbouring double, which shows that the comparison is exact and has
    // no tolerance.
    p.breathRate = std::nextafter(p.breathRate, 0.5);
    EXPECT_TRUE(PropertyChanged(p, PROP_BREATH_RATE));
    // State bits compare as single bits.
    StoreSentState(p);
    p.SetState(EntityNS::STATE_COL_LEFT, true);
    EXPECT_TRUE(PropertyChanged(p, PROP_COL_LEFT));
    EXPECT_FALSE(PropertyChanged(p, PROP_COL_RIGHT));
}

// Sends each listed property from one player to a blank one and checks the width on the wire as
// well as the value. The indexes 29 and -1 name no property: writing them adds no bytes and
// reading them takes none.
TEST(PlayerPropertiesTest, ValuesTravelInTheirWireTypesBothWays)
{
    const struct {
        int32_t index;
        size_t bytes;
    } rows[] = {{PROP_STAND, 1}, {PROP_DIR, 1}, {PROP_FACING, 1}, {PROP_HEALTH, 4},  {PROP_BREATH_RATE, 8},
                {PROP_HELD_SLOT, 4}, {PROP_OP, 4}, {PROP_AIM_RIGHT, 1}, {PROP_DYING, 1}, {29, 0}, {-1, 0}};
    Entity from;
    from.SetState(EntityNS::STATE_STAND | EntityNS::STATE_DIR, true);
    from.facing = 1;
    from.health = -7;
    // 0.1 has no exact binary form, so sending it as a 4-byte float would bring back a different
    // double.
    from.breathRate = 0.1;
    from.heldSlot = 4;
    from.op = 2;
    from.aimRight = 1;
    from.dying = 1;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.index);
        ByteStream s;
        WritePropertyValue(s, from, r.index);
        EXPECT_EQ(s.Count(), r.bytes);
        Entity to;
        ReadPlayerProperty(s, to, r.index);
        EXPECT_EQ(s.ReadableCount(), 0u);
        // Rows without bytes have no value to ask CurrentProperty for.
        if (r.bytes) {
            const PropertyValue a = CurrentProperty(from, r.index), b = CurrentProperty(to, r.index);
            EXPECT_EQ(a.b, b.b);
            EXPECT_EQ(a.i, b.i);
            EXPECT_EQ(a.d, b.d);
        }
    }
    // Stand arriving true marks the landing.
    Entity to;
    ByteStream one;
    one.WriteBoolean(true);
    // Reading has a side effect here: besides the state bit it sets landed.
    ReadPlayerProperty(one, to, PROP_STAND);
    EXPECT_TRUE(to.landed);
    // A value cut short throws and stores nothing.
    ByteStream cut;
    // Two bytes where health needs four.
    cut.Write<uint8_t>(1);
    cut.Write<uint8_t>(0);
    Entity untouched;
    EXPECT_THROW(ReadPlayerProperty(cut, untouched, PROP_HEALTH), std::overflow_error);
    EXPECT_EQ(untouched.health, 0);
}

// Contrasts the properties that a client may report with those that it may not, and checks the
// range of the held slot, where 0 and 9 are the outermost values taken.
TEST(PlayerPropertiesTest, TheServerTakesOnlyWhatAClientDecides)
{
    // Builds a record as ReadClientProperty expects it, with the varint index in front of the
    // value. ReadPlayerProperty, by contrast, is given the index by its caller.
    const auto record = [](int32_t index, int32_t value, bool asInt) {
        ByteStream s;
        s.WriteVarInt(index);
        if (asInt) s.WriteInt32(value);
        else s.Write<uint8_t>(static_cast<uint8_t>(value));
        return s;
    };
    const struct {
        int32_t index;
        int32_t value;
        bool asInt;
        bool taken;
    } rows[] = {
        {PROP_STAND, 1, false, true},       {PROP_FACING, 5, false, true},        {PROP_AIM_RIGHT, 1, false, true},
        {PROP_PLACED_THIS_TICK, 1, true, true}, {PROP_HELD_SLOT, 0, true, true}, {PROP_HELD_SLOT, 9, true, true},
        {PROP_LAST_USED_ITEM_ID, 77, true, true},
        // Held slots outside the hot bar.
        {PROP_HELD_SLOT, 10, true, false},  {PROP_HELD_SLOT, -1, true, false},   {PROP_HELD_SLOT, INT32_MIN, true, false},
        // What only the server decides.
        {PROP_HEALTH, 9999, true, false},   {PROP_MAX_HEALTH, 9999, true, false}, {PROP_OP, 4, true, false},
        {PROP_COMMAND_GAME_MODE, 1, true, false}, {PROP_GAME_MODE, 1, true, false}, {PROP_IS_INVINCIBLE, 1, false, false},
        {PROP_DYING, 1, false, false},      {PROP_TOUCH_LIQUID_ID, 3, true, false}, {PROP_BREATH_RATE, 0, true, false},
        {29, 1, true, false},               {-1, 1, true, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.index) + " " + std::to_string(r.value));
        Entity p;
        // Starts from a slot that no row sends, so a refused slot that was stored anyway would
        // show.
        p.heldSlot = 3;
        ByteStream s = record(r.index, r.value, r.asInt);
        if (r.taken) {
            ReadClientProperty(s, p);
            const PropertyValue v = CurrentProperty(p, r.index);
            // Integers must arrive exactly. One-byte values are compared only as zero or not zero,
            // so the facing of 5 merely has to come out as set.
            if (r.asInt) EXPECT_EQ(v.i, r.value);
            else EXPECT_EQ(v.b != 0, r.value != 0);
        } else {
            const Entity before = p;
            // The breath rate's record holds only four of its eight bytes and must still end in
            // PropertyRefused, so the index is judged before the value is needed.
            EXPECT_THROW(ReadClientProperty(s, p), PropertyRefused);
            EXPECT_EQ(std::memcmp(&before.heldSlot, &p.heldSlot, sizeof(int32_t)), 0);
            EXPECT_EQ(p.health, before.health);
            EXPECT_EQ(p.op, before.op);
            EXPECT_EQ(p.gameMode, before.gameMode);
            EXPECT_EQ(p.isInvincible, before.isInvincible);
        }
    }
}

// Plays a client's reports against a player at (112, 380). Each limit is tried at its last
// accepted value and beyond it, and a refused report must leave the player unchanged.
TEST(ClientReportsTest, MotionsAimsAndContactsAreTakenWithinReason)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // The step limit is inclusive: a move of exactly MAX_MOTION_STEP is taken and one pixel more
    // is refused. Values that are not finite are refused in positions and speeds alike.
    const struct {
        double x, y, sx, sy;
        bool taken;
    } motions[] = {
        {112, 380, 3, 0, true},           {112 + MAX_MOTION_STEP, 380, 0, 12, true},
        {nan, 380, 0, 0, false},          {112, inf, 0, 0, false},          {112, 380, nan, 0, false},
        {112, 380, 0, -inf, false},       {112, 380, MAX_SPEED * 2, 0, false},
        {112 + MAX_MOTION_STEP + 1, 380, 0, 0, false},                        {100, 380 - 5000, 0, 0, false},
        {MAX_COORDINATE * 4, 380, 0, 0, false},
    };
    for (const auto& m : motions) {
        SCOPED_TRACE(std::to_string(m.x) + "," + std::to_string(m.y));
        Entity p;
        p.x = 112;
        p.y = 380;
        if (m.taken) {
            ApplyClientMotion(p, m.x, m.y, m.sx, m.sy);
            EXPECT_EQ(p.x, m.x);
            EXPECT_EQ(p.spy, m.sy);
        } else {
            EXPECT_THROW(ApplyClientMotion(p, m.x, m.y, m.sx, m.sy), ReportRefused);
            EXPECT_EQ(p.x, 112.0);
            EXPECT_EQ(p.y, 380.0);
            EXPECT_EQ(p.spx, 0.0);
        }
    }
    // Moved by the server and not yet reported from there: a motion far from the new place is
    // passed over (sent before the client learned of the move), one near it arrives; a motion
    // that cannot be is refused all the same.
    const struct {
        // Three outcomes while an arrival is awaited: refused throws, applied returns true, and a
        // row with neither returns false and is silently passed over.
        double x, y, sx;
        bool refused, applied;
    } arrivals[] = {
        {112 - 20000, 380, 3, false, false},       {112 + MAX_ARRIVAL_OFFSET + 1, 380, 0, false, false},
        {nan, 380, 0, true, false},                {112, 380, MAX_SPEED * 2, true, false},
        {112 + MAX_ARRIVAL_OFFSET, 380 - 8, 2, false, true},
    };
    for (const auto& m : arrivals) {
        SCOPED_TRACE(std::to_string(m.x) + "," + std::to_string(m.y));
        Entity p;
        p.x = 112;
        p.y = 380;
        p.awaitingArrival = 1;
        if (m.refused) {
            EXPECT_THROW(ApplyClientMotion(p, m.x, m.y, m.sx, 0), ReportRefused);
        } else {
            EXPECT_EQ(ApplyClientMotion(p, m.x, m.y, m.sx, 0), m.applied);
        }
        EXPECT_EQ(p.x, m.applied ? m.x : 112.0);
        EXPECT_EQ(p.spx, m.applied ? m.sx : 0.0);
        // Only an applied motion ends the waiting. If a passed-over one did, the next old report
        // would be measured as an ordinary step and refused.
        EXPECT_EQ(p.awaitingArrival, m.applied ? 0 : 1);
    }
    Entity p;
    p.x = 112;
    p.y = 380;
    p.awaitingArrival = 1;
    EXPECT_FALSE(ApplyClientContact(p, 1, 5000, 380)) << "a stale contact is passed over";
    EXPECT_EQ(p.contactKind, 0);
    // Waiting for an arrival excuses only a distant place; an unknown kind still throws.
    EXPECT_THROW(ApplyClientContact(p, 3, 112, 380), ReportRefused);
    p.awaitingArrival = 0;
    EXPECT_THROW(ApplyClientMouseAngle(p, std::nanf("")), ReportRefused);
    ApplyClientMouseAngle(p, 1.5f);
    EXPECT_EQ(p.mouseAngle, 1.5f);
    // Kinds 1 and 2 are the ones taken. The second row lies exactly at the allowed offset on both
    // axes.
    const struct {
        int32_t kind;
        double x, y;
        bool taken;
    } contacts[] = {{1, 112, 380, true}, {2, 112 + MAX_CONTACT_OFFSET, 380 - MAX_CONTACT_OFFSET, true}, {0, 112, 380, false},
                    {3, 112, 380, false}, {1, 112, 380 + 200, false}, {1, 5000, 380, false}, {1, nan, 380, false}};
    for (const auto& c : contacts) {
        SCOPED_TRACE(c.kind);
        // Cleared for each row, because the same player is used throughout and an earlier contact
        // would hide a refused one that was stored.
        p.contactKind = 0;
        if (c.taken) {
            ApplyClientContact(p, c.kind, c.x, c.y);
            EXPECT_EQ(p.contactKind, c.kind);
            EXPECT_EQ(p.contactY, c.y);
        } else {
            EXPECT_THROW(ApplyClientContact(p, c.kind, c.x, c.y), ReportRefused);
            EXPECT_EQ(p.contactKind, 0);
        }
    }
    ApplyClientToolUse(p, 6);
    EXPECT_EQ(p.actionId, 6);
    EXPECT_TRUE(p.actionPending);
    EXPECT_TRUE(p.useItem) << "a use that names an item asks for a swing";
    // The use above has set the flag; without this reset the checks below would see that old
    // swing.
    p.useItem = 0;
    for (const int32_t id : {0, -4}) {
        ApplyClientToolUse(p, id);
        EXPECT_EQ(p.actionId, id);
        EXPECT_FALSE(p.useItem) << id << ": relayed only, no swing";
    }
}
