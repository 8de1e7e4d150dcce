#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "blocks/blockdatatable.h"
#include "entities/entitycollider.h"
#include "players/playerclient.h"
#include "world/chunkmanager.h"

using PlayerNS::Entity;
using PlayerNS::PlayerClient;

namespace {

enum : int { STONE = 1, ICE, GRAVEL, PLANK_PLATFORM, COUNT };
constexpr int STONE_SOUND = 5, GRAVEL_GROUP = 7;
constexpr int FLOOR_ROW = 520;
constexpr double FLOOR_TOP = FLOOR_ROW * 16.0;

// The local player in a loaded chunk with a stone floor along row 520, and a log of the sounds
// its motion plays ("s5" a sound, "g7" a group).
class LocalMotionTest : public testing::Test {
protected:
    void SetUp() override
    {
        table.blocks.resize(COUNT);
        table.blocks[STONE].collision = BlockNS::SOLID;
        table.blocks[STONE].stepSoundId = STONE_SOUND;
        table.blocks[ICE].collision = BlockNS::SOLID;
        table.blocks[ICE].stepSoundId = STONE_SOUND;
        table.blocks[ICE].slipperiness = 5.0f;
        table.blocks[GRAVEL].collision = BlockNS::SOLID;
        table.blocks[GRAVEL].stepSoundGroupId = GRAVEL_GROUP;
        table.blocks[PLANK_PLATFORM].collision = BlockNS::PLATFORM;
        chunks.AddChunk(0, 0);
        Floor(400, 700, STONE);
        players.SetSoundPlayer({[this](int32_t id) { sounds.push_back("s" + std::to_string(id)); },
                                [this](int32_t id) { sounds.push_back("g" + std::to_string(id)); }});
        player = players.AddRemotePlayer(true, 3, 9, 500 * 16.0, FLOOR_TOP - Entity::HEIGHT, Account());
        ASSERT_NE(player, nullptr);
    }

    void Floor(int x0, int x1, int id, int row = FLOOR_ROW)
    {
        for (int x = x0; x <= x1; ++x) chunks.FindUnit(x, row)->WriteTileFront(static_cast<uint32_t>(id), 0);
    }
    // The client tick's part: the motion step, then the collision move.
    void Tick()
    {
        players.UpdateLocalMotion();
        players.MoveAll(false);
    }
    // A script that walks in a direction and falls as the base mod's does.
    void Walk(double dir)
    {
        players.SetMotionHook([dir](Entity& p) {
            p.spx = dir * p.defaultMaxSpeed * p.speedRate;
            p.spy = std::min(p.spy + 0.40625, p.defaultFallSpeed * p.fallSpeedRate);
        });
    }

    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    EntityNS::EntityCollider collider{false, chunks, &table};
    PlayerClient players{&collider};
    Entity* player = nullptr;
    std::vector<std::string> sounds;
};

} // namespace

TEST_F(LocalMotionTest, TheHookDrivesTheLocalPlayerOnlyAndOncePerTick)
{
    Entity* other = players.AddRemotePlayer(false, 4, 10, 520 * 16.0, FLOOR_TOP - Entity::HEIGHT, Account());
    std::vector<Entity*> seen;
    players.SetMotionHook([&](Entity& p) { seen.push_back(&p); });
    players.UpdateLocalMotion();
    players.UpdateLocalMotion();
    EXPECT_EQ(seen, (std::vector<Entity*>{player, player}));

    // Without a local player there is nothing to move.
    players.RemoveRemotePlayer(3);
    players.UpdateLocalMotion();
    players.MoveAll(false);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(other->x, 520 * 16.0);
}

TEST_F(LocalMotionTest, RatesAreClampedAndPerTickFlagsCleared)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Row {
        double set, want;
    };
    for (const Row r : {Row{-5, 0.01}, Row{0, 0.01}, Row{0.005, 0.01}, Row{nan, 0.01}, Row{0.01, 0.01}, Row{0.5, 0.5},
                        Row{10, 10}, Row{11, 10}, Row{inf, 10}, Row{-inf, 0.01}}) {
        SCOPED_TRACE(r.set);
        player->speedRate = player->jumpRate = player->jumpSpeedRate = player->fallSpeedRate = r.set;
        players.UpdateLocalMotion();
        EXPECT_EQ(player->speedRate, r.want);
        EXPECT_EQ(player->jumpRate, r.want);
        EXPECT_EQ(player->jumpSpeedRate, r.want);
        EXPECT_EQ(player->fallSpeedRate, r.want);
    }
    for (const bool dying : {false, true}) {
        SCOPED_TRACE(dying ? "dying" : "alive");
        player->dying = dying;
        player->isDownPlatform = 1;
        player->aimOffsetX = 4;
        player->aimOffsetY = -2;
        // The scripts see the cleared values and may set them again for this tick.
        uint8_t seenDown = 9;
        players.SetMotionHook([&](Entity& p) { seenDown = p.isDownPlatform; });
        players.UpdateLocalMotion();
        EXPECT_EQ(seenDown, 0);
        EXPECT_EQ(player->aimOffsetX, dying ? 4.0 : 0.0);
        EXPECT_EQ(player->aimOffsetY, dying ? -2.0 : 0.0);
    }
}

