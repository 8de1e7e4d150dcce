// A process saving a world folder, and listing it as the world list does, is killed at random
// moments; every file of the folder must then hold one whole version, old or new, the folder must
// load, and opening the world list must write nothing into it but its backups.
//
// A server's chunk loader saving its chunks -- a save pass at every idle tick, then the shut-down,
// then the world hosted again -- is killed at random moments; every chunk file must then read
// whole, none counted damaged, each holding one save of its chunk, old or new.
//
// A process playing a hosted world and leaving it with "Save and quit" is killed at random moments
// after its first completed quit; the world must load, at its last quit or later, with every chunk
// file whole.
//
// A process writing the chunk files and player files of a world as units is killed at random
// moments; after the next start's recovery every one of them must hold the same unit.
//
// Two players digging dirt, picking it up and placing it while their world saves, its chunks
// unloading, are killed at random moments; after each restart the dirt in blocks, drops and
// inventories must add up to what the world began with.
//
// A client saving its local account with the player scripts' client-side character data, again and
// again, is killed at random moments; the account must then load, old or new, its data whole.
//
// A server's player moving items between the hot bar, the backpack, the equipment, the crafting
// grid, the personal storage, the trash and the cursor, saving its player file after each move, is
// killed at random moments; after each restart the file must hold the items of one completed save,
// none torn, doubled or lost.
#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "blockentities/entityfactory.h"
#include "blockentities/machines.h"
#include "blocks/blockdatatable.h"
#include "content/modkind.h"
#include "game/players/playeritemsfixture.h"
#include "items/inventory.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "content/nameidmapper.h"
#include "game/net/netfixture.h"
#include "players/account.h"
#include "players/playerentity.h"
#include "players/saverecord.h"
#include "players/playerclient.h"
#include "game/world/fakeloaderhost.h"
#include "support/kvtestfiles.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"
#include "world/chunkfiles.h"
#include "world/chunkloader.h"
#include "world/chunkmanager.h"
#include "world/encodedfile.h"
#include "world/savefiles.h"
#include "world/savejournal.h"
#include "world/saveunit.h"
#include "world/worlddata.h"
#include "world/worldlist.h"
#include "world/worldmap.h"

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

// Saves generation after generation, listing the worlds and loading the world after each save
// (whose reads refresh the backups, the login and ban lists' too), and reports each completed save
// on the pipe (an int32 per save, one write each, so the parent never reads half a report).
[[noreturn]] void SaveForever(int from, int reportFd)
{
    for (int32_t g = from;; ++g) {
        if (!Generation(g).Save()) _exit(4);
        if (write(reportFd, &g, sizeof g) != static_cast<ssize_t>(sizeof g)) _exit(5);
        if (ListWorlds().size() != 1) _exit(6);
        Data read;
        if (!Data::Load("Crash", read)) _exit(7);
    }
}

// The generation a list file's text holds (its one entry, the ban or the login's password); -1
// when the text is not one whole list of the generation's form.
int32_t ListGeneration(const std::string& text, bool logins)
{
    std::vector<std::string> diagnostics;
    const Json list = Json::Load(text, &diagnostics);
    if (!list.IsArray() || !diagnostics.empty() || list.Size() != 1) return -1;
    const Json& entry = logins ? list[0][1] : list[0];
    if (!entry.IsString()) return -1;
    try {
        return std::stoi(entry.ToString());
    } catch (const std::exception&) {
        return -1;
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

// The wait after a child's first report before it is killed: spread (drawn) times how long that
// first report took, at least floorMicros, and never more than a few seconds, so that a slow
// start on a busy machine does not make every later round as slow.
useconds_t KillDelay(double spread, long firstMicros, long floorMicros)
{
    constexpr double kMaxKillDelayMicros = 3e6;
    return static_cast<useconds_t>(std::min(kMaxKillDelayMicros, spread * std::max(floorMicros, firstMicros)));
}

// One killed round of a save loop that reports each save's generation: a child runs
// saveForever(report fd) with its output silenced (its errors too when quietErrors), and is killed
// at a moment drawn after its first report, spread over about two more saves.
struct KilledSave {
    int status = 0;
    bool reported = false; // the child completed a save
    int32_t first = 0;     // the first generation it reported
    int32_t done = 0;      // the last one it reported
};
void KillWhileSaving(const std::function<void(int fd)>& saveForever, bool quietErrors, std::mt19937& random,
                     KilledSave& out)
{
    std::uniform_real_distribution<double> saves(0.0, 2.0);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    std::fflush(nullptr);
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        if (!std::freopen("/dev/null", "w", stdout)) _exit(3);
        if (quietErrors && !std::freopen("/dev/null", "w", stderr)) _exit(3);
        saveForever(pipeFds[1]);
        _exit(0);
    }
    close(pipeFds[1]);
    out.reported = WaitForFirstReport(pipeFds[0], 120000, out.first);
    const auto firstSaveMicros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    if (out.reported) usleep(KillDelay(saves(random), firstSaveMicros, 200));
    kill(child, SIGKILL);
    waitpid(child, &out.status, 0);
    out.done = LastReport(pipeFds[0], out.first);
    close(pipeFds[0]);
}

// How many killed rounds a crash test runs. Each round waits for whole saves with their flushes to
// disk; the suite runs a few to stay quick (40 world saves, 20 chunk saves, whose rounds take a
// second). scripts/world-crash-test.sh asks for more (KV_CRASH_ROUNDS) and gives each test a share
// of its time (KV_CRASH_SECONDS): a test starts no round once its share is spent, so that the long
// run ends in a known time on a slow or busy machine, and says how many rounds a minute it made.
// Without KV_CRASH_SECONDS the count alone decides, as in the suite.
class CrashRounds {
public:
    explicit CrashRounds(int suiteRounds = 40) : m_started(std::chrono::steady_clock::now())
    {
        const char* rounds = std::getenv("KV_CRASH_ROUNDS");
        m_rounds = rounds ? std::max(1, std::atoi(rounds)) : suiteRounds;
        const char* seconds = std::getenv("KV_CRASH_SECONDS");
        if (seconds && std::atoi(seconds) > 0) m_share = std::chrono::seconds(std::atoi(seconds));
    }
    CrashRounds(const CrashRounds&) = delete;
    CrashRounds& operator=(const CrashRounds&) = delete;
    ~CrashRounds()
    {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
        const double perMinute = seconds > 0 ? 60.0 * m_done / seconds : 0.0;
        std::printf("%d killed rounds in %.1f s: %.1f rounds a minute\n", m_done, seconds, perMinute);
        std::fflush(stdout);
        testing::Test::RecordProperty("Rounds", m_done);
        testing::Test::RecordProperty("RoundsPerMinute", static_cast<int>(perMinute + 0.5));
    }

    // Whether another round starts: the first always does; the others while the count is not
    // reached and the time share, if any, not spent. The round before it counts as done.
    bool Next()
    {
        if (m_next > 0) m_done = m_next;
        if (m_next >= m_rounds) return false;
        if (m_next > 0 && m_share.count() > 0 && std::chrono::steady_clock::now() - m_started >= m_share) return false;
        ++m_next;
        return true;
    }
    // The round that runs (0 for the first).
    int Round() const { return m_next - 1; }

private:
    std::chrono::steady_clock::time_point m_started;
    std::chrono::seconds m_share{0};
    int m_rounds = 0;
    int m_next = 0;
    int m_done = 0;
};


} // namespace

