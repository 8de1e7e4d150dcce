// A hosted world whose saved NPCs walk across chunk borders while its chunks save every 30 ticks
// and unload and load again as its player goes away and back, is killed at random moments; after
// each kill the chunk files' "npcs" records and the world's waiting records (what the next start
// reads) hold every saved NPC exactly once -- none lost, none doubled. Experience orbs lie about in
// both chunks (kept from expiring): the chunk files' "exps" hold every orb exactly once as well.
// The player and every NPC carry two buffs counting down together, a fixed gap apart: each saved
// record holds both (one moment, not a mix), and the player file holds the player as the last
// completed save had it, or as a later one did -- never an older one. Every NPC holds pebbles in
// its one item slot, tag or tag + kSlotSwing of them as the child switches them each tick: each
// saved record holds that slot whole, with one of the two counts.
//
// The suite runs a few rounds; KV_CRASH_ROUNDS asks for more (scripts/world-crash-test.sh, which
// runs every "*Crash.*" test, passes 200 by default), KV_CRASH_SECONDS bounds the time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "items/slot.h"
#include "buffs/bufflist.h"
#include "players/saverecord.h"
#include "game/net/netfixture.h"
#include "net/serverorbs.h"
#include "net/servernpcs.h"
#include "npcs/npcregistry.h"
#include "npcs/npcserver.h"
#include "support/kvtestfiles.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"
#include "world/chunkbuffer.h"
#include "world/chunkfiles.h"
#include "world/chunkloader.h"
#include "world/chunkmanager.h"
#include "world/savejournal.h"
#include "world/worlddata.h"
#include "world/worldlist.h"

namespace fs = std::filesystem;
using Kelvane::Json;
using KvTest::Logged;

namespace {

const char* const kNpcWorld = "NpcCrash";
const char* const kNpcWalker = "Wanderer";
constexpr int kNpcCount = 16;
// The player's two homes: by the border of chunks 0 and 1 (both loaded), and in chunk 3, from
// which chunks 0 and 1 unload.
constexpr int kNpcHomes[] = {1024, 3 * 1024 + 512};
// The NPCs walk within these unit columns, across the border of chunks 0 and 1 at 1024.
constexpr int kWalkLeft = 960, kWalkRight = 1088;

// The orbs: amounts kOrbBase + 1 .. kOrbBase + kOrbCount name them; they lie in chunks 0 and 1,
// out of the player's reach at either home.
constexpr int kOrbCount = 12;
constexpr int kOrbBase = 5000;
constexpr int kOrbColumns[] = {880, 1160};

// The buffs: "glow" of kBuffTicks (+ the NPC's tag) ticks and "shield" of kBuffGap ticks more,
// long enough never to run out over the rounds.
constexpr int32_t kBuffTicks = 50000000;
constexpr int32_t kBuffGap = 100000;
const char* const kBuffNames[] = {"glow", "shield"};

// The item slot: "crash_pebble" stacks of tag or tag + kSlotSwing.
const char* const kSlotItem = "crash_pebble";
constexpr int kSlotSwing = 20;

// The walker type: a "save" NPC of one unit, registered with the names the chunk files keep.
class NpcCrashContent {
public:
    NpcCrashContent()
    {
        ClearRootRegistries();
        walker = RootRegistry(ModKind::NPC).Register("walker");
        glow = RootRegistry(ModKind::BUFF).Register(kBuffNames[0]);
        shield = RootRegistry(ModKind::BUFF).Register(kBuffNames[1]);
        pebble = RootRegistry(ModKind::ITEM).Register(kSlotItem);
        items.rows.resize(static_cast<size_t>(pebble) + 1);
        ItemTypeData& row = items.rows[static_cast<size_t>(pebble)];
        row.type = MATERIALS;
        row.max = 64;
        row.enabled = true;
        items.Build();
        savedItems = g_itemRegistry;
        g_itemRegistry = &items;
        registry.ResizeTypes();
        registry.ResizeAIs();
        NpcTypeRecord& t = registry.Type(walker);
        t.width = 16;
        t.height = 16;
        t.health = 10;
        t.friendly = true;
        t.save = true;
        t.tools = {pebble};
        saved = g_npcRegistry;
        g_npcRegistry = &registry;
    }
    ~NpcCrashContent()
    {
        g_npcRegistry = saved;
        g_itemRegistry = savedItems;
        ClearRootRegistries();
    }