TEST_F(LocalMotionTest, LandingFromAboveTwoPixelsATickSoundsTheGround)
{
    struct Row {
        const char* name;
        bool stoodBefore, standsNow;
        double previousSpeedY;
        int ground;
        std::vector<std::string> want;
    };
    const Row rows[] = {
        {"at 2.0", false, true, 2.0, STONE, {}},
        {"at 2.01", false, true, 2.01, STONE, {"s5"}},
        {"on a group's block", false, true, 3.0, GRAVEL, {"g7"}},
        {"already standing", true, true, 5.0, STONE, {}},
        {"still in the air", false, false, 5.0, STONE, {}},
        {"over no block", false, true, 5.0, 0, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        sounds.clear();
        chunks.FindUnit(500, FLOOR_ROW)->WriteTileFront(static_cast<uint32_t>(r.ground), 0);
        if (r.ground == 0) chunks.FindUnit(500, FLOOR_ROW)->ClearFront();
        player->hostXi = 500;
        player->hostYi = FLOOR_ROW;
        player->previous.stateBits = r.stoodBefore ? EntityNS::STATE_STAND : 0;
        player->previous.speedY = r.previousSpeedY;
        player->stateBits = r.standsNow ? EntityNS::STATE_STAND : 0;
        player->walkCounter = 0;
        players.UpdateLocalMotion();
        EXPECT_EQ(sounds, r.want);
    }

    // The whole road: a drop from 100 pixels above the floor sounds once, on the tick after the
    // landing.
    chunks.FindUnit(500, FLOOR_ROW)->WriteTileFront(STONE, 0);
    sounds.clear();
    player->y = FLOOR_TOP - Entity::HEIGHT - 100;
    player->spy = 0;
    Walk(0);
    for (int i = 0; i < 40; ++i) Tick();
    EXPECT_EQ(sounds, (std::vector<std::string>{"s5"}));
    EXPECT_EQ(player->y, FLOOR_TOP - Entity::HEIGHT);
}

TEST_F(LocalMotionTest, WalkingSoundsTheGroundEvery24Ticks)
{
    struct Row {
        const char* name;
        int ground;
        double speed;
        std::vector<int> wantCounters; // walkCounter at each sound
    };
    const Row rows[] = {
        {"standing still", STONE, 0.0, {}},
        {"walking at 2", STONE, 2.0, {24, 48, 72}},
        {"walking left at 2", STONE, -2.0, {24, 48, 72}},
        {"walking at 2 on a slippery block", ICE, 2.0, {}}, // one friction step leaves below 1
        {"walking at 1", STONE, 1.0, {}},                   // not above 1: the counter never runs
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Floor(400, 700, r.ground);
        player->x = 500 * 16.0;
        player->y = FLOOR_TOP - Entity::HEIGHT;
        player->spx = player->spy = 0;
        player->walkCounter = 0;
        player->stateBits = player->previous.stateBits = 0;
        std::vector<int> counters;
        players.SetSoundPlayer({[&](int32_t) { counters.push_back(player->walkCounter); }, nullptr});
        const double speed = r.speed;
        players.SetMotionHook([speed](Entity& p) {
            p.spx = speed;
            p.spy += 0.40625;
        });
        // Lands on the first tick, walks from the second.
        int maxCounter = 0;
        for (int i = 0; i < 80; ++i) {
            Tick();
            maxCounter = std::max(maxCounter, player->walkCounter);
        }
        EXPECT_EQ(counters, r.wantCounters);
        EXPECT_EQ(maxCounter, std::fabs(speed) > 1.0 ? 79 : 0);
        EXPECT_EQ(player->y, FLOOR_TOP - Entity::HEIGHT);
    }
}

TEST_F(LocalMotionTest, WalkingJumpingAndFallingFastStayAboveTheGround)
{
    // A one-tile floor far below the stone one's level, to the right, with nothing under it.
    Floor(560, 600, STONE, FLOOR_ROW - 40);
    const double highTop = (FLOOR_ROW - 40) * 16.0;
    player->x = 580 * 16.0;
    player->y = highTop - 2000;
    player->spy = 120;
    player->fallSpeedRate = 10; // falls reach 120 pixels a tick
    Walk(0);
    double lowest = -1e9;
    for (int i = 0; i < 60; ++i) {
        Tick();
        lowest = std::max(lowest, player->y + Entity::HEIGHT);
    }
    EXPECT_EQ(lowest, highTop); // never below the floor it fell on
    EXPECT_EQ(player->y, highTop - Entity::HEIGHT);
    EXPECT_TRUE(player->HasState(EntityNS::STATE_STAND));
    EXPECT_EQ(player->hostYi, FLOOR_ROW - 40);

    // Jumping at ten times the jump speed into a one-tile ceiling bumps it from below: the
    // second tick's move would take the head past the ceiling's top.
    Floor(560, 600, STONE, FLOOR_ROW - 49);
    const double ceilingBottom = (FLOOR_ROW - 48) * 16.0;
    players.SetMotionHook([](Entity& p) {
        p.spy = p.HasState(EntityNS::STATE_STAND) ? -53.0 : std::min(p.spy + 0.40625, 12.0);
    });
    double highest = 1e9;
    for (int i = 0; i < 5; ++i) {
        Tick();
        highest = std::min(highest, player->y);
    }
    EXPECT_EQ(highest, ceilingBottom);

    // Walking right at 3 a tick on the stone floor moves 3 a tick and stays on it.
    player->x = 500 * 16.0;
    player->y = FLOOR_TOP - Entity::HEIGHT;
    player->spy = 0;
    player->fallSpeedRate = 1;
    Walk(1);
    Tick();
    const double startX = player->x;
    for (int i = 0; i < 60; ++i) {
        Tick();
        ASSERT_EQ(player->y, FLOOR_TOP - Entity::HEIGHT) << i;
    }
    EXPECT_DOUBLE_EQ(player->x, startX + 180);
}

TEST_F(LocalMotionTest, ACollisionMoveAppliesTheResultAndPicksTheHostUnit)
{
    // The speed responses.
    player->spx = 3;
    player->spy = 4;
    player->y = FLOOR_TOP - Entity::HEIGHT - 2;
    players.UpdateLocalMotion();
    players.MoveAll(false);
    EXPECT_EQ(player->y, FLOOR_TOP - Entity::HEIGHT);
    EXPECT_EQ(player->spy, 0.0);
    EXPECT_EQ(player->spx, 3.0);

    // The host unit: the ground unit nearest the centre; a tie goes to the first contact.
    struct Row {
        double x;
        int wantHost;
    };
    Walk(0);
    for (const Row r : {Row{500 * 16.0 - 14, 499}, Row{500 * 16.0 - 14 + 9.0, 500}, Row{500 * 16.0 - 14 - 7.0, 499},
                        Row{500 * 16.0 + 2.0, 500}}) {
        SCOPED_TRACE(r.x);
        player->x = r.x;
        player->y = FLOOR_TOP - Entity::HEIGHT;
        player->spx = player->spy = 0;
        player->hostXi = -1;
        players.UpdateLocalMotion();
        players.MoveAll(false);
        ASSERT_TRUE(player->HasState(EntityNS::STATE_STAND));
        EXPECT_EQ(player->hostXi, r.wantHost);
        EXPECT_EQ(player->hostYi, FLOOR_ROW);
    }

    // Not standing: the host unit keeps its value.
    player->y = FLOOR_TOP - 200;
    player->hostXi = 77;
    players.UpdateLocalMotion();
    players.MoveAll(false);
    EXPECT_FALSE(player->HasState(EntityNS::STATE_STAND));
    EXPECT_EQ(player->hostXi, 77);
}

TEST_F(LocalMotionTest, WhatTheCollisionMoveLeavesAlone)
{
    // Ignoring the tiles, the free step stands: through the floor.
    player->y = FLOOR_TOP - Entity::HEIGHT;
    player->spy = 10;
    player->ignoreCollisionWithTiles = 1;
    players.UpdateLocalMotion();
    players.MoveAll(false);
    EXPECT_EQ(player->y, FLOOR_TOP - Entity::HEIGHT + 10);
    player->ignoreCollisionWithTiles = 0;

    // Down through a platform while the scripts ask for it, onto it otherwise.
    Floor(400, 700, PLANK_PLATFORM, FLOOR_ROW - 10);
    const double platformTop = (FLOOR_ROW - 10) * 16.0;
    for (const bool down : {true, false}) {
        SCOPED_TRACE(down ? "down" : "onto");
        player->y = platformTop - Entity::HEIGHT - 1;
        player->spy = 4;
        players.SetMotionHook([down](Entity& p) { p.isDownPlatform = down; });
        players.UpdateLocalMotion();
        players.MoveAll(false);
        EXPECT_EQ(player->y, down ? platformTop - Entity::HEIGHT + 3 : platformTop - Entity::HEIGHT);
    }

    // At the edge of the loaded world the move fails and the free step stands.
    players.SetMotionHook(nullptr);
    player->x = 1020 * 16.0;
    player->y = FLOOR_TOP - Entity::HEIGHT;
    player->spy = 5;
    player->spx = 0;
    players.UpdateLocalMotion();
    players.MoveAll(false);
    EXPECT_EQ(player->y, FLOOR_TOP - Entity::HEIGHT + 5);

    // Without a collider nothing moves but the free step.
    PlayerClient bare;
    Entity* p = bare.AddRemotePlayer(true, 1, 1, 100, 100, Account());
    p->spx = 2;
    bare.UpdateLocalMotion();
    bare.MoveAll(false);
    EXPECT_EQ(p->x, 102);
}

TEST_F(LocalMotionTest, BrokenMotionNeverReachesTheColliderOrThePackets)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        double x, y, spx, spy;
        double wantX, wantY; // after the free step, from (8000, FLOOR_TOP - 46 - 20)
    };
    const double x0 = 8000, y0 = FLOOR_TOP - Entity::HEIGHT - 20;
    const Row rows[] = {
        {"x not a number", nan, y0, 1, 2, x0 + 1, y0 + 2},
        {"y infinite", x0, -inf, 1, 2, x0 + 1, y0 + 2},
        {"speeds broken", x0, y0, nan, inf, x0, y0},
        {"a step that overflows", 1e308, y0, 1e308, 0, 1e308, y0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        player->x = x0;
        player->y = y0;
        player->spx = player->spy = 0;
        players.SetMotionHook([&r](Entity& p) {
            p.x = r.x;
            p.y = r.y;
            p.spx = r.spx;
            p.spy = r.spy;
        });
        players.UpdateLocalMotion();
        EXPECT_EQ(player->x, r.wantX);
        EXPECT_EQ(player->y, r.wantY);
        EXPECT_TRUE(std::isfinite(player->spx) && std::isfinite(player->spy));
        players.MoveAll(false);
        EXPECT_TRUE(std::isfinite(player->x) && std::isfinite(player->y));
    }
}

