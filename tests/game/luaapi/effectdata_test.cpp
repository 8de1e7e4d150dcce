// EffectNS.Entity's modData and syncData on the real client machine: the effect's own user data
// by reference, and every reference a script keeps made invalid when the data goes, whichever way
// it goes (the particle's end, a freed manager, a collected scratch copy), so that a kept
// reference raises an error rather than reading freed storage.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "items/userdata.h"
#include "effects/effect.h"
#include "effects/effectregistry.h"
#include "game/luaapi/membertables.h"
#include "game/scripting/scriptfixture.h"
#include "integrate/kvintegratedenv.h"
#include "luaapi/effectutils.h"
#include "net/scriptworld.h"
#include "utils/kvjson.h"

namespace {

class EffectDataTest : public KvTest::ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        WriteBaseMod();
        LoadMods();
        // Two ints inline and a list of 6 whose last four live in the overflow list.
        dataType = g_userDataTypes->DefineFromJson(
            Kelvane::Json::Load(R"([["int", "power"], ["int", "hue"], ["int[6]", "trail"], ["double", "spin"]])"), 0,
            "Grovanthel", "EffectEntity", "Spark");
        EffectType spark;
        spark.width = spark.height = 8;
        spark.gfxWidth = spark.gfxHeight = 8;
        spark.frameStyles = 1;
        spark.disappearTime = 1000;
        spark.userDataType = dataType;
        sparkId = registry.AddType(spark);
        EffectType plain = spark;
        plain.userDataType = 0;
        plainId = registry.AddType(plain);
        effects = std::make_unique<EffectNS::Effect>(nullptr, &registry);
        effects->SetView(EffectNS::View{0, 0, 640, 480});
        // Scratch effects take their types from the game's registry.
        loadedEffects = g_effectRegistry;
        g_effectRegistry = &registry;
        ScriptWorlds::Client() = ScriptWorld();
        ScriptWorlds::Client().clientEffects = effects.get();
        Kelvane::IntegratedEnv::SetCurrentClientThread();
        StartVM(GameVM::CLIENT);
    }
    void TearDown() override
    {
        ScriptWorlds::Client() = ScriptWorld();
        g_effectRegistry = loadedEffects;
        ScriptFixture::TearDown();
    }
    std::string E(const std::string& expression) { return Eval(GameVM::CLIENT, expression); }
    void R(const std::string& code) { Run(GameVM::CLIENT, code); }
    // The error a chunk raises, or "" when it runs.
    std::string Failure(const std::string& code)
    {
        return E("select(2, pcall(function() " + code + " end))");
    }
    // Pushes the effect out of the view; two ticks free it.
    void EndEffect(const std::string& name)
    {
        R(name + ".x = 100000");
        effects->Tick();
        effects->Tick();
    }
    const EffectNS::Entity* OnlyLive()
    {
        const EffectNS::Entity* found = nullptr;
        effects->ForEachLive([&found](EffectNS::Entity& e) { found = &e; });
        return found;
    }

    EffectRegistry registry;
    EffectRegistry* loadedEffects = nullptr;
    int dataType = 0;
    int32_t sparkId = 0, plainId = 0;
    std::unique_ptr<EffectNS::Effect> effects;
};

// Both names give the effect's one record under its type's class; writes reach the particle and
// reads see what native code wrote.
TEST_F(EffectDataTest, BothNamesReachTheParticlesOwnRecord)
{
    R("e = EffectUtils.Create(" + std::to_string(sparkId) + ", 100, 120)");
    effects->Tick();
    const EffectNS::Entity* live = OnlyLive();
    ASSERT_NE(live, nullptr);
    ASSERT_EQ(live->userData.TypeIndex(), dataType);
    EXPECT_EQ(E("rawequal(e.modData, e.syncData)"), "true");
    EXPECT_EQ(E("tolua.type(e.modData)"), g_userDataTypes->Get(dataType).fullName);
    R("e.modData.power = 7 e.syncData.spin = 2.5 for i = 1, 6 do e.modData.trail[i] = i * 3 end");
    EXPECT_EQ(live->userData.GetInt(0), 7);
    EXPECT_EQ(live->userData.GetDouble(0), 2.5);
    EXPECT_EQ(live->userData.GetInt(7), 18); // trail[6]: slot 2 + 5, in the overflow list
    const_cast<EffectNS::Entity*>(live)->userData.SetInt(1, 42);
    EXPECT_EQ(E("e.syncData.hue"), "42");
    EXPECT_EQ(E("e.modData:DataOf('Spark')"), "true");
    EXPECT_EQ(E("e.modData:DataOf('power')"), "false");

    // An effect whose AI has no data type answers with the plain class, which only has DataOf.
    R("p = EffectUtils.Create(" + std::to_string(plainId) + ", 100, 120)");
    EXPECT_EQ(E("tolua.type(p.modData)"), "UserData");
    EXPECT_EQ(E("p.modData:DataOf('Spark')"), "false");
    EXPECT_EQ(E("p.modData.power"), "nil");
}

