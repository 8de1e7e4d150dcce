// The NPC manager and entity: NPCs made from their types (and refused for ids no type has), the
// collision response of walkers and fliers; the persistence record: its JSON both ways, the
// chunk's "npcs" elements that are no objects, name no loaded type or hold no sane position.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/loader/modfixture.h"
#include "npcs/npcmanager.h"
#include "npcs/npcregistry.h"
#include "npcs/npcsaver.h"

using Kelvane::Json;
using KvTest::ModFixture;

namespace {

// Gives the tests two loaded NPC types. The walker spells out nearly all its fields while the
// flier names just its size and health, so a test can tell a value read from the type apart from
// the default used when a field is absent.
class NpcWorld : public ModFixture {
protected:
    void SetUp() override
    {
        // The base setup runs first, and the mod's files must be written before Load, which makes
        // the types out of them.
        ModFixture::SetUp();
        WriteBaseMod({{"data/npcs.json", R"([{
            "walker": {"width": 20, "height": 30, "health": 15, "maxSpeed": 1.5, "jumpForce": 5, "gravity": true,
                       "save": true, "friendly": true, "type": "VILLAGER", "frames": 4, "frameSpeed": 8,
                       "gfxWidth": 32, "gfxHeight": 40, "defense": 3, "attack": 7},
            "flier": {"width": 16, "height": 16, "health": 5}}])"}});
        Load();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with ids
        // that were not looked up.
        ASSERT_TRUE(succeeded) << progress.FailureText();
        // The ids come from the registry by name, so the tests do not depend on the numbers that
        // loading hands out.
        walker = RootRegistry(ModKind::NPC).GetID("walker");
        flier = RootRegistry(ModKind::NPC).GetID("flier");
    }
    int32_t walker = 0, flier = 0;
};

} // namespace

TEST_F(NpcWorld, AnNpcTakesItsTypesValues)
{
    NpcNS::Npc manager(true, nullptr);
    NpcNS::Entity& npc = manager.Create(walker, 160.0, 320.0, 0.5, -1.0);
    EXPECT_EQ(npc.id, walker);
    EXPECT_EQ(npc.width, 20);
    EXPECT_EQ(npc.height, 30);
    EXPECT_EQ(npc.health, 15);
    EXPECT_EQ(npc.maxHealth, 15);
    // The type says just true or false for gravity. True becomes the manager's constant as the
    // pull per tick, and a missing field becomes 0, as the flier shows below.
    EXPECT_EQ(npc.gravity, NpcNS::Npc::GRAVITY);
    // The type has no entry for the fall speed, so this is the default. The type name "VILLAGER",
    // further down, arrives as the number 2.
    EXPECT_EQ(npc.maxFallSpeed, 6.0);
    EXPECT_EQ(npc.maxSpeed, 1.5);
    EXPECT_EQ(npc.jumpForce, 5.0);
    EXPECT_EQ(npc.type, 2);
    EXPECT_EQ(npc.frames, 4);
    EXPECT_EQ(npc.defaultDefenseValue, 3.0);
    EXPECT_EQ(npc.defaultAttackValue, 7.0);
    EXPECT_TRUE(npc.isAutoSave);
    EXPECT_TRUE(npc.friendly);
    EXPECT_FALSE(npc.IsEnemy());
    EXPECT_TRUE(npc.IsServerSide());
    EXPECT_TRUE(npc.HasControl(EntityNS::CONTROL_CHECK_BLOCK));
    EXPECT_EQ(npc.isWatchAngleForTarget, 1);
    EXPECT_EQ(npc.x, 160.0);
    EXPECT_EQ(npc.spy, -1.0);
    // The save position is the tile of the box centre where it came to be.
    EXPECT_EQ(npc.saveXi, (160 + 10) / 16);
    // Both divisions are whole-number ones: 170 / 16 gives tile 10 and 335 / 16 gives tile 20.
    EXPECT_EQ(npc.saveYi, (320 + 15) / 16);
    NpcNS::Entity& other = manager.Create(flier, 0.0, 0.0, 0.0, 0.0);
    EXPECT_EQ(other.gravity, 0.0) << "a type without gravity floats";
    // The flier's type has no "friendly" entry, and an NPC that is not friendly counts as an
    // enemy.
    EXPECT_TRUE(other.IsEnemy());
    EXPECT_NE(other.entityID, npc.entityID);
}

