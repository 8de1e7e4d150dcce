// NPCs as the scripts of each side see them: NpcNS.Entity's members, hooks and requests, NpcRef,
// the NPC lists and NpcUtils. An NPC that goes, by any road, leaves a kept NpcNS.Entity (and what
// it handed out) raising the invalid-self error, and keys, references and list elements reading
// nil, never freed memory. Type ids no type has and non-finite or huge numbers from scripts are
// Lua errors or held to their limits; none reaches an int cast or the collider.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <lua.hpp>
#include <tolua++.h>

#include "blockactions/npcweaponcheck.h"
#include "blocks/blockdatatable.h"
#include "entities/clientmanager.h"
#include "entities/locatormanager.h"
#include "game/scripting/scriptfixture.h"
#include "integrate/kvintegratedenv.h"
#include "luaapi/npcbindings.h"
#include "net/scriptworld.h"
#include "npcs/npcmanager.h"
#include "npcs/npcref.h"
#include "npcs/npcregistry.h"
#include "scripting/npcscripts.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

using KvTest::ScriptFixture;

namespace {

// Logs its hooks in the global `npcLuaEvents`.
const char* const kNpcLuaWalker = R"(
local LuaWalker = class("LuaWalker", ModNpc)
npcLuaEvents = npcLuaEvents or {}
function LuaWalker:Init() npcLuaEvents[#npcLuaEvents + 1] = "Init" end
function LuaWalker:Update() npcLuaEvents[#npcLuaEvents + 1] = "Update" end
return LuaWalker
)";

// An NPC manager that records what scripts ask of it in place of the server's and movement code.
class NpcLuaRecorder : public NpcNS::Npc {
public:
    using NpcNS::Npc::Npc;
    // Entries pile up across calls until Calls() drains them, so an expectation sees what was
    // asked since the last drain, from either a script or the manager's own code.
    std::vector<std::string> calls;

    // Writes down the struck NPC's id, then the source as kind:entityID, and the rest of the
    // arguments. Bools come out as 0 or 1 and doubles with six decimals, so a plain strike of NPC
    // 1 for 9 reads "Strike 1 from 0:0 attack 9 angle 0.000000 inv 1 loot 0 sound 1". Expected
    // strings must follow this format exactly.
    void ScriptStrike(NpcNS::Entity& npc, const StrikeSource& source, const BaseAttack& attack, double angle,
                      bool invulnerable, int32_t looting, bool playSound) override
    {
        calls.push_back("Strike " + std::to_string(npc.entityID) + " from " + std::to_string(source.kind) + ":" +
                        std::to_string(source.key.entityID) + " attack " + std::to_string(attack.attack) + " angle " +
                        std::to_string(angle) + " inv " + std::to_string(invulnerable) + " loot " +
                        std::to_string(looting) + " sound " + std::to_string(playSound));
    }
    void ScriptWalk(NpcNS::Entity&, bool face) override { calls.push_back("Walk " + std::to_string(face)); }
    void ScriptRandomWalk(NpcNS::Entity&, int32_t a, int32_t b, int32_t c, int32_t d) override
    {
        calls.push_back("RandomWalk " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
                        std::to_string(d));
    }
    void ScriptSwim(NpcNS::Entity&, bool toTarget) override { calls.push_back("Swim " + std::to_string(toTarget)); }
    void ScriptFly(NpcNS::Entity&, bool toTarget, bool flag, double speed) override
    {
        calls.push_back("Fly " + std::to_string(toTarget) + " " + std::to_string(flag) + " " + std::to_string(speed));
    }
    // Reports success without moving the NPC. The two flags are left out of the log, so only the
    // range can be checked.
    bool ScriptRandomTeleport(NpcNS::Entity&, int32_t range, bool, bool) override
    {
        calls.push_back("Teleport " + std::to_string(range));
        return true;
    }
    void SaySound(NpcNS::Entity&) override { calls.push_back("Sound"); }
    // Only logs: the NPC is not removed here, and the last flag is dropped from the text. A test
    // that sees the NPC gone afterwards is seeing the work of the caller.
    void Kill(NpcNS::Entity&, double knockBack, double angle, int looting, bool) override
    {
        calls.push_back("Kill " + std::to_string(knockBack) + " " + std::to_string(angle) + " " + std::to_string(looting));
    }
    // Joins the log with " | " and empties it, so a second call in a row gives "". Tests rely on
    // this to prove that a step asked for nothing, which also means that an unread entry would
    // show up in a later expectation.
    std::string Calls()
    {
        std::string out;
        for (const std::string& c : calls) out += (out.empty() ? "" : " | ") + c;
        calls.clear();
        return out;
    }
};

using NpcLuaClient = EntityNS::ClientManager<NpcNS::Entity, NpcLuaRecorder>;

// Holds a server and a client world in one process, each with its own chunk, map, NPC manager and
// Lua machine. Tests create NPCs directly in C++, hand their keys to Lua as text, and then compare
// what scripts see with the C++ fields and the recorded calls.
class NpcBindingsTest : public ScriptFixture {
public:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // The three types differ where the tests need it: walker alone has an ai entry and so the
        // Lua script, biter is a plain 20 x 20 enemy, and keeper has "save" set for the road where
        // an NPC leaves with its chunk. The two buffs serve the buff test.
        WriteMod("Grovanthel", Package("Grovanthel"),
                 {{"data/npcs.json", R"([{"walker": {"ai": "walking", "width": 16, "height": 16, "health": 10,
                                                     "friendly": true, "maxSpeed": 2},
                                         "biter": {"width": 20, "height": 20, "health": 5},
                                         "keeper": {"width": 16, "height": 16, "health": 3, "save": true}}])"},
                  {"data/npc_config.json", R"({"ai": [{"walking": {"script": {"path": "npc/LuaWalker.lua"}}}]})"},
                  {"scripts/npc/LuaWalker.lua", kNpcLuaWalker},
                  {"data/buffs.json", R"([{"glow": {}, "burn": {}}])"}});
        LoadMods();
        StartVM(GameVM::SERVER);
        StartVM(GameVM::CLIENT);
        // Type ids are looked up by name after loading rather than written as constants, so the
        // tests do not depend on the order in which the registry numbers them.
        walker = RootRegistry(ModKind::NPC).GetID("walker");
        biter = RootRegistry(ModKind::NPC).GetID("biter");
        keeper = RootRegistry(ModKind::NPC).GetID("keeper");
        blocks.blocks.resize(2);
        serverChunks.AddChunk(0, 0);
        clientChunks.AddChunk(0, 0);
        // The script worlds hold plain pointers to members of this fixture. They are installed for
        // each test and replaced by empty ones in TearDown, before those members are destroyed.
        ScriptWorld serverWorld;
        serverWorld.chunks = &serverChunks;
        serverWorld.map = &serverMap;
        serverWorld.serverNpcs = &server;
        ScriptWorlds::Server() = serverWorld;
        ScriptWorld clientWorld;
        clientWorld.chunks = &clientChunks;
        clientWorld.map = &clientMap;
        clientWorld.clientNpcs = &client;
        // Only the client world gets an id map: a key carries the server's entity id, and the
        // client needs the map to get from it to its own local NPC.
        clientWorld.clientNpcIds = &client.IdMap();
        ScriptWorlds::Client() = clientWorld;
    }
    void TearDown() override
    {
        // The NPCs go first, while the script worlds are still installed and the base fixture has
        // not been torn down. Both managers were given the script host, so keep this order when
        // adding to TearDown.
        server.Clear();
        client.Clear();
        ScriptWorlds::Server() = ScriptWorld();
        ScriptWorlds::Client() = ScriptWorld();
        // Side() leaves the thread marked for the side it last served, so the mark is put back to
        // client here whatever the test did last.
        Kelvane::IntegratedEnv::SetCurrentClientThread();
        ScriptFixture::TearDown();
    }
    // Refills the NPC locator of both sides from the managers. Tests that search by place or
    // collide a weapon box call it after creating their NPCs, as creating one through the manager
    // is followed by no such step here.
    void Rebuild()
    {
        EntityNS::RebuildLocator(serverChunks, WorldNS::LOCATOR_NPC, server);
        EntityNS::RebuildLocator(clientChunks, WorldNS::LOCATOR_NPC, client);
    }
    // Switches the thread's side and returns the matching machine's index, so that the two cannot
    // disagree in the helpers below. The mark stays after the call: C++ code that follows runs on
    // the side of the last script.
    static GameVM::VMIndex Side(bool onServer)
    {
        if (onServer) Kelvane::IntegratedEnv::SetCurrentServerThread();
        else Kelvane::IntegratedEnv::SetCurrentClientThread();
        return onServer ? GameVM::SERVER : GameVM::CLIENT;
    }
    // An expression's value as text, or "error: " and the error, on a side.
    std::string On(bool onServer, const std::string& expression) { return Eval(Side(onServer), expression); }
    // Statements run on a side: "ok", or "error: " and the error.
    std::string Try(bool onServer, const std::string& code)
    {
        // The statements are wrapped in a function called on the spot, which turns them into an
        // expression that Eval can take. Locals end with the call while globals stay for later
        // snippets. The code must not end in its own return, because another return after it is a
        // Lua syntax error.
        return On(onServer, "(function() " + code + " return 'ok' end)()");
    }
    std::string S(const std::string& expression) { return On(true, expression); }
    std::string C(const std::string& expression) { return On(false, expression); }
    // Statements that must run without error.
    void RunOn(bool onServer, const std::string& code) { Run(Side(onServer), code); }
    // Gives the key as Lua source, for example "EntityIndex(1, 1)", to be spliced into a script.
    // Being text, it stays usable after the NPC itself has been freed.
    static std::string KeyOf(const NpcNS::Entity& npc)
    {
        const UNIQUE_ENTITY k = npc.GetKeyValue();
        return "EntityIndex(" + std::to_string(k.entityID) + ", " + std::to_string(k.uniqueID) + ")";
    }
    // A server NPC and its client copy under the server's key.
    NpcNS::Entity& Copy(const NpcNS::Entity& original)
    {
        // The copy has its own local entityID, which may differ from the server's. All three links
        // are needed: serverID and uniqueID let the copy name itself by the server's key, and the
        // map entry leads from that key back to the local id, with the generation to check it by.
        NpcNS::Entity& copy = client.Create(original.id, original.x, original.y, 0, 0);
        copy.serverID = original.entityID;
        copy.uniqueID = original.uniqueID;
        client.IdMap().Set(original.entityID, {copy.entityID, original.uniqueID});
        return copy;
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    // Counts by walking the live NPCs, so an NPC whose removal has been flushed no longer counts.
    int Live(NpcNS::Npc& npcs)
    {
        int n = 0;
        npcs.ForEachLive([&](NpcNS::Entity&) { ++n; });
        return n;
    }

    // The block table and chunk managers are declared before the maps because the maps are built
    // from references to them. Members are constructed in this order and destroyed in reverse, so
    // moving the maps up would hand them objects not yet constructed.
    BlockDataTable blocks;
    WorldNS::ChunkManager serverChunks, clientChunks;
    WorldNS::WorldMap serverMap{serverChunks, blocks}, clientMap{clientChunks, blocks};
    NpcLuaRecorder server{true, nullptr, nullptr, &NpcNS::GetScriptHost()};
    NpcLuaClient client{false, nullptr, nullptr, &NpcNS::GetScriptHost()};
    int32_t walker = 0, biter = 0, keeper = 0;
};

} // namespace