// The kill moment of each round is drawn after the child reports its first completed save, so every
// kill lands in a running save loop whatever the machine's load; the moment is spread over about
// two more saves, scaled by how long that first one took.
TEST(WorldSaveCrash, AKilledSaveLeavesEveryFileWholeAndTheFolderLoadable)
{
    const fs::path folder = fs::path(Kelvane::File::GetPersistentDataPath().Str()) / "worlds" / "Crash";
    // The world list must hold this world alone: the worlds other tests of the program left go.
    fs::remove_all(folder.parent_path());
    Logged([] { ASSERT_TRUE(Generation(0).Save()); });

    std::mt19937 random(12345);
    int last = 0;
    int midSave = 0;
    CrashRounds rounds;
    while (rounds.Next()) {
        const int round = rounds.Round();
        // Only the save runs in the child; its output goes nowhere.
        KilledSave k;
        KillWhileSaving([&](int fd) { SaveForever(last + 1, fd); }, false, random, k);
        ASSERT_FALSE(HasFatalFailure());
        const int status = k.status;
        const bool reported = k.reported;
        const int32_t first = k.first, done = k.done;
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
        for (const char* damaged :
             {"base.dat.damaged", "version.dat.damaged", "blacklist.json.damaged", "logins.json.damaged"})
            ASSERT_FALSE(fs::exists(folder / damaged)) << "a torn file was read in round " << round;
        // The lists' backups, refreshed by the child's reads, hold one whole generation each.
        for (const char* list : {"blacklist.json.bak", "logins.json.bak"}) {
            if (!fs::exists(folder / list)) continue;
            const int32_t kept = ListGeneration(KvTest::ReadAll(folder / list), std::string(list) == "logins.json.bak");
            ASSERT_GE(kept, 0) << "round " << round << ": " << list << " is torn";
            ASSERT_LE(kept, done + 1) << "round " << round << ": " << list;
        }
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

// ---- chunk saves ------------------------------------------------------------------------------------

namespace {

// Reports of the chunk-saving child, one write each: {kind, cx, cy, stamp}.
enum ChunkReport : int32_t { STAMPED = 1, SAVED = 2 };
struct Report {
    int32_t kind, cx, cy, stamp;
};

void Send(int fd, const Report& r)
{
    if (write(fd, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(5);
}

// The cells that carry a chunk's stamp: the top four rows, and a diagonal through the whole chunk,
// so that a file torn anywhere shows two stamps.
template <class F>
void ForStampedCells(F f)
{
    for (int x = 0; x < CHUNK_UNITS; ++x) {
        for (int y = 0; y < 4; ++y) f(x, y);
        f(x, std::max(4, x));
    }
}

// Generated chunks carry stamp 0.
class StampGenerator : public ChunkGenerator {
public:
    explicit StampGenerator(uint32_t block) : m_block(block) {}
    void Generate(ChunkBuffer& buffer) override
    {
        ForStampedCells([&](int x, int y) { buffer.At(x, y).WriteTileFront(m_block, 0); });
    }

private:
    uint32_t m_block;
};

// The chunk files, reporting every completed save with the stamp it wrote.
class ReportingFiles : public ChunkSerializer {
public:
    ReportingFiles(ChunkFiles& files, int fd) : m_files(files), m_fd(fd) {}
    bool HasFile(int32_t cx, int32_t cy) override { return m_files.HasFile(cx, cy); }
    bool Load(ChunkBuffer& buffer) override
    {
        // A file the child cannot read is a failure of the test: the parent finds it moved aside.
        return m_files.Load(buffer);
    }
    void Save(ChunkBuffer& buffer) override
    {
        m_files.Save(buffer);
        Send(m_fd, {SAVED, buffer.cx, buffer.cy, static_cast<int32_t>(buffer.At(0, 0).frontTag)});
    }

private:
    ChunkFiles& m_files;
    int m_fd;
};

const char* const kChunkWorld = "ChunkCrash";
// A session here keeps chunks (0, 0) to (1, 1) loaded.
constexpr int32_t kViewCentre = 1024;
constexpr int kChunksKept = 4;
// Chunk saves between two shut-downs.
constexpr int kSavesPerHosting = 8;

// Hosts the world again and again: loads the four chunks, stamps them at every tick and saves them
// in a pass at every idle tick, then shuts down (which saves them all once more).
[[noreturn]] void SaveChunksForever(int32_t from, uint32_t block, int reportFd)
{
    ChunkFiles files(kChunkWorld);
    ReportingFiles reporting(files, reportFd);
    StampGenerator generator(block);
    for (int32_t stamp = from;;) {
        ChunkManager chunks;
        WorldTest::FakeLoaderHost host;
        host.world.worldName = kChunkWorld;
        host.chunkLog = false;
        WorldTest::FakeSession& session = host.AddSession(1, kViewCentre, kViewCentre);
        ChunkLoader::Options options;
        options.sectionPauseMs = 0;
        options.captureLoadedChunks = 0;
        ChunkLoader loader(chunks, host, reporting, generator, options);
        loader.StartThread();
        int saves = 0;
        const auto countSaves = [&] { saves = static_cast<int>(loader.Thread().JobsDone()); };
        for (;;) {
            if (chunks.ChunkCount() == kChunksKept) {
                Send(reportFd, {STAMPED, 0, 0, stamp});
                for (Chunk* c = chunks.FirstChunk(); c; c = c->next)
                    ForStampedCells([&](int x, int y) {
                        c->At(x, y).frontTag = static_cast<uint32_t>(stamp);
                        c->MarkUnitChanged(x, y);
                    });
                ++stamp;
                loader.SaveAll();
            }
            loader.Update();
            session.packets.clear();
            countSaves();
            if (saves >= kChunksKept + kSavesPerHosting) break;
            usleep(1000);
        }
        host.shutdownState = SERVER_SHUTTING_DOWN;
        while (host.shutdownState != SERVER_FINISHED) {
            loader.Update();
            session.packets.clear();
            usleep(1000);
        }
        loader.StopThread();
    }
}

// The chunk files of the world, by chunk; none may be missing its stamp or hold two.
struct ChunkFileCheck {
    std::map<std::pair<int32_t, int32_t>, int32_t> stamps;
    // The stamps of the older copies.
    std::map<std::pair<int32_t, int32_t>, int32_t> backups;
    std::string problem;
};

ChunkFileCheck ReadChunkFiles(const fs::path& folder, uint32_t block)
{
    ChunkFileCheck out;
    ChunkFiles files(kChunkWorld);
    auto buffer = std::make_unique<ChunkBuffer>(ChunkBuffer::LOAD, 0, 0);
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.') continue; // the temporary file of a write that was killed
        int32_t cx = 0, cy = 0;
        char tail[8] = {};
        if (std::sscanf(name.c_str(), "%d.%d.%7s", &cx, &cy, tail) != 3 ||
            (std::string(tail) != "dat" && std::string(tail) != "dat.bak")) {
            out.problem += " unexpected file " + name;
            continue;
        }
        // The older copy a save keeps: whole, one save, never newer than the file.
        if (std::string(tail) == "dat.bak") {
            const std::string bytes = KvTest::ReadAll(entry.path());
            buffer.reset(new ChunkBuffer(ChunkBuffer::LOAD, cx, cy));
            std::string problem;
            bool read = false;
            Logged([&] { read = files.ReadFileBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), *buffer, problem); });
            if (!read) {
                out.problem += " " + name + " is not whole: " + problem;
                continue;
            }
            std::set<uint32_t> seen;
            ForStampedCells([&](int x, int y) {
                const Unit& u = buffer->At(x, y);
                seen.insert(u.FrontID() != block ? 0xFFFFFFFFu : u.frontTag);
            });
            if (seen.size() != 1 || *seen.begin() == 0xFFFFFFFFu) out.problem += " " + name + " holds a mix of saves";
            else out.backups[{cx, cy}] = static_cast<int32_t>(*seen.begin());
            continue;
        }
        buffer.reset(new ChunkBuffer(ChunkBuffer::LOAD, cx, cy));
        bool read = false;
        Logged([&] { read = files.Load(*buffer); });
        if (!read) {
            out.problem += " " + name + " did not read";
            continue;
        }
        std::set<uint32_t> seen;
        ForStampedCells([&](int x, int y) {
            const Unit& u = buffer->At(x, y);
            if (u.FrontID() != block) seen.insert(0xFFFFFFFFu);
            else seen.insert(u.frontTag);
        });
        if (seen.size() != 1 || *seen.begin() == 0xFFFFFFFFu) out.problem += " " + name + " holds a mix of saves";
        else out.stamps[{cx, cy}] = static_cast<int32_t>(*seen.begin());
    }
    return out;
}

} // namespace

// As the world test: the kill moment is drawn after the child's first completed chunk save, spread
// over about a hosting's worth of chunk jobs (scaled by how long that first save took), so kills
// land in loads, save passes, shut-downs and the hosting after.
TEST(ChunkSaveCrash, AKilledChunkSaveLeavesEveryChunkFileWholeOldOrNew)
{
    ClearRootRegistries();
    const uint32_t block = static_cast<uint32_t>(RootRegistry(ModKind::BLOCK).Register("crash_block"));
    const fs::path world = fs::path(Data::WorldFolder(kChunkWorld).Str());
    const fs::path chunksFolder = world / "chunks";
    fs::remove_all(world);
    fs::create_directories(chunksFolder);

    std::mt19937 random(54321);
    std::uniform_real_distribution<double> spread(0.0, 4.0);
    std::map<std::pair<int32_t, int32_t>, int32_t> lastSaved;
    int32_t highestStamp = 0;
    int killsWhileStamping = 0;
    CrashRounds rounds(20);
    while (rounds.Next()) {
        const int round = rounds.Round();
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        std::fflush(nullptr);
        const auto started = std::chrono::steady_clock::now();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeFds[0]);
            if (!std::freopen("/dev/null", "w", stdout)) _exit(3);
            SaveChunksForever(highestStamp + 1, block, pipeFds[1]);
        }
        close(pipeFds[1]);
        // Reports until the first completed save; then the kill after a random while.
        bool savedOnce = false;
        std::vector<Report> reports;
        pollfd p{pipeFds[0], POLLIN, 0};
        const auto deadline = started + std::chrono::seconds(120);
        while (!savedOnce && std::chrono::steady_clock::now() < deadline) {
            if (poll(&p, 1, 1000) <= 0) continue;
            Report r{};
            if (read(pipeFds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) break;
            reports.push_back(r);
            savedOnce = r.kind == SAVED;
        }
        const auto firstSaveMicros =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
        if (savedOnce) usleep(KillDelay(spread(random), firstSaveMicros, 1000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        Report r{};
        while (read(pipeFds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r)) reports.push_back(r);
        close(pipeFds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child ended with status " << status;
        ASSERT_TRUE(savedOnce) << "round " << round << ": the child completed no chunk save";

        for (const Report& rep : reports) {
            if (rep.kind == STAMPED) highestStamp = std::max(highestStamp, rep.stamp);
            else lastSaved[{rep.cx, rep.cy}] = rep.stamp;
        }
        if (reports.back().kind == STAMPED) ++killsWhileStamping;

        // Every chunk file reads whole, none damaged, each one save of its chunk: the last one
        // reported or one made after it.
        for (const auto& entry : fs::directory_iterator(chunksFolder))
            ASSERT_EQ(entry.path().string().find(".damaged"), std::string::npos)
                << "round " << round << ": a chunk file was read as damaged: " << entry.path();
        const ChunkFileCheck check = ReadChunkFiles(chunksFolder, block);
        ASSERT_EQ(check.problem, "") << "round " << round;
        for (const auto& backup : check.backups) {
            const auto file = check.stamps.find(backup.first);
            // A kill between keeping the old file and putting the new one in place leaves the copy
            // alone: the chunk reads from it.
            if (file != check.stamps.end()) {
                ASSERT_LE(backup.second, file->second) << "round " << round << ": a copy newer than its file";
            }
        }
        // What a read takes: the file, else its older copy.
        std::map<std::pair<int32_t, int32_t>, int32_t> read = check.backups;
        for (const auto& f : check.stamps) read[f.first] = f.second;
        for (const auto& saved : lastSaved) {
            const auto file = read.find(saved.first);
            ASSERT_NE(file, read.end()) << "round " << round << ": chunk (" << saved.first.first << ","
                                                << saved.first.second << ") was saved but has no file";
            ASSERT_GE(file->second, saved.second) << "round " << round << ": an older save than the last completed";
            ASSERT_LE(file->second, highestStamp) << "round " << round << ": a stamp never made";
        }
        for (const auto& entry : fs::directory_iterator(chunksFolder))
            ASSERT_EQ(entry.path().string().find(".damaged"), std::string::npos) << "round " << round;
    }
    // How many kills fell while the chunks were stamped between saves (the others during loads or
    // shut-downs): shown, not required.
    RecordProperty("KillsWhileStamping", killsWhileStamping);
    ClearRootRegistries();
}

// ---- "Save and quit" ---------------------------------------------------------------------------------

namespace {

const char* const kQuitWorld = "QuitCrash";

// Plays the world again and again as the client does: hosts it, joins it with a player, plays a
// little, then "Save and quit" -- the client's connection closes and the server shuts down, saving
// the chunks and the world over its following ticks -- and reports each completed quit with the
// generation it saved (the world's gameTime carries it in its high bits).
[[noreturn]] void PlayAndQuitForever(int32_t from, int reportFd)
{
    for (int32_t generation = from;; ++generation) {
        Data world;
        if (!Data::Load(kQuitWorld, world)) _exit(7);
        world.worldName = kQuitWorld;
        world.gameTime = int64_t(generation) << 20;
        NetTest::ServerHarness host;
        // The game's chunk files, as a hosted world keeps them.
        host.Start(world, IntegratedServer::HOSTED_PLAYER_LIMIT,
                   [](IntegratedServer::Options& o) { o.serializer = std::make_shared<ChunkFiles>(kQuitWorld); });
        if (!host.started) _exit(8);
        {
            NetTest::HonestClient player("alice");
            if (!player.Connect(host.server->Port())) _exit(9);
            if (!host.TickUntil([&] { return player.events.local != nullptr; }, [&] { player.Pump(); }, 60000)) _exit(10);
            host.TickN(20, [&] { player.Pump(); });
            // Save and quit: the client closes its connection, the hosted server shuts down.
            player.client.Close();
        }
        host.server->RequestShutdown(false);
        if (!host.TickUntil([&] { return host.server->IsStopped(); }, nullptr, 60000)) _exit(11);
        host.server.reset();
        Send(reportFd, {SAVED, 0, 0, generation});
    }
}

} // namespace

// Kills land after the first completed "Save and quit", spread over about two more plays, so they
// fall into joins, play, the shut-down's chunk saves and the world's save: the world must load
// with every chunk file whole, at the generation of the last completed quit or a later one.
TEST(SaveAndQuitCrash, AKillAfterSaveAndQuitLeavesTheWorldLoadableOldOrNew)
{
    ClearRootRegistries();
    ASSERT_EQ(RootRegistry(ModKind::BLOCK).Register("stone"), NetTest::STONE);
    NetTest::LoadTestLanguage();
    const fs::path world = fs::path(Data::WorldFolder(kQuitWorld).Str());
    fs::remove_all(world);
    Logged([] { ASSERT_EQ(CreateWorld(kQuitWorld, 7, 0), CreateWorldResult::CREATED); });

    std::mt19937 random(97531);
    std::uniform_real_distribution<double> spread(0.0, 2.0);
    int32_t lastQuit = 0;
    int32_t highest = 0;
    CrashRounds rounds(6);
    while (rounds.Next()) {
        const int round = rounds.Round();
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        std::fflush(nullptr);
        const auto started = std::chrono::steady_clock::now();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeFds[0]);
            if (!std::freopen("/dev/null", "w", stdout)) _exit(3);
            if (!std::freopen("/dev/null", "w", stderr)) _exit(3);
            PlayAndQuitForever(highest + 1, pipeFds[1]);
        }
        close(pipeFds[1]);
        pollfd p{pipeFds[0], POLLIN, 0};
        Report first{};
        bool quitOnce = false;
        while (!quitOnce) {
            const int n = poll(&p, 1, 120000);
            if (n < 0 && errno == EINTR) continue;
            quitOnce = n > 0 && read(pipeFds[0], &first, sizeof first) == static_cast<ssize_t>(sizeof first);
            break;
        }
        const auto firstMicros =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
        if (quitOnce) usleep(KillDelay(spread(random), firstMicros, 1000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        std::vector<Report> reports;
        if (quitOnce) reports.push_back(first);
        Report r{};
        while (read(pipeFds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r)) reports.push_back(r);
        close(pipeFds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child ended with status " << status;
        ASSERT_TRUE(quitOnce) << "round " << round << ": the child completed no Save and quit";
        for (const Report& rep : reports) lastQuit = std::max(lastQuit, rep.stamp);
        // The child may have started (and stamped) one more play after its last report.
        highest = lastQuit + 1;

        Data d;
        bool loaded = false;
        Logged([&] { loaded = Data::Load(kQuitWorld, d); });
        ASSERT_TRUE(loaded) << "round " << round;
        const int64_t generation = d.gameTime >> 20;
        ASSERT_GE(generation, lastQuit) << "round " << round << ": older than the last completed Save and quit";
        ASSERT_LE(generation, highest) << "round " << round;
        for (const auto& entry : fs::recursive_directory_iterator(world))
            ASSERT_EQ(entry.path().string().find(".damaged"), std::string::npos)
                << "round " << round << ": a file was read as damaged: " << entry.path();
        ChunkFiles files(kQuitWorld);
        int chunkFiles = 0;
        for (const auto& entry : fs::directory_iterator(world / "chunks")) {
            const std::string name = entry.path().filename().string();
            if (name[0] == '.') continue; // the temporary file of a write that was killed
            int32_t cx = 0, cy = 0;
            // The older copy a save keeps is read through its chunk's file.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bak") == 0) continue;
            ASSERT_TRUE(KvTest::ChunkFileName(name, cx, cy)) << name;
            auto buffer = std::make_unique<ChunkBuffer>(ChunkBuffer::LOAD, cx, cy);
            bool read = false;
            Logged([&] { read = files.Load(*buffer); });
            ASSERT_TRUE(read) << "round " << round << ": " << name << " did not read";
            ASSERT_EQ(buffer->At(5, NetTest::FLOOR_ROW).FrontID(), static_cast<uint32_t>(NetTest::STONE))
                << "round " << round << ": " << name;
            ++chunkFiles;
        }
        std::string listing;
        for (const auto& entry : fs::recursive_directory_iterator(world)) listing += " " + entry.path().filename().string();
        ASSERT_GT(chunkFiles, 0) << "round " << round << ":" << listing;
    }
    ClearRootRegistries();
}

// ---- the local account --------------------------------------------------------------------------

namespace {

const char* const kCrashAccount = "CrashHero";

// The character data of generation g: the generation and a list long enough that a write takes a
// while, each entry carrying the generation so that a torn file shows two of them.
Json CharacterData(int32_t g)
{
    Json data = Json::MakeObject();
    data["generation"] = Json(g);
    Json list = Json::MakeArray();
    for (int i = 0; i < 400; ++i) list.Append(Json(std::to_string(g) + ":" + std::to_string(i)));
    data["inventory"] = list;
    return data;
}

// The local player of a client, its scripts giving generation after generation of character data,
// saved as the in-game tick saves it; each completed save reported on the pipe.
[[noreturn]] void SaveAccountForever(int32_t from, int reportFd)
{
    PlayerNS::PlayerClient players;
    Account account;
    account.name = kCrashAccount;
    if (!players.AddRemotePlayer(true, 1, 1, 0.0, 0.0, account)) _exit(4);
    int32_t g = from;
    players.SetCscSource([&g](PlayerNS::Entity&) { return CharacterData(g); });
    for (;; ++g) {
        if (!players.SaveLocalAccount()) _exit(6);
        if (write(reportFd, &g, sizeof g) != static_cast<ssize_t>(sizeof g)) _exit(5);
    }
}

} // namespace

// As the world test: the kill moment is drawn after the child's first completed save, spread over
// about two more saves.
TEST(AccountSaveCrash, AKilledAccountSaveLeavesTheAccountLoadableOldOrNew)
{
    Account created;
    created.name = kCrashAccount;
    AccountUtils::Remove(kCrashAccount);
    Logged([&] { ASSERT_TRUE(AccountUtils::Save(created)); });

    std::mt19937 random(24680);
    int32_t last = 0;
    CrashRounds rounds;
    while (rounds.Next()) {
        const int round = rounds.Round();
        KilledSave k;
        KillWhileSaving([&](int fd) { SaveAccountForever(last + 1, fd); }, true, random, k);
        ASSERT_FALSE(HasFatalFailure());
        const int status = k.status;
        const bool reported = k.reported;
        const int32_t first = k.first, done = k.done;
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child ended with status " << status;
        ASSERT_TRUE(reported) << "round " << round << ": the child completed no save";
        ASSERT_EQ(first, last + 1) << "round " << round;

        Account loaded;
        bool read = false;
        Logged([&] { read = AccountUtils::Load(kCrashAccount, loaded); });
        ASSERT_TRUE(read) << "round " << round;
        EXPECT_EQ(loaded.name, kCrashAccount);
        ASSERT_TRUE(loaded.data.IsObject()) << "round " << round << ": " << loaded.data.Dump();
        const int32_t g = loaded.data["generation"].ToInt();
        // Every reported save left its generation or a later one; the kill may fall between a save's
        // end and its report.
        ASSERT_TRUE(g >= done && g <= done + 1) << "round " << round << ": " << g << " after save " << done;
        ASSERT_EQ(loaded.data, CharacterData(g)) << "round " << round << ": the data are torn";
        last = g;
    }
    AccountUtils::Remove(kCrashAccount);
}

// ---- the player file ----------------------------------------------------------------------------

namespace {

const char* const kItemWorld = "CrashItems";
const char* const kItemPlayer = "Mover";

// Every cell the player's items move between: the hot bar, the backpack, the equipment window,
// the crafting grid (kept in equipment cells 8-16), the personal storage, the trash and the cursor.
std::vector<Slot*> ItemPlaces(PlayerNS::Entity& p)
{
    std::vector<Slot*> cells;
    for (int i = 0; i < 50; ++i) cells.push_back(p.backpackInventory->GetSlotRaw(i));
    for (int i = 0; i < 17; ++i) cells.push_back(p.equipmentInventory->GetSlotRaw(i));
    for (int i = 0; i < 30; ++i) cells.push_back(p.enderInventory->GetSlotRaw(i));
    cells.push_back(p.trashInventory->GetSlotRaw(0));
    cells.push_back(p.mouseInventory->GetSlotRaw(0));
    return cells;
}

// The first layout: tools with wear and enchantments on the hot bar and in the equipment, stacks of
// two materials spread over every kind of cell.
void FirstLayout(PlayerNS::Entity& p, const PlayerItemsTest::TestItems& items)
{
    p.account.name = kItemPlayer;
    p.expLevel = 0;
    p.backpackInventory->GetSlot(0)->SetStackDirect(items.Tool(items.sword, 31, {{items.sharpness, 3}}));
    p.backpackInventory->GetSlot(1)->SetStackDirect(items.Tool(items.axe, 40, {}));
    p.backpackInventory->GetSlot(2)->SetStackDirect(items.Tool(items.pickaxe, 2.5, {{items.unbreaking, 1}}));
    p.equipmentInventory->GetSlot(0)->SetStackDirect(items.Tool(items.helmet, 99, {{items.unbreaking, 2}}));
    p.backpackInventory->GetSlot(12)->SetStackDirect(items.Stack(items.stone, 99));
    p.backpackInventory->GetSlot(30)->SetStackDirect(items.Stack(items.ruby, 640));
    p.equipmentInventory->GetSlot(9)->SetStackDirect(items.Stack(items.stone, 40)); // the crafting grid
    p.enderInventory->GetSlot(5)->SetStackDirect(items.Stack(items.ruby, 999));
    p.trashInventory->GetSlot(0)->SetStackDirect(items.Stack(items.stone, 3));
    p.mouseInventory->GetSlot(0)->SetStackDirect(items.Stack(items.ruby, 77));
}

// Move g: takes part of a stack (or a whole tool) from one cell to another, merging onto an equal
// stack or swapping with a different one; the same g on the same cells always moves the same way.
// Nothing is ever made or destroyed.
void MoveItems(PlayerNS::Entity& p, int32_t g)
{
    std::mt19937 random(static_cast<uint32_t>(g) * 2654435761u);
    const std::vector<Slot*> cells = ItemPlaces(p);
    std::vector<Slot*> filled;
    for (Slot* c : cells)
        if (!c->IsEmpty()) filled.push_back(c);
    Slot* from = filled[random() % filled.size()];
    Slot* to = cells[random() % cells.size()];
    if (to == from) return;
    ItemStack& source = *from->GetStackRaw();
    const int32_t part = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(source.GetStackSize()));
    if (to->IsEmpty()) {
        to->SetStackDirect(source.SplitStack(part));
    } else if (to->GetStackRaw()->IsItemStackEqual(source, true) && to->GetStackRaw()->GetMergeCount(source) > 0) {
        const int32_t moved = std::min(part, to->GetStackRaw()->GetMergeCount(source));
        to->GetStackRaw()->SetStackSizeRaw(to->GetStackRaw()->GetStackSize() + moved);
        source.SetStackSizeRaw(source.GetStackSize() - moved);
    } else {
        Slot::SwapStack(*from, *to);
        return;
    }
    if (source.GetStackSize() == 0) from->SetStackDirect(nullptr);
}

std::vector<Json> CellsJson(const PlayerNS::Entity& p)
{
    return {p.backpackInventory->ToJson(), p.equipmentInventory->ToJson(), p.enderInventory->ToJson(),
            p.trashInventory->ToJson(), p.mouseInventory->ToJson()};
}

// A restart: the player as its file holds it. False when the file cannot be read.
bool LoadPlayer(PlayerNS::Entity& p)
{
    PlayerNS::SaveRecord r;
    if (!r.Load(Kelvane::IString(kItemWorld), Kelvane::IString(kItemPlayer))) return false;
    p.Reset();
    r.Apply(p);
    p.account.name = kItemPlayer;
    return true;
}

// A server's player after a restart: it reads its file, then moves items and saves again and
// again; the generation (the player's level) of each completed save goes on the pipe.
[[noreturn]] void MoveAndSaveForever(int reportFd)
{
    PlayerNS::Entity p;
    if (!LoadPlayer(p)) _exit(4);
    for (int32_t g = p.expLevel + 1;; ++g) {
        MoveItems(p, g);
        p.expLevel = g;
        PlayerNS::SaveRecord r;
        r.Capture(p);
        if (!r.SaveToFile(Kelvane::IString(kItemWorld))) _exit(6);
        if (write(reportFd, &g, sizeof g) != static_cast<ssize_t>(sizeof g)) _exit(5);
    }
}

} // namespace

TEST(PlayerFileCrash, AKilledSaveLeavesTheItemsOfOneCompletedSaveNoneTornDoubledOrLost)
{
    PlayerItemsTest::TestItems items;
    fs::remove_all(fs::path(Data::WorldFolder(kItemWorld).Str()));
    fs::create_directories(fs::path(Data::WorldFolder(kItemWorld).Str()) / "players");
    PlayerNS::Entity expected;
    FirstLayout(expected, items);
    const int itemIds[] = {items.stone, items.ruby, items.sword, items.axe, items.pickaxe, items.helmet};
    std::map<int, int64_t> totals;
    for (int id : itemIds) totals[id] = expected.CountItems(id);
    {
        PlayerNS::SaveRecord first;
        first.Capture(expected);
        Logged([&] { ASSERT_TRUE(first.SaveToFile(Kelvane::IString(kItemWorld))); });
    }

    std::mt19937 random(97531);
    int32_t last = 0;
    int unreported = 0;
    CrashRounds rounds;
    while (rounds.Next()) {
        const int round = rounds.Round();
        KilledSave k;
        KillWhileSaving([&](int fd) { MoveAndSaveForever(fd); }, true, random, k);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(WIFSIGNALED(k.status)) << "round " << round << ": the child ended with status " << k.status;
        ASSERT_TRUE(k.reported) << "round " << round << ": the child completed no save";
        ASSERT_EQ(k.first, last + 1) << "round " << round << ": the restart did not go on from the last save";

        PlayerNS::Entity loaded;
        bool read = false;
        Logged([&] { read = LoadPlayer(loaded); });
        ASSERT_TRUE(read) << "round " << round;
        const int32_t g = loaded.expLevel;
        ASSERT_TRUE(g >= k.done && g <= k.done + 1) << "round " << round << ": " << g << " after save " << k.done;
        // The same moves replayed from the last checked generation give what that save held.
        for (int32_t m = last + 1; m <= g; ++m) MoveItems(expected, m);
        ASSERT_EQ(CellsJson(loaded), CellsJson(expected)) << "round " << round << ": generation " << g;
        for (int id : itemIds) ASSERT_EQ(loaded.CountItems(id), totals[id]) << "round " << round << ": item " << id;
        for (const auto& entry : fs::directory_iterator(fs::path(Data::WorldFolder(kItemWorld).Str()) / "players"))
            ASSERT_EQ(entry.path().string().find(".damaged"), std::string::npos)
                << "round " << round << ": the file was read as damaged";
        if (g == k.done + 1) ++unreported;
        last = g;
    }
    std::printf("%d killed rounds, %d completed saves, %d of them killed between the save and its report\n",
                rounds.Round() + 1, last, unreported);
    fs::remove_all(fs::path(Data::WorldFolder(kItemWorld).Str()));
}

// ---- chunks and player files as one unit -----------------------------------------------------------

namespace {

const char* const kUnitWorld = "UnitCrash";
constexpr int kUnitChunks = 3;
const char* const kUnitPlayers[] = {"Ava", "Bea"};

// A player file of generation g: the generation, and enough bytes that a write takes a while.
std::string PlayerBytes(const char* name, int32_t g)
{
    return std::string(name) + " " + std::to_string(g) + " " + std::string(20000, char('a' + g % 26));
}

// Writes unit after unit through the world's chunk files, each holding the generation in its
// chunks' stamped cells and in its player files, reporting each committed one on the pipe.
[[noreturn]] void WriteUnitsForever(int32_t from, uint32_t block, int reportFd)
{
    ChunkFiles files(kUnitWorld);
    for (int32_t g = from;; ++g) {
        SaveUnit unit;
        unit.worldFolder = Data::WorldFolder(kUnitWorld).Str();
        for (int cx = 0; cx < kUnitChunks; ++cx) {
            auto b = std::make_unique<ChunkBuffer>(ChunkBuffer::SAVE, cx, 0);
            ForStampedCells([&](int x, int y) { b->At(x, y).WriteTileFront(block, static_cast<uint32_t>(g)); });
            unit.chunks.push_back(SaveUnitChunk{std::move(b), false});
        }
        for (const char* p : kUnitPlayers) {
            SaveUnitFile f{"players", std::string(p) + ".dat", Kelvane::ByteStream()};
            const std::string bytes = PlayerBytes(p, g);
            f.bytes.AddBatch(bytes.data(), static_cast<unsigned>(bytes.size()));
            unit.files.push_back(std::move(f));
        }
        if (!files.WriteUnit(unit)) _exit(6);
        if (write(reportFd, &g, sizeof g) != static_cast<ssize_t>(sizeof g)) _exit(5);
    }
}

} // namespace

// A process writing units of chunk files and player files is killed at random moments; after the
// next start's recovery every file of the world holds the same generation -- the last committed
// unit or the one after it -- and no staged file or journal is left.
TEST(SaveUnitCrash, AKilledUnitLeavesEveryChunkAndPlayerFileAtOneAndTheSameSave)
{
    ClearRootRegistries();
    const uint32_t block = static_cast<uint32_t>(RootRegistry(ModKind::BLOCK).Register("unit_block"));
    const fs::path world = fs::path(Data::WorldFolder(kUnitWorld).Str());
    fs::remove_all(world);
    fs::create_directories(world);

    std::mt19937 random(8642);
    int32_t last = 0;
    int committedInTheMiddle = 0;
    CrashRounds rounds(16);
    while (rounds.Next()) {
        const int round = rounds.Round();
        KilledSave k;
        KillWhileSaving([&](int fd) { WriteUnitsForever(last + 1, block, fd); }, true, random, k);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(WIFSIGNALED(k.status)) << "round " << round << ": the child ended with status " << k.status;
        ASSERT_TRUE(k.reported) << "round " << round << ": the child completed no unit";

        const bool journal = fs::exists(world / SaveJournal::JOURNAL_NAME);
        ChunkFiles files(kUnitWorld);
        Logged([&] { files.FinishInterruptedSave(); });
        if (journal) ++committedInTheMiddle;
        std::set<int32_t> generations;
        for (int cx = 0; cx < kUnitChunks; ++cx) {
            ChunkBuffer back(ChunkBuffer::LOAD, cx, 0);
            bool read = false;
            Logged([&] { read = files.Load(back); });
            ASSERT_TRUE(read) << "round " << round << ": chunk " << cx;
            ForStampedCells([&](int x, int y) { generations.insert(static_cast<int32_t>(back.At(x, y).frontTag)); });
        }
        for (const char* p : kUnitPlayers) {
            const std::string bytes = KvTest::ReadAll(world / "players" / (std::string(p) + ".dat"));
            const int32_t g = std::atoi(bytes.c_str() + std::strlen(p) + 1);
            ASSERT_EQ(bytes, PlayerBytes(p, g)) << "round " << round << ": " << p << "'s file is torn";
            generations.insert(g);
        }
        ASSERT_EQ(generations.size(), 1u) << "round " << round << ": the files hold " << generations.size()
                                          << " saves, from " << *generations.begin() << " to " << *generations.rbegin();
        const int32_t g = *generations.begin();
        ASSERT_TRUE(g >= k.done && g <= k.done + 1) << "round " << round << ": " << g << " after unit " << k.done;
        for (const auto& e : fs::recursive_directory_iterator(world))
            ASSERT_NE(e.path().filename().string()[0], '.') << "round " << round << ": left behind: " << e.path();
        last = g;
    }
    // How many kills fell after a commit but before its files were in place: shown, not required.
    RecordProperty("KillsAfterACommit", committedInTheMiddle);
    fs::remove_all(world);
    ClearRootRegistries();
}

// ---- digging, picking up and placing while the world saves -------------------------------------------

namespace {

const char* const kDigWorld = "DigCrash";
const char* const kDiggers[] = {"Ava", "Bea"};
// Block and item ids. The harness's floor generator lays block 1 along row FLOOR_ROW: dirt here.
enum : int { DIRT = 1 };
enum : int { DIRT_ITEM = 1, SHOVEL = 2 };
// The row the players place dirt on and dig it from again; the floor below is never dug, so no
// drop ever falls out of the saved rows.
constexpr int kWorkRow = NetTest::FLOOR_ROW - 1;
// The players' two places: in chunk (0, 0) and in chunk (3, 0), which unloads whenever they are
// at the first.
constexpr int kHomes[] = {512, 3 * 1024 + 512};

// The block records and items of the dig world: dirt dug by a shovel that lasts, and its
// item that places it; the names registered so that chunk and player files keep them.
class DigContent {
public:
    DigContent()
    {
        ClearRootRegistries();
        RootRegistry(ModKind::BLOCK).Register("dirt");
        blocks.blocks.resize(2);
        BlockData& dirt = blocks.blocks[DIRT];
        dirt.collision = BlockNS::SOLID;
        dirt.itemId = DIRT_ITEM;
        dirt.hardness = 60;
        dirt.toolTypeName = "SHOVEL";
        dirt.pOnDestroy = BlockNS::DEFAULT_DESTROY;
        struct Row {
            const char* name;
            int type, max, block;
            const char* tool;
        };
        for (const Row& r : {Row{"dirt", BLOCKS, 64, DIRT, ""}, Row{"shovel", TOOLS, 1, 0, "SHOVEL"}}) {
            RootRegistry(ModKind::ITEM).Register(r.name);
            ItemTypeData row;
            row.type = r.type;
            row.max = r.max;
            row.blockId = r.block;
            row.toolTypeName = r.tool;
            // A dig wears the shovel by one: it lasts for every round.
            row.durable = r.type == TOOLS ? 100000000 : 0;
            row.efficiency = r.type == TOOLS ? 3.0f : 0.0f;
            row.enabled = true;
            items.rows.push_back(row);
        }
        items.Build();
    }
    ~DigContent() { ClearRootRegistries(); }

    BlockDataTable blocks;
    ItemRegistry items;
};

// Places the player on the floor at unit column ux, as a teleport (its view follows).
void StandAt(PlayerNS::Entity& p, int ux)
{
    p.x = ux * 16.0 + 8 - PlayerNS::Entity::WIDTH / 2;
    p.y = NetTest::FLOOR_ROW * 16.0 - PlayerNS::Entity::HEIGHT;
    p.teleported = 1;
}

Kelvane::ByteStream DigBody(int x, int y, int mode)
{
    Kelvane::ByteStream b = NetTest::VarIntsBody({x, y, 1, mode});
    if (mode == 0) {
        b.WriteVarInt(0); // the shovel's cell
        b.WriteFloat(3.0f);
        b.WriteVarInt(0);
        b.WriteVarInt(0);
    }
    return b;
}

Kelvane::ByteStream PlaceBody(int x, int y, int cell) { return NetTest::VarIntsBody({x, y, cell, 1, DIRT, 0}); }

// A player of the dig world, worked by the child: it digs the dirt at a column beside it, steps
// onto the drop to pick it up and back, and places dirt where there is none.
struct Digger {
    NetTest::RawClient client;
    SessionNS::Session* session = nullptr;
    int home = 0;   // its column
    int target = 0; // the column it works at
    int digTicks = 0;
    int rest = 0;
    bool onDrop = false;
};

// Hosts the dig world with its chunk files and both players (joining as they are saved).
bool HostDigWorld(NetTest::ServerHarness& host, const DigContent& content, std::vector<std::unique_ptr<Digger>>& diggers)
{
    WorldNS::Data world;
    if (!WorldNS::Data::Load(kDigWorld, world)) return false;
    host.keepPlayers = true;
    host.blocks.blocks = content.blocks.blocks;
    host.Start(world, IntegratedServer::HOSTED_PLAYER_LIMIT,
               [](IntegratedServer::Options& o) { o.serializer = std::make_shared<ChunkFiles>(kDigWorld); });
    if (!host.started) return false;
    for (const char* name : kDiggers) {
        auto d = std::make_unique<Digger>();
        NetTest::RawClient& c = d->client;
        if (!c.Connect(host.server->Port())) return false;
        c.Pump();
        host.Tick();
        d->session = host.Last();
        for (const auto& step : {std::make_pair(int32_t(ServerBoundId::HANDSHAKE), NetTest::HandshakeBody()),
                                 std::make_pair(int32_t(ServerBoundId::LOGIN), NetTest::StringBody(name))}) {
            c.Send(step.first, step.second);
            c.Pump();
            host.Tick();
        }
        SessionNS::Session* s = d->session;
        if (!host.TickUntil([s] { return s->state >= SessionNS::AWAITING_CHARACTER || s->IsRequestClose(); },
                            [&] { c.Pump(); }, 60000))
            return false;
        c.Send(ServerBoundId::JOIN, NetTest::AccountBody(name));
        if (!host.TickUntil([s] { return s->state == SessionNS::IN_GAME || s->IsRequestClose(); }, [&] { c.Pump(); }, 60000) ||
            s->IsRequestClose())
            return false;
        diggers.push_back(std::move(d));
    }
    return true;
}

// Sends every home (0 or 1) of the players: the first stands left of the home's centre, the
// second right of it.
void SendHome(NetTest::ServerHarness& host, std::vector<std::unique_ptr<Digger>>& diggers, int home)
{
    for (size_t i = 0; i < diggers.size(); ++i) {
        diggers[i]->home = kHomes[home] + (i == 0 ? -10 : 10);
        diggers[i]->digTicks = 0;
        if (PlayerNS::Entity* p = host.Sessions().PlayerOf(*diggers[i]->session)) StandAt(*p, diggers[i]->home);
    }
}

// One tick of a digger: the dig under way goes on (its finish sent once the shovel's pace has
// dug the dirt), then the player steps onto the drop and back; or, after a short rest, it picks a
// column beside it and digs the dirt there or places dirt there.
void Work(NetTest::ServerHarness& host, Digger& d, std::mt19937& random)
{
    PlayerNS::Entity* p = host.Sessions().PlayerOf(*d.session);
    if (!p) return;
    if (d.digTicks > 0) {
        d.client.Send(ServerBoundId::DIG, DigBody(d.target, kWorkRow, --d.digTicks > 0 ? 0 : 2));
        if (d.digTicks == 0) {
            d.rest = 4;
            d.onDrop = true;
        }
        return;
    }
    if (d.rest > 0) {
        --d.rest;
        return;
    }
    if (d.onDrop) {
        // Onto the dug column, where the drop lies, for a few ticks; then home again.
        d.onDrop = false;
        StandAt(*p, d.target);
        d.rest = 6;
        return;
    }
    if (std::abs(p->GetCenterTileX() - d.home) > 1) StandAt(*p, d.home);
    const int offset = 2 + static_cast<int>(random() % 4);
    d.target = d.home + (random() % 2 ? offset : -offset);
    const WorldNS::Unit* u = host.server->Chunks()->FindUnit(d.target, kWorkRow);
    if (!u) return;
    if (u->FrontID() == uint32_t(DIRT)) {
        d.digTicks = 25; // 20 ticks at the shovel's pace, and some
        return;
    }
    for (int cell = 1; cell < 10; ++cell) {
        const Slot* slot = p->backpackInventory->GetSlotRaw(cell);
        if (!slot->IsEmpty() && slot->GetStackRaw()->ItemId() == DIRT_ITEM) {
            d.client.Send(ServerBoundId::PLACE_BLOCK, PlaceBody(d.target, kWorkRow, cell));
            // As long as a dig takes: the dirt is as often placed as dug.
            d.rest = 30;
            return;
        }
    }
}

// The child: hosts the world, and its players dig, pick up and place dirt, going from one home to
// the other every 150 ticks (so chunk (3, 0) unloads and loads again), while the world is saved
// every 30 ticks; the saves written are reported on the pipe.
[[noreturn]] void DigAndSaveForever(const DigContent& content, uint32_t seed, int reportFd)
{
    NetTest::ServerHarness host;
    std::vector<std::unique_ptr<Digger>> diggers;
    if (!HostDigWorld(host, content, diggers)) _exit(7);
    std::mt19937 random(seed);
    WorldNS::ChunkLoader& loader = *host.server->Loader();
    bool saving = false;
    int32_t saves = 0;
    for (int tick = 0;; ++tick) {
        if (tick % 150 == 0) SendHome(host, diggers, (tick / 150) % 2);
        if (tick % 30 == 0) loader.SaveAll();
        for (auto& d : diggers) {
            Work(host, *d, random);
            d->client.Pump();
        }
        host.Tick();
        // Paced, so that a save (which waits for the disk) spans some hundred ticks of digging
        // rather than the hundred thousand an unpaced small world runs meanwhile.
        usleep(500);
        // Saves are reported from the third on, so that the kill, drawn after the first report,
        // falls among several more saves with digging between them.
        if (saving && !loader.IsSavePassRunning() && ++saves >= 3 &&
            write(reportFd, &saves, sizeof saves) != static_cast<ssize_t>(sizeof saves))
            _exit(5);
        saving = loader.IsSavePassRunning();
    }
}

// A new dig world: the players join once with a shovel and ten dirt each and visit both homes, so
// that every chunk they will stand in has its file; the world is shut down cleanly.
void SetUpDigWorld(const DigContent& content)
{
    fs::remove_all(fs::path(Data::WorldFolder(kDigWorld).Str()));
    Logged([] { ASSERT_EQ(CreateWorld(kDigWorld, 7, 0), CreateWorldResult::CREATED); });
    Logged([&] {
        NetTest::ServerHarness host;
        std::vector<std::unique_ptr<Digger>> diggers;
        ASSERT_TRUE(HostDigWorld(host, content, diggers));
        for (auto& d : diggers) {
            PlayerNS::Entity& p = *host.Sessions().PlayerOf(*d->session);
            for (int cell = 0; cell < 50; ++cell) p.backpackInventory->GetSlot(cell)->SetStackDirect(nullptr);
            p.backpackInventory->GetSlot(0)->SetStackDirect(ItemStack::Create(content.items.GetItemByID(SHOVEL), 1));
            p.backpackInventory->GetSlot(1)->SetStackDirect(ItemStack::Create(content.items.GetItemByID(DIRT_ITEM), 10));
        }
        for (int home : {1, 0}) {
            SendHome(host, diggers, home);
            host.TickN(60, [&] {
                for (auto& d : diggers) d->client.Pump();
            });
        }
        host.Destroy();
    });
}

struct DirtCount {
    int64_t blocks = 0, drops = 0, carried = 0;
    int64_t Total() const { return blocks + drops + carried; }
    std::string problem;
};

// The dirt of the world as its files hold it after a start's recovery: in the chunk files' cells,
// in their drop records, and in the players' files.
DirtCount CountDirt()
{
    DirtCount n;
    ChunkFiles files(kDigWorld);
    Logged([&] { files.FinishInterruptedSave(); });
    const fs::path world = fs::path(Data::WorldFolder(kDigWorld).Str());
    for (const auto& e : fs::recursive_directory_iterator(world)) {
        const std::string name = e.path().filename().string();
        // Staged files and journals are the units'; the temporary files other saves leave are
        // collected by their next write.
        const bool unitFile = name.size() > 5 && name.compare(name.size() - 5, 5, ".unit") == 0;
        if (unitFile || name.find(SaveJournal::JOURNAL_NAME) != std::string::npos || name.find(".damaged") != std::string::npos)
            n.problem += " left behind: " + name;
    }
    for (const auto& e : fs::directory_iterator(world / "chunks")) {
        int32_t cx = 0, cy = 0;
        const std::string name = e.path().filename().string();
        // The older copy the unit's commit keeps of each chunk file is whole too.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bak") == 0 &&
            KvTest::ChunkFileName(name.substr(0, name.size() - 4), cx, cy)) {
            const std::string bytes = KvTest::ReadAll(e.path());
            auto copy = std::make_unique<ChunkBuffer>(ChunkBuffer::LOAD, cx, cy);
            std::string why;
            bool whole = false;
            Logged([&] { whole = files.ReadFileBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), *copy, why); });
            if (!whole) n.problem += " " + name + " is not whole: " + why;
            continue;
        }
        if (!KvTest::ChunkFileName(name, cx, cy)) continue;
        auto b = std::make_unique<ChunkBuffer>(ChunkBuffer::LOAD, cx, cy);
        bool read = false;
        Logged([&] { read = files.Load(*b); });
        if (!read) {
            n.problem += " " + e.path().filename().string() + " did not read";
            continue;
        }
        const Unit* u = b->Units();
        for (int i = 0; i < UNITS_PER_CHUNK; ++i) n.blocks += u[i].FrontID() == uint32_t(DIRT);
        for (const Json& drop : b->savedDrops) {
            const Json* stack = drop.IsObject() ? drop.TryGetMember("itemStack") : nullptr;
            const Json* id = stack && stack->IsObject() ? stack->TryGetMember("id") : nullptr;
            if (!id || !id->IsString() || id->StringView() != "dirt") continue;
            const Json* size = stack->TryGetMember("stackSize");
            n.drops += size && size->IsNumber() ? size->ToInt() : 1;
        }
    }
    for (const char* name : kDiggers) {
        PlayerNS::SaveRecord r;
        bool read = false;
        Logged([&] { read = r.Load(Kelvane::IString(kDigWorld), Kelvane::IString(name)); });
        if (!read) {
            n.problem += std::string(" the player file of ") + name + " did not read";
            continue;
        }
        PlayerNS::Entity p;
        r.Apply(p);
        n.carried += p.CountItems(DIRT_ITEM);
    }
    return n;
}

} // namespace

