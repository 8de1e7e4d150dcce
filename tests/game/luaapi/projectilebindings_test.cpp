// Projectile scripts and ProjectileNS.Entity as the server machine runs them: the hooks in their
// order with the global scripts after the type's own, the record of the hook that kills, the hit
// hooks' arguments, script errors, the class's members, ProjectileUtils and what a script that
// keeps a projectile past its end gets (an error, never another projectile's memory).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <lua.hpp>

#include "blocks/blockdatatable.h"
#include "game/scripting/scriptfixture.h"
#include "integrate/kvintegratedenv.h"
#include "entities/locatormanager.h"
#include "luaapi/projectilebindings.h"
#include "net/scriptworld.h"
#include "npcs/npcentity.h"
#include "projectiles/projectileclient.h"
#include "projectiles/projectileregistry.h"
#include "projectiles/projectileserver.h"
#include "scripting/projectilescripts.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

using KvTest::ScriptFixture;

namespace {

// Logs its hooks in the global `projEvents` as "<hook>:<tag>"; the globals killIn (a hook name)
// and raiseIn choose where it kills or raises; `seedAt[hook]` keeps randSeed at each hook's start.
const char* const kDartScript = R"(
local Dart = class("Dart", ModProjectile)
projEvents = projEvents or {}
seedAt = seedAt or {}
nextDartTag = nextDartTag or 1
local function log(self, what)
    projEvents[#projEvents + 1] = what .. ":" .. tostring(self.tag)
    seedAt[what] = self.projectile.randSeed
    if raiseIn == what then error("broken " .. what) end
    if killIn == what then self.projectile:Kill() end
end
function Dart:ctor() self.tag = nextDartTag nextDartTag = nextDartTag + 1 end
function Dart:Init() tracerSeen = self.projectile:GetGlobalProjectile("Tracer") ~= nil log(self, "Init") end
function Dart:PreUpdate() log(self, "PreUpdate") end
function Dart:Update() log(self, "Update") end
function Dart:PostUpdate() log(self, "PostUpdate") end
function Dart:OnKilled() log(self, "OnKilled") end
function Dart:OnTileCollide(sx, sy) log(self, "Tile" .. sx .. "/" .. sy) if killIn == "Tile" then self.projectile:Kill() end end
function Dart:ModifyHitNpc(npc, attack) attack.attack = attack.attack * 3 log(self, "ModifyHitNpc") end
function Dart:OnHitNpc(npc, attack) keptAttack = attack lastHitAttack = attack.attack lastHitNpc = npc ~= nil log(self, "OnHitNpc") end
return Dart
)";

// The global script paired with kDartScript. CheckCreateInstance reads the global declineTracer,
// which is nil until a test sets it, so Tracer joins by default. Its Update writes a bare "Tracer"
// without a tag into the projEvents table that the Dart script creates, so both scripts' entries
// land in one list in the order they ran.
const char* const kTracerScript = R"(
local Tracer = class("Tracer", GlobalProjectile)
function Tracer.CheckCreateInstance(p) return not declineTracer end
function Tracer:Update() projEvents[#projEvents + 1] = "Tracer" end
return Tracer
)";

// Fixture with one mod, a scripted type and an unscripted one, and both Lua machines running. Test
// bodies run as the server thread; S, Try, Run and Events reach the server machine from there,
// while C changes sides for one expression.
class ProjectileBindingsTest : public ScriptFixture {
public:
    // The order matters: the mod is written before LoadMods reads it, the machines start after the
    // load, and type ids are looked up by name because they are assigned at load. links.scripts is
    // filled in before the server is constructed from links.
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // "darting" names a script and "still" has none, which is what separates dart from plain
        // in every test. The dart gives two of its four hots, so hots[2] starts as {3, 4}.
        WriteMod("Grovanthel", Package("Grovanthel", R"("objectFolders": {"projectile_ai_global": "pglobals"})"),
                 {{"data/projectile_config.json",
                   R"({"ai": [{"darting": {"script": {"path": "proj/Dart.lua"}}}, {"still": {}}]})"},
                  {"data/projectiles.json", R"([{"dart": {"ai": "darting", "width": 8, "height": 8, "maxSpeed": 12,
                                                          "hots": [[1, 2], [3, 4]], "data": {"range": 5}},
                                                 "plain": {"ai": "still", "width": 8, "height": 8}}])"},
                  {"scripts/proj/Dart.lua", kDartScript},
                  {"pglobals/GlobalProjectile.json", R"({"GlobalClass": ["Tracer"]})"},
                  {"pglobals/Tracer.lua", kTracerScript}});
        LoadMods();
        StartVM(GameVM::SERVER);
        StartVM(GameVM::CLIENT);
        dart = RootRegistry(ModKind::PROJECTILE).GetID("dart");
        plain = RootRegistry(ModKind::PROJECTILE).GetID("plain");
        links.scripts = &ProjectileNS::GetScriptHost();
        server.reset(new ProjectileNS::ProjectileServer(links));
        // The bindings find chunks, map and projectiles through ScriptWorlds. Each side gets its
        // own manager, serverProjectiles or clientProjectiles, so the same Lua call can act
        // differently on the two machines.
        ScriptWorld world;
        world.chunks = &serverChunks;
        world.map = &serverMap;
        world.serverProjectiles = server.get();
        ScriptWorlds::Server() = world;
        ScriptWorld clientWorld;
        clientWorld.chunks = &clientChunks;
        clientWorld.map = &clientMap;
        clientWorld.clientProjectiles = &client;
        ScriptWorlds::Client() = clientWorld;
        // From here the test body counts as the server thread; C relies on this when it switches
        // back.
        Kelvane::IntegratedEnv::SetCurrentServerThread();
    }
    // The projectiles go first and the base fixture's teardown comes last. The ScriptWorlds
    // entries are global and point at members of this object, so they are emptied here; otherwise
    // the next test would start with pointers into a destroyed fixture.
    void TearDown() override
    {
        server.reset();
        client.Clear();
        ScriptWorlds::Server() = ScriptWorld();
        ScriptWorlds::Client() = ScriptWorld();
        Kelvane::IntegratedEnv::SetCurrentClientThread();
        ScriptFixture::TearDown();
    }
    std::string S(const std::string& expression) { return Eval(GameVM::SERVER, expression); }
    // Evaluates on the client machine. The thread mark is moved to the client for the call and set
    // back to the server before returning, so calls to C and S can be mixed freely.
    std::string C(const std::string& expression)
    {
        Kelvane::IntegratedEnv::SetCurrentClientThread();
        const std::string out = Eval(GameVM::CLIENT, expression);
        Kelvane::IntegratedEnv::SetCurrentServerThread();
        return out;
    }
    // Wraps statements in a function that is called at once, because Eval takes an expression. The
    // result is 'ok' when the code runs through, or the error text when it raises, which callers
    // search with Has.
    std::string Try(const std::string& code) { return S("(function() " + code + " return 'ok' end)()"); }
    // Reads the log and empties it, so each call returns just the hooks since the last one. It
    // also empties seedAt, so seeds have to be read before calling it.
    std::string Events()
    {
        const std::string text = S("table.concat(projEvents or {}, ' ')");
        Run(GameVM::SERVER, "projEvents = {} seedAt = {}");
        return text;
    }
    // cx and cy are the centre, not the corner: at 8 by 8, a projectile made at 100 has x = 96.
    // The attack of 10, 2, 1 differs from the attacks passed to hit hooks, so a mix-up between
    // them shows.
    ProjectileNS::Entity& Make(int type, double cx = 100, double cy = 100, double sx = 0, double sy = 0)
    {
        ProjectileNS::Entity* p = server->Create(true, type, BaseAttack{10, 2, 1}, true, true, 0, cx, cy, sx, sy);
        EXPECT_NE(p, nullptr);
        return *p;
    }
    // Builds Lua source text for the key, to be spliced into code handed to S or Run. Using both
    // ids means a later projectile in the same slot does not match.
    static std::string KeyOf(const ProjectileNS::Entity& p)
    {
        return "EntityIndex(" + std::to_string(p.entityID) + ", " + std::to_string(p.uniqueID) + ")";
    }
    // The projectile as the global `p` of the server machine.
    void Bind(const ProjectileNS::Entity& e) { Run(GameVM::SERVER, "p = ProjectileUtils.Get(" + KeyOf(e) + ")"); }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    int dart = 0, plain = 0;
    BlockDataTable blocks;
    WorldNS::ChunkManager serverChunks, clientChunks;
    // Each map is initialised from its chunks and from blocks, so those members must stay declared
    // above this line.
    WorldNS::WorldMap serverMap{serverChunks, blocks}, clientMap{clientChunks, blocks};
    ProjectileNS::ServerLinks links;
    // Held by pointer because it can be built only once SetUp has filled in links, and so that
    // TearDown can destroy it ahead of the other members.
    std::unique_ptr<ProjectileNS::ProjectileServer> server;
    // Has empty links and therefore no script host; the test that needs scripts on the client
    // builds a client of its own.
    ProjectileNS::ProjectileClient client{ProjectileNS::ClientLinks{}};
};

} // namespace