TEST_F(NpcBindingsTest, PropertiesReadAndWriteTheNpcAndRefuseWhatTheyMustNot)
{
    NpcNS::Entity& npc = server.Create(walker, 100, 50, 0, 0);
    // n is a Lua global, so it stays available to the later snippets of this test on the server's
    // machine.
    RunOn(true, "n = NpcUtils.Get(" + KeyOf(npc) + ")");
    EXPECT_EQ(S("n.id"), std::to_string(walker));
    EXPECT_EQ(S("n.health"), "10");
    EXPECT_EQ(S("n.maxSpeed"), "2");
    // Follows from "friendly": true in the mod's npcs.json, as the health of 10 and the maxSpeed
    // of 2 come from the same entry.
    EXPECT_EQ(S("n.isEnemy"), "false");
    EXPECT_EQ(S("n.x"), "100") << "the entity base's members";
    // Scripts read an NPC's variables through its index event written in Lua, on both sides.
    EXPECT_EQ(S("debug.getinfo(getmetatable(n).__index, 'S').what"), "Lua");
    EXPECT_EQ(C("debug.getinfo(rawget(NpcNS.Entity, '__index'), 'S').what"), "Lua");
    for (const char* name : {"state", "stateTimer", "animation", "animationTickTime", "health", "maxHealth", "movement",
                             "gfxOffsetX", "gfxOffsetY", "gfxWidth", "gfxHeight", "frameStyle", "exps",
                             "checkTargetDistance", "special", "magicRate"}) {
        RunOn(true, std::string("n.") + name + " = 7.9");
        EXPECT_EQ(S(std::string("n.") + name), "7") << name << ": whole numbers are truncated";
        RunOn(true, std::string("n.") + name + " = 1e300");
        EXPECT_EQ(S(std::string("n.") + name), "2147483647") << name << ": huge numbers saturate";
    }
    // Read from the C++ field, not through Lua: this shows that the setter wrote into the NPC and
    // did not just leave a value in the script object.
    EXPECT_EQ(npc.animationTickTime, 2147483647);
    for (const char* name : {"hurry", "angry", "noMove", "noLooting", "isWatchAngleForTarget", "friendly", "hasGravity",
                             "canClimbWall", "isForeground", "isAntiLava", "noFixByBlock", "willBurnUnderSun",
                             "defaultAngry", "isBoss", "noShowHp", "noBurnSound", "isCheckPlayerTarget",
                             "isVisionNoCrossTile", "isAutoSave", "netUpdate", "noCollisionByWeapon", "noHurt"}) {
        // True comes before false so that each flag is seen to change both ways. The loop ends on
        // false, which is why friendly, set to true by the data file, is expected to be 0 in the
        // C++ field afterwards.
        for (const char* value : {"true", "false"}) {
            RunOn(true, std::string("n.") + name + " = " + value);
            EXPECT_EQ(S(std::string("n.") + name), value) << name;
        }
    }
    EXPECT_EQ(npc.friendly, 0);
    for (const char* name : {"watchAngle", "spawnCount", "defaultKnockBackDefenseValue", "toolUseRate", "maxDisappearTime",
                             "defaultDefenseValue", "defaultAttackValue", "defaultCritValue", "defaultKnockBackValue",
                             "maxSpeed", "maxFallSpeed", "jumpForce"}) {
        RunOn(true, std::string("n.") + name + " = 2.5");
        EXPECT_EQ(S(std::string("n.") + name), "2.5") << name;
        // In Lua 0/0 is not a number, and math.huge is infinity. Each must raise an error and
        // leave the 2.5 written just before, so a refused write has no partial effect.
        for (const char* bad : {"0/0", "math.huge", "-math.huge"}) {
            EXPECT_TRUE(Has(Try(true, std::string("n.") + name + " = " + bad), "finite")) << name << " = " << bad;
            EXPECT_EQ(S(std::string("n.") + name), "2.5") << name << " keeps its value";
        }
    }
    // Speeds are held where the collider and the sync can take them.
    for (const char* name : {"maxSpeed", "maxFallSpeed", "jumpForce"}) {
        RunOn(true, std::string("n.") + name + " = 1e300");
        EXPECT_EQ(S(std::string("n.") + name), "1024") << name;
        RunOn(true, std::string("n.") + name + " = -1e300");
        EXPECT_EQ(S(std::string("n.") + name), "-1024") << name;
    }
    // Read-only members have no setter: as tolua does, an assignment lands in the object's own Lua
    // fields and the NPC is unchanged.
    NpcNS::Entity& other = server.Create(walker, 0, 0, 0, 0);
    // A second NPC takes these writes because they leave fields in its Lua object. n stays free of
    // them, and its baseCall, inLiquid and touchLiquidID are still read from the NPC further down.
    RunOn(true, "m = NpcUtils.Get(" + KeyOf(other) + ")");
    for (const char* name : {"id", "type", "touchLiquidID", "defaultMaxSpeed", "defaultMaxFallSpeed", "defaultJumpForce",
                             "defaultGravity", "usingBoneModule", "isEnemy", "inLiquid", "oldInLiquid", "baseCall"})
        RunOn(true, std::string("m.") + name + " = -7");
    EXPECT_EQ(other.id, walker);
    EXPECT_EQ(other.type, npc.type);
    EXPECT_EQ(other.touchLiquidID, 0);
    // The 2.0 is the type's maxSpeed from npcs.json, not the -7 just assigned.
    EXPECT_EQ(other.defaultMaxSpeed, 2.0);
    EXPECT_EQ(other.usingBoneModule, 0);
    // Value members are references into the NPC; assigning copies; nil is refused.
    RunOn(true, "n.baseAttack.attack = 12");
    EXPECT_EQ(npc.baseAttack.attack, 12);
    RunOn(true, "n.playerTargetIndex = EntityIndex(3, 4)");
    EXPECT_EQ(npc.playerTargetIndex.entityID, 3);
    EXPECT_TRUE(Has(Try(true, "n.baseAttack = nil"), "invalid type in variable assignment"));
    EXPECT_EQ(S("n.baseCall == n.baseCall"), "true") << "the same hook object each time";
    EXPECT_EQ(S("n.inLiquid"), "false");
    npc.touchLiquidID = 2;
    // inLiquid is worked out from touchLiquidID at each read: changing the C++ field from 0 to 2
    // is enough to turn it from false to true.
    EXPECT_EQ(S("n.inLiquid"), "true");
    EXPECT_EQ(S("n.touchLiquidID"), "2");
}