// Two players dig dirt, pick it up and place it again while the world saves every 30 ticks and a
// chunk unloads and loads again every 150; the process is killed at random moments. After each
// restart the dirt in the chunk files' cells, in their drop records and in the player files adds
// up to what the world began with: the chunk files and the player files hold one moment.
TEST(DigSaveCrash, AKilledWorldKeepsItsDirtInBlocksDropsAndInventoriesWhole)
{
    DigContent content;
    NetTest::LoadTestLanguage();
    const fs::path world = fs::path(Data::WorldFolder(kDigWorld).Str());
    SetUpDigWorld(content);
    ASSERT_FALSE(HasFatalFailure());
    const DirtCount start = CountDirt();
    ASSERT_EQ(start.problem, "");
    ASSERT_EQ(start.carried, 20);
    ASSERT_GE(start.blocks, 2 * 1024) << "the floors of both chunks";

    std::mt19937 random(13579);
    int64_t moved = 0;
    CrashRounds rounds(8);
    while (rounds.Next()) {
        const int round = rounds.Round();
        KilledSave k;
        const uint32_t seed = static_cast<uint32_t>(random());
        KillWhileSaving([&](int fd) { DigAndSaveForever(content, seed, fd); }, true, random, k);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(WIFSIGNALED(k.status)) << "round " << round << ": the child ended with status " << k.status;
        ASSERT_TRUE(k.reported) << "round " << round << ": the child saved nothing";
        const DirtCount now = CountDirt();
        ASSERT_EQ(now.problem, "") << "round " << round;
        ASSERT_EQ(now.Total(), start.Total())
            << "round " << round << ": " << now.blocks << " blocks, " << now.drops << " in drops, " << now.carried
            << " carried";
        moved += std::llabs(now.carried - start.carried);
        std::printf("round %d: %lld dirt blocks, %lld in drops, %lld carried\n", round, (long long)now.blocks,
                    (long long)now.drops, (long long)now.carried);
    }
    // How far the dirt moved between blocks and players over the rounds: shown, not required.
    RecordProperty("DirtCarriedAwayFromTheStart", static_cast<int>(moved));
    fs::remove_all(world);
}