TEST_F(ProjectileBindingsTest, HooksRunInTheirOrderWithTheGlobalScriptsAfterAndAnUnscriptedAIGetsNone)
{
    ProjectileNS::Entity& a = Make(dart);
    ProjectileNS::Entity& none = Make(plain);
    EXPECT_EQ(none.scripts, nullptr) << "no script: no instance, not even of the global scripts";
    ASSERT_NE(a.scripts, nullptr);
    EXPECT_EQ(ProjectileNS::ProjectileScripts::Of(a)->globals.size(), 1u);
    // Creation has already built the script instances, but Init has not run: it comes with the
    // first tick, just ahead of PreUpdate.
    server->Tick();
    EXPECT_EQ(Events(), "Init:1 PreUpdate:1 Update:1 Tracer PostUpdate:1");
    server->Tick();
    EXPECT_EQ(Events(), "PreUpdate:1 Update:1 Tracer PostUpdate:1") << "Init only before the first update";
    EXPECT_EQ(a.killHook, 0) << "hooks that do not kill leave no record";

    // A global script may decline a projectile; the type's script still runs.
    Run(GameVM::SERVER, "declineTracer = true");
    // The flag has to be set before this call, since global scripts are asked when the projectile
    // is created.
    ProjectileNS::Entity& b = Make(dart);
    EXPECT_TRUE(ProjectileNS::ProjectileScripts::Of(b)->globals.empty());
}

