// A server collecting its mods' world data (what each mod's first world saver returns) and saving
// the world after each collection is killed at random moments; every reload holds in base.dat's
// exData the data of one completed save (or of the save the kill fell in, whole): every mod's
// entry of one generation, none lost, torn or mixed with another save's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "content/mod.h"
#include "support/kvtestutil.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"
#include "world/worlddata.h"

namespace fs = std::filesystem;

namespace {

const char* const kModDataWorld = "ModDataCrash";
const char* const kModDataMods[] = {"Grovanthel", "alpha", "beta"};
constexpr int kModDataEntries = 200;

struct ModDataCrashMods {
    ModList list;
    ModDataCrashMods()
    {
        for (const char* id : kModDataMods) {
            auto m = std::make_unique<Mod>();
            m->modId = id;
            list.Insert(list.Append(std::move(m)));
        }
    }
};

// Generation g of a mod's data: a number and a list, all naming g, large enough that a save takes
// a while to write.
Kelvane::Json ModDataOf(const std::string& mod, int32_t g)
{
    Kelvane::Json data = Kelvane::Json::MakeObject();
    data["generation"] = Kelvane::Json(g);
    Kelvane::Json list = Kelvane::Json::MakeArray();
    for (int i = 0; i < kModDataEntries; ++i) list.Append(Kelvane::Json(mod + ":" + std::to_string(g) + ":" + std::to_string(i)));
    data["entries"] = std::move(list);
    return data;
}

// The generation every mod's entry holds, or -1 when the entries are not of one whole save.
int32_t ModDataGeneration(const Kelvane::Json& exData)
{
    int32_t found = -1;
    for (const char* mod : kModDataMods) {
        const Kelvane::Json* entry = exData.IsObject() ? exData.TryGetMember(mod) : nullptr;
        if (!entry || !entry->IsObject() || !entry->HasKey("generation")) return -1;
        const int32_t g = (*entry)["generation"].ToInt();
        if (found >= 0 && g != found) return -1;
        found = g;
        if ((*entry)["entries"].Dump() != ModDataOf(mod, g)["entries"].Dump()) return -1;
    }
    return found;
}

[[noreturn]] void CollectAndSaveForever(int32_t from, int reportFd)
{
    ModDataCrashMods mods;
    WorldNS::Data d;
    if (!WorldNS::Data::Load(kModDataWorld, d)) _exit(4);
    for (int32_t g = from;; ++g) {
        d.CollectModData(&mods.list, [g](const Mod& mod, Kelvane::Json& data) {
            data = ModDataOf(mod.modId, g);
            return true;
        });
        if (!d.Save()) _exit(6);
        if (write(reportFd, &g, sizeof g) != static_cast<ssize_t>(sizeof g)) _exit(7);
    }
}

int32_t ModDataLastReport(int fd, int32_t last)
{
    int32_t g = 0;
    while (read(fd, &g, sizeof g) == static_cast<ssize_t>(sizeof g)) last = g;
    return last;
}

} // namespace

TEST(ModDataSaveCrash, AKilledSavingServerReloadsTheModDataOfOneWholeSave)
{
    const fs::path folder = fs::path(Kelvane::File::GetPersistentDataPath().Str()) / "worlds" / kModDataWorld;
    fs::remove_all(folder);
    {
        ModDataCrashMods mods;
        WorldNS::Data start;
        start.worldName = kModDataWorld;
        start.CollectModData(&mods.list, [](const Mod& mod, Kelvane::Json& data) {
            data = ModDataOf(mod.modId, 0);
            return true;
        });
        KvTest::Logged([&] { ASSERT_TRUE(start.Save()); });
    }
    const char* asked = std::getenv("KV_CRASH_ROUNDS");
    const int rounds = asked ? std::max(1, std::atoi(asked)) : 20;
    std::mt19937 random(4747);
    std::uniform_real_distribution<double> spread(0.0, 2.0);
    int32_t last = 0;
    for (int round = 0; round < rounds; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::fflush(nullptr);
        const auto started = std::chrono::steady_clock::now();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(3);
            CollectAndSaveForever(last + 1, fds[1]);
        }
        close(fds[1]);
        int32_t first = 0;
        pollfd p{fds[0], POLLIN, 0};
        int ready = 0;
        do ready = poll(&p, 1, 120000);
        while (ready < 0 && errno == EINTR);
        const bool reported = ready > 0 && read(fds[0], &first, sizeof first) == static_cast<ssize_t>(sizeof first);
        // The kill falls within about two more saves, scaled by how long the first one took.
        const auto firstMicros =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
        if (reported) usleep(static_cast<useconds_t>(std::min(3e6, spread(random) * std::max<long>(200, firstMicros))));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const int32_t done = ModDataLastReport(fds[0], first);
        close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child ended with status " << status;
        ASSERT_TRUE(reported) << "round " << round << ": the child completed no save";

        WorldNS::Data d;
        bool loaded = false;
        KvTest::Logged([&] { loaded = WorldNS::Data::Load(kModDataWorld, d); });
        ASSERT_TRUE(loaded) << "round " << round;
        ASSERT_FALSE(fs::exists(folder / "base.dat.damaged")) << "a torn base.dat was read in round " << round;
        const int32_t g = ModDataGeneration(d.exData);
        ASSERT_TRUE(g >= done && g <= done + 1) << "round " << round << ": mod data of save " << g << " after save " << done;
        last = g;
    }
    fs::remove_all(folder);
}