    NpcRegistry registry;
    NpcRegistry* saved = nullptr;
    ItemRegistry items;
    ItemRegistry* savedItems = nullptr;
    int32_t walker = 0, pebble = 0;
    int32_t glow = 0, shield = 0;
};

void NpcCrashBuff(BuffList& buffs, const NpcCrashContent& content, int32_t ticks)
{
    buffs.AddBuff(true, content.glow, ticks, false);
    buffs.AddBuff(true, content.shield, ticks + kBuffGap, false);
}

// The glow's remaining ticks of a saved buff list when it holds exactly the two buffs, a gap
// apart, both still running; else -1 with the fault in problem.
int32_t NpcCrashSavedGlow(const Json& buffs, const std::string& where, std::string& problem)
{
    int32_t times[2] = {-1, -1};
    int entries = 0;
    if (!buffs.IsArray()) {
        problem += " buffs that are no list in " + where;
        return -1;
    }
    for (const Json& e : buffs.Elements()) {
        ++entries;
        const Json* id = e.IsObject() ? e.TryGetMember("id") : nullptr;
        const Json* time = e.IsObject() ? e.TryGetMember("time") : nullptr;
        if (!id || !id->IsString() || !time || !time->IsNumber()) {
            problem += " a malformed buff in " + where;
            return -1;
        }
        for (int b = 0; b < 2; ++b)
            if (id->ToString() == kBuffNames[b]) {
                if (times[b] != -1) problem += " a buff twice in " + where;
                times[b] = time->ToInt();
            }
    }
    if (entries != 2 || times[0] <= 0 || times[1] - times[0] != kBuffGap) {
        problem += " buffs " + buffs.ToString() + " in " + where;
        return -1;
    }
    return times[0];
}

void NpcCrashStand(PlayerNS::Entity& p, int ux)
{
    p.x = ux * 16.0 + 8 - PlayerNS::Entity::WIDTH / 2;
    p.y = NetTest::FLOOR_ROW * 16.0 - PlayerNS::Entity::HEIGHT;
    p.teleported = 1;
}

// The orbs would expire over the rounds (the join alone may take hundreds of ticks): their age
// stays young, every tick.
void NpcCrashKeepOrbsYoung(NetTest::ServerHarness& host)
{
    if (host.server && host.server->Orbs()) host.server->Orbs()->Orbs().ForEachLive([](ExperienceNS::Entity& o) { o.time = 1; });
}

// Hosts the world with its chunk files and joins its player.
bool NpcCrashHost(NetTest::ServerHarness& host, NetTest::RawClient& client, SessionNS::Session*& session)
{
    WorldNS::Data world;
    if (!WorldNS::Data::Load(kNpcWorld, world)) return false;
    host.keepPlayers = true;
    host.Start(world, IntegratedServer::HOSTED_PLAYER_LIMIT,
               [](IntegratedServer::Options& o) { o.serializer = std::make_shared<WorldNS::ChunkFiles>(kNpcWorld); });
    if (!host.started || !client.Connect(host.server->Port())) return false;
    client.Pump();
    host.Tick();
    session = host.Last();
    for (const auto& step : {std::make_pair(int32_t(ServerBoundId::HANDSHAKE), NetTest::HandshakeBody()),
                             std::make_pair(int32_t(ServerBoundId::LOGIN), NetTest::StringBody(kNpcWalker))}) {
        client.Send(step.first, step.second);
        client.Pump();
        host.Tick();
    }
    SessionNS::Session* s = session;
    const auto pump = [&] {
        client.Pump();
        NpcCrashKeepOrbsYoung(host);
    };
    if (!host.TickUntil([s] { return s->state >= SessionNS::AWAITING_CHARACTER || s->IsRequestClose(); }, pump, 60000))
        return false;
    client.Send(ServerBoundId::JOIN, NetTest::AccountBody(kNpcWalker));
    return host.TickUntil([s] { return s->state == SessionNS::IN_GAME || s->IsRequestClose(); }, pump, 60000) &&
           !s->IsRequestClose();
}

// The NPC's pebbles: tag of them, or tag + kSlotSwing when more.
void NpcCrashSwingSlot(NpcNS::Entity& n, bool more)
{
    if (n.toolSlots.empty() || !n.toolSlots[0]) return;
    const Item* item = g_itemRegistry ? g_itemRegistry->GetItemByID(RootRegistry(ModKind::ITEM).FindID(kSlotItem)) : nullptr;
    if (item) n.toolSlots[0]->SetStackDirect(ItemStack::Create(item, n.tag + (more ? kSlotSwing : 0)));
}

// One tick of the NPCs as their AI would run it: each steps a few pixels left or right within the
// walk; one whose chunk is not loaded, or whose section does not run entities, retires to the
// waiting records.
void NpcCrashWalk(NetTest::ServerHarness& host, std::mt19937& random)
{
    NpcNS::NpcServer& npcs = host.server->Npcs()->Npcs();
    WorldNS::ChunkManager& chunks = *host.server->Chunks();
    std::vector<NpcNS::Entity*> live;
    npcs.ForEachLive([&](NpcNS::Entity& n) { live.push_back(&n); });
    for (NpcNS::Entity* n : live) {
        const int ux = static_cast<int>(std::floor((n->x + 8) / 16)), uy = static_cast<int>(std::floor((n->y + 8) / 16));
        if (!chunks.GetChunk(WorldNS::ChunkOf(ux), WorldNS::ChunkOf(uy)) || chunks.GetTicket(ux, uy) != 4) {
            npcs.Retire(*n);
            continue;
        }
        const double step = static_cast<double>(static_cast<int>(random() % 13) - 6);
        n->x = std::clamp(n->x + step, kWalkLeft * 16.0, kWalkRight * 16.0);
        NpcCrashSwingSlot(*n, (random() & 1) != 0);
    }
}

// What the child reports of each completed save: its number and the player's glow after the
// tick its unit was captured in (the capture saw it or one tick more).
struct NpcCrashReport {
    int32_t save = 0;
    int32_t glow = 0;
};

// The player's remaining glow, -1 without a player.
int32_t NpcCrashPlayerGlow(NetTest::ServerHarness& host, SessionNS::Session* session, int32_t glow)
{
    PlayerNS::Entity* p = host.Sessions().PlayerOf(*session);
    return p ? p->buffs.TimeOf(glow) : -1;
}

// The child: hosts the world; its buffed NPCs walk while the world saves every 30 ticks and the
// buffed player goes from one home to the other every 120 ticks; each completed save from the
// third on is reported on the pipe.
[[noreturn]] void NpcCrashRunForever(uint32_t seed, int reportFd)
{
    NpcCrashContent content;
    NetTest::ServerHarness host;
    NetTest::RawClient client;
    SessionNS::Session* session = nullptr;
    if (!NpcCrashHost(host, client, session)) _exit(7);
    std::mt19937 random(seed);
    WorldNS::ChunkLoader& loader = *host.server->Loader();
    bool saving = false, unitSeen = false;
    int32_t saves = 0;
    NpcCrashReport report;
    for (int tick = 0;; ++tick) {
        if (tick % 120 == 0)
            if (PlayerNS::Entity* p = host.Sessions().PlayerOf(*session)) NpcCrashStand(*p, kNpcHomes[(tick / 120) % 2]);
        if (tick % 30 == 0) loader.SaveAll();
        NpcCrashWalk(host, random);
        client.Pump();
        host.Tick();
        NpcCrashKeepOrbsYoung(host);
        usleep(300);
        // The unit is captured in the tick its pass stops copying; should no tick be seen between,
        // the glow as the pass began (no younger than the capture's) stands for it.
        const bool running = loader.IsSavePassRunning();
        if (running && !saving) report.glow = NpcCrashPlayerGlow(host, session, content.glow);
        if (running && !loader.IsCapturing() && !unitSeen) {
            unitSeen = true;
            report.glow = NpcCrashPlayerGlow(host, session, content.glow);
        }
        if (saving && !running) {
            report.save = ++saves;
            if (saves >= 3 && write(reportFd, &report, sizeof report) != static_cast<ssize_t>(sizeof report)) _exit(5);
            unitSeen = false;
        }
        saving = running;
    }
}

// A new world: the player joins at the first home, the NPCs are placed along the walk (tags
// 1..kNpcCount name them), and the world is shut down cleanly.
void NpcCrashSetUp()
{
    fs::remove_all(fs::path(WorldNS::Data::WorldFolder(kNpcWorld).Str()));
    Logged([] { ASSERT_EQ(WorldNS::CreateWorld(kNpcWorld, 7, 0), WorldNS::CreateWorldResult::CREATED); });
    Logged([] {
        NpcCrashContent content;
        NetTest::ServerHarness host;
        NetTest::RawClient client;
        SessionNS::Session* session = nullptr;
        ASSERT_TRUE(NpcCrashHost(host, client, session));
        NpcCrashStand(*host.Sessions().PlayerOf(*session), kNpcHomes[0]);
        NpcCrashBuff(host.Sessions().PlayerOf(*session)->buffs, content, kBuffTicks);
        host.TickN(60, [&] { client.Pump(); });
        NpcNS::NpcServer& npcs = host.server->Npcs()->Npcs();
        for (int i = 0; i < kNpcCount; ++i) {
            const int ux = kWalkLeft + (kWalkRight - kWalkLeft) * i / kNpcCount;
            NpcNS::Entity& npc = npcs.Create(content.walker, ux * 16.0, NetTest::FLOOR_ROW * 16.0 - 16, 0, 0);
            npc.tag = i + 1;
            NpcCrashBuff(npc.buffs, content, kBuffTicks + npc.tag);
            NpcCrashSwingSlot(npc, false);
        }
        ExperienceNS::ExperienceServer& orbs = host.server->Orbs()->Orbs();
        for (int i = 0; i < kOrbCount; ++i) {
            const int ux = kOrbColumns[i % 2] + 4 * i;
            ASSERT_NE(orbs.CreateServerOrb(i % 3 == 0, 0, 0, kOrbBase + i + 1, ux * 16.0 + 8, NetTest::FLOOR_ROW * 16.0 - 8),
                      nullptr);
        }
        host.TickN(10, [&] { client.Pump(); });
        host.Destroy();
    });
}

// How often each tag is held by the chunk files and the waiting records, as the next start (its
// recovery first) would read them; the orbs' names (amounts) the chunk files hold, into orbs; the
// player file's glow into playerGlow. Every NPC record holds its two buffs, never more time than
// it was given.
std::map<int, int> NpcCrashCount(std::string& problem, std::map<int, int>* orbs = nullptr, int32_t* playerGlow = nullptr)
{
    std::map<int, int> tags;
    WorldNS::ChunkFiles files(kNpcWorld);
    Logged([&] { files.FinishInterruptedSave(); });
    const fs::path world = fs::path(WorldNS::Data::WorldFolder(kNpcWorld).Str());
    const auto count = [&](const Json& record, const std::string& where) {
        const Json* tag = record.IsObject() ? record.TryGetMember("tag") : nullptr;
        if (!tag || !tag->IsNumber()) {
            problem += " a record without a tag in " + where;
            return;
        }
        ++tags[tag->ToInt()];
        const Json* buffs = record.TryGetMember("buffs");
        const std::string named = where + " (NPC " + std::to_string(tag->ToInt()) + ")";
        const int32_t glow = buffs ? NpcCrashSavedGlow(*buffs, named, problem) : -1;
        if (!buffs) problem += " no buffs in " + named;
        else if (glow > kBuffTicks + tag->ToInt()) problem += " buffs grew in " + named;
        const Json* items = record.TryGetMember("items");
        const Json* slot = items && items->IsArray() && items->Size() == 1 ? &(*items)[0] : nullptr;
        const Json* id = slot && slot->IsObject() ? slot->TryGetMember("id") : nullptr;
        const Json* size = slot && slot->IsObject() ? slot->TryGetMember("stackSize") : nullptr;
        const int count = size ? (size->IsNumber() ? size->ToInt() : -1) : 1;
        if (!id || !id->IsString() || id->ToString() != kSlotItem)
            problem += " no whole item slot in " + named;
        else if (count != tag->ToInt() && count != tag->ToInt() + kSlotSwing)
            problem += " " + std::to_string(count) + " pebbles in " + named;
    };
    for (const auto& e : fs::directory_iterator(world / "chunks")) {
        int32_t cx = 0, cy = 0;
        if (!KvTest::ChunkFileName(e.path().filename().string(), cx, cy)) continue;
        auto b = std::make_unique<WorldNS::ChunkBuffer>(WorldNS::ChunkBuffer::LOAD, cx, cy);
        bool read = false;
        Logged([&] { read = files.Load(*b); });
        if (!read) {
            problem += " " + e.path().filename().string() + " did not read";
            continue;
        }
        for (const Json& r : b->savedNpcs) count(r, e.path().filename().string());
        for (const Json& r : b->savedExperience) {
            const Json* amount = r.IsObject() ? r.TryGetMember("amount") : nullptr;
            if (!amount || !amount->IsNumber()) problem += " an orb without an amount in " + e.path().filename().string();
            else if (orbs) ++(*orbs)[amount->ToInt()];
        }
    }
    if (playerGlow) {
        PlayerNS::SaveRecord player;
        bool read = false;
        Logged([&] { read = player.Load(Kelvane::IString(kNpcWorld), Kelvane::IString(kNpcWalker)); });
        if (!read || !player.buffs.present) problem += " the player file or its buffs did not read";
        else *playerGlow = NpcCrashSavedGlow(player.buffs.value, "the player file", problem);
    }
    std::string text;
    const fs::path waiting = world / ServerNpcs::WAITING_FOLDER / ServerNpcs::WAITING_NAME;
    if (Kelvane::File::ReadQuietly(Kelvane::IString(waiting.string()), text)) {
        const Json list = Json::Load(text);
        if (!list.IsArray()) problem += " the waiting records are no list";
        for (const Json& r : list.Elements()) count(r, "the waiting records");
    }
    return tags;
}

// The wait after the first report before the kill: up to about two saves more.
useconds_t NpcCrashDelay(std::mt19937& random, long firstMicros)
{
    std::uniform_real_distribution<double> spread(0.0, 2.0);
    return static_cast<useconds_t>(std::min(3e6, spread(random) * std::max(200L, firstMicros)));
}

} // namespace