TEST_F(ProjectileBindingsTest, AHookThatKillsIsRecordedWithItsSeedAndTheLaterHooksDoNotRun)
{
    struct Row {
        const char* killIn;
        int32_t code;
        const char* events;
    };
    // Codes follow the hook, not the running order: Update is 2 and PreUpdate 3. Tags climb from 1
    // to 4 because every row makes a new Dart. In the Update row the type's script kills before
    // Tracer's turn, so "Tracer" is absent; in the PostUpdate row Tracer has already run.
    const Row rows[] = {
        {"Init", 1, "Init:1 OnKilled:1"},
        {"PreUpdate", 3, "Init:2 PreUpdate:2 OnKilled:2"},
        {"Update", 2, "Init:3 PreUpdate:3 Update:3 OnKilled:3"},
        {"PostUpdate", 4, "Init:4 PreUpdate:4 Update:4 Tracer PostUpdate:4 OnKilled:4"},
    };
    for (const Row& row : rows) {
        Run(GameVM::SERVER, std::string("killIn = '") + row.killIn + "'");
        ProjectileNS::Entity& p = Make(dart);
        // The key is copied while the projectile is alive, so that its removal can be checked at
        // the end without touching p.
        const UNIQUE_ENTITY key = p.GetKeyValue();
        Events();
        server->Tick();
        // Must come before the Events call below, which empties seedAt.
        const std::string seen = S(std::string("seedAt['") + row.killIn + "'] .. ' ' .. seedAt['OnKilled']");
        EXPECT_EQ(Events(), row.events) << row.killIn;
        EXPECT_EQ(p.killHook, row.code) << row.killIn;
        // Cast to unsigned to match how randSeed prints in Lua, so a seed with its top bit set
        // compares equal as text.
        EXPECT_EQ(seen, std::to_string(static_cast<uint32_t>(p.killHookSeed)) + " " +
                            std::to_string(static_cast<uint32_t>(p.killedSeed)))
            << "the seeds at the start of the killing hook and of OnKilled";
        // These four hooks take no target or attack, so there is nothing to record for a replay.
        EXPECT_TRUE(p.eventArgs.empty());
        EXPECT_TRUE(p.HasControl(EntityNS::CONTROL_INACTIVE));
        // The tick leaves the killed projectile in place, which is why p could still be read
        // above; Prepare is what takes it out, so p must not be used after this.
        server->Prepare();
        EXPECT_EQ(server->ResolveProjectile(key), nullptr) << "removed after its hooks";
    }
}

TEST_F(ProjectileBindingsTest, HitHooksGetTheTargetAndTheHitsOwnAttackAndAKillingHitRecordsItsArguments)
{
    NpcNS::Entity npc;
    npc.entityID = 7;
    // Four different bytes, so a wrong byte order in the recorded arguments would be visible.
    npc.uniqueID = 0x01020304u;
    // The first pass hits without killing and must leave no record; the second kills in OnHitNpc
    // and must leave a full one.
    for (bool kills : {false, true}) {
        Run(GameVM::SERVER, kills ? "killIn = 'OnHitNpc'" : "killIn = nil");
        ProjectileNS::Entity& p = Make(dart);
        BaseAttack attack{5, 6, 7};
        // Calls the script host directly, without a tick. The script triples the attack, 5 to 15,
        // in the caller's variable, and that same variable then goes to OnHitNpc, which is why 15
        // appears there and in the record.
        links.scripts->RunHitNpc(p, ProjectileNS::Hook::ModifyHitNpc, npc, attack);
        EXPECT_EQ(attack.attack, 15) << "the Modify hook changes the hit's copy";
        EXPECT_EQ(p.baseAttack.attack, 10) << "and not the projectile's attack";
        EXPECT_TRUE(p.eventArgs.empty()) << "the Modify hooks are never recorded";
        links.scripts->RunHitNpc(p, ProjectileNS::Hook::OnHitNpc, npc, attack);
        EXPECT_EQ(S("lastHitAttack .. ' ' .. tostring(lastHitNpc)"), "15 true");
        EXPECT_TRUE(Has(S("keptAttack.attack"), "invalid")) << "the hit's attack is not kept past its call";
        if (!kills) {
            EXPECT_EQ(p.killHook, 0);
            EXPECT_TRUE(p.eventArgs.empty());
            continue;
        }
        EXPECT_EQ(p.killHook, 8);
        // Five 32-bit values in 20 bytes: entity id 7, unique id 0x01020304 stored as 4, 3, 2, 1,
        // then the attack's 15, 6 and 7. The 15 shows that the record holds the attack after the
        // Modify hook.
        const std::vector<uint8_t> expected{7, 0, 0, 0, 4, 3, 2, 1, 15, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0};
        EXPECT_EQ(p.eventArgs, expected) << "{id, uniqueID} and the attack, little-endian";
    }
}

