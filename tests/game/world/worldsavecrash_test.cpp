// A process saving a world folder, and listing it as the world list does, is killed at random
// moments; every file of the folder must then hold one whole version, old or new, the folder must
// load, and opening the world list must write nothing into it but its backups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/kvtestfiles.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"
#include "world/encodedfile.h"
#include "world/worlddata.h"
#include "world/worldlist.h"

using namespace WorldNS;
using Kelvane::Json;
using KvTest::Logged;

namespace fs = std::filesystem;

namespace {

// Every file of the folder carries the generation: the seed, the one ban and the one login.
Data Generation(int g)
{
    Data d;
    d.worldName = "Crash";
    d.worldSeed = g;
    d.gameTime = int64_t(g) << 20;
    d.blacklist = {std::to_string(g)};
    d.logins = {{"player", std::to_string(g)}};
    d.exData = Json::Load(R"({"padding": ")" + std::string(4000, 'p') + R"("})");
    return d;
}

// Saves generation after generation, listing the worlds after each save (whose reads refresh the
// backups), and reports each completed save on the pipe (an int32 per save, one write each, so the
// parent never reads half a report).
[[noreturn]] void SaveForever(int from, int reportFd)
{
    for (int32_t g = from;; ++g) {
        if (!Generation(g).Save()) _exit(4);
        if (write(reportFd, &g, sizeof g) != static_cast<ssize_t>(sizeof g)) _exit(5);
        if (ListWorlds().size() != 1) _exit(6);
    }
}

// The folder's files but the backups and the temporary files of writes (".<name>.tmp.<n>", which a
// kill may leave and a later write clears), with their bytes.
std::map<std::string, std::string> FilesButBackups(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() != ".bak" &&
            entry.path().filename().string()[0] != '.')
            files[fs::relative(entry.path(), folder).string()] = KvTest::ReadAll(entry.path());
    return files;
}

// The names of the files that differ between two looks at a folder.
std::string Changed(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after)
{
    std::string names;
    for (const auto& f : before) {
        const auto now = after.find(f.first);
        if (now == after.end()) names += " " + f.first + " (gone)";
        else if (now->second != f.second) names += " " + f.first;
    }
    for (const auto& f : after)
        if (!before.count(f.first)) names += " " + f.first + " (new)";
    return names;
}

// Waits up to timeoutMs for the child's first report; false when none came.
bool WaitForFirstReport(int fd, int timeoutMs, int32_t& generation)
{
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int n = poll(&p, 1, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        return n > 0 && read(fd, &generation, sizeof generation) == static_cast<ssize_t>(sizeof generation);
    }
}

// The last generation reported before the write end closed (the child is dead).
int32_t LastReport(int fd, int32_t last)
{
    int32_t g = 0;
    while (read(fd, &g, sizeof g) == static_cast<ssize_t>(sizeof g)) last = g;
    return last;
}

// Each round waits for whole saves with their flushes to disk; the suite runs 40 rounds to stay
// quick, scripts/world-crash-test.sh runs 200.
int Rounds()
{
    const char* env = std::getenv("KV_CRASH_ROUNDS");
    return env ? std::max(1, std::atoi(env)) : 40;
}

} // namespace

// The kill moment of each round is drawn after the child reports its first completed save, so every
// kill lands in a running save loop whatever the machine's load; the moment is spread over about
// two more saves, scaled by how long that first one took.
TEST(WorldSaveCrash, AKilledSaveLeavesEveryFileWholeAndTheFolderLoadable)
{
    const fs::path folder = fs::path(Kelvane::File::GetPersistentDataPath().Str()) / "worlds" / "Crash";
    fs::remove_all(folder);
    Logged([] { ASSERT_TRUE(Generation(0).Save()); });

    std::mt19937 random(12345);
    std::uniform_real_distribution<double> saves(0.0, 2.0);
    int last = 0;
    int midSave = 0;
    const int rounds = Rounds();
    for (int round = 0; round < rounds; ++round) {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        std::fflush(nullptr);
        const auto started = std::chrono::steady_clock::now();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only the save runs in the child; its output goes nowhere.
            close(pipeFds[0]);
            if (!std::freopen("/dev/null", "w", stdout)) _exit(3);
            SaveForever(last + 1, pipeFds[1]);
        }
        close(pipeFds[1]);
        int32_t first = 0;
        const bool reported = WaitForFirstReport(pipeFds[0], 120000, first);
        const auto firstSaveMicros =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
        if (reported) usleep(static_cast<useconds_t>(saves(random) * std::max<long>(200, firstSaveMicros)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const int32_t done = LastReport(pipeFds[0], first);
        close(pipeFds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child ended with status " << status;
        ASSERT_TRUE(reported) << "round " << round << ": the child completed no save";
        ASSERT_EQ(first, last + 1) << "round " << round;

        // Opening the world list reads the folder whole and writes nothing but the backups.
        const auto beforeList = FilesButBackups(folder);
        std::vector<WorldListEntry> list;
        Logged([&] { list = ListWorlds(); });
        ASSERT_EQ(list.size(), 1u) << "round " << round;
        ASSERT_FALSE(list[0].damaged) << "round " << round << ": " << list[0].problem;
        ASSERT_TRUE(list[0].hasVersion) << "round " << round;
        ASSERT_EQ(list[0].version.vid, GAME_VERSION_ID) << "round " << round;
        ASSERT_EQ(Changed(beforeList, FilesButBackups(folder)), "") << "round " << round << ": the list wrote into the folder";

        Data d;
        bool loaded = false;
        Logged([&] { loaded = Data::Load("Crash", d); });
        ASSERT_TRUE(loaded) << "round " << round;
        for (const char* damaged : {"base.dat.damaged", "version.dat.damaged"})
            ASSERT_FALSE(fs::exists(folder / damaged)) << "a torn file was read in round " << round;
        Logged([&] { EXPECT_NO_THROW(ReadEncodedText(Kelvane::IString((folder / "version.dat").string()))); });
        const int g = d.worldSeed;
        ASSERT_EQ(d.gameTime, int64_t(g) << 20);
        // Files are written base, version, blacklist, logins. Every save the child reported left all
        // of them at its generation or later; the save it was killed in may have replaced some of
        // them, in that order; the kill may also fall between a save's end and its report.
        ASSERT_TRUE(g >= done && g <= done + 1) << "round " << round << ": " << g << " after save " << done;
        ASSERT_EQ(d.blacklist.size(), 1u) << "round " << round;
        ASSERT_EQ(d.logins.size(), 1u) << "round " << round;
        const int banned = std::stoi(d.blacklist[0]);
        const int login = std::stoi(d.logins[0].password);
        ASSERT_TRUE(banned >= done && banned <= g) << "round " << round << ": " << banned << " vs " << g;
        ASSERT_TRUE(login >= done && login <= banned) << "round " << round << ": " << login << " vs " << banned;
        ASSERT_EQ(d.exData, Generation(0).exData);
        if (login < g) ++midSave;
        last = g;
    }
    // How many kills caught the folder between two generations: shown, not required, since where a
    // kill lands inside a save is up to the scheduler.
    RecordProperty("KillsBetweenGenerations", midSave);
}