// ---- chests and furnaces -----------------------------------------------------------------------------

namespace {

const char* const kMachineWorld = "MachineCrash";
const char* const kMachinePlayers[] = {"Cy", "Di"};
enum : int { MC_FLOOR = 1, MC_CHEST, MC_FURNACE, MC_BLOCK_COUNT };
enum : int { MC_GEM = 1, MC_ORE, MC_INGOT, MC_COAL };
// A chest and a furnace in chunk (0, 0), a chest in chunk (3, 0) which unloads whenever the
// players stand in the first.
constexpr int kMachineRow = NetTest::FLOOR_ROW - 1;
constexpr int kChestAt = 500, kFurnaceAt = 520, kFarChestAt = 3 * 1024 + 500;

class MachineContent {
public:
    MachineContent()
    {
        ClearRootRegistries();
        RootRegistry(ModKind::BLOCK).Register("floor");
        RootRegistry(ModKind::BLOCK).Register("chest");
        RootRegistry(ModKind::BLOCK).Register("furnace");
        blocks.blocks.resize(MC_BLOCK_COUNT);
        blocks.blocks[MC_FLOOR].collision = BlockNS::SOLID;
        blocks.blocks[MC_CHEST].hasEntity = true;
        blocks.blocks[MC_CHEST].entityKind = BlockNS::KIND_STORAGE;
        blocks.blocks[MC_FURNACE].hasEntity = true;
        blocks.blocks[MC_FURNACE].entityKind = BlockNS::KIND_SMELT;
        for (const char* n : {"gem", "ore", "ingot", "coal"}) {
            RootRegistry(ModKind::ITEM).Register(n);
            ItemTypeData row;
            row.type = MATERIALS;
            row.max = 64;
            row.enabled = true;
            items.rows.push_back(row);
        }
        items.rows[MC_COAL].fuelTime = 40;
        items.Build();
        recipes.smelt.push_back(BlockNS::SmeltRecipe{1, MC_ORE, 1, MC_INGOT, 1, 5});
    }
    ~MachineContent() { ClearRootRegistries(); }

