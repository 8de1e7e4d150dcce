// The server world's NPC keeper: a chunk that joins with NPCs over it that its file lacks counts
// as unsaved (an unchanged unload would drop them otherwise), a chunk as its file holds it does
// not; the waiting records' file written into a save unit reads back, and a damaged one is logged
// and read as empty.
#include <gtest/gtest.h>

#include <functional>

#include <filesystem>
#include <memory>
#include <string>

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "net/servernpcs.h"
#include "npcs/npcregistry.h"
#include "npcs/npcsaver.h"
#include "support/kvtestfiles.h"
#include "world/chunkbuffer.h"
#include "world/chunkmanager.h"
#include "world/encodedfile.h"
#include "world/savejournal.h"
#include "world/saveunit.h"
#include "world/worlddata.h"

namespace {

// A keeper with no world around it and no natural spawning.
ServerNpcs::Services KeeperServices()
{
    ServerNpcs::Services s;
    s.spawnQuick = 0;
    s.stopSpawn = 1;
    return s;
}

class ServerNpcsKeeperTest : public testing::Test {
protected:
    ServerNpcsKeeperTest()
    {
        ClearRootRegistries();
        walker = RootRegistry(ModKind::NPC).Register("walker");
        registry.ResizeTypes();
        registry.ResizeAIs();
        NpcTypeRecord& t = registry.Type(walker);
        t.width = 16;
        t.height = 16;
        t.health = 10;
        t.save = true;
        saved = g_npcRegistry;
        g_npcRegistry = &registry;
        NpcNS::SpawnWorld world;
        world.chunks = &chunks;
        keeper.Npcs().SetSpawnWorld(world);
    }
    ~ServerNpcsKeeperTest() override
    {
        g_npcRegistry = saved;
        ClearRootRegistries();
    }
    // A chunk's buffer as its file gives it, with the records of the given tags.
    WorldNS::ChunkBuffer& Loaded(int cx, std::initializer_list<int> tags)
    {
        buffer.reset(new WorldNS::ChunkBuffer(WorldNS::ChunkBuffer::LOAD, cx, 0));
        for (int tag : tags) {
            Kelvane::Json r = Kelvane::Json::MakeObject();
            r["id"] = Kelvane::Json("walker");
            r["x"] = Kelvane::Json(cx * NpcNS::Npc::CHUNK_PIXELS + 100.0 + tag * 20);
            r["y"] = Kelvane::Json(100.0);
            r["tag"] = Kelvane::Json(tag);
            buffer->savedNpcs.push_back(r);
        }
        return *buffer;
    }

    NpcRegistry registry;
    NpcRegistry* saved = nullptr;
    int32_t walker = 0;
    WorldNS::ChunkManager chunks;
    ServerNpcs keeper{KeeperServices()};
    std::unique_ptr<WorldNS::ChunkBuffer> buffer;
};

} // namespace

TEST_F(ServerNpcsKeeperTest, AChunkJoiningWithNpcsItsFileLacksCountsAsUnsaved)
{
    struct Row {
        const char* what;
        bool waitingOver, liveOver;
        bool unsaved;
    };
    const Row rows[] = {
        {"only the file's NPCs", false, false, false},
        {"a waiting record over it", true, false, true},
        {"a walker over it not yet retired", false, true, true},
    };
    int cx = 2;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        NpcNS::NpcServer& npcs = keeper.Npcs();
        if (r.waitingOver) {
            NpcNS::SaverEntity s = NpcNS::Capture(npcs.Create(walker, cx * NpcNS::Npc::CHUNK_PIXELS + 900, 100, 0, 0), nullptr);
            npcs.savers.push_back(s);
            npcs.Prepare(); // the live one made for its record goes (it is not in any chunk loaded)
        }
        if (r.waitingOver) npcs.ForEachLive([&](NpcNS::Entity& n) { npcs.Remove(n); });
        npcs.Prepare();
        if (r.liveOver) npcs.Create(walker, cx * NpcNS::Npc::CHUNK_PIXELS + 900, 100, 0, 0);
        chunks.AddChunk(cx, 0);
        keeper.RestoreChunkEntities(Loaded(cx, {1, 2}));
        // The loader's stamp as the chunk joins, then at its unload.
        const uint64_t joined = keeper.ChunkEntityStamp(cx, 0);
        const uint64_t later = keeper.ChunkEntityStamp(cx, 0);
        EXPECT_EQ(joined != later, r.unsaved);
        EXPECT_EQ(keeper.Npcs().CollectForChunk(cx, 0, false).size(), r.waitingOver || r.liveOver ? 3u : 2u);
        // Saved, it is as its file holds it again.
        keeper.SaveChunkEntities(*buffer, false);
        EXPECT_EQ(keeper.ChunkEntityStamp(cx, 0), keeper.ChunkEntityStamp(cx, 0));
        keeper.DropChunkEntities(cx, 0);
        chunks.RemoveChunk(cx, 0);
        EXPECT_TRUE(keeper.Npcs().OrphanRecords().empty()) << "the chunk took its NPCs along";
        ++cx;
    }
}

