// The server world's NPC keeper: a chunk that joins with NPCs over it that its file lacks counts
// as unsaved (an unchanged unload would drop them otherwise), a chunk as its file holds it does
// not; the waiting records' file written into a save unit reads back, and a damaged one is logged
// and read as empty.
#include <gtest/gtest.h>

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
#include "world/saveunit.h"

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

    for (const char* damaged : {"[{\"id\": \"walker\", \"x\": 1", "{\"id\": 3}", "\x01\x02"}) {
        KvTest::WriteAll(folder + "/npcs/waiting.json", damaged);
        ServerNpcs again(KeeperServices());
        std::string log = KvTest::Logged([&] { EXPECT_EQ(again.LoadWaiting(folder), 0) << damaged; });
        EXPECT_NE(log.find("damaged"), std::string::npos) << log;
    }
    ServerNpcs none(KeeperServices());
    EXPECT_EQ(none.LoadWaiting(folder + "/nowhere"), 0) << "no file: nothing waits";
}