TEST_F(NpcBindingsTest, RequestsAndRoutinesGoToTheNpcsOwnManagerAndTheServerOnlyActsOnServerNpcs)
{
    NpcNS::Entity& npc = server.Create(biter, 100, 50, 0, 0);
    NpcNS::Entity& attacker = server.Create(biter, 140, 50, 0, 0);
    NpcNS::Entity& copy = Copy(npc);
    RunOn(true, "n = NpcUtils.Get(" + KeyOf(npc) + ") a = NpcUtils.Get(" + KeyOf(attacker) + ")");
    RunOn(false, "n = NpcUtils.Get(" + KeyOf(npc) + ")");
    ASSERT_EQ(C("n ~= nil"), "true");

    // One script call with the log expected on each side. An empty string means that the call must
    // be accepted but reach no manager function there.
    struct Row {
        const char* code;
        const char* serverCalls;
        const char* clientCalls;
    };
    // Traced values: RandomWalk(1, 2.9, -3) truncates 2.9 to 2 and fills the fourth number with
    // its default of 32. Fly takes the speed before the flag, while the log prints the flag first,
    // and 1e300 is held to 1024. A teleport range of 0 or not a number asks for nothing, and a
    // huge one becomes 4194304. Looting is held between 0 and 255.
    const Row rows[] = {
        {"n:Walk()", "RandomWalk 128 64 96 32", "RandomWalk 128 64 96 32"},
        {"n:RandomWalk(1, 2.9, -3)", "RandomWalk 1 2 -3 32", "RandomWalk 1 2 -3 32"},
        {"n:Swim(false)", "Swim 0", "Swim 0"},
        {"n:Fly()", "Fly 1 0 0.200000", "Fly 1 0 0.200000"},
        {"n:Fly(false, 1e300, true)", "Fly 0 1 1024.000000", "Fly 0 1 1024.000000"},
        {"n:RandomTeleport(5)", "Teleport 5", "Teleport 5"},
        {"n:RandomTeleport(0)", "", ""},
        {"n:RandomTeleport(0/0)", "", ""},
        {"n:RandomTeleport(1e300)", "Teleport 4194304", "Teleport 4194304"},
        {"n:MakeSound()", "Sound", ""},
        {"n:Strike(Attack.new(9, 0, 0))", "Strike 1 from 0:0 attack 9 angle 0.000000 inv 1 loot 0 sound 1", ""},
        {"n:Strike(Attack.new(9, 0, 0), 1.5, false, false, 1e300)",
         "Strike 1 from 0:0 attack 9 angle 1.500000 inv 0 loot 255 sound 0", ""},
        {"n:Strike(Attack.new(9, 0, 0), 0, true, true, -4)", "Strike 1 from 0:0 attack 9 angle 0.000000 inv 1 loot 0 sound 1",
         ""},
    };
    for (const Row& row : rows) {
        for (bool onServer : {true, false}) {
            const std::string result = Try(onServer, row.code);
            // A server-only request made on the client must be ignored quietly. Raising an error
            // there would break scripts that run the same hook on both sides.
            EXPECT_FALSE(Has(result, "error")) << row.code << ": " << result;
            EXPECT_EQ(onServer ? server.Calls() : client.Calls(), onServer ? row.serverCalls : row.clientCalls)
                << row.code << (onServer ? " on the server" : " on the client");
        }
    }
    RunOn(true, "n:StrikeFromNpc(a, Attack.new(4, 0, 0), 0.5)");
    // "2:2" is the source kind 2 followed by entity id 2, the attacker, which was the second NPC
    // created. StrikeFromNpc therefore passes on who struck, where the plain Strike rows show 0:0.
    EXPECT_EQ(server.Calls(), "Strike 1 from 2:2 attack 4 angle 0.500000 inv 1 loot 0 sound 1");
    // A non-finite angle never reaches the strike.
    for (const char* code : {"n:Strike(Attack.new(1, 0, 0), 0/0)", "n:StrikeFromNpc(a, Attack.new(1, 0, 0), math.huge)",
                             "n:KillByStrike(-math.huge)"})
        EXPECT_TRUE(Has(Try(true, code), "finite")) << code;
    EXPECT_EQ(server.Calls(), "");
    EXPECT_EQ(npc.killRequest, 0);

    // With a target the walk follows it.
    npc.playerTargetIndex = UNIQUE_ENTITY{1, 1};
    // Walk goes by the target key being set, not by the player being found. The key (1, 1) names
    // nobody, yet the call becomes "Walk 0", where without a key it was a RandomWalk.
    RunOn(true, "n:Walk(false)");
    EXPECT_EQ(server.Calls(), "Walk 0");
    EXPECT_EQ(S("n:GetPlayerTarget()"), "nil") << "a target that names no player";
    npc.playerTargetIndex = UNIQUE_ENTITY();
    EXPECT_EQ(S("n:GetPlayerTarget()"), "nil");

    RunOn(true, "n:SyncAll()");
    RunOn(false, "n:SyncAll()");
    // SyncAll only leaves a request on the NPC, and only on the server; the client's copy keeps
    // its 0.
    EXPECT_EQ(npc.syncAllRequest, 1);
    EXPECT_EQ(copy.syncAllRequest, 0);

    // Slots count from 1, and no NPC type gives item slots.
    RunOn(true, "n:UseTool(1, 5)");
    EXPECT_EQ(npc.toolUseRequest, 0);
    // Slots are given by hand so that the accepted path can be tested at all. With two of them, 1
    // and 2 are the valid numbers.
    npc.toolSlotCount = 2;
    npc.hasItemSlots = 1;
    // The values just outside the range on both sides, then two that break careless conversion:
    // subtracting 1 from -2147483648 overflows a 32-bit int, and 0/0 has no integer value.
    for (const char* code : {"n:UseTool(0, 5)", "n:UseTool(3, 5)", "n:UseTool(-2147483648, 5)", "n:UseTool(0/0, 5)"}) {
        RunOn(true, code);
        EXPECT_EQ(npc.toolUseRequest, 0) << code;
    }
    RunOn(true, "n:UseTool(2, 5)");
    EXPECT_EQ(npc.toolUseRequest, 1);
    // Scripts count slots from 1 and the NPC from 0, so slot 2 is stored as 1.
    EXPECT_EQ(npc.selectedTool, 1);
    EXPECT_EQ(npc.toolUseValue, 5);

    // TryMakeSound: chance below 1 leaves the seed; a client NPC steps its seed and plays nothing.
    const uint32_t seed = npc.randSeed;
    RunOn(true, "n:TryMakeSound(0)");
    EXPECT_EQ(npc.randSeed, seed);
    RunOn(true, "n:TryMakeSound(1)");
    // The seed moves one step in unsigned 32-bit arithmetic, which wraps around by definition; a
    // seed of 0 would become 12345. A chance of 1 always plays, so the one step comes with one
    // sound.
    EXPECT_EQ(npc.randSeed, seed * 1194211693u + 12345u);
    EXPECT_EQ(server.Calls(), "Sound");
    const uint32_t copySeed = copy.randSeed;
    RunOn(false, "n:TryMakeSound(1)");
    EXPECT_EQ(copy.randSeed, copySeed * 1194211693u + 12345u);
    EXPECT_EQ(client.Calls(), "");
    npc.hurry = 1;
    RunOn(true, "n:TryMakeSound(1)");
    EXPECT_EQ(server.Calls(), "") << "a hurrying NPC is quiet";

    // An NPC without buffs.
    EXPECT_EQ(S("n:HasBuff(1)"), "false");
    EXPECT_EQ(S("n:HasAnyBuff()"), "false");
}