TEST(NpcSaveCrash, AKilledWorldHoldsEverySavedNpcExactlyOnce)
{
    NetTest::LoadTestLanguage();
    NpcCrashSetUp();
    ASSERT_FALSE(HasFatalFailure());
    std::string problem;
    std::map<int, int> startOrbs;
    int32_t startGlow = -1;
    const std::map<int, int> start = NpcCrashCount(problem, &startOrbs, &startGlow);
    ASSERT_EQ(problem, "");
    ASSERT_GT(startGlow, 0);
    ASSERT_LE(startGlow, kBuffTicks);
    ASSERT_EQ(static_cast<int>(start.size()), kNpcCount);
    for (const auto& t : start) ASSERT_EQ(t.second, 1) << "tag " << t.first;
    ASSERT_EQ(static_cast<int>(startOrbs.size()), kOrbCount);
    for (const auto& t : startOrbs) ASSERT_EQ(t.second, 1) << "orb " << t.first;

    const char* roundsText = std::getenv("KV_CRASH_ROUNDS");
    const char* secondsText = std::getenv("KV_CRASH_SECONDS");
    const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 4;
    const int seconds = secondsText ? std::atoi(secondsText) : 0;
    const auto began = std::chrono::steady_clock::now();
    std::mt19937 random(24680);
    int done = 0;
    int32_t lastGlow = startGlow;
    for (int round = 0; round < rounds; ++round) {
        if (round > 0 && seconds > 0 && std::chrono::steady_clock::now() - began >= std::chrono::seconds(seconds)) break;
        const uint32_t seed = static_cast<uint32_t>(random());
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::fflush(nullptr);
        const auto started = std::chrono::steady_clock::now();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(3);
            NpcCrashRunForever(seed, fds[1]);
        }
        close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        NpcCrashReport last;
        int n = 0;
        do n = poll(&p, 1, 120000);
        while (n < 0 && errno == EINTR);
        const bool reported = n > 0 && read(fds[0], &last, sizeof last) == static_cast<ssize_t>(sizeof last);
        const long firstMicros = static_cast<long>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
        if (reported) usleep(NpcCrashDelay(random, firstMicros));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // The saves completed before the kill: the last one reported is the oldest the files may hold.
        for (NpcCrashReport r; read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);) last = r;
        close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child ended with status " << status;
        ASSERT_TRUE(reported) << "round " << round << ": the child saved nothing";
        std::map<int, int> orbsNow;
        int32_t glowNow = -1;
        const std::map<int, int> now = NpcCrashCount(problem, &orbsNow, &glowNow);
        ASSERT_EQ(problem, "") << "round " << round;
        ASSERT_GT(last.glow, 0) << "round " << round << ": the child had no buffed player at save " << last.save;
        ASSERT_LE(glowNow, last.glow + 1) << "round " << round << ": the player file is older than save " << last.save;
        ASSERT_LE(glowNow, lastGlow) << "round " << round << ": the player's buffs went back";
        lastGlow = glowNow;
        for (int i = 1; i <= kOrbCount; ++i) {
            const auto it = orbsNow.find(kOrbBase + i);
            ASSERT_EQ(it == orbsNow.end() ? 0 : it->second, 1) << "round " << round << ": orb " << i;
        }
        ASSERT_EQ(static_cast<int>(orbsNow.size()), kOrbCount) << "round " << round << ": an orb nobody placed";
        for (int tag = 1; tag <= kNpcCount; ++tag) {
            const auto it = now.find(tag);
            ASSERT_EQ(it == now.end() ? 0 : it->second, 1) << "round " << round << ": NPC " << tag;
        }
        ASSERT_EQ(static_cast<int>(now.size()), kNpcCount) << "round " << round << ": an NPC nobody placed";
        ++done;
    }
    std::printf("%d killed rounds, every saved NPC and every orb exactly once; the player's buffs ran %d ticks\n", done,
                startGlow - lastGlow);
    RecordProperty("Rounds", done);
    fs::remove_all(fs::path(WorldNS::Data::WorldFolder(kNpcWorld).Str()));
}
