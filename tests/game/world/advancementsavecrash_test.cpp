// A server finishing and clearing a player's advancements -- the set of generation g is the bits of
// g over twenty advancements -- and saving the player file after each change, is killed at random
// moments; every reload must hold the set of one completed save (or of the save the kill fell in),
// and the name of an advancement no loaded mod registers, kept from the first file, every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "game/advancements/advancementfixture.h"
#include "players/playerentity.h"
#include "players/saverecord.h"
#include "support/kvtestutil.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"
#include "world/worlddata.h"
#include "game/world/killedsaver.h"

namespace fs = std::filesystem;

namespace {

constexpr int ADVANCEMENT_CRASH_COUNT = 20;
const char* const ADVANCEMENT_CRASH_WORLD = "AdvancementCrash";

void AddCrashTable(AdvancementTest::TestAdvancements& table)
{
    for (int i = 1; i <= ADVANCEMENT_CRASH_COUNT; ++i) table.Add("adv" + std::to_string(i));
}

// The player with generation g's set: advancement i finished when bit i - 1 of g is set.
void ApplyGeneration(PlayerNS::Entity& p, int32_t g)
{
    for (int i = 1; i <= ADVANCEMENT_CRASH_COUNT; ++i) {
        if ((g >> (i - 1)) & 1) p.advancements.Finish(i);
        else p.advancements.Clear(i);
    }
}

bool SavePlayer(PlayerNS::Entity& p)
{
    PlayerNS::SaveRecord r;
    r.Capture(p);
    return r.SaveToFile(Kelvane::IString(ADVANCEMENT_CRASH_WORLD));
}

// Loads the saved player, changes the set generation by generation, saves after each and reports
// each completed save (an int32, one write).
[[noreturn]] void FinishAndSaveForever(int32_t from, int reportFd)
{
    AdvancementTest::TestAdvancements table;
    AddCrashTable(table);
    PlayerNS::SaveRecord r;
    if (!r.Load(Kelvane::IString(ADVANCEMENT_CRASH_WORLD), Kelvane::IString("Ann"))) _exit(4);
    PlayerNS::Entity p;
    p.account.name = Kelvane::IString("Ann");
    r.Apply(p);
    for (int32_t g = from;; ++g) {
        ApplyGeneration(p, g);
        if (!SavePlayer(p)) _exit(6);
        if (write(reportFd, &g, sizeof g) != static_cast<ssize_t>(sizeof g)) _exit(7);
    }
}

// The generation a loaded set is (-1 for one that is no generation's).
int32_t GenerationOf(const PlayerNS::Entity& p)
{
    int32_t g = 0;
    for (int i = 1; i <= ADVANCEMENT_CRASH_COUNT; ++i)
        if (p.advancements.IsFinished(i)) g |= 1 << (i - 1);
    return g;
}

} // namespace

TEST(AdvancementSaveCrash, AKilledServerReloadsTheAdvancementsOfOneWholeSaveAndKeepsUnknownNames)
{
    const fs::path folder = fs::path(WorldNS::Data::WorldFolder(ADVANCEMENT_CRASH_WORLD).Str());
    fs::remove_all(folder);
    {
        WorldNS::Data world;
        world.worldName = ADVANCEMENT_CRASH_WORLD;
        KvTest::Logged([&] { ASSERT_TRUE(world.Save()); });
        AdvancementTest::TestAdvancements table;
        AddCrashTable(table);
        PlayerNS::SaveRecord first;
        first.name = Kelvane::IString("Ann");
        first.advancements.Set(Kelvane::Json::Parse(R"(["adv1", "Gone:relic"])"));
        KvTest::Logged([&] { ASSERT_TRUE(first.SaveToFile(Kelvane::IString(ADVANCEMENT_CRASH_WORLD))); });
    }
    const char* asked = std::getenv("KV_CRASH_ROUNDS");
    const int rounds = asked ? std::max(1, std::atoi(asked)) : 20;
    std::mt19937 random(2727);
    int32_t last = 1;
    for (int round = 0; round < rounds; ++round) {
        const KvTest::KilledSaver run =
            KvTest::RunAndKillSaver(random, [&](int fd) { FinishAndSaveForever(last + 1, fd); });
        const int status = run.status;
        const bool reported = run.reported;
        const int32_t done = run.done;
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child ended with status " << status;
        ASSERT_TRUE(reported) << "round " << round << ": the child completed no save";

        AdvancementTest::TestAdvancements table;
        AddCrashTable(table);
        PlayerNS::SaveRecord r;
        bool fromBackup = false;
        PlayerNS::SaveRecord::LoadResult result = PlayerNS::SaveRecord::LoadResult::UNREADABLE;
        KvTest::Logged([&] {
            result = r.LoadFile(Kelvane::IString(ADVANCEMENT_CRASH_WORLD), Kelvane::IString("Ann"), nullptr, &fromBackup);
        });
        ASSERT_EQ(result, PlayerNS::SaveRecord::LoadResult::LOADED) << "round " << round;
        ASSERT_FALSE(fromBackup) << "a torn player file was read in round " << round;
        PlayerNS::Entity player;
        r.Apply(player);
        const int32_t g = GenerationOf(player);
        ASSERT_TRUE(g == (done & ((1 << ADVANCEMENT_CRASH_COUNT) - 1)) ||
                    g == ((done + 1) & ((1 << ADVANCEMENT_CRASH_COUNT) - 1)))
            << "round " << round << ": the set of " << g << " after save " << done;
        ASSERT_EQ(player.advancements.KeptNames(), std::vector<std::string>{"Gone:relic"}) << "round " << round;
        last = g == (done & ((1 << ADVANCEMENT_CRASH_COUNT) - 1)) ? done : done + 1;
    }
    fs::remove_all(folder);
}
