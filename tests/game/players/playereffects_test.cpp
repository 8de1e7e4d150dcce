// What players look like beyond their figure on the client: landing dust, the smoke of a body,
// flames at the figure's bones and a held torch's light, with the game's random draws taken in
// their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "blocks/blockdatatable.h"
#include "buffs/buffregistry.h"
#include "content/gamerandom.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "effects/effect.h"
#include "effects/effectregistry.h"
#include "entities/entitycollider.h"
#include "items/inventory.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "players/playerclient.h"
#include "players/playerskeleton.h"
#include "world/chunkmanager.h"

using PlayerNS::Entity;
using PlayerNS::PlayerClient;

namespace {

// The game's generator, replayed.
struct PlayerFxSeq {
    // The whole generator state. It stays public so a test can compare it with GameRandomState()
    // and so prove how many draws were taken, not just what they gave.
    uint32_t x;
    explicit PlayerFxSeq(uint32_t seed) : x(seed) {}
    uint32_t Raw()
    {
        // Unsigned arithmetic wraps modulo 2^32. The result is the upper 16 bits of the new state,
        // so it lies in 0 to 65535. From seed 1 the state becomes 1194224038 and the draw is
        // 18222.
        x = x * 1194211693u + 12345u;
        return x >> 16;
    }
    // Takes one draw and maps it to 0 up to, but not including, 1, in steps of 1/65536. An
    // expression such as U() * 0.4 - 0.2 therefore reaches -0.2 but never 0.2.
    double U() { return Raw() / 65536.0; }
};

// Numbering from 1 leaves entry 0 of the block table at its defaults. FX_BLOCK_COUNT comes out as
// 4, which is the table size that gives each of these ids a row.
enum : int { FX_STONE = 1, FX_TORCH, FX_LANTERN, FX_BLOCK_COUNT };
// The floor's row in units of 16 pixels, so its top edge is at pixel 520 * 16 = 8320.
constexpr int FX_ROW = 520;

// One call of the light callback. The callback hands over bytes, and holding them as int lets them
// compare with the plain int levels of the cases and print as numbers when a check fails.
struct LightCall {
    int32_t x, y, ticks;
    int level, red, green, blue;
};

class PlayerEffectsTest : public testing::Test {
protected:
    // Swaps the process-wide effect ids and item registry for the fixture's own. The old values
    // are saved before the first write, since TearDown puts them back for the tests that follow.
    void SetUp() override
    {
        savedEffects = g_effects;
        EffectType point;
        point.gfxWidth = 4;
        point.gfxHeight = 4;
        point.frameStyles = 1;
        point.disappearTime = 100;
        // The four effects share one description and differ just in the id AddType returns. Of()
        // tells them apart by that id.
        g_effects.whiteSmoke = registry.AddType(point);
        g_effects.smoke = registry.AddType(point);
        g_effects.fireFlame = registry.AddType(point);
        g_effects.fireSmoke = registry.AddType(point);

        table.blocks.resize(FX_BLOCK_COUNT);
        table.blocks[FX_STONE].collision = BlockNS::SOLID;
        // A bright torch (level 14 shines 8 from the hand) and a dim lantern (5 stays 5).
        const uint8_t torch[4] = {14, 200, 150, 60}, lantern[4] = {5, 20, 30, 40};
        std::copy(torch, torch + 4, table.blocks[FX_TORCH].lightColor);
        std::copy(lantern, lantern + 4, table.blocks[FX_LANTERN].lightColor);
        chunks.AddChunk(0, 0);
        // FindUnit's result is used unchecked, so the chunk has to be added first. The floor runs
        // from unit 400 to 700, and the player at pixel 8000 stands on unit 500.
        for (int x = 400; x <= 700; ++x) chunks.FindUnit(x, FX_ROW)->WriteTileFront(FX_STONE, 0);

        struct Def {
            const char* name;
            bool light;
            int block;
        };
        const Def defs[] = {{"fx_torch", true, FX_TORCH}, {"fx_lantern", true, FX_LANTERN}, {"fx_stick", false, 0}};
        for (const Def& d : defs) {
            const int id = RootRegistry(ModKind::ITEM).Register(d.name);
            // The id from the root registry is used directly as a row index. The rows grow when
            // the id lies past their end, which holds whatever id the registry starts from.
            if (static_cast<int>(items.rows.size()) <= id) items.rows.resize(static_cast<size_t>(id) + 1);
            ItemTypeData& row = items.rows[static_cast<size_t>(id)];
            row.type = d.light ? BLOCKS : MATERIALS;
            row.max = 64;
            row.enabled = true;
            row.isHandLight = d.light;
            row.blockId = d.block;
            // Keeps the ids in the order of defs, so Hold(0) is the torch, Hold(1) the lantern and
            // Hold(2) the stick.
            itemIds.push_back(id);
        }
        // The rows are filled in before Build, and the registry is published through the global
        // after it, so code reading the global finds a finished registry.
        items.Build();
        savedItems = g_itemRegistry;
        g_itemRegistry = &items;

        players.SetEffects(&effects, [this](int32_t x, int32_t y, int32_t ticks, uint8_t level, uint8_t r, uint8_t g,
                                            uint8_t b) { lights.push_back({x, y, ticks, level, r, g, b}); });
        // Subtracting the figure's height from the floor's top edge puts the feet exactly on the
        // stone. The first argument is true here and false for the remote body of the smoke test.
        player = players.AddRemotePlayer(true, 3, 9, 500 * 16.0, FX_ROW * 16.0 - Entity::HEIGHT, Account());
        ASSERT_NE(player, nullptr);
        ASSERT_TRUE(player->skeleton);
        effects.SetView(EffectNS::View{player->x - 300, player->y - 300, 600, 600});
    }
    // The effects and items go back to what SetUp saved. The buffs are reset to defaults instead,
    // and the ids registered under both kinds are dropped so that the next test can register its
    // names afresh.
    void TearDown() override
    {
        g_effects = savedEffects;
        g_itemRegistry = savedItems;
        g_buffs = WellKnownBuffs();
        RootRegistry(ModKind::ITEM).Clear();
        RootRegistry(ModKind::BUFF).Clear();
    }
    // Puts one item into backpack slot 4 and makes that the held slot. The argument indexes
    // itemIds, and a negative one empties the slot, which gives an empty hand.
    void Hold(int which)
    {
        player->heldSlot = 4;
        player->backpackInventory->GetSlot(4)->SetStackDirect(
            which < 0 ? nullptr : ItemStack::Create(items.GetItemByID(itemIds[static_cast<size_t>(which)]), 1));
    }
    // The effects of a type made so far (made live), in creation order.
    std::vector<EffectNS::Entity*> Of(int32_t type)
    {
        // New effects are not visited by ForEachLive until Prepare has made them live, so without
        // this call the effects just spawned would be missed. The returned pointers refer to
        // entities owned by effects, so use them before the next Clear.
        effects.Prepare();
        std::vector<EffectNS::Entity*> out;
        effects.ForEachLive([&](EffectNS::Entity& e) {
            if (e.id == type) out.push_back(&e);
        });
        return out;
    }