    BlockDataTable blocks;
    ItemRegistry items;
    BlockNS::MachineRecipeTable recipes;
};

struct MachinePlayer {
    NetTest::RawClient client;
    SessionNS::Session* session = nullptr;
};

bool HostMachineWorld(NetTest::ServerHarness& host, const MachineContent& content,
                      std::vector<std::unique_ptr<MachinePlayer>>& players)
{
    WorldNS::Data world;
    if (!WorldNS::Data::Load(kMachineWorld, world)) return false;
    host.keepPlayers = true;
    host.blocks.blocks = content.blocks.blocks;
    host.Start(world, IntegratedServer::HOSTED_PLAYER_LIMIT, [&](IntegratedServer::Options& o) {
        o.serializer = std::make_shared<ChunkFiles>(kMachineWorld);
        o.machineRecipes = &content.recipes;
    });
    if (!host.started) return false;
    for (const char* name : kMachinePlayers) {
        auto m = std::make_unique<MachinePlayer>();
        NetTest::RawClient& c = m->client;
        if (!c.Connect(host.server->Port())) return false;
        c.Pump();
        host.Tick();
        m->session = host.Last();
        for (const auto& step : {std::make_pair(int32_t(ServerBoundId::HANDSHAKE), NetTest::HandshakeBody()),
                                 std::make_pair(int32_t(ServerBoundId::LOGIN), NetTest::StringBody(name))}) {
            c.Send(step.first, step.second);
            c.Pump();
            host.Tick();
        }
        SessionNS::Session* s = m->session;
        if (!host.TickUntil([s] { return s->state >= SessionNS::AWAITING_CHARACTER || s->IsRequestClose(); },
                            [&] { c.Pump(); }, 60000))
            return false;
        c.Send(ServerBoundId::JOIN, NetTest::AccountBody(name));
        if (!host.TickUntil([s] { return s->state == SessionNS::IN_GAME || s->IsRequestClose(); }, [&] { c.Pump(); }, 60000) ||
            s->IsRequestClose())
            return false;
        players.push_back(std::move(m));
    }
    return true;
}

void SendMachinePlayersTo(NetTest::ServerHarness& host, std::vector<std::unique_ptr<MachinePlayer>>& players, int column)
{
    for (size_t i = 0; i < players.size(); ++i)
        if (PlayerNS::Entity* p = host.Sessions().PlayerOf(*players[i]->session)) StandAt(*p, column + static_cast<int>(i) * 4);
}

// One move of up to 9 items of a kind between a player's backpack cell and an entity's slot, in
// one tick, either way; what does not fit stays where it was.
void MoveBetween(PlayerNS::Entity& p, int cell, BlockNS::Entity& e, int slot, int itemId, bool intoEntity)
{
    Slot& from = *p.backpackInventory->GetSlot(cell);
    SPIE& into = e.Slots()[slot];
    if (intoEntity) {
        if (from.IsEmpty() || from.GetStackRaw()->ItemId() != itemId) return;
        if (!into.IsEmpty() && SPIE::ItemId(into) != itemId) return;
        const int n = std::min({9, from.GetStackRaw()->GetStackSize(), 64 - SPIE::Count(into)});
        if (n <= 0) return;
        if (into.IsEmpty()) SPIE::Create(into, itemId, n);
        else SPIE::SetCount(into, SPIE::Count(into) + n);
        from.DecrStackSize(n);
    } else {
        if (SPIE::ItemId(into) != itemId) return;
        if (!from.IsEmpty() && from.GetStackRaw()->ItemId() != itemId) return;
        const int have = from.IsEmpty() ? 0 : from.GetStackRaw()->GetStackSize();
        const int n = std::min({9, SPIE::Count(into), 64 - have});
        if (n <= 0) return;
        if (from.IsEmpty()) from.SetStackDirect(ItemStack::Create(g_itemRegistry->GetItemByID(itemId), n));
        else from.GetStackRaw()->SetStackSize(have + n);
        SPIE::DecrCount(into, n);
        if (SPIE::Count(into) == 0) SPIE::Clear(into);
    }
    e.MarkChanged();
}

// The child: its players move gems between their backpacks and the chests, ore into the furnace
// and ingots out of it, while the furnace smelts and the world saves every 30 ticks; every 150
// ticks the players go to the other chunk, so that chunk (3, 0) unloads and loads again.
[[noreturn]] void MoveAndSaveForever(const MachineContent& content, uint32_t seed, int reportFd)
{
    (void)content;
    NetTest::ServerHarness host;
    std::vector<std::unique_ptr<MachinePlayer>> players;
    if (!HostMachineWorld(host, content, players)) _exit(7);
    std::mt19937 random(seed);
    WorldNS::ChunkLoader& loader = *host.server->Loader();
    WorldNS::WorldMap& map = *host.server->Map();
    bool saving = false;
    int32_t saves = 0;
    for (int tick = 0;; ++tick) {
        const bool far = (tick / 150) % 2 == 1;
        if (tick % 150 == 0) SendMachinePlayersTo(host, players, far ? kFarChestAt - 6 : kChestAt - 6);
        if (tick % 30 == 0) loader.SaveAll();
        PlayerNS::Entity* p = host.Sessions().PlayerOf(*players[random() % players.size()]->session);
        BlockNS::Entity* chest = map.GetBlockEntity(far ? kFarChestAt : kChestAt, kMachineRow);
        BlockNS::Entity* furnace = map.GetBlockEntity(kFurnaceAt, kMachineRow);
        if (p && chest) MoveBetween(*p, 1 + static_cast<int>(random() % 3), *chest, static_cast<int>(random() % 30), MC_GEM, random() % 2);
        if (p && furnace && !far) {
            if (random() % 2) MoveBetween(*p, 5, *furnace, BlockNS::SmeltEntity::INPUT, MC_ORE, true);
            else MoveBetween(*p, 6, *furnace, BlockNS::SmeltEntity::OUTPUT, MC_INGOT, false);
        }
        for (auto& m : players) m->client.Pump();
        host.Tick();
        usleep(500);
        if (saving && !loader.IsSavePassRunning() && ++saves >= 3 &&
            write(reportFd, &saves, sizeof saves) != static_cast<ssize_t>(sizeof saves))
            _exit(5);
        saving = loader.IsSavePassRunning();
    }
}

void SetUpMachineWorld(const MachineContent& content)
{
    fs::remove_all(fs::path(Data::WorldFolder(kMachineWorld).Str()));
    Logged([] { ASSERT_EQ(CreateWorld(kMachineWorld, 7, 0), CreateWorldResult::CREATED); });
    Logged([&] {
        NetTest::ServerHarness host;
        std::vector<std::unique_ptr<MachinePlayer>> players;
        ASSERT_TRUE(HostMachineWorld(host, content, players));
        for (auto& m : players) {
            PlayerNS::Entity& p = *host.Sessions().PlayerOf(*m->session);
            for (int cell = 0; cell < 50; ++cell) p.backpackInventory->GetSlot(cell)->SetStackDirect(nullptr);
            for (int cell : {1, 2, 3}) p.backpackInventory->GetSlot(cell)->SetStackDirect(ItemStack::Create(content.items.GetItemByID(MC_GEM), 40));
            p.backpackInventory->GetSlot(5)->SetStackDirect(ItemStack::Create(content.items.GetItemByID(MC_ORE), 60));
        }
        for (int far : {1, 0}) {
            SendMachinePlayersTo(host, players, far ? kFarChestAt - 6 : kChestAt - 6);
            host.TickN(60, [&] {
                for (auto& m : players) m->client.Pump();
            });
        }
        WorldNS::WorldMap& map = *host.server->Map();
        ASSERT_EQ(map.SetFront(kChestAt, kMachineRow, MC_CHEST, 0, false), WorldNS::WorldMap::OK);
        ASSERT_EQ(map.SetFront(kFurnaceAt, kMachineRow, MC_FURNACE, 0, false), WorldNS::WorldMap::OK);
        BlockNS::Entity* furnace = map.GetBlockEntity(kFurnaceAt, kMachineRow);
        ASSERT_NE(furnace, nullptr);
        SPIE::Create(furnace->Slots()[BlockNS::SmeltEntity::FUEL], MC_COAL, 64);
        SendMachinePlayersTo(host, players, kFarChestAt - 6);
        // However busy the machine, the far chunk is there before its chest is placed.
        ASSERT_TRUE(host.TickUntil([&] { return host.server->Chunks()->GetChunk(3, 0) != nullptr; },
                                   [&] {
                                       for (auto& m : players) m->client.Pump();
                                   },
                                   60000));
        ASSERT_EQ(map.SetFront(kFarChestAt, kMachineRow, MC_CHEST, 0, false), WorldNS::WorldMap::OK);
        host.TickN(10, [&] {
            for (auto& m : players) m->client.Pump();
        });
        host.Destroy();
    });
}

struct MachineCount {
    int64_t gems = 0, metal = 0, entities = 0;
    // Shown, not required: how far the items moved.
    int64_t gemsInChests = 0, ingots = 0;
    std::string problem;
};

int64_t CountInForm(const Json& item, const char* name)
{
    const Json* id = item.IsObject() ? item.TryGetMember("id") : nullptr;
    const Json* count = item.IsObject() ? item.TryGetMember("count") : nullptr;
    return id && count && id->StringView() == name ? count->ToInt() : 0;
}

// Gems, and ore and ingots together, as the chunk files' block-entity records and the player
// files hold them after a start's recovery.
MachineCount CountMachines()
{
    MachineCount n;
    ChunkFiles files(kMachineWorld);
    Logged([&] { files.FinishInterruptedSave(); });
    const fs::path world = fs::path(Data::WorldFolder(kMachineWorld).Str());
    for (const auto& e : fs::directory_iterator(world / "chunks")) {
        int32_t cx = 0, cy = 0;
        if (!KvTest::ChunkFileName(e.path().filename().string(), cx, cy)) continue;
        auto b = std::make_unique<ChunkBuffer>(ChunkBuffer::LOAD, cx, cy);
        bool read = false;
        Logged([&] { read = files.Load(*b); });
        if (!read) {
            n.problem += " " + e.path().filename().string() + " did not read";
            continue;
        }
        for (int s = 0; s < SECTION_COUNT; ++s)
            for (const BlockSaverEntity& r : b->GetSection(s).savedEntities) {
                ++n.entities;
                const Json tag = r.TagData();
                if (const Json* items = tag.IsObject() ? tag.TryGetMember("eItems") : nullptr)
                    for (int k = 0; k < items->Size(); ++k) n.gemsInChests += CountInForm((*items)[k][1], "gem");
                for (const char* slot : {"input", "output"}) {
                    const Json* item = tag.IsObject() ? tag.TryGetMember(slot) : nullptr;
                    if (item) n.metal += CountInForm(*item, "ore") + CountInForm(*item, "ingot");
                    if (item) n.ingots += CountInForm(*item, "ingot");
                }
            }
    }
    n.gems = n.gemsInChests;
    for (const char* name : kMachinePlayers) {
        PlayerNS::SaveRecord r;
        bool read = false;
        Logged([&] { read = r.Load(Kelvane::IString(kMachineWorld), Kelvane::IString(name)); });
        if (!read) {
            n.problem += std::string(" the player file of ") + name + " did not read";
            continue;
        }
        PlayerNS::Entity p;
        r.Apply(p);
        n.gems += p.CountItems(MC_GEM);
        n.metal += p.CountItems(MC_ORE) + p.CountItems(MC_INGOT);
        n.ingots += p.CountItems(MC_INGOT);
    }
    return n;
}

} // namespace