TEST_F(ServerNpcsKeeperTest, TheWaitingRecordsGoIntoEveryUnitAndComeBack)
{
    NpcNS::NpcServer& npcs = keeper.Npcs();
    NpcNS::Entity& n = npcs.Create(walker, 7 * NpcNS::Npc::CHUNK_PIXELS + 50, 100, 0, 0);
    n.tag = 5;
    npcs.Retire(n);
    npcs.Prepare();
    WorldNS::SaveUnit unit;
    keeper.CaptureWaiting(unit);
    ASSERT_EQ(unit.files.size(), 1u);
    EXPECT_EQ(unit.files[0].folder, ServerNpcs::WAITING_FOLDER);
    EXPECT_EQ(unit.files[0].name, ServerNpcs::WAITING_NAME);
    const std::string text(reinterpret_cast<const char*>(unit.files[0].bytes.Data()), unit.files[0].bytes.Count());

    const std::string folder = KvTest::TestFolder("servernpcs").string();
    KvTest::WriteAll(folder + "/npcs/waiting.json", text);
    ServerNpcs restarted(KeeperServices());
    EXPECT_EQ(restarted.LoadWaiting(folder), 1);
    ASSERT_EQ(restarted.Npcs().savers.size(), 1u);
    EXPECT_EQ(restarted.Npcs().savers[0].tag, 5);

    // The read above kept the file as its backup. A damaged file -- broken, not a list, bytes past
    // the list, larger than the store holds -- is kept aside and the backup read, and the players
    // are told; with no backup the records are lost, but the damaged file is still kept aside.
    namespace fs = std::filesystem;
    const fs::path file = folder + "/npcs/waiting.json";
    ASSERT_EQ(KvTest::ReadAll(file.string() + ".bak"), text);
    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"cut short", [&] { KvTest::WriteAll(file, "[{\"id\": \"walker\", \"x\": 1"); }},
        {"not a list", [&] { KvTest::WriteAll(file, "{\"id\": 3}"); }},
        {"not text", [&] { KvTest::WriteAll(file, "\x01\x02"); }},
        {"bytes past the list", [&] { KvTest::WriteAll(file, "[] x"); }},
        {"past its bound", [&] {
             KvTest::WriteAll(file, "[]");
             fs::resize_file(file, WorldNS::MAX_WAITING_FILE_BYTES + 1);
         }},
    };
    for (bool withBackup : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withBackup ? ", with its backup" : ", no backup"));
            for (const auto& e : fs::directory_iterator(file.parent_path()))
                if (e.path().filename().string().find(".damaged") != std::string::npos) fs::remove(e.path());
            if (withBackup) KvTest::WriteAll(file.string() + ".bak", text);
            else fs::remove(file.string() + ".bak");
            c.damage();
            ServerNpcs again(KeeperServices());
            std::vector<std::string> told;
            int read = -1;
            const std::string log = KvTest::Logged([&] { read = again.LoadWaiting(folder, &told); });
            EXPECT_EQ(read, withBackup ? 1 : 0) << log;
            ASSERT_EQ(told.size(), 1u) << log;
            EXPECT_NE(told[0].find(withBackup ? "its backup was read" : "has no backup"), std::string::npos) << told[0];
            EXPECT_TRUE(fs::exists(file.string() + ".damaged")) << "kept aside: " << log;
            EXPECT_LE(fs::file_size(file.string() + ".damaged"), WorldNS::MAX_WAITING_FILE_BYTES + 1);
            fs::remove(file.string() + ".damaged");
        }
    }
    ServerNpcs none(KeeperServices());
    EXPECT_EQ(none.LoadWaiting(folder + "/nowhere"), 0) << "no file: nothing waits";

    // Records past what a read takes back: the last are left out (logged), and the file written
    // reads back with the others.
    {
        ServerNpcs big(KeeperServices());
        NpcNS::NpcServer& bigNpcs = big.Npcs();
        NpcNS::SaverEntity s = NpcNS::Capture(bigNpcs.Create(walker, 7 * NpcNS::Npc::CHUNK_PIXELS + 50, 100, 0, 0), nullptr);
        bigNpcs.ForEachLive([&](NpcNS::Entity& live) { bigNpcs.Remove(live); });
        s.tagData = Kelvane::Json(std::string(WorldNS::MAX_WAITING_FILE_BYTES / 3, 't'));
        s.hasTagData = true;
        for (int i = 0; i < 4; ++i) bigNpcs.savers.push_back(s);
        bigNpcs.Prepare();
        WorldNS::SaveUnit bounded;
        const std::string log = KvTest::Logged([&] { big.CaptureWaiting(bounded); });
        ASSERT_EQ(bounded.files.size(), 1u);
        EXPECT_LE(bounded.files[0].bytes.Count(), WorldNS::MAX_WAITING_FILE_BYTES);
        EXPECT_NE(log.find("2 waiting NPCs are not saved"), std::string::npos) << log;
        fs::remove(file.string() + ".bak");
        KvTest::WriteAll(file, std::string(reinterpret_cast<const char*>(bounded.files[0].bytes.Data()),
                                           bounded.files[0].bytes.Count()));
        ServerNpcs back(KeeperServices());
        KvTest::Logged([&] { EXPECT_EQ(back.LoadWaiting(folder), 2); });
    }
}