TEST_F(NpcWorld, IdsNoTypeHasAreRefusedAndNothingIsMade)
{
    NpcNS::Npc manager(true, nullptr);
    // The ids lie on both sides of the valid range: zero, a negative one, the one just past the
    // flier, and two so far out that using them as an index would leave any table.
    for (int32_t id : {0, -1, flier + 1, 1 << 30, INT32_MIN}) {
        EXPECT_THROW(manager.Create(id, 0.0, 0.0, 0.0, 0.0), NpcNS::UnknownNpcType) << id;
        EXPECT_THROW(manager.CreateDeferred(id, 0.0, 0.0, 0.0, 0.0), NpcNS::UnknownNpcType) << id;
    }
    int live = 0;
    manager.ForEachLive([&](NpcNS::Entity&) { ++live; });
    EXPECT_EQ(live, 0);
    // A deferred NPC is not walked before Prepare, so the live count alone would not reveal one
    // left waiting; the pool is checked as well.
    EXPECT_EQ(manager.PoolCount(), 0u);
}

TEST_F(NpcWorld, MadeLiveIsSeenByTheCurrentWalkMadeDeferredOnlyAfterTheFlush)
{
    NpcNS::Npc manager(true, nullptr);
    manager.Create(walker, 0.0, 0.0, 0.0, 0.0);
    manager.CreateDeferred(flier, 0.0, 0.0, 0.0, 0.0);
    int seen = 0;
    manager.ForEachLive([&](NpcNS::Entity&) { ++seen; });
    EXPECT_EQ(seen, 1);
    // Prepare is the flush: it brings the waiting flier in, so the second walk counts two where
    // the first counted one.
    manager.Prepare();
    seen = 0;
    manager.ForEachLive([&](NpcNS::Entity&) { ++seen; });
    EXPECT_EQ(seen, 2);
    NpcNS::Entity* first = nullptr;
    // The lambda sets the pointer while it is still null, so the first NPC of the walk is kept and
    // later ones leave it alone.
    manager.ForEachLive([&](NpcNS::Entity& npc) { first = first ? first : &npc; });
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(manager.RemoveNow(first->entityID));
    // The second removal of the same entity id finds nothing and reports false instead of failing.
    EXPECT_FALSE(manager.RemoveNow(first->entityID));
}