TEST_F(NpcBindingsTest, BuffsChangeOnlyOnServerNpcsAndNeverAccumulate)
{
    NpcNS::Entity& npc = server.Create(biter, 100, 50, 0, 0);
    NpcNS::Entity& copy = Copy(npc);
    RunOn(true, "n = NpcUtils.Get(" + KeyOf(npc) + ")");
    RunOn(false, "n = NpcUtils.Get(" + KeyOf(npc) + ")");
    const int32_t glow = RootRegistry(ModKind::BUFF).GetID("glow"), burn = RootRegistry(ModKind::BUFF).GetID("burn");
    const std::string g = std::to_string(glow), b = std::to_string(burn);
    // The second call for glow asks for less time than is left, and the third adds a different
    // buff. Together they show how a repeat is merged and what is recorded.
    RunOn(true, "n:AddBuff(" + g + ", 100) n:AddBuff(" + g + ", 30) n:AddBuff(" + b + ", 5)");
    EXPECT_EQ(npc.buffs.TimeOf(glow), 100) << "never accumulating: the longer time stays";
    // One change for each AddBuff call, including the one with 30 that did not alter the time.
    EXPECT_EQ(npc.buffs.Changes().size(), 3u) << "recorded for the sync";
    EXPECT_EQ(S("n:HasAnyBuff()"), "true");
    EXPECT_EQ(S("n:HasBuff(" + g + ")"), "false") << "the bits follow at the next count-down";
    // HasBuff reads bits that Update refreshes, while HasAnyBuff already saw the new list. Without
    // this step HasBuff would go on answering false.
    npc.buffs.Update(true);
    EXPECT_EQ(S("n:HasBuff(" + g + ")"), "true");
    // Ids outside the registered buffs and times of zero or less are ignored without an error, so
    // the count below is still glow and burn.
    for (const char* code : {"n:AddBuff(0, 10)", "n:AddBuff(-1, 10)", "n:AddBuff(99, 10)", "n:AddBuff(2147483647, 10)",
                             "n:AddBuff(1, 0)", "n:AddBuff(1, -5)", "n:RemoveBuff(99)", "n:RemoveBuff(-1)"})
        RunOn(true, code);
    EXPECT_EQ(npc.buffs.Count(), 2);
    for (const char* code : {"n:HasBuff(99)", "n:HasBuff(-1)", "n:HasBuff(2147483647)", "n:HasBuff(0)"})
        EXPECT_EQ(S(code), "false") << code;
    RunOn(false, "n:AddBuff(" + g + ", 10) n:RemoveAllBuff()");
    EXPECT_FALSE(copy.buffs.HasAnyBuff()) << "a client copy's list follows the server only";
    RunOn(true, "n:RemoveBuff(" + b + ")");
    // A removed buff reads as time 0 at once, with no Update in between.
    EXPECT_EQ(npc.buffs.TimeOf(burn), 0);
    RunOn(true, "n:RemoveAllBuff()");
    EXPECT_EQ(S("n:HasAnyBuff()"), "false");
}