    // Declaration order matters from here on. Members are built top to bottom and destroyed in
    // reverse, and effects takes the address of registry, collider refers to chunks and table, and
    // players refers to collider.
    EffectRegistry registry;
    EffectNS::Effect effects{nullptr, &registry};
    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    EntityNS::EntityCollider collider{false, chunks, &table};
    PlayerClient players{&collider};
    ItemRegistry items;
    std::vector<int> itemIds;
    Entity* player = nullptr;
    std::vector<LightCall> lights;
    WellKnownEffects savedEffects;
    ItemRegistry* savedItems = nullptr;
};

} // namespace

TEST_F(PlayerEffectsTest, ALandingFromAFallRaisesFourPuffsAlongTheFeetWithTheDrawsInTheirOrder)
{
    players.SetMotionHook([](Entity&) {});
    struct Case {
        const char* what;
        bool wasStanding;
        double fallSpeed;
        size_t puffs;
    };
    const Case cases[] = {
        {"a fall at 2 pixels a tick is no landing", false, 2.0, 0},
        {"a fall just above 2 is", false, 2.01, 4},
        {"standing on is no landing", true, 9.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        effects.Clear();
        // A landing is a change from not standing to standing. The current state always has the
        // stand bit below, so the previous state alone decides whether this tick is a change.
        player->previous.stateBits = c.wasStanding ? EntityNS::STATE_STAND : 0;
        player->previous.speedY = c.fallSpeed;
        player->SetState(EntityNS::STATE_STAND, true);
        player->spx = player->spy = 0;
        // Both generators start from 77, so seq yields the same numbers as the game as long as it
        // is asked in the same order.
        SeedGameRandom(77);
        PlayerFxSeq seq(77);
        const double x = player->x, y = player->y;
        players.UpdateLocalMotion();
        const std::vector<EffectNS::Entity*> puffs = Of(g_effects.whiteSmoke);
        ASSERT_EQ(puffs.size(), c.puffs);
        for (size_t i = 0; i < puffs.size(); ++i) {
            const EffectNS::Entity& e = *puffs[i];
            // Each puff takes five draws in this order: sideways speed, vertical speed, spin,
            // scale, alpha. Separate statements fix that order. The added term fans the puffs out,
            // being -0.25, -0.08, 0.09 and 0.26 for i from 0 to 3.
            const double speedX = seq.U() * 0.4 - 0.2 + (static_cast<double>(i) * 0.17 - 0.25);
            const double speedY = seq.U() * 0.4 - 0.2;
            const double spin = seq.U() * 0.2 - 0.1;
            const double scale = seq.U() * 0.4 - 0.2 + 0.5;
            const double alpha = seq.U() * 0.2 - 0.1 + 0.9;
            // The check is on the centre, as x and y are the effect's corner. The puffs sit at one
            // to four fifths of the figure's width, 4 pixels above the feet.
            EXPECT_DOUBLE_EQ(e.x + e.width / 2.0, x + static_cast<double>(i + 1) * (Entity::WIDTH / 5)) << i;
            EXPECT_DOUBLE_EQ(e.y + e.height / 2.0, y + Entity::HEIGHT - 4) << i;
            EXPECT_DOUBLE_EQ(e.spx, speedX) << i;
            EXPECT_DOUBLE_EQ(e.spy, speedY) << i;
            EXPECT_DOUBLE_EQ(e.rotateSpeed, spin) << i;
            EXPECT_DOUBLE_EQ(e.scale, scale) << i;
            EXPECT_DOUBLE_EQ(e.alpha, alpha) << i;
        }
        if (c.puffs == 0) {
            // The state still being the seed shows that the landing test comes before the first
            // draw. A stray draw would shift each later random result.
            EXPECT_EQ(GameRandomState(), 77u) << "no draw is taken without a landing";
        }
    }
}

TEST_F(PlayerEffectsTest, TheBodySmokesOnceSixtyTicksAfterTheLocalPlayersDeathAndRemoteBodiesNever)
{
    Entity* remote = players.AddRemotePlayer(false, 4, 10, player->x + 40, player->y, Account());
    ASSERT_NE(remote, nullptr);
    player->dying = remote->dying = 1;
    player->deathTimer = 600;
    std::vector<size_t> counts;
    for (int tick = 0; tick < 62; ++tick) {
        players.TickAllPlayers();
        // Entry k holds the count after k + 1 ticks, so entry 58 belongs to the 59th tick and
        // entry 59 to the 60th. The two extra ticks would reveal a second burst.
        counts.push_back(Of(g_effects.smoke).size());
    }
    // The timer reads 541 before the 60th tick's decrement.
    EXPECT_EQ(counts[58], 0u);
    EXPECT_EQ(counts[59], 32u);
    EXPECT_EQ(counts[61], 32u) << "once only";
    EXPECT_EQ(player->deathTimer, 600 - 62);
    // The remote body's timer was never started and must not run below 0 or start by itself.
    EXPECT_EQ(remote->deathTimer, 0);
    // Every puff lies within the body's width and its middle half of height, 8 lower.
    for (const EffectNS::Entity* e : Of(g_effects.smoke)) {
        const double cx = e->x + e->width / 2.0, cy = e->y + e->height / 2.0;
        EXPECT_GE(cx, player->x);
        EXPECT_LT(cx, player->x + Entity::WIDTH);
        EXPECT_GE(cy, player->y + Entity::HEIGHT / 2 + 8 - Entity::HEIGHT / 4);
        EXPECT_LT(cy, player->y + Entity::HEIGHT / 2 + 8 + Entity::HEIGHT / 4);
        // y grows downwards, so a speed of zero or less means the smoke rises or hangs.
        EXPECT_LE(e->spy, 0.0);
    }
}

TEST_F(PlayerEffectsTest, BoneFlamesComeOnOddDrawsBoneBFirstAndNeverFromTheDead)
{
    // The bones' centres follow from the skeleton's position, so it is placed and updated before
    // they are read. The same bones are what SpawnBoneEffects is compared against.
    player->skeleton->x = player->x;
    player->skeleton->y = player->y;
    player->skeleton->Update();
    const SkeletonNS::Bone& a = player->skeleton->BoneById(PlayerNS::PlayerBone::HEAD);
    const SkeletonNS::Bone& b = player->skeleton->BoneById(PlayerNS::PlayerBone::BODY);
    // The seeds cover both outcomes of the first draw: seed 1 gives 18222, which is even, so the
    // body makes no flame, while seed 4 gives 7353, which is odd, so it does.
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        effects.Clear();
        SeedGameRandom(seed);
        PlayerFxSeq seq(seed);
        players.SpawnBoneEffects(*player, PlayerNS::PlayerBone::HEAD, PlayerNS::PlayerBone::BODY);
        std::vector<const SkeletonNS::Bone*> expected;
        std::vector<double> speedX;
        for (const SkeletonNS::Bone* bone : {&b, &a}) {
            // An even draw costs nothing more. An odd one is followed by three further draws, so a
            // bone uses one or four in all.
            if ((seq.Raw() & 1u) == 0) continue;
            expected.push_back(bone);
            speedX.push_back(seq.U() * 0.8 - 0.4);
            // These two draws are not compared with anything, but must be taken. Leaving them out
            // would make the second bone's odd or even test read the wrong number.
            seq.U();
            seq.U();
        }
        const std::vector<EffectNS::Entity*> flames = Of(g_effects.fireFlame);
        ASSERT_EQ(flames.size(), expected.size());
        for (size_t i = 0; i < flames.size(); ++i) {
            EXPECT_DOUBLE_EQ(flames[i]->x + flames[i]->width / 2.0, expected[i]->centreX);
            EXPECT_DOUBLE_EQ(flames[i]->y + flames[i]->height / 2.0, expected[i]->centreY);
            EXPECT_DOUBLE_EQ(flames[i]->spx, speedX[i]);
        }
        EXPECT_EQ(GameRandomState(), seq.x) << "exactly the listed draws";
    }
    // The dead, bones that do not exist: nothing made, nothing drawn.
    effects.Clear();
    SeedGameRandom(5);
    // The player is still alive in this call, so the bone ids alone must stop it. The next call
    // has valid bones and a dead player, and the unchanged seed 5 covers both.
    players.SpawnBoneEffects(*player, 2, 99);
    player->dying = 1;
    players.SpawnBoneEffects(*player, PlayerNS::PlayerBone::HEAD, PlayerNS::PlayerBone::BODY);
    EXPECT_TRUE(Of(g_effects.fireFlame).empty());
    EXPECT_EQ(GameRandomState(), 5u);
}