TEST_F(NpcWorld, CollisionResponseOfWalkersAndFliers)
{
    // A row holds the state as the collider leaves it (contact bits and resolved speeds) and the
    // outcome. A wantPosX of 5 means the resolved position was taken over; 1 means the NPC stayed
    // where it was made.
    struct Row {
        const char* what;
        bool gravity;
        bool noFix;
        uint8_t bits;
        double spx, spy;       // before
        double resolvedX, resolvedY;
        double wantX, wantY;   // speeds after
        double wantPosX;
    };
    using namespace EntityNS;
    const Row rows[] = {
        {"flier into a wall", false, false, STATE_COL_RIGHT, 2.0, 0.0, -0.3, 0.0, -1.0, 0.0, 5.0},
        {"flier on floor and ceiling", false, false, STATE_STAND | STATE_COL_TOP, 0.0, 4.0, 0.0, 0.0, 0.0, 1.0, 5.0},
        {"flier on a slope", false, false, STATE_STAND | STATE_ON_SLOPE, 0.0, 4.0, 0.0, 0.0, 0.0, 4.0, 5.0},
        {"walker landing", true, false, STATE_STAND, 1.0, 3.0, 0.8, 2.0, 0.8, 0.0, 5.0},
        {"walker into a wall", true, false, STATE_COL_LEFT, -2.0, 1.0, -1.0, 1.0, 0.0, 1.0, 5.0},
        {"walker on a slope keeps its fall", true, false, STATE_STAND | STATE_ON_SLOPE, 1.0, 2.0, 1.0, 2.0, 1.0, 2.0,
         5.0},
        {"no fix by blocks", true, true, STATE_COL_LEFT, -2.0, 1.0, 0.0, 0.0, -2.0, 1.0, 1.0},
    };
    // A flier bounces at half speed: 2.0 into a wall gives -1.0, and floor plus ceiling turn 4.0
    // into -2.0 and then 1.0. Its resolved speeds are not used. A walker takes the resolved speeds
    // but loses its fall on landing, so 2.0 becomes 0. On a slope both keep the vertical speed.
    for (const Row& row : rows) {
        NpcNS::Npc manager(true, nullptr);
        // All rows use the flier type and then overwrite hasGravity, so the flag alone decides
        // between the two responses, not the type.
        NpcNS::Entity& npc = manager.Create(flier, 1.0, 1.0, row.spx, row.spy);
        npc.hasGravity = row.gravity;
        npc.noFixByBlock = row.noFix;
        npc.stateBits = row.bits;
        npc.resolved.x = 5.0;
        npc.resolved.y = 6.0;
        npc.resolved.speedX = row.resolvedX;
        npc.resolved.speedY = row.resolvedY;
        // No collider runs here, so the contact bits and the resolved values must be filled in
        // before this call. With noFixByBlock set, OnCollide leaves both speed and position
        // untouched.
        manager.OnCollide(npc);
        EXPECT_DOUBLE_EQ(npc.spx, row.wantX) << row.what;
        EXPECT_DOUBLE_EQ(npc.spy, row.wantY) << row.what;
        EXPECT_DOUBLE_EQ(npc.x, row.wantPosX) << row.what;
    }
}

TEST_F(NpcWorld, RecordsGoThroughJsonAndBack)
{
    NpcNS::Npc manager(true, nullptr);
    // These fractions are exact in binary, so the positions can be compared for equality after the
    // trip through text.
    NpcNS::Entity& npc = manager.Create(walker, 100.5, 200.25, 1.0, 2.0);
    // Health 9 and maximum 40 both differ from the type's 15; a restore that fell back to the type
    // would show.
    npc.health = 9;
    npc.maxHealth = 40;
    npc.tag = 4;
    const NpcNS::SaverEntity captured = NpcNS::Capture(npc, nullptr);
    const NameIdMapper& names = RootRegistry(ModKind::NPC);
    const Json json = NpcNS::WriteSaverJson(captured, names);
    EXPECT_EQ(json.Get("id").ToString(), "walker");
    EXPECT_FALSE(json.HasKey("speedX")) << "speeds are not written";
    EXPECT_TRUE(json.Get("tagData").IsNull());
    NpcNS::SaverEntity read;
    std::string why;
    ASSERT_EQ(NpcNS::ReadSaverJson(json, names, read, why), NpcNS::ReadResult::OK) << why;
    EXPECT_EQ(read.typeId, walker);
    EXPECT_EQ(read.x, 100.5);
    EXPECT_EQ(read.y, 200.25);
    EXPECT_EQ(read.health, 9);
    EXPECT_EQ(read.maxHealth, 40);
    EXPECT_EQ(read.tag, 4);
    EXPECT_EQ(read.saveXi, npc.saveXi);
    // The NPC moved at 1.0 when it was captured, but as speeds are not written the record reads
    // back as having none, with 0 in the field.
    EXPECT_FALSE(read.hasSpeedX);
    EXPECT_EQ(read.speedX, 0.0);
    EXPECT_TRUE(read.hasTagData) << "a null tagData is still present";
    NpcNS::Npc other(true, nullptr);
    NpcNS::Entity& back = NpcNS::Restore(read, other);
    EXPECT_EQ(back.health, 9) << "the saved health, not the type's";
    EXPECT_EQ(back.maxHealth, 40);
    EXPECT_EQ(back.tag, 4);
    EXPECT_TRUE(back.tagRestored) << "its first step keeps the saved tag";
    EXPECT_EQ(back.maxSpeed, 1.5) << "the rest comes from the type";
    // The tag value 4 is still in the record; clearing the flag alone must be enough for Restore
    // to ignore it.
    read.hasTag = false;
    EXPECT_FALSE(NpcNS::Restore(read, other).tagRestored) << "a record without a tag leaves the new NPC's own";
}

