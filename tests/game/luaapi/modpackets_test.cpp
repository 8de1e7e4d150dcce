// The mods' own packets, reader lists, world savers and loaders, and the loaded-mod list as
// scripts see them: each list takes callbacks only from its side's machine and drops them with
// that machine; only the first reader hears a message, which the record's own reader stream
// holds while it runs; the records never keep a script's stream.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <lua.hpp>

#include "content/mod.h"
#include "game/scripting/scriptfixture.h"
#include "players/playerentity.h"
#include "scripting/modlisteners.h"
#include "script/luacallback.h"
#include "scripting/stubindexscope.h"
#include "utils/kvjson.h"

using KvTest::Logged;
using KvTest::ScriptFixture;

namespace {

class ModPacketBindings : public ScriptFixture {
protected:
    void LoadThreeMods()
    {
        WriteBaseMod();
        WriteMod("m1", Package("m1"));
        WriteMod("m2", Package("m2"));
        LoadMods();
    }
    Kelvane::ByteStream Payload(int32_t a, int32_t b)
    {
        Kelvane::ByteStream s;
        s.WriteInt32(a);
        s.WriteInt32(b);
        return s;
    }
};

// Which machine may register on which list: the client machine its client-bound readers, the
// server machine the rest; elsewhere the call answers nil and adds nothing.
TEST_F(ModPacketBindings, EachListTakesCallbacksOnlyFromItsSidesMachine)
{
    LoadThreeMods();
    StartVM(GameVM::CLIENT);
    StartVM(GameVM::SERVER);
    struct Case {
        const char* function;
        ModListeners::Kind kind;
        GameVM::VMIndex machine;
        bool added;
    } const cases[] = {
        {"RegisterClientBoundReaderCallback", ModListeners::CLIENT_BOUND_READERS, GameVM::CLIENT, true},
        {"RegisterClientBoundReaderCallback", ModListeners::CLIENT_BOUND_READERS, GameVM::SERVER, false},
        {"RegisterServerBoundReaderCallback", ModListeners::SERVER_BOUND_READERS, GameVM::SERVER, true},
        {"RegisterServerBoundReaderCallback", ModListeners::SERVER_BOUND_READERS, GameVM::CLIENT, false},
        {"RegisterWorldServerSaver", ModListeners::WORLD_SAVERS, GameVM::SERVER, true},
        {"RegisterWorldServerSaver", ModListeners::WORLD_SAVERS, GameVM::CLIENT, false},
        {"RegisterWorldServerLoader", ModListeners::WORLD_LOADERS, GameVM::SERVER, true},
        {"RegisterWorldServerLoader", ModListeners::WORLD_LOADERS, GameVM::CLIENT, false},
    };
    Mod& m1 = *ModOf("m1");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " on " + GameVM::IndexName(c.machine));
        ModListeners& lists = ModListeners::Of(ModListeners::IsServerKind(c.kind));
        const unsigned before = lists.Count(m1, c.kind);
        const std::string id = Eval(c.machine, std::string("Mod.GetByID('m1'):") + c.function + "(function() end)");
        EXPECT_EQ(id == "nil", !c.added) << id;
        EXPECT_EQ(lists.Count(m1, c.kind), before + (c.added ? 1u : 0u));
        // Not a mod, or no callback: Lua errors, nothing added.
        EXPECT_NE(Eval(c.machine, std::string("Mod.") + c.function + "({}, function() end)").find(c.function),
                  std::string::npos);
        EXPECT_NE(Eval(c.machine, std::string("Mod.GetByID('m1'):") + c.function + "(5)").find("error"), std::string::npos);
        EXPECT_EQ(lists.Count(m1, c.kind), before + (c.added ? 1u : 0u));
    }
}