TEST_F(ProjectileBindingsTest, TileContactsAndScriptErrorsAreHeardAndTheProjectileLivesOn)
{
    ProjectileNS::Entity& p = Make(dart);
    // Gets Init and the first update out of the way; Events then discards them, leaving just the
    // contact hook to be seen.
    server->Tick();
    Events();
    // The hook is given the speed from before the contact, taken from previous: the projectile was
    // made with speed 0, yet the script receives 1.5 and -2.
    p.previous.speedX = 1.5;
    p.previous.speedY = -2;
    p.SetState(EntityNS::STATE_COL_LEFT, true);
    server->OnCollide(p);
    EXPECT_EQ(Events(), "Tile1.5/-2:1");
    p.SetState(EntityNS::STATE_COLLISIONS, false);
    server->OnCollide(p);
    EXPECT_EQ(Events(), "") << "no contact, no hook";

    Run(GameVM::SERVER, "raiseIn = 'Update'");
    // The log must name the hook, the script and the mod. The script writes its event before
    // raising, so "Update:1" still shows up in the list below, and Tracer's Update runs although
    // the type's own failed.
    const std::string log = KvTest::Logged([&] { server->Tick(); });
    EXPECT_TRUE(Has(log, "Update")) << log;
    EXPECT_TRUE(Has(log, "proj.Dart")) << log;
    EXPECT_TRUE(Has(log, "Grovanthel")) << log;
    EXPECT_EQ(Events(), "PreUpdate:1 Update:1 Tracer PostUpdate:1") << "the next hooks run all the same";
    EXPECT_FALSE(p.HasControl(EntityNS::CONTROL_INACTIVE));

    // A hook that kills on a contact ends the projectile with code 6.
    Run(GameVM::SERVER, "raiseIn = nil killIn = 'Tile'");
    // The script's log function compares killIn with "Tile" plus the speeds, so 'Tile' alone does
    // not match there; OnTileCollide makes the comparison itself. Standing counts as a contact
    // just as STATE_COL_LEFT does.
    p.SetState(EntityNS::STATE_STAND, true);
    server->OnCollide(p);
    EXPECT_EQ(p.killHook, 6);
    EXPECT_TRUE(p.HasState(EntityNS::STATE_KILLED));
}

TEST_F(ProjectileBindingsTest, TheClassReadsAndWritesTheProjectileAndRefusesWhatItMustNot)
{
    ProjectileNS::Entity& e = Make(dart);
    Bind(e);
    EXPECT_EQ(S("p.id"), std::to_string(dart));
    EXPECT_EQ(S("p.maxSpeed"), "12");
    EXPECT_EQ(S("p.x"), "96") << "the entity base's members";
    // Whole-number members drop the fraction on assignment: 7.9 is stored as 7, not rounded to 8.
    for (const char* name : {"targetTime", "state", "stateTimer", "special"}) {
        Run(GameVM::SERVER, std::string("p.") + name + " = 7.9");
        EXPECT_EQ(S(std::string("p.") + name), "7") << name;
    }
    EXPECT_EQ(e.stateTimer, 7);
    Run(GameVM::SERVER, "p.isCheckNpc = false p.isCheckPlayer = true");
    EXPECT_FALSE(e.toNpc);
    EXPECT_TRUE(e.toPlayer);
    // baseAttack is handed out by reference, so writing one of its fields reaches the projectile
    // itself; assigning nil to the whole member is refused.
    Run(GameVM::SERVER, "p.baseAttack.attack = 44");
    EXPECT_EQ(e.baseAttack.attack, 44);
    EXPECT_TRUE(Has(Try("p.baseAttack = nil"), "invalid type in variable assignment"));

    // Owner and target: one of either kind, {0, 0} for the other.
    EXPECT_EQ(S("p:_GetNpcOwner().entityID .. ',' .. p:_GetPlayerOwner().uniqueID"), "0,0");
    // Owner is a single reference with a kind, so setting one kind replaces the other: after this
    // the NPC owner is 3,4, and the player owner set below turns the NPC owner back to 0.
    Run(GameVM::SERVER, "p:_SetNpcOwner(EntityIndex(3, 4))");
    EXPECT_EQ(S("p:_GetNpcOwner().entityID .. ',' .. p:_GetNpcOwner().uniqueID"), "3,4");
    EXPECT_EQ(S("p:_GetPlayerOwner().entityID"), "0");
    Run(GameVM::SERVER, "p.playerOwnerIndex = EntityIndex(5, 6)");
    EXPECT_EQ(e.owner.kind, ProjectileNS::REF_PLAYER);
    EXPECT_EQ(S("p.npcOwnerIndex.entityID .. ',' .. p.playerOwnerIndex.entityID"), "0,5");
    Run(GameVM::SERVER, "p:_SetNpcTarget(EntityIndex(8, 9))");
    EXPECT_TRUE(e.target.Is(ProjectileNS::REF_NPC, 8, 9));
    EXPECT_EQ(S("p.playerTargetIndex.entityID .. ',' .. p.npcTargetIndex.uniqueID"), "0,9");
    EXPECT_TRUE(Has(Try("p:_SetPlayerTarget(nil)"), "error in function '_SetPlayerTarget'."));

    // hots: four Points by reference, 1-based; assigning copies a Point.
    const struct {
        const char* code;
        const char* error;
    } bad[] = {{"local _ = p.hots[0]", "array indexing out of range."},
               {"local _ = p.hots[5]", "array indexing out of range."},
               {"local _ = p.hots['a']", "invalid type in array indexing."},
               {"p.hots[1] = 5", "invalid type in variable assignment."},
               {"p.hots[0/0] = p.hots[1]", "array indexing out of range."}};
    // Index 0 and index 5 lie just outside the four entries, and 0/0 covers NaN, which must be
    // refused before it is used as an index.
    for (const auto& row : bad) EXPECT_TRUE(Has(Try(row.code), row.error)) << row.code << ": " << Try(row.code);
    // Lua's hots[2] and hots[4] are hots[1] and hots[3] in C++. The first statement writes through
    // a reference, the second copies the whole Point.
    Run(GameVM::SERVER, "p.hots[2].x = 33.5 p.hots[4] = p.hots[2]");
    EXPECT_EQ(e.hots[1].x, 33.5);
    EXPECT_EQ(e.hots[3].x, 33.5) << "assigned by copy";
    // Adds speed 3 at angle 0 under a cap of 2, so spx ends at 2. The refused calls that follow
    // must leave exactly that value.
    Run(GameVM::SERVER, "p.speedX = 0 p.speedY = 0 p:AddVelocityCapped(3, 0, 2)");
    EXPECT_EQ(e.spx, 2.0);
    for (const char* code : {"p:AddVelocityCapped(0/0, 0, 1)", "p:AddVelocityCapped(1, math.huge, 1)",
                             "p:AddVelocityCapped(1, 0, -math.huge)"})
        EXPECT_TRUE(Has(Try(code), "finite")) << code;
    EXPECT_EQ(e.spx, 2.0) << "a refused call changes nothing";

    // The type's data table (a copy for this projectile), the script's instance, the sync data.
    EXPECT_EQ(S("p.data.range"), "5");
    EXPECT_EQ(S("p:GetModProjectile().tag"), "1");
    EXPECT_EQ(S("p:GetModProjectile().projectile == p"), "true");
    Run(GameVM::SERVER, "p.data.range = 9");
    // Rebinds p to a second dart made after the first one's range became 9; it still reads 5.
    Bind(Make(dart));
    EXPECT_EQ(S("p.data.range"), "5") << "each projectile has its own copy";
    // tracerSeen is set in Init, which needs a tick to run.
    server->Tick();
    EXPECT_EQ(S("tracerSeen"), "true") << "the instance of a global script the hook's mod names";
    EXPECT_EQ(S("ProjectileUtils.Get(" + KeyOf(Make(plain)) + "):GetModProjectile()"), "nil");
}