TEST_F(NpcBindingsTest, KillRequestsAreCarriedOutByTheUpdateOnce)
{
    NpcNS::Entity& struck = server.Create(biter, 0, 0, 0, 0);
    NpcNS::Entity& plain = server.Create(biter, 40, 0, 0, 0);
    NpcNS::Entity& untouched = server.Create(biter, 80, 0, 0, 0);
    RunOn(true, "NpcUtils.Get(" + KeyOf(struck) + "):KillByStrike(0.5, true, 3)");
    RunOn(true, "NpcUtils.Get(" + KeyOf(plain) + "):Kill()");
    // KillByStrike has only stored its arguments on the NPC so far. That lets a script ask for its
    // own NPC's death while the NPC is still in use.
    EXPECT_EQ(struck.killRequest, 1);
    EXPECT_EQ(struck.killLooting, 3);
    EXPECT_EQ(struck.killAngle, 0.5);
    EXPECT_TRUE(server.ApplyKillRequest(struck));
    // The order is knock back, angle, looting. The script gave 0.5 and 3; the 1.000000 stands for
    // its second argument, true.
    EXPECT_EQ(server.Calls(), "Kill 1.000000 0.500000 3");
    EXPECT_TRUE(server.ApplyKillRequest(plain));
    EXPECT_EQ(server.Calls(), "") << "a plain kill only removes";
    EXPECT_FALSE(server.ApplyKillRequest(untouched));
    EXPECT_FALSE(server.ApplyKillRequest(struck)) << "the request is carried out once";
    server.Prepare();
    // Removal takes effect at Prepare. The struck NPC is gone too, although the recorder's Kill
    // does nothing but log, so ApplyKillRequest itself does the removing in both cases.
    EXPECT_EQ(Live(server), 1);
}