// A callback made in any machine but the side's own is refused, and the lists go with their
// machine: stopped or replaced, none of its callbacks is left to be called.
TEST_F(ModPacketBindings, CallbacksAreDroppedWithTheirMachine)
{
    LoadThreeMods();
    StartVM(GameVM::CLIENT);
    StartVM(GameVM::SERVER);
    Mod& m1 = *ModOf("m1");
    {
        // A function of the client machine offered to the server's saver list.
        StubIndexScope stub(GameVM::StubIndex(GameVM::CLIENT));
        lua_State* L = VM(GameVM::CLIENT).GetState();
        luaL_dostring(L, "return function() return 1 end");
        auto foreign = std::make_shared<Kelvane::LuaCallback>(&VM(GameVM::CLIENT));
        EXPECT_FALSE(ModListeners::Of(true).Add(m1, ModListeners::WORLD_SAVERS, foreign).IsValid());
        EXPECT_FALSE(ModListeners::Of(false).Add(m1, ModListeners::WORLD_SAVERS, foreign).IsValid());
        EXPECT_TRUE(ModListeners::Of(false).Add(m1, ModListeners::CLIENT_BOUND_READERS, foreign).IsValid());
    }
    Run(GameVM::SERVER, "Mod.GetByID('m1'):RegisterWorldServerSaver(function() return 1 end)");
    EXPECT_EQ(ModListeners::Of(true).Count(m1, ModListeners::WORLD_SAVERS), 1u);
    EXPECT_EQ(ModListeners::Of(false).Count(m1, ModListeners::CLIENT_BOUND_READERS), 1u);

    // Replaced without a stop, then stopped.
    StartVM(GameVM::SERVER);
    EXPECT_EQ(ModListeners::Of(true).Count(m1, ModListeners::WORLD_SAVERS), 0u);
    Kelvane::Json data;
    EXPECT_FALSE(ModListeners::Of(true).SaveWorldData(m1, data));
    Run(GameVM::SERVER, "Mod.GetByID('m1'):RegisterWorldServerSaver(function() return 1 end)");
    Logged([] { GameVM::GetInstance().Stop(GameVM::SERVER); });
    EXPECT_EQ(ModListeners::Of(true).Count(m1, ModListeners::WORLD_SAVERS), 0u);
    EXPECT_EQ(ModListeners::Of(true).GetVM(), nullptr);
    Logged([] { GameVM::GetInstance().Stop(GameVM::CLIENT); });
    EXPECT_EQ(ModListeners::Of(false).Count(m1, ModListeners::CLIENT_BOUND_READERS), 0u);
    // With no machine nothing registers.
    auto none = std::shared_ptr<Kelvane::LuaCallback>();
    EXPECT_FALSE(ModListeners::Of(true).Add(m1, ModListeners::WORLD_SAVERS, none).IsValid());
}