TEST_F(ProjectileBindingsTest, AProjectileKeptByAScriptPastItsEndRaisesErrors)
{
    ProjectileNS::Entity& e = Make(dart);
    Bind(e);
    // Keeps the array and one of its points as separate values: both lead back into the
    // projectile, so both have to notice its end, not just p.
    Run(GameVM::SERVER, "h = p.hots keptPoint = p.hots[1]");
    e.SetState(EntityNS::STATE_KILLED, true);
    server->Tick();
    server->Prepare();
    for (const char* code : {"local _ = p.x", "local _ = p.id", "p:Kill()", "local _ = h[1]", "local _ = keptPoint.x"})
        EXPECT_TRUE(Has(Try(code), "invalid")) << code << ": " << Try(code);
    // Another projectile in the same record is not reached through the old reference.
    ProjectileNS::Entity& next = Make(dart);
    // A recognisable position in the new projectile: if p followed the slot and not the key, the
    // read would return 1234 when it should raise.
    next.x = 1234;
    EXPECT_TRUE(Has(Try("local _ = p.x"), "invalid"));
}

TEST_F(ProjectileBindingsTest, ProjectileUtilsMakesAndFindsProjectilesAndRefusesIdsAndNumbersItCannotUse)
{
    // Called without an attack, so the new projectile's attack is 0; the next creation passes one,
    // and its values 4 and 6 must arrive.
    Run(GameVM::SERVER, "q = ProjectileUtils.Create(" + std::to_string(dart) + ", 50, 60, 1, 2)");
    EXPECT_EQ(S("q.speedX .. ',' .. q.speedY .. ',' .. q.baseAttack.attack"), "1,2,0");
    EXPECT_EQ(S("ProjectileUtils.IsAlive(q:GetKeyConst())"), "true");
    EXPECT_EQ(server->ProjectileCount(), 1);
    Run(GameVM::SERVER, "r = ProjectileUtils.Create(" + std::to_string(plain) + ", 0, 0, 0, 0, Attack.new(4, 5, 6))");
    EXPECT_EQ(S("r.baseAttack.attack .. ',' .. r.baseAttack.crit"), "4,6");
    Run(GameVM::SERVER, "s = ProjectileUtils.CreateFromPlayer(nil, " + std::to_string(plain) + ", 0, 0)");
    EXPECT_EQ(S("s.playerOwnerIndex.entityID"), "0") << "a nil owner leaves none";
    EXPECT_EQ(S("ProjectileUtils.Get(EntityIndex(999, 1))"), "nil");
    EXPECT_EQ(S("ProjectileUtils.IsAlive(EntityIndex(1, 12345))"), "false");

    // Taken after the successful creations, so an equal count at the end proves that the refused
    // calls left nothing behind.
    const int before = server->ProjectileCount();
    // Valid ids run from 1 to this count, so count + 1 is the first one too high. The table also
    // tries 0, the lowest 32-bit integer, and 2^53, which no 32-bit integer can hold and so must
    // be caught before narrowing.
    const std::string count = std::to_string(g_projectileRegistry->TypeCount());
    const struct {
        std::string code;
        const char* error;
    } bad[] = {{"ProjectileUtils.Create(0, 1, 1)", "no projectile has the id"},
               {"ProjectileUtils.Create(" + count + " + 1, 1, 1)", "no projectile has the id"},
               {"ProjectileUtils.Create(-2^31, 1, 1)", "no projectile has the id"},
               {"ProjectileUtils.Create(2^53, 1, 1)", "no projectile has the id"},
               {"ProjectileUtils.Create(0/0, 1, 1)", "finite"},
               {"ProjectileUtils.Create(1, 0/0, 1)", "finite"},
               {"ProjectileUtils.Create(1, 1, math.huge)", "finite"},
               {"ProjectileUtils.Create(1, 1, 1, 0/0, 0)", "finite"},
               {"ProjectileUtils.Create(1, 1e300, 1)", "outside every world"},
               {"ProjectileUtils.CreateFromNpc(nil, 1, 1, -1e12)", "outside every world"}};
    for (const auto& row : bad) EXPECT_TRUE(Has(Try(row.code), row.error)) << row.code << ": " << Try(row.code);
    EXPECT_EQ(server->ProjectileCount(), before) << "nothing made by a refused call";

    // A huge speed is held to the server's cap, in its direction.
    Run(GameVM::SERVER, "t = ProjectileUtils.Create(" + std::to_string(plain) + ", 0, 0, 3e300, 4e300)");
    // The speed is in the ratio 3:4, so a length of 256 gives 0.6 * 256 = 153.6 and 0.8 * 256 =
    // 204.8. Squaring 3e300 overflows a double, so a plain sum of squares would lose the
    // direction.
    EXPECT_EQ(S("t.speedX .. ',' .. t.speedY"), "153.6,204.8");
}