// Two players move gems between their backpacks and two chests, one in a chunk that unloads and
// loads again, and ore into a smelting furnace and ingots out of it, while the world saves every
// 30 ticks; the process is killed at random moments. After each restart the gems, and the ore and
// ingots together, in the chunk files' records and the player files are what the world began with.
TEST(MachineSaveCrash, AKilledWorldKeepsItsChestAndFurnaceItemsWithThePlayersAtOneSave)
{
    MachineContent content;
    NetTest::LoadTestLanguage();
    SetUpMachineWorld(content);
    ASSERT_FALSE(HasFatalFailure());
    const MachineCount start = CountMachines();
    ASSERT_EQ(start.problem, "");
    ASSERT_EQ(start.entities, 3) << "two chests and the furnace";
    ASSERT_EQ(start.gems, 2 * 120);
    ASSERT_EQ(start.metal, 2 * 60);

    std::mt19937 random(24680);
    CrashRounds rounds(8);
    while (rounds.Next()) {
        const int round = rounds.Round();
        KilledSave k;
        const uint32_t seed = static_cast<uint32_t>(random());
        KillWhileSaving([&](int fd) { MoveAndSaveForever(content, seed, fd); }, true, random, k);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(WIFSIGNALED(k.status)) << "round " << round << ": the child ended with status " << k.status;
        ASSERT_TRUE(k.reported) << "round " << round << ": the child saved nothing";
        const MachineCount now = CountMachines();
        ASSERT_EQ(now.problem, "") << "round " << round;
        ASSERT_EQ(now.entities, 3) << "round " << round;
        ASSERT_EQ(now.gems, start.gems) << "round " << round;
        ASSERT_EQ(now.metal, start.metal) << "round " << round;
        std::printf("round %d: %lld gems in chests, %lld ingots\n", round, (long long)now.gemsInChests, (long long)now.ingots);
    }
    fs::remove_all(fs::path(Data::WorldFolder(kMachineWorld).Str()));
}