TEST_F(PlayerEffectsTest, AHeldTorchLightsTheUnitOfItsHandUnlessUnderLiquid)
{
    struct Case {
        const char* what;
        int held; // index into the items, -1 an empty hand
        int liquidAmount;
        bool dying;
        bool lit;
        int level;
    };
    const Case cases[] = {
        {"a bright torch shines six levels less", 0, 0, false, true, 8},
        {"a dim light keeps its level", 1, 0, false, true, 5},
        {"an item that is no light", 2, 0, false, false, 0},
        {"an empty hand", -1, 0, false, false, 0},
        {"a torch under water is out", 0, 8, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lights.clear();
        // Starts as lit so that the unlit cases show the flag being cleared, not merely left at 0.
        player->handLightOn = 1;
        Hold(c.held);
        int32_t ux = 0, uy = 0;
        {
            // Where the hand will be: the item bone's point 1 once the figure is placed.
            SkeletonNS::Entity probe = *player->skeleton;
            probe.BoneById(PlayerNS::PlayerBone::ITEM).hidden = 0;
            probe.x = player->x;
            probe.y = player->y;
            probe.Update();
            const SkeletonNS::Point& hand = probe.PointOf(PlayerNS::PlayerBone::ITEM, 1);
            // Converts the hand's pixel position to a unit. A hand at pixel 8008 is in unit 500,
            // and floor also rounds the right way for negative positions.
            ux = static_cast<int32_t>(std::floor(hand.rotatedX / 16));
            uy = static_cast<int32_t>(std::floor(hand.rotatedY / 16));
        }
        // The liquid goes into the hand's own unit and nowhere else, so the wet case depends on
        // the light code looking at that unit.
        chunks.FindUnit(ux, uy)->SetLiquidBits(c.liquidAmount > 0 ? 1u : 0u, static_cast<uint32_t>(c.liquidAmount));
        players.UpdateHeldItemLight(*player);
        EXPECT_EQ(player->handLightOn, c.lit ? 1 : 0);
        // An assertion rather than an expectation, because lights[0] is read below and must exist.
        ASSERT_EQ(lights.size(), c.lit ? 1u : 0u);
        if (c.lit) {
            EXPECT_EQ(lights[0].x, ux);
            EXPECT_EQ(lights[0].y, uy);
            EXPECT_EQ(lights[0].ticks, 20);
            EXPECT_EQ(lights[0].level, c.level);
        }
        // The cases share one chunk, so the water has to go before the next hand is tested.
        chunks.FindUnit(ux, uy)->SetLiquidBits(0, 0);
    }
    // A dead player's light is left as it was; a held index outside the backpack holds nothing.
    Hold(0);
    player->dying = 1;
    players.UpdateHeldItemLight(*player);
    EXPECT_EQ(player->handLightOn, 0);
    player->dying = 0;
    // The player is alive again here, so the bad slot number is the sole reason for no light.
    player->heldSlot = 999;
    players.UpdateHeldItemLight(*player);
    EXPECT_EQ(player->handLightOn, 0);
}

TEST_F(PlayerEffectsTest, TheTorchSmokesEverySixteenthTickOfThePlayer)
{
    Hold(0);
    std::vector<int32_t> smokedAt;
    for (int32_t t = 0; t < 40; ++t) {
        // No player tick runs in this loop, so the clock is set by hand. Of the values 0 to 39,
        // those divisible by 16 are 0, 16 and 32.
        player->time = t;
        // Earlier puffs may still be live, so a new one is recognised by the count growing across
        // the call.
        const size_t before = Of(g_effects.fireSmoke).size();
        players.UpdateHeldItemLight(*player);
        if (Of(g_effects.fireSmoke).size() > before) smokedAt.push_back(t);
    }
    EXPECT_EQ(smokedAt, (std::vector<int32_t>{0, 16, 32}));
}

TEST_F(PlayerEffectsTest, ABurningPlayerFlamesAtItsHandsInItsTick)
{
    const int fire = RootRegistry(ModKind::BUFF).Register("fx_fire");
    // The burning check goes through this global id, so it must name the buff that is added below.
    // TearDown resets it.
    g_buffs.fire = fire;
    player->buffs.AddBuff(false, fire, 100, false);
    player->buffs.RebuildBits();
    ASSERT_TRUE(player->buffs.HasBuff(fire));
    size_t flames = 0;
    // Flames come by chance, on odd draws, and no seed is set here. One tick may show none, so the
    // test runs 16 and asks for more than zero.
    for (int i = 0; i < 16; ++i) {
        players.TickAllPlayers();
        flames = Of(g_effects.fireFlame).size();
    }
    EXPECT_GT(flames, 0u);
    player->buffs.ClearAll();
    // Flames from the first half could still be live, so they are removed along with the buff.
    // Whatever is found afterwards must have been made without it.
    effects.Clear();
    for (int i = 0; i < 16; ++i) players.TickAllPlayers();
    EXPECT_TRUE(Of(g_effects.fireFlame).empty());
}