TEST_F(ProjectileBindingsTest, TheClientsCreatorHandsOutAScratchProjectileThatTheNextCallReplaces)
{
    const std::string id = std::to_string(dart);
    EXPECT_EQ(C("(function() a = ProjectileUtils.Create(" + id + ", 10, 20) return a.id end)()"), id);
    // The centre is 30 and the width 8, so x is 26. This second call is what makes the earlier a
    // invalid.
    EXPECT_EQ(C("(function() b = ProjectileUtils.Create(" + id + ", 30, 40) return b.x end)()"), "26");
    EXPECT_TRUE(Has(C("a.x"), "invalid")) << "the first scratch reference is gone with its values";
    EXPECT_EQ(client.ProjectileCount(), 0) << "no manager holds the scratch projectile";
    EXPECT_TRUE(Has(C("ProjectileUtils.Create(0, 1, 1)"), "no projectile has the id"));
    EXPECT_EQ(C("(function() MiscUtils.CreateExplosion(1, 1, 5, true, true) return 'ok' end)()"), "ok")
        << "inert on the client";
}

// Tests the plain function with no mod or Lua machine. A row gives the starting velocity, the
// speed and angle to add, the cap and the expected result; in the second, 4 + 3 = 7 is held to 5.
TEST(ProjectileVelocityCapTest, AddedSpeedKeepsItsDirectionAndTheLengthStaysWithinTheCap)
{
    const double pi = std::acos(-1.0);
    const struct {
        double vx, vy, speed, angle, cap, ex, ey;
    } rows[] = {
        {0, 0, 1, 0, 5, 1, 0},                                  // below the cap: added as it is
        {4, 0, 3, 0, 5, 5, 0},                                  // past it along x: held at the cap
        {0, 0, 10, pi / 2, 2, 0, 2},                            // straight down
        {-3, 0, 4, pi, 5, -5, 0},                               // leftward, negative cap component
        {0, 0, 10, pi / 4, 1, std::sqrt(0.5), std::sqrt(0.5)},  // diagonal: both components held
    };
    for (const auto& r : rows) {
        double vx = r.vx, vy = r.vy;
        // Changes vx and vy in place, hence the local copies; the row keeps the starting values
        // for the failure message.
        ProjectileNS::AddVelocityCapped(vx, vy, r.speed, r.angle, r.cap);
        // A tolerance is needed because the cosine of pi / 2 comes out as a tiny number, not
        // exactly 0.
        EXPECT_NEAR(vx, r.ex, 1e-9) << r.vx << "," << r.vy << " +" << r.speed << "@" << r.angle;
        EXPECT_NEAR(vy, r.ey, 1e-9) << r.vx << "," << r.vy << " +" << r.speed << "@" << r.angle;
        EXPECT_LE(std::hypot(vx, vy), std::max(r.cap, 0.0) + 1e-9);
    }
}