TEST_F(NpcWorld, SavedElementsAreReadSkippedOrKept)
{
    struct Row {
        const char* json;
        NpcNS::ReadResult result;
        double x;
        int32_t health;
    };
    // Health is cut toward zero (12.9 to 12, -2.5 to -2) and held at the int32 limit, and a text
    // where a number belongs reads as 0. Positions and speeds are not clamped: an extreme one
    // refuses the element. The limit is tighter than int32, since -2e9 would still fit there.
    const Row rows[] = {
        {R"({"id": "walker", "x": 16, "y": 32, "health": 12.9})", NpcNS::ReadResult::OK, 16.0, 12},
        {R"({"id": "walker", "x": "abc", "health": -2.5})", NpcNS::ReadResult::OK, 0.0, -2},
        {R"({"id": "walker", "health": 1e20})", NpcNS::ReadResult::OK, 0.0, INT32_MAX},
        {R"({"id": "unicorn", "x": 16, "tagData": {"horn": 1}})", NpcNS::ReadResult::KEPT, 16.0, 0},
        {R"(5)", NpcNS::ReadResult::REFUSED, 0.0, 0},
        {R"("walker")", NpcNS::ReadResult::REFUSED, 0.0, 0},
        {R"([{"id": "walker"}])", NpcNS::ReadResult::REFUSED, 0.0, 0},
        {R"({"x": 16})", NpcNS::ReadResult::REFUSED, 16.0, 0},
        {R"({"id": 3, "x": 16})", NpcNS::ReadResult::REFUSED, 16.0, 0},
        {R"({"id": "walker", "x": 1e300})", NpcNS::ReadResult::REFUSED, 0.0, 0},
        {R"({"id": "walker", "y": -2e9})", NpcNS::ReadResult::REFUSED, 0.0, 0},
        {R"({"id": "walker", "speedX": 1e200})", NpcNS::ReadResult::REFUSED, 0.0, 0},
    };
    const NameIdMapper& names = RootRegistry(ModKind::NPC);
    for (const Row& row : rows) {
        NpcNS::SaverEntity record;
        std::string why;
        const NpcNS::ReadResult result = NpcNS::ReadSaverJson(Json::Parse(row.json), names, record, why);
        EXPECT_EQ(static_cast<int>(result), static_cast<int>(row.result)) << row.json << ": " << why;
        if (result == NpcNS::ReadResult::REFUSED) {
            // A refusal must say why. The record is not looked at afterwards, so the x and health
            // of the refused rows are just fillers.
            EXPECT_FALSE(why.empty()) << row.json;
            continue;
        }
        EXPECT_EQ(record.x, row.x) << row.json;
        EXPECT_EQ(record.health, row.health) << row.json;
        if (result == NpcNS::ReadResult::KEPT) {
            // The registry has no name for this type, so the record has to carry the whole
            // element, "tagData" included. Comparing two dumps evens out differences in spacing.
            EXPECT_EQ(NpcNS::WriteSaverJson(record, names).Dump(), Json::Parse(row.json).Dump())
                << "a kept record is written back as it was read";
        }
    }
}