// Every road by which an NPC leaves: a script that kept it, its hook object, its attack, a key, an
// NpcRef and a list element never reach the freed NPC.
TEST_F(NpcBindingsTest, AnNpcThatGoesLeavesEveryKeptReferenceSafe)
{
    // One way for an NPC to go. serverSide picks the NPC that is removed and the machine that
    // keeps the references. The lambdas capture nothing, so they convert to plain function
    // pointers and get the fixture as an argument.
    struct Road {
        const char* name;
        bool serverSide;
        void (*remove)(NpcBindingsTest&, NpcNS::Entity&);
    };
    const Road roads[] = {
        {"removed and flushed", true, [](NpcBindingsTest& t, NpcNS::Entity& n) { t.server.Remove(n), t.server.Prepare(); }},
        {"freed at once", true, [](NpcBindingsTest& t, NpcNS::Entity& n) { t.server.RemoveNow(n.entityID); }},
        {"all cleared", true, [](NpcBindingsTest& t, NpcNS::Entity&) { t.server.Clear(); }},
        {"killed by its script", true,
         [](NpcBindingsTest& t, NpcNS::Entity& n) {
             // The global kept is set by the loop below before the road is taken, so the script
             // acts on the very NPC it holds.
             t.RunOn(true, "kept:Kill()");
             t.server.ApplyKillRequest(n);
             t.server.Prepare();
         }},
        {"struck dead by its script", true,
         [](NpcBindingsTest& t, NpcNS::Entity& n) {
             t.RunOn(true, "kept:KillByStrike(1, true, 2)");
             t.server.ApplyKillRequest(n);
             t.server.Prepare();
         }},
        {"saved with its chunk as it unloads", true,
         [](NpcBindingsTest& t, NpcNS::Entity&) {
             // The keeper at (100, 50) lies in chunk (0, 0) and its type is saved, so collecting
             // for that chunk takes it out of the world.
             t.server.CollectForChunk(0, 0, true);
             t.server.Prepare();
         }},
        {"its copy removed on the client", false,
         [](NpcBindingsTest& t, NpcNS::Entity& n) {
             // The map entry goes first because its key is read from n, and RemoveNow frees n.
             t.client.IdMap().Forget(n.serverID);
             t.client.RemoveNow(n.entityID);
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        NpcNS::Entity& original = server.Create(keeper, 100, 50, 0, 0);
        NpcNS::Entity& npc = road.serverSide ? original : Copy(original);
        // Taken as text before the road runs, since npc is a dangling reference afterwards and
        // must not be used again.
        const std::string key = KeyOf(npc);
        const bool side = road.serverSide;
        ModNpcEntityRef ref;
        ref.SetRef(&npc);
        Rebuild();
        {
            // The push gives Lua a pointer, not ownership: ref stays on this function's stack. The
            // global is overwritten in each round and is read only while that round's ref is
            // alive.
            lua_State* L = VM(Side(side)).GetState();
            tolua_pushusertype(L, &ref, "ModNpcEntityRef");
            lua_setglobal(L, "keptRef");
        }
        // Collects every kind of reference that a script can keep. The circle's centre (108, 58)
        // is the middle of the 16 x 16 keeper at (100, 50), so the search is sure to find it.
        RunOn(side, "kept = NpcUtils.Get(" + key + ") hook = kept.thisCall attack = kept.baseAttack "
                    "data = kept.modData list = NpcUtils.GetAllEntities() found = NpcUtils.SearchByCircle(108, 58, 50)");
        // The references must work before the removal. Otherwise the nil and error checks below
        // could pass for the wrong reason.
        ASSERT_EQ(On(side, "kept.health"), "3");
        ASSERT_EQ(On(side, "keptRef.ref == kept"), "true");
        ASSERT_EQ(On(side, "list[1] == kept and found[1] == kept"), "true");

        road.remove(*this, npc);
        // The slot taken again by a new NPC: only the generation tells them apart.
        NpcNS::Entity& successor = server.Create(keeper, 300, 50, 0, 0);
        if (!side) {
            // On the client road the new server NPC also gets a client copy and a map entry, so
            // the old key is tested against a slot and an id that are in use again.
            NpcNS::Entity& next = client.Create(keeper, 300, 50, 0, 0);
            next.serverID = successor.entityID;
            client.IdMap().Set(successor.entityID, {next.entityID, successor.uniqueID});
        }
        for (const char* use : {"kept.health", "kept:Kill()", "kept.x", "hook:Init()", "attack.attack", "kept:GetModNpc()"})
            EXPECT_TRUE(Has(Try(side, std::string("local v = ") + use), "invalid 'self'")) << use;
        EXPECT_EQ(On(side, "NpcUtils.Get(" + key + ")"), "nil");
        EXPECT_EQ(On(side, "NpcUtils.IsAlive(" + key + ")"), "false");
        EXPECT_EQ(On(side, "keptRef.ref"), "nil");
        // The index is still inside the list, so this is nil and not a subscript error: the list
        // keeps its length when an element's NPC goes.
        EXPECT_EQ(On(side, "list[1]"), "nil");
        EXPECT_EQ(On(side, "found[1]"), "nil");
        EXPECT_EQ(On(side, "NpcUtils.Get(" + KeyOf(successor) + ") ~= nil"), "true") << "the new NPC is found";
        // Both sides are emptied so that the next road starts without the successors of this one.
        server.Clear();
        client.Clear();
    }
}

TEST_F(NpcBindingsTest, CreateRefusesTypeIdsNoTypeHasAndNumbersNoWorldHolds)
{
    // One above the highest of the mod's three ids, the nearest number that names no type.
    const std::string past = std::to_string(std::max({walker, biter, keeper}) + 1);
    for (const std::string& id : {std::string("0"), std::string("-1"), past, std::string("2^31"), std::string("-2^31"),
                                 std::string("0/0"), std::string("math.huge"), std::string("1e300")})
        for (bool onServer : {true, false}) {
            const std::string result = On(onServer, "NpcUtils.Create(" + id + ", 10, 10)");
            EXPECT_TRUE(Has(result, "No NPC type has the id")) << id << (onServer ? " (server): " : " (client): ") << result;
        }
    // The arguments after the id are x, y, speed x and speed y. Non-finite values are refused in
    // each of them, and so is a finite position of 1e300, whereas a speed of 1e300 is accepted and
    // held, as shown below.
    for (const char* args : {"0/0, 10", "10, math.huge", "10, 10, 0/0", "10, 10, 0, -math.huge", "1e300, 10"})
        EXPECT_TRUE(Has(S("NpcUtils.Create(" + std::to_string(biter) + ", " + args + ")"), "error")) << args;
    EXPECT_EQ(Live(server), 0) << "nothing was made";
    // Stronger than having no live NPC: a refused call must not even have taken a place in the
    // pool.
    EXPECT_EQ(server.PoolCount(), 0u);

    // A good id on the server: a live NPC found by its key; on the client one scratch NPC.
    RunOn(true, "made = NpcUtils.Create(" + std::to_string(biter) + ", 32, 48, 1e300, 0.5)");
    EXPECT_EQ(S("NpcUtils.IsAlive(made:GetKeyConst())"), "true");
    EXPECT_EQ(S("made.speedX"), "1024") << "a huge speed is held";
    EXPECT_EQ(Live(server), 1);
    // Both calls return the same object, so first has become the walker once second is made, and
    // the state of 5 written in between is gone.
    RunOn(false, "first = NpcUtils.Create(" + std::to_string(biter) + ", 32, 48) first.state = 5 "
                 "second = NpcUtils.Create(" + std::to_string(walker) + ", 0, 0)");
    EXPECT_EQ(C("rawequal(first, second)"), "true");
    EXPECT_EQ(C("first.state"), "0") << "cleared at every call";
    Rebuild();
    // The scratch NPC is not part of the client's world, so neither the search after a rebuild nor
    // the live count finds it.
    EXPECT_EQ(C("NpcUtils.SearchByRect(-1000, -1000, 4000, 4000).count"), "0");
    EXPECT_EQ(Live(client), 0);
}

TEST_F(NpcBindingsTest, SearchesHoldNonFiniteAndHugeRadiiAndSizes)
{
    // Boxes 20 x 20 with centres at (110, 60), (210, 60), (1010, 60); the first one friendly.
    NpcNS::Entity& friend_ = server.Create(biter, 100, 50, 0, 0);
    friend_.friendly = 1;
    server.Create(biter, 200, 50, 0, 0);
    server.Create(biter, 1000, 50, 0, 0);
    Rebuild();
    struct Row {
        const char* radius;
        const char* count;     // SearchByCircle from (110, 60)
        const char* nearestX;  // SearchNearestNpc from (150, 60)
        const char* enemyX;    // SearchNearestEnemy from (150, 60)
    };
    // From (150, 60) the friendly box ends 30 away and the next begins 50 away, so radius 100
    // finds both: the nearest NPC is the one at x 100, and the nearest enemy the one at x 200.
    // Radius 0 from (110, 60) still counts the box around that point. Not a number acts like 0, a
    // negative radius finds nothing, and infinity finds all three.
    const Row rows[] = {
        {"0", "1", "nil", "nil"},
        {"100", "2", "100", "200"},
        {"1e300", "3", "100", "200"},
        {"math.huge", "3", "100", "200"},
        {"2^31", "3", "100", "200"},
        {"-math.huge", "0", "nil", "nil"},
        {"-5", "0", "nil", "nil"},
        {"0/0", "1", "nil", "nil"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.radius);
        const std::string r = row.radius;
        EXPECT_EQ(S("NpcUtils.SearchByCircle(110, 60, " + r + ").count"), row.count);
        const std::string n = S("(NpcUtils.SearchNearestNpc(150, 60, " + r + ") or {x = 'nil'}).x");
        EXPECT_EQ(n, row.nearestX);
        EXPECT_EQ(S("(NpcUtils.SearchNearestEnemy(150, 60, " + r + ") or {x = 'nil'}).x"), row.enemyX);
        EXPECT_EQ(S("(NpcUtils.SearchNearestNpc(150, 60, " + r + ", true) or {x = 'nil'}).x"), row.nearestX)
            << "open air: sight changes nothing";
    }
    for (const char* centre : {"0/0, 60", "110, math.huge", "-math.huge, 0"}) {
        // A centre that is not finite gives an empty result, not an error, even though the radius
        // is good.
        EXPECT_EQ(S(std::string("NpcUtils.SearchByCircle(") + centre + ", 100).count"), "0") << centre;
        EXPECT_EQ(S(std::string("NpcUtils.SearchNearestNpc(") + centre + ", 100)"), "nil") << centre;
        EXPECT_EQ(S(std::string("NpcUtils.SearchByRect(") + centre + ", 100, 100).count"), "0") << centre;
    }
    // The boxes start at (-1000, -1000). The width of 10000 reaches x 9000, well past the farthest
    // NPC at 1000, so all three must be found however the huge sizes are held.
    for (const char* size : {"1e300, 1e300", "10000, math.huge", "2^31, 2^31"})
        EXPECT_EQ(S(std::string("NpcUtils.SearchByRect(-1000, -1000, ") + size + ").count"), "3") << size;
    EXPECT_EQ(S("NpcUtils.SearchByRect(0, 0, -5, 100).count"), "0");
    EXPECT_EQ(S("NpcUtils.GetAllEntities().count"), "3");
}

TEST_F(NpcBindingsTest, ListsCountFromOneAndRefuseIndexesOutsideTheirElements)
{
    server.Create(biter, 100, 50, 0, 0);
    server.Create(biter, 200, 50, 0, 0);
    RunOn(true, "all = NpcUtils.GetAllEntities() mine = MyArrayList_NpcNS__Entity__:new()");
    EXPECT_EQ(S("all.count"), "2");
    EXPECT_EQ(S("all[1].x"), "100");
    EXPECT_EQ(S("all[2.9].x"), "200") << "indexes are truncated";
    // With two elements, 0 and 3 are the nearest indexes outside. Reading and writing are both
    // tested, because a write let through would land outside the list's storage.
    for (const char* index : {"0", "3", "-1", "0/0", "2^40"}) {
        EXPECT_TRUE(Has(S(std::string("all[") + index + "]"), "invalid vector<T> subscript")) << index;
        EXPECT_TRUE(Has(Try(true, std::string("all[") + index + "] = all[1]"), "invalid vector<T> subscript"))
            << index;
    }
    // Three ways to ask for the length of an empty list, joined into one string: 0, 0 and 0.
    EXPECT_EQ(S("mine.length .. mine:GetLength() .. mine:Length()"), "000");
    EXPECT_TRUE(Has(S("mine[1]"), "invalid vector<T> subscript"));
    // Nil is a valid element. It empties the place without shortening the list, so index 1 can be
    // read and filled again.
    RunOn(true, "all[1] = nil");
    EXPECT_EQ(S("all[1]"), "nil");
    RunOn(true, "all[1] = all[2]");
    EXPECT_EQ(S("all[1].x"), "200");
}

TEST_F(NpcBindingsTest, HooksDataAndSetupRecord)
{
    NpcNS::Entity& npc = server.Create(walker, 0, 0, 0, 0);
    NpcNS::Entity& copy = Copy(npc);
    (void)copy;
    // Drops whatever the hooks logged while the NPC and its copy were being made, so that only the
    // calls below are counted.
    RunOn(true, "npcLuaEvents = {}");
    RunOn(false, "npcLuaEvents = {}");
    RunOn(true, "n = NpcUtils.Get(" + KeyOf(npc) + ") n.baseCall:Init() n.baseCall:Update()");
    EXPECT_EQ(S("table.concat(npcLuaEvents, ' ')"), "") << "the base hook runs nothing";
    RunOn(true, "n.thisCall:Init() n.thisCall:Update()");
    EXPECT_EQ(S("table.concat(npcLuaEvents, ' ')"), "Init Update");
    RunOn(false, "c = NpcUtils.Get(" + KeyOf(npc) + ") c.thisCall:Init()");
    EXPECT_EQ(C("table.concat(npcLuaEvents, ' ')"), "Init") << "the client's NPC with the client's machine";
    EXPECT_EQ(S("n:GetModNpc() ~= nil"), "true");
    EXPECT_EQ(S("rawequal(n.modData, n.syncData)"), "true") << "both name the NPC's one data record";

    // The Setup record.
    NpcNS::SetupData setup;
    // setup lives in C++ and Lua gets just a pointer to it, so what the script registers can be
    // read from setup.value directly.
    lua_State* L = VM(Side(true)).GetState();
    tolua_pushusertype(L, &setup, "NpcNS::SetupData");
    lua_setglobal(L, "setup");
    // RegisterSync returns the name and the type. In the middle of a concatenation select(1, ...)
    // is cut to its first value, and select(2, ...) gives the second. The expression registers
    // 'hp' twice, and both calls add a row, hence the size of 2 below.
    EXPECT_EQ(S("select(1, setup:RegisterSync('hp', 'int', 1)) .. '/' .. select(2, setup:RegisterSync('hp', 'int', 1))"),
              "hp/int");
    EXPECT_EQ(S("setup:UseSkeleton('sheep')"), "sheep");
    EXPECT_EQ(setup.value["modData"].Size(), 2);
    // A row is stored as type, name, value, while the script passes name, type, value.
    EXPECT_EQ(setup.value["modData"][0][0].ToString(), "int");
    EXPECT_EQ(setup.value["modData"][0][1].ToString(), "hp");
    EXPECT_EQ(setup.value["modData"][0][2].ToInt(), 1);
    EXPECT_EQ(setup.value["skeleton"].ToString(), "sheep");
}

TEST_F(NpcBindingsTest, WeaponBoxesHitTheFirstNpcWeaponsMayHitAndWriteTheHitBack)
{
    // Boxes 20 x 20 at (100, 50) and (200, 50).
    NpcNS::Entity& first = server.Create(biter, 100, 50, 0, 0);
    NpcNS::Entity& second = server.Create(biter, 200, 50, 0, 0);
    Copy(second);
    Rebuild();
    const std::string setUp = "local a = Attack(7, 1, 2) local h = EntityIndex(5, 5) ";
    // Runs one collision and returns "result:hit id:attack". The hit key h starts as (5, 5), so a
    // 0 after a miss proves that the call cleared it. An optional skip key is spliced in before h,
    // and left out altogether when it is empty.
    const auto collide = [&](bool onServer, const std::string& box, const std::string& skip = "") {
        return On(onServer, "(function() " + setUp + "local r = NpcUtils.WeaponCollide(ItemStack(), 0, ObbDouble(" + box +
                                "), a, " + (skip.empty() ? "" : skip + ", ") +
                                "h) return tostring(r) .. ':' .. h.entityID .. ':' .. a.attack end)()");
    };
    EXPECT_EQ(collide(true, "1000, 1000, 10, 10, 0"), "false:0:7") << "nothing under the box";
    // (210, 60) is the middle of the second NPC's box, far from the first one, which ends at x
    // 120.
    EXPECT_EQ(collide(true, "210, 60, 10, 10, 0"), "true:" + std::to_string(second.entityID) + ":7");
    EXPECT_EQ(collide(true, "210, 60, 10, 10, 0", KeyOf(second)), "false:0:7") << "the skipped NPC";
    EXPECT_EQ(collide(false, "210, 60, 10, 10, 0"), "true:" + std::to_string(second.entityID) + ":7")
        << "the client names the hit by the server's key";
    second.noCollisionByWeapon = 1;
    EXPECT_EQ(collide(true, "210, 60, 10, 10, 0"), "false:0:7") << "weapons pass through it";
    EXPECT_EQ(collide(true, "110, 60, 10, 10, 0"), "true:" + std::to_string(first.entityID) + ":7");
    // These boxes only have to pass without a Lua error. Whether they hit is left open here, apart
    // from the huge one checked below.
    for (const char* box : {"0/0, 60, 10, 10, 0", "110, math.huge, 10, 10, 0", "110, 60, 10, 10, 0/0",
                            "110, 60, 1e300, 1e300, 0"}) {
        const std::string result = collide(true, box);
        EXPECT_FALSE(Has(result, "error")) << box << ": " << result;
    }
    // Only the "true" is compared, not which NPC was hit. The box covers both, and second still
    // lets weapons through.
    EXPECT_EQ(collide(true, "110, 60, 1e300, 1e300, 0").substr(0, 4), "true") << "a huge box is held, not refused";
}

TEST_F(NpcBindingsTest, ReferencesResolveOnTheReadersSideAndPlayersAreStruckFromNpcs)
{
    NpcNS::Entity& npc = server.Create(biter, 100, 50, 0, 0);
    NpcNS::Entity& copy = Copy(npc);
    ModNpcEntityRef ref;
    // The same C++ reference is given to both machines under the name r, so what one side sets the
    // other side reads.
    for (bool side : {true, false}) {
        lua_State* L = VM(Side(side)).GetState();
        tolua_pushusertype(L, &ref, "ModNpcEntityRef");
        lua_setglobal(L, "r");
    }
    EXPECT_EQ(S("r.ref"), "nil") << "an empty reference";
    RunOn(false, "r:SetRef(NpcUtils.Get(" + KeyOf(npc) + "))");
    EXPECT_TRUE(ref.valid);
    EXPECT_EQ(ref.handle.entityID, npc.entityID) << "a client copy is named by the server's id";
    EXPECT_EQ(S("r.ref.x"), "100") << "read on the server: the server's NPC";
    EXPECT_EQ(C("rawequal(r.ref, NpcUtils.Get(" + KeyOf(npc) + "))"), "true") << "read on the client: the copy";
    EXPECT_EQ(copy.keyCache.entityID, npc.entityID) << "the copy's cached key is refreshed";
    // Clearing from the server empties the shared reference, so the client reads nil as well,
    // though its copy is still alive.
    RunOn(true, "r:SetRef(nil)");
    EXPECT_FALSE(ref.valid);
    EXPECT_EQ(C("r.ref"), "nil");
    Kelvane::IntegratedEnv::SetCurrentClientThread();
}

TEST_F(NpcBindingsTest, GlobalScriptObjectsAreFoundByTheOperatedModsNames)
{
    NpcNS::Entity& npc = server.Create(walker, 0, 0, 0, 0);
    RunOn(true, "n = NpcUtils.Get(" + KeyOf(npc) + ")");
    // GetGlobalNpc looks its name up in the mod held by this global pointer. The test sets and
    // clears it by hand, and the two states fail with different errors.
    gpOperatedMod_s = ModOf("Grovanthel");
    EXPECT_TRUE(Has(S("n:GetGlobalNpc('NoSuchScript')"), "Cannot get id from key")) << "a name the mod does not hold";
    EXPECT_EQ(S("n:GetModNpc() == n:GetModNpc()"), "true");
    gpOperatedMod_s = nullptr;
    EXPECT_TRUE(Has(S("n:GetGlobalNpc('NoSuchScript')"), "no mod is operated")) << "outside a mod's code";
    // A client NPC's own instance lives in the client machine: the server's machine sees none.
    NpcNS::Entity& copy = Copy(npc);
    (void)copy;
    // The walker has a script, so its client copy gets an instance of its own in the client's
    // machine.
    EXPECT_EQ(C("NpcUtils.Get(" + KeyOf(npc) + "):GetModNpc() ~= nil"), "true");
    EXPECT_EQ(S("n.data"), "nil") << "a type without a data table";
}

// No NPC type gives item slots or a skeleton hand: a script's UseTool is consumed by the tick's
// uses and changes nothing else.
TEST_F(NpcBindingsTest, TheTicksUsesConsumeAToolRequestAndChangeNothingElse)
{
    NpcNS::Entity& npc = server.Create(biter, 100, 50, 0, 0);
    npc.toolSlotCount = 2;
    npc.hasItemSlots = 1;
    // Slot 2 is stored as selectedTool 1 and the 9 as the use value, so all three tool fields are
    // non-zero before the update and their return to 0 means something.
    RunOn(true, "NpcUtils.Get(" + KeyOf(npc) + "):UseTool(2, 9)");
    ASSERT_EQ(npc.toolUseRequest, 1);
    const int32_t health = npc.health;
    const double x = npc.x;
    // Runs over the whole server manager. The request and both of its values are reset even though
    // no tool is used, so it cannot fire again on a later tick.
    ToolNS::UpdateNpcUses(server);
    EXPECT_EQ(npc.toolUseRequest, 0);
    EXPECT_EQ(npc.selectedTool, 0);
    EXPECT_EQ(npc.toolUseValue, 0);
    EXPECT_EQ(npc.health, health);
    EXPECT_EQ(npc.x, x);
    EXPECT_EQ(Live(server), 1);
}