// The client runs a scripted projectile's client script itself, and replays a server kill with
// the server's seeds: the killing hook, then OnKilled, and the copy is dead and no longer drawn.
TEST_F(ProjectileBindingsTest, TheClientSimulatesAScriptedProjectileAndReplaysTheServersKillWithItsSeeds)
{
    ProjectileNS::ClientLinks links;
    links.scripts = &ProjectileNS::GetScriptHost();
    ProjectileNS::ProjectileClient simulated(links);
    ProjectileNS::Entity* copy = simulated.Create(true, dart, BaseAttack{}, true, true, 0, 100, 100, 2, 0);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->scripts, nullptr);
    // The client's counterpart of Events, with the same rule: it clears seedAt, so seeds are read
    // first.
    const auto clientEvents = [&] {
        const std::string text = C("table.concat(projEvents or {}, ' ')");
        Run(GameVM::CLIENT, "projEvents = {} seedAt = {}");
        return text;
    };
    simulated.Tick();
    EXPECT_EQ(clientEvents(), "Init:1 PreUpdate:1 Update:1 Tracer PostUpdate:1") << "the client machine's own instance";
    EXPECT_EQ(Events(), "") << "nothing runs in the server machine";
    EXPECT_DOUBLE_EQ(copy->x, 98.0) << "it moves by its speed";

    // No recorded hook: nothing is replayed.
    links.scripts->ReplayKill(*copy, nullptr, nullptr);
    EXPECT_EQ(clientEvents(), "");
    // Code 2 is Update. The seeds are arbitrary marks: reading them back in the hooks shows that
    // each hook starts from its own recorded seed, not from the copy's current one.
    copy->killHook = 2;
    copy->killHookSeed = 12345;
    copy->killedSeed = 67890;
    links.scripts->ReplayKill(*copy, nullptr, nullptr);
    EXPECT_EQ(C("seedAt['Update'] .. ' ' .. seedAt['OnKilled']"), "12345 67890");
    // killIn is not set on the client, so the replayed Update does not kill and Tracer's Update
    // follows it. PreUpdate and PostUpdate are left out, and OnKilled runs in any case.
    EXPECT_EQ(clientEvents(), "Update:1 Tracer OnKilled:1");

    // A hit hook replays with the target the caller found and the attack the server recorded;
    // without a target only OnKilled runs.
    NpcNS::Entity npc;
    copy->killHook = 8;
    // The same 20-byte layout the server writes: id 7, unique id 1, then an attack of 21, 0, 0.
    // The script sees 21 exactly, because ModifyHitNpc is not replayed and nothing triples it.
    copy->eventArgs = {7, 0, 0, 0, 1, 0, 0, 0, 21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    links.scripts->ReplayKill(*copy, &npc, nullptr);
    EXPECT_EQ(C("lastHitAttack"), "21");
    EXPECT_EQ(clientEvents(), "OnHitNpc:1 OnKilled:1");
    links.scripts->ReplayKill(*copy, nullptr, nullptr);
    EXPECT_EQ(clientEvents(), "OnKilled:1");
    // Twelve bytes hold the key and the first attack value but not the other two, so the record is
    // refused as a whole even though a target is given.
    copy->eventArgs.resize(12);
    links.scripts->ReplayKill(*copy, &npc, nullptr);
    EXPECT_EQ(clientEvents(), "OnKilled:1") << "arguments cut short replay no hit";

    // A kill by the client's own script ends the copy's drawing too.
    Run(GameVM::CLIENT, "killIn = 'Update'");
    simulated.Tick();
    EXPECT_EQ(clientEvents(), "PreUpdate:1 Update:1 OnKilled:1");
    EXPECT_TRUE(copy->HasControl(EntityNS::CONTROL_INACTIVE));
    EXPECT_TRUE(copy->hidden);
    Run(GameVM::CLIENT, "killIn = nil");
}