// Only the first registered reader hears a message; it reads the payload from the record's own
// reader stream, which is empty again afterwards. A reader that raises is reported and the
// next message still arrives.
TEST_F(ModPacketBindings, OnlyTheFirstReaderHearsAMessageThroughTheRecordsReader)
{
    LoadThreeMods();
    StartVM(GameVM::CLIENT);
    StartVM(GameVM::SERVER);
    // Registered while m2 runs (on the server's side of the thread): its reader runs as m2.
    OperatedMod(ScriptSide::SERVER) = ModOf("m2");
    {
    StubIndexScope serverSide(GameVM::StubIndex(GameVM::SERVER));
    Run(GameVM::SERVER, R"(
        heard = {}
        local m = Mod.GetByID('m2')
        before = tostring(m.serverBoundPacket.readerBuffer)
        m:RegisterServerBoundReaderCallback(function(player)
          local r = m.serverBoundPacket.readerBuffer
          local a = r:readInt()
          if a < 0 then error('a negative message') end
          heard[#heard + 1] = a .. ',' .. r:readInt() .. ':' .. tostring(player ~= nil) .. ':' .. Mod.current.modId
        end)
        m:RegisterServerBoundReaderCallback(function() heard[#heard + 1] = 'second' end))");
    }
    OperatedMod(ScriptSide::SERVER) = nullptr;
    Run(GameVM::CLIENT, R"(
        heard = {}
        local m = Mod.GetByID('m1')
        m:RegisterClientBoundReaderCallback(function(...)
          local r = m.clientBoundPacket.readerBuffer
          heard[#heard + 1] = r:readInt() .. ',' .. r:readInt() .. ':' .. select('#', ...)
        end))");
    EXPECT_EQ(Eval(GameVM::SERVER, "before"), "nil");
    PlayerNS::Entity player;
    Mod& m1 = *ModOf("m1");
    Mod& m2 = *ModOf("m2");
    {
        StubIndexScope stub(GameVM::StubIndex(GameVM::SERVER));
        Kelvane::ByteStream p = Payload(3, 4);
        ModListeners::Of(true).OnServerBound(m2, player, p);
        Kelvane::ByteStream bad = Payload(-1, 0);
        Logged([&] { ModListeners::Of(true).OnServerBound(m2, player, bad); });
        Kelvane::ByteStream q = Payload(5, 6);
        ModListeners::Of(true).OnServerBound(m2, player, q);
        // A mod without a reader, and the wrong direction for the side: nobody hears.
        ModListeners::Of(true).OnServerBound(m1, player, q);
        ModListeners::Of(true).OnClientBound(m2, q);
    }
    EXPECT_EQ(Eval(GameVM::SERVER, "table.concat(heard, ' ')"), "3,4:true:m2 5,6:true:m2");
    EXPECT_EQ(Eval(GameVM::SERVER, "Mod.GetByID('m2').serverBoundPacket.readerBuffer.count"), "0");
    EXPECT_EQ(m2.serverBoundPacket.readerBuffer.Count(), 0u);
    {
        StubIndexScope stub(GameVM::StubIndex(GameVM::CLIENT));
        Kelvane::ByteStream p = Payload(7, 8);
        ModListeners::Of(false).OnClientBound(m1, p);
    }
    EXPECT_EQ(Eval(GameVM::CLIENT, "table.concat(heard, ' ')"), "7,8:0");
}

// writerBuffer is the record's own stream (nil cannot replace it, a stream is copied in);
// readerBuffer copies what is assigned, so a script's stream collected afterwards leaves nothing
// dangling; nil empties it. A Send without a connection keeps the bytes; one past the limit is
// a Lua error.
TEST_F(ModPacketBindings, TheRecordsOwnTheirStreams)
{
    LoadThreeMods();
    StartVM(GameVM::CLIENT);
    StartVM(GameVM::SERVER);
    for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER}) {
        for (const char* record : {"serverBoundPacket", "clientBoundPacket"}) {
            SCOPED_TRACE(std::string(GameVM::IndexName(index)) + " " + record);
            const std::string p = std::string("Mod.GetByID('m1').") + record;
            Run(index, p + ".writerBuffer:clear()");
            Run(index, p + ".writerBuffer:writeInt(9)");
            EXPECT_EQ(Eval(index, p + ".writerBuffer.count"), "4");
            EXPECT_NE(Eval(index, "(function() " + p + ".writerBuffer = nil end)()").find("invalid type"), std::string::npos);
            Run(index, "local s = ByteStream.new() s:writeInt(1) s:writeInt(2) " + p + ".writerBuffer = s s:writeInt(3)");
            EXPECT_EQ(Eval(index, p + ".writerBuffer.count"), "8");

            Run(index, "local s = ByteStream.new() s:writeInt(77) " + p + ".readerBuffer = s s = nil");
            Run(index, "collectgarbage() collectgarbage()");
            EXPECT_EQ(Eval(index, p + ".readerBuffer:readInt()"), "77");
            Run(index, p + ".readerBuffer = nil");
            EXPECT_EQ(Eval(index, p + ".readerBuffer"), "nil");

            // Assigning a whole record copies its streams; nil is refused.
            EXPECT_NE(Eval(index, "(function() Mod.GetByID('m1')." + std::string(record) + " = nil end)()").find("invalid type"),
                      std::string::npos);
            Run(index, "Mod.GetByID('m2')." + std::string(record) + " = " + p);
            EXPECT_EQ(Eval(index, "Mod.GetByID('m2')." + std::string(record) + ".writerBuffer.count"), "8");
        }
    }
    // No connection and no player session: nothing goes out, nothing is lost.
    EXPECT_EQ(Eval(GameVM::CLIENT, "Mod.GetByID('m1').serverBoundPacket:Send()"), "false");
    EXPECT_EQ(Eval(GameVM::CLIENT, "Mod.GetByID('m1').serverBoundPacket.writerBuffer.count"), "8");
    EXPECT_NE(Eval(GameVM::SERVER, "Mod.GetByID('m1').clientBoundPacket:Send()").find("error"), std::string::npos);
    EXPECT_NE(Eval(GameVM::CLIENT, "(function() local w = Mod.GetByID('m1').serverBoundPacket.writerBuffer "
                                   "for i = 1, 16385 do w:writeInt(i) end return Mod.GetByID('m1').serverBoundPacket:Send() end)()")
                  .find("exceeds the limit"),
              std::string::npos);
    EXPECT_EQ(ModOf("m1")->serverBoundPacket.writerBuffer.Count(), 8u + 16385u * 4u);
    EXPECT_EQ(ModOf("m1")->serverBoundPacket.mod, ModOf("m1"));
    EXPECT_EQ(ModOf("m2")->serverBoundPacket.mod, ModOf("m2"));
}

// The first saver's result becomes the mod's world data as JSON, the first loader gets it back as
// Lua values; a saver that raises or returns what JSON cannot hold leaves the data as it was.
TEST_F(ModPacketBindings, WorldSaversAndLoadersCarryJson)
{
    LoadThreeMods();
    StartVM(GameVM::SERVER);
    Run(GameVM::SERVER, R"(
        local m1, m2 = Mod.GetByID('m1'), Mod.GetByID('m2')
        m1:RegisterWorldServerSaver(function() return {count = 41, names = {'a', 'b'}, on = true} end)
        m1:RegisterWorldServerSaver(function() return 'second' end)
        m1:RegisterWorldServerLoader(function(data) got = data.count .. ':' .. data.names[2] .. ':' .. tostring(data.on) end)
        m2:RegisterWorldServerSaver(function() error('no data today') end))");
    Mod& m1 = *ModOf("m1");
    Mod& m2 = *ModOf("m2");
    StubIndexScope stub(GameVM::StubIndex(GameVM::SERVER));
    Kelvane::Json data;
    ASSERT_TRUE(ModListeners::Of(true).SaveWorldData(m1, data));
    EXPECT_EQ(data["count"].ToInt(), 41);
    EXPECT_EQ(data["names"][1].ToString(), "b");
    Kelvane::Json kept = Kelvane::Json("old");
    EXPECT_FALSE(Logged([&] { (void)ModListeners::Of(true).SaveWorldData(m2, kept); }).empty());
    EXPECT_EQ(kept.ToString(), "old");
    Kelvane::Json none;
    EXPECT_FALSE(ModListeners::Of(true).SaveWorldData(*ModOf("Grovanthel"), none));

    EXPECT_TRUE(ModListeners::Of(true).LoadWorldData(m1, data));
    EXPECT_EQ(Eval(GameVM::SERVER, "got"), "41:b:true");
    EXPECT_FALSE(ModListeners::Of(true).LoadWorldData(m2, data));
}

// Mod.modList is the loaded mods' list by reference, Mod.modListTable a new table of them, both
// in load order.
TEST_F(ModPacketBindings, TheLoadedModsInLoadOrder)
{
    LoadThreeMods();
    for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER}) {
        SCOPED_TRACE(GameVM::IndexName(index));
        StartVM(index);
        EXPECT_EQ(Eval(index, "Mod.modList.count"), "3");
        EXPECT_EQ(Eval(index, "Mod.modList[1].modId .. Mod.modList[2].modId .. Mod.modList[3].modId"), "Grovanthelm1m2");
        EXPECT_NE(Eval(index, "Mod.modList[4]").find("invalid vector<T> subscript"), std::string::npos);
        EXPECT_EQ(Eval(index, "#Mod.modListTable"), "3");
        EXPECT_EQ(Eval(index, "Mod.modListTable[3].modId"), "m2");
        EXPECT_EQ(Eval(index, "Mod.modListTable ~= Mod.modListTable"), "true");
        EXPECT_EQ(Eval(index, "rawequal(Mod.modListTable[2], Mod.GetByID('m1'))"), "true");
    }
}

} // namespace