// A kept reference (scalar and overflow-list fields alike) raises the invalid-self error once
// the particle has gone, and never reaches the effect that takes the freed slot.
TEST_F(EffectDataTest, AKeptReferenceFailsOnceTheParticleGoes)
{
    const std::string id = std::to_string(sparkId);
    R("e = EffectUtils.Create(" + id + ", 100, 120)");
    effects->Tick();
    R("d = e.modData t = e.modData.trail d.power = 5 t[6] = 9");
    const EffectNS::Entity* first = OnlyLive();
    ASSERT_NE(first, nullptr);
    EndEffect("e");
    ASSERT_EQ(effects->Count(), 0u);
    struct Case {
        const char* use;
        const char* error;
    };
    const Case cases[] = {
        {"return d.power", "invalid 'self'"},
        {"d.power = 1", "invalid 'self'"},
        {"return t[6]", "invalid 'self'"},
        {"t[6] = 1", "invalid 'self'"},
        {"return d.trail[1]", "invalid 'self'"},
        {"return d:DataOf('power')", "invalid 'self'"},
        {"return e.modData", "the effect is gone"},
        {"return e.syncData", "the effect is gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.use);
        EXPECT_NE(Failure(c.use).find(c.error), std::string::npos) << Failure(c.use);
    }
    // The pool hands the same object to the next effect: the old reference must not alias it.
    R("f = EffectUtils.Create(" + id + ", 100, 120)");
    effects->Tick();
    ASSERT_EQ(OnlyLive(), first) << "the new effect reuses the freed object";
    EXPECT_EQ(E("f.modData.power"), "0");
    EXPECT_NE(Failure("d.power = 3").find("invalid 'self'"), std::string::npos);
    EXPECT_EQ(OnlyLive()->userData.GetInt(0), 0);
    EXPECT_EQ(E("f.modData.trail[6]"), "0");
}

// Freeing the whole manager (the client world closing) forgets the references too; and a machine
// that closed while its references stood is no longer visited when the particle goes.
TEST_F(EffectDataTest, ReferencesGoWithTheManagerAndClosedMachinesAreLeftAlone)
{
    R("e = EffectUtils.Create(" + std::to_string(sparkId) + ", 100, 120) d = e.modData d.power = 2");
    effects->Tick();
    ScriptWorlds::Client().clientEffects = nullptr;
    effects.reset();
    EXPECT_NE(Failure("return d.power").find("invalid 'self'"), std::string::npos);

    effects = std::make_unique<EffectNS::Effect>(nullptr, &registry);
    effects->SetView(EffectNS::View{0, 0, 640, 480});
    ScriptWorlds::Client().clientEffects = effects.get();
    R("e = EffectUtils.Create(" + std::to_string(sparkId) + ", 100, 120) d = e.modData");
    effects->Tick();
    GameVM::GetInstance().Stop(GameVM::CLIENT);
    effects->ForEachLive([](EffectNS::Entity& x) { x.x = 100000; });
    effects->Tick();
    effects->Tick();
    EXPECT_EQ(effects->Count(), 0u);
    // A new machine takes references of its own, which are forgotten in turn.
    StartVM(GameVM::CLIENT);
    R("e = EffectUtils.Create(" + std::to_string(sparkId) + ", 100, 120) d = e.modData");
    effects->Tick();
    EndEffect("e");
    EXPECT_NE(Failure("return d.power").find("invalid 'self'"), std::string::npos);
}

// A scratch effect (outside the view) carries data of its own: usable while the script holds the
// effect, and a reference kept past the effect's collection fails rather than reading freed
// memory.
TEST_F(EffectDataTest, ScratchDataLivesWithItsEffect)
{
    R("g = EffectUtils.Create(" + std::to_string(sparkId) + ", 5000, 5000)");
    EXPECT_EQ(E("g.isScratch"), "true");
    EXPECT_EQ(effects->Count(), 0u);
    R("h = g.modData h.power = 3 h.trail[5] = 8");
    EXPECT_EQ(E("g.syncData.power + g.modData.trail[5]"), "11");
    R("collectgarbage() collectgarbage()");
    EXPECT_EQ(E("h.power"), "3") << "the effect is still held";
    R("g = nil collectgarbage() collectgarbage()");
    EXPECT_NE(Failure("return h.power").find("invalid 'self'"), std::string::npos);
    EXPECT_NE(Failure("return h.trail[5]").find("invalid 'self'"), std::string::npos);
    // A scratch whose data no script took goes without a trace.
    R("EffectUtils.Create(" + std::to_string(sparkId) + ", 5000, 5000) collectgarbage()");
}

TEST_F(EffectDataTest, TheClassIsDocumentedInRegistrationOrder)
{
    const std::vector<MemberTables::Block> documented = MemberTables::Read("effectmembers.txt");
    ASSERT_EQ(documented.size(), 1u);
    EXPECT_EQ(documented[0].header, "class EffectNS.Entity");
    std::vector<std::string> bound;
    for (const Kelvane::LuaBind::Member& row : ScriptEffectMembers().Rows()) bound.push_back(MemberTables::RowText(row));
    EXPECT_EQ(bound, documented[0].rows);
}

} // namespace