TEST_F(ProjectileBindingsTest, SearchesFindTheSidesLiveProjectilesInTheirAreaAndTheNearestOne)
{
    // The locator is kept in the chunks, so the area needs one before projectiles can be entered
    // in it.
    serverChunks.AddChunk(0, 0);
    ProjectileNS::Entity& a = Make(plain, 100, 100);
    ProjectileNS::Entity& b = Make(plain, 140, 100);
    Make(plain, 600, 600);
    ProjectileNS::Entity& gone = Make(plain, 110, 100);
    // Lies 10 from the circle searches' centre, well inside their radius of 20, so counting 1
    // there proves that inactive projectiles are skipped.
    gone.SetControl(EntityNS::CONTROL_INACTIVE, true);
    // Searches read the locator, not the manager's list, so it is rebuilt after the projectiles
    // are made and flagged.
    EntityNS::RebuildLocator(serverChunks, WorldNS::LOCATOR_PROJECTILE, *server);
    const struct {
        std::string code;
        std::string expected;
    } rows[] = {
        {"ProjectileUtils.SearchByRect(50, 50, 150, 100).count", "2"},
        {"ProjectileUtils.SearchByCircle(100, 100, 20).count", "1"},
        {"ProjectileUtils.SearchByCircle(100, 100, 20)[1] == ProjectileUtils.Get(" + KeyOf(a) + ")", "true"},
        {"ProjectileUtils.SearchByCircle(100, 100, -5).count", "0"},
        {"ProjectileUtils.SearchByCircle(0/0, 100, 5).count", "0"},
        {"ProjectileUtils.SearchByRect(0, 0, 1e300, 1e300).count", "3"},
        {"ProjectileUtils.SearchNearestProjectile(150, 100, 100) == ProjectileUtils.Get(" + KeyOf(b) + ")", "true"},
        {"ProjectileUtils.SearchNearestProjectile(2000, 2000, 10)", "nil"},
    };
    // The huge rectangle finds 3: a, b and the far one at 600. From 150, b is 10 away and a is 50,
    // so b is the nearest. A negative or NaN radius gives an empty result, not an error.
    for (const auto& row : rows) EXPECT_EQ(S(row.code), row.expected) << row.code;
    EXPECT_TRUE(Has(S("ProjectileUtils.SearchByCircle(100, 100, 20)[2]"), "invalid vector<T> subscript"));
    // An element whose projectile has gone reads nil.
    Run(GameVM::SERVER, "found = ProjectileUtils.SearchByCircle(100, 100, 20)");
    // found was filled while a was alive. Its element is looked up again on reading, so after the
    // kill pass and Prepare it gives nil.
    a.SetState(EntityNS::STATE_KILLED, true);
    server->RunKillPass();
    server->Prepare();
    EXPECT_EQ(S("found[1]"), "nil");
}

// The view list no function hands out: one the game made reads, and takes, projectiles of its own
// side by handle, within its count.
TEST_F(ProjectileBindingsTest, AProjectileViewListHoldsHandlesOfItsSide)
{
    ProjectileNS::Entity& a = Make(plain, 100, 100);
    ProjectileNS::Entity& b = Make(plain, 140, 100);
    ProjectileTableList list;
    // Chooses which side's projectiles the handles are resolved against.
    list.server = true;
    // The second handle is an empty key: it counts towards the length of 2 but reads as nil.
    list.handles = {UNIQUE_ENTITY{a.entityID, a.uniqueID}, UNIQUE_ENTITY()};
    lua_State* L = VM(GameVM::SERVER).GetState();
    Kelvane::LuaBind::PushValue(L, list);
    lua_setglobal(L, "view");
    Run(GameVM::SERVER, "pa = ProjectileUtils.Get(" + KeyOf(a) + ") pb = ProjectileUtils.Get(" + KeyOf(b) + ")");
    const struct {
        std::string code;
        std::string expected;
    } rows[] = {
        {"tolua.type(view) .. ' ' .. view.count", "TArrayList<ProjectileNS::Entity*> 2"},
        {"view[1] == pa", "true"},
        {"view[2]", "nil"},
        {"(function() view[2] = pb return view[2] == pb end)()", "true"},
        {"(function() view[1] = nil return view[1] end)()", "nil"},
    };
    // The rows run in order and build on each other: the fourth puts pb in slot 2, which the check
    // after b's death depends on, and the fifth empties slot 1.
    for (const auto& row : rows) EXPECT_EQ(S(row.code), row.expected) << row.code;
    // Writing to index 3 raises too: assignment replaces elements within the count and does not
    // grow the list.
    for (const char* bad : {"view[0]", "view[3]", "(function() view[3] = pa end)()"})
        EXPECT_TRUE(Has(S(bad), "invalid vector<T> subscript")) << bad;
    EXPECT_TRUE(Has(S("(function() view[1] = 'pa' end)()"), "error in function '.seti'"));
    b.SetState(EntityNS::STATE_KILLED, true);
    server->RunKillPass();
    server->Prepare();
    EXPECT_EQ(S("view[2]"), "nil") << "gone";
    Run(GameVM::SERVER, "view = nil pa = nil pb = nil collectgarbage()");
}

TEST_F(ProjectileBindingsTest, AProjectileRefFindsItsProjectileUntilItGoesAndNeverItsSlotsNextOne)
{
    ProjectileNS::Entity& e = Make(dart);
    Bind(e);
    Run(GameVM::SERVER, "r = ProjectileRef() r:SetRef(p)");
    EXPECT_EQ(S("r.ref == p"), "true");
    // An unset reference and one cleared with SetRef(nil) behave alike: both read nil and neither
    // raises.
    Run(GameVM::SERVER, "empty = ProjectileRef() cleared = ProjectileRef() cleared:SetRef(p) cleared:SetRef(nil)");
    EXPECT_EQ(S("tostring(empty.ref) .. ',' .. tostring(cleared.ref)"), "nil,nil");
    e.SetState(EntityNS::STATE_KILLED, true);
    server->RunKillPass();
    server->Prepare();
    EXPECT_EQ(S("r.ref"), "nil") << "gone";
    // Made after the first has been removed, so it can take over the freed slot; r compares the
    // whole key and still reads nil.
    Make(dart);
    EXPECT_EQ(S("r.ref"), "nil") << "the slot's next projectile has another key";
}