TEST_F(LocalMotionTest, AThrowingHookIsSkippedAndThePlayerStillCollides)
{
    player->y = FLOOR_TOP - Entity::HEIGHT - 3;
    player->spy = 6;
    players.SetMotionHook([](Entity& p) {
        p.spx = 2;
        throw std::runtime_error("script error");
    });
    players.UpdateLocalMotion();
    players.MoveAll(false);
    EXPECT_EQ(player->y, FLOOR_TOP - Entity::HEIGHT);
    EXPECT_TRUE(player->HasState(EntityNS::STATE_STAND));
}

TEST_F(LocalMotionTest, TheAimFollowsTheMouseUnlessTouchControlAims)
{
    const double cx = player->x + 14, cy = player->y + 23;
    struct Row {
        const char* name;
        double mx, my;
        bool touch;
        float want;
    };
    const float half = static_cast<float>(std::atan2(1.0, 0.0));
    const Row rows[] = {
        {"right", cx + 50, cy, false, 0.0f},
        {"below", cx, cy + 50, false, half},
        {"touch control", cx - 50, cy, true, half},
        {"mouse not a number", std::nan(""), cy, false, half},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        players.SetAimSource([&r] { return PlayerClient::AimInput{r.mx, r.my, r.touch}; });
        players.UpdateAim(*player);
        EXPECT_EQ(player->mouseAngle, r.want);
    }
    // Another player's aim is the server's to send.
    Entity* other = players.AddRemotePlayer(false, 4, 10, 0, 0, Account());
    other->mouseAngle = 1.0f;
    players.UpdateAim(*other);
    EXPECT_EQ(other->mouseAngle, 1.0f);
}