TEST_F(NpcWorld, AChunksNpcsComeBackAndUnknownOnesAreKeptForTheChunk)
{
    // One element for each outcome: the walker and the flier come alive, the beast is kept because
    // its type is unknown, and the bare 5 and the position 1e300 are dropped.
    const std::vector<Json> elements = {
        Json::Parse(R"({"id": "walker", "x": 16, "y": 32, "health": 3})"),
        Json(5),
        Json::Parse(R"({"id": "gone_mod:beast", "x": 48, "y": 32, "tagData": [1, 2]})"),
        Json::Parse(R"({"id": "flier", "x": 64, "y": 64})"),
        Json::Parse(R"({"id": "walker", "x": 1e300})"),
    };
    NpcNS::Npc manager(true, nullptr);
    // The return value counts NPCs made, so the kept record is not part of the 2.
    const int made = NpcNS::AdoptChunkNpcs(manager, elements, 0, 0);
    EXPECT_EQ(made, 2);
    int live = 0;
    manager.ForEachLive([&](NpcNS::Entity&) { ++live; });
    EXPECT_EQ(live, 2);
    ASSERT_EQ(manager.KeptOf(0, 0).size(), 1u);
    EXPECT_EQ(manager.KeptOf(0, 0)[0].Dump(), elements[2].Dump());
    // Saved again (the walker has "save", the flier not): the walker and the kept record, while
    // the chunk stays loaded and again when it is unloaded; then nothing is left of it.
    for (bool unloading : {false, false, true}) {
        // The first two passes must leave everything in place, or the next one would find less.
        // The unloading pass still returns both records while it takes them out.
        const std::vector<Json> saved = manager.CollectForChunk(0, 0, unloading);
        ASSERT_EQ(saved.size(), 2u) << unloading;
        EXPECT_EQ(saved[0].Get("id").ToString(), "walker");
        // The 3 comes from the chunk's element; the type would have given 15.
        EXPECT_EQ(saved[0].Get("health").ToInt(), 3);
        EXPECT_EQ(saved[1].Dump(), elements[2].Dump()) << "the unknown NPC is written back as it was read";
    }
    // Prepare lets the removal of the unloaded walker take effect before the manager is asked
    // again.
    manager.Prepare();
    EXPECT_TRUE(manager.CollectForChunk(0, 0, false).empty());
    live = 0;
    manager.ForEachLive([&](NpcNS::Entity&) { ++live; });
    EXPECT_EQ(live, 1) << "the flier, which is not saved, stays";
}

TEST_F(NpcWorld, EachSavedNpcGoesToTheOneChunkUnderItsCentre)
{
    NpcNS::Npc manager(true, nullptr);
    const double edge = NpcNS::Npc::CHUNK_PIXELS;
    // A walker (20 x 30) whose box straddles the border of chunks 0 and 1, its centre in 1.
    NpcNS::Entity& across = manager.Create(walker, edge - 5.0, 100.0, 0.0, 0.0);
    // A waiting record with its centre in chunk 0 although its box reaches into chunk 1.
    NpcNS::SaverEntity waiting = NpcNS::Capture(across, nullptr);
    // The centre lies 10 pixels right of the left edge: edge - 15 + 10 is still in chunk 0, though
    // the box ends at edge + 5. The live walker's centre is edge - 5 + 10, which is in chunk 1.
    waiting.x = edge - 15.0;
    manager.savers.push_back(waiting);
    struct Row {
        int cx, cy;
        size_t count;
    };
    for (const Row& row : {Row{0, 0, 1}, Row{1, 0, 1}, Row{0, -1, 0}, Row{2, 0, 0}}) {
        // Collecting without unloading removes nothing, so the order of the rows does not matter.
        // The counts add up to two, so neither NPC is written twice or lost at the border.
        EXPECT_EQ(manager.CollectForChunk(row.cx, row.cy, false).size(), row.count) << row.cx << "," << row.cy;
    }
    // Unloading chunk 0 takes the waiting record out; chunk 1 still holds the live walker.
    EXPECT_EQ(manager.CollectForChunk(0, 0, true).size(), 1u);
    EXPECT_TRUE(manager.savers.empty());
    EXPECT_EQ(manager.CollectForChunk(1, 0, true).size(), 1u);
    // The live walker leaves with the flush; after that, collecting the same chunk again must not
    // return it a second time.
    manager.Prepare();
    EXPECT_EQ(manager.CollectForChunk(1, 0, true).size(), 0u);
}