// A waiting.json that is a link out of the data folder is neither read nor written through, as
// the world's other stores: it is kept aside, the backup read (else nothing waits), the players
// told, and the file outside stays as it was through the next save.
TEST_F(ServerNpcsKeeperTest, ALinkedWaitingFileIsNeitherReadNorWrittenThrough)
{
    namespace fs = std::filesystem;
    NpcNS::NpcServer& npcs = keeper.Npcs();
    npcs.Retire(npcs.Create(walker, 7 * NpcNS::Npc::CHUNK_PIXELS + 50, 100, 0, 0));
    npcs.Prepare();
    WorldNS::SaveUnit unit;
    keeper.CaptureWaiting(unit);
    ASSERT_EQ(unit.files.size(), 1u);
    const std::string list(reinterpret_cast<const char*>(unit.files[0].bytes.Data()), unit.files[0].bytes.Count());
    // The file outside holds two records: read through the link, they would show.
    const fs::path outside = KvTest::TestFolder("waiting-outside") / "waiting.json";
    const std::string outsideList = "[" + list.substr(1, list.size() - 2) + ", " + list.substr(1);
    const std::string world = WorldNS::Data::WorldFolder("LinkedWaiting").Str();
    const fs::path file = fs::path(world) / ServerNpcs::WAITING_FOLDER / ServerNpcs::WAITING_NAME;
    for (bool withBackup : {true, false}) {
        SCOPED_TRACE(withBackup ? "with its backup" : "no backup");
        fs::remove_all(world);
        fs::create_directories(file.parent_path());
        KvTest::WriteAll(outside, outsideList);
        if (withBackup) KvTest::WriteAll(file.string() + ".bak", list);
        fs::create_symlink(outside, file);
        ServerNpcs again(KeeperServices());
        std::vector<std::string> told;
        int read = -1;
        const std::string log = KvTest::Logged([&] { read = again.LoadWaiting(world, &told); });
        EXPECT_EQ(read, withBackup ? 1 : 0) << log;
        ASSERT_EQ(told.size(), 1u) << log;
        EXPECT_TRUE(fs::is_symlink(file.string() + ".damaged")) << "the link is kept aside: " << log;
        // The next save puts a file of its own in the link's place.
        WorldNS::SaveUnit next;
        again.CaptureWaiting(next);
        WorldNS::SaveJournal journal(world);
        ASSERT_TRUE(journal.Stage(next.files[0].folder, next.files[0].name, next.files[0].bytes.Data(),
                                  next.files[0].bytes.Count()));
        KvTest::Logged([&] { ASSERT_TRUE(journal.Commit()); });
        EXPECT_FALSE(fs::is_symlink(file));
        EXPECT_EQ(KvTest::ReadAll(outside), outsideList) << "nothing written through the link";
    }
    fs::remove_all(world);
}
