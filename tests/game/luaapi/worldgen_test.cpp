// World generation from scripts: the generator running every mod's hooks on each chunk, the
// bindings of the noise, the statement language's code and the chunk buffer as a
// world-generation script meets them, and the faults scripts must not reach.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "blocks/blockdatatable.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "game/scripting/scriptfixture.h"
#include "loader/kindstable.h"
#include "script/luainterrupt.h"
#include "scripting/worldgenscripts.h"
#include "support/kvtestpaths.h"
#include "world/chunkbuffer.h"
#include "worldgen/worldgenerator.h"

using GeneratorNS::WorldGenerator;
using KvTest::ScriptFixture;

namespace {

// The test's own world-generation script: it records the hooks it sees and runs `body` (set by a
// test) inside startGenChunk, where the buffer has a chunk.
const char* const kRecordingScript = R"(
local M = class("TestGen")
function M:ctor() end
function M:init() calls = (calls or "") .. "init:" .. Mod.current.modId .. ";" end
function M:startGenChunk(cx, cy, noise, buffer)
    calls = (calls or "") .. "start(" .. cx .. "," .. cy .. "):" .. Mod.current.modId .. ";"
    gNoise, gBuffer = noise, buffer
    if body then body(cx, cy, noise, buffer) end
end
function M:exit() calls = (calls or "") .. "exit;" end
return M
)";

// A second mod whose init always raises while its startGenChunk works, so a test can see that one
// failing hook stops neither this mod's other hooks nor the first mod's. It adds to the same
// global `calls` as the recording script, which makes the order across mods visible.
const char* const kFailingScript = R"(
local M = class("Failing")
function M:init() error("boom in init") end
function M:startGenChunk(cx, cy) calls = (calls or "") .. "second(" .. cx .. ");" end
return M
)";

// Sets up two mods, the copied Grovanthel with its world-generation script replaced by the
// recording one and "second" with the failing one, and a generator that runs both. A test usually
// sets a Lua body, generates a chunk, then checks Lua globals and the chunk's units.
class WorldGenScriptsTest : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // The recursive copy creates only the last directory of its target, so the parent must
        // exist already.
        std::filesystem::create_directories(Abs("mods"));
        std::filesystem::copy(std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel", Abs("mods/Grovanthel"),
                              std::filesystem::copy_options::recursive);
        // Written after the copy, so that it replaces the mod's own script. The other way round
        // the copy would meet an existing file and fail, as no overwrite option is given.
        Write("mods/Grovanthel/world_gen_init.lua", kRecordingScript);
        WriteMod("second", Package("second"), {{"world_gen_init.lua", kFailingScript}});
        wellKnown = GameWellKnownSteps();
        LoadMods();
        StartVM(GameVM::WORLDGEN);
        WorldGenerator::Content content = WorldGenerator::LoadedContent();
        // With a count of two, liquid id 1 is usable and ids such as 3, 99 and 129 are refused in
        // the tests below.
        content.liquidCount = 2;
        // Shared with the generator, so a test can still ask it for failures and stop states after
        // a chunk.
        hooks = std::make_shared<WorldGenScripts>();
        // The seed 12345 matters to the tests: they seed a Noise of their own with it and expect
        // exactly the same values.
        generator.reset(new WorldGenerator(12345, hooks, content));
    }
    void TearDown() override
    {
        // The generator is released before the base fixture tears down what was set up ahead of
        // it.
        generator.reset();
        ScriptFixture::TearDown();
    }

    // Runs the whole generation of one chunk, hooks included, with its log output captured and
    // dropped. Script errors therefore do not show here; they turn up in Failures() or as missing
    // Lua results.
    std::unique_ptr<WorldNS::ChunkBuffer> Generate(int32_t cx, int32_t cy)
    {
        std::unique_ptr<WorldNS::ChunkBuffer> chunk(new WorldNS::ChunkBuffer(WorldNS::ChunkBuffer::LOAD, cx, cy));
        KvTest::Logged([&] { generator->Generate(*chunk); });
        return chunk;
    }
    // Generates a chunk whose generation is to fail: its error's text in failure, the log returned.
    std::string GenerateFailing(int32_t cx, int32_t cy, std::string& failure)
    {
        WorldNS::ChunkBuffer chunk(WorldNS::ChunkBuffer::LOAD, cx, cy);
        return KvTest::Logged([&] {
            // The catch sits inside the logged call, so the log is still returned when generation
            // throws. If nothing is thrown, failure keeps the caller's text, and the caller's
            // comparison with the expected message then fails.
            try {
                generator->Generate(chunk);
            } catch (const std::runtime_error& e) {
                failure = e.what();
            }
        });
    }
    std::string E(const std::string& expression) { return Eval(GameVM::WORLDGEN, expression); }
    // Replaces the global function that the recording script calls from startGenChunk; it stays in
    // force for each later chunk until replaced. The line breaks keep a Lua comment at the end of
    // the code from swallowing the closing `end`. An error raised in the body ends it there as a
    // failed hook, so results meant to come later stay nil; expected errors are caught with pcall.
    void Body(const std::string& code) { Run(GameVM::WORLDGEN, "body = function(cx, cy, noise, buffer)\n" + code + "\nend"); }
    static int Block(const char* name) { return RootRegistry(ModKind::BLOCK).FindID(name); }

    std::shared_ptr<WorldGenScripts> hooks;
    std::unique_ptr<WorldGenerator> generator;
};

TEST_F(WorldGenScriptsTest, EveryChunkRunsEveryModsHooksInOrder)
{
    Generate(-2, 1);
    // The second mod's init raises: it is reported and the walk goes on.
    EXPECT_EQ(E("calls"), "init:Grovanthel;start(-2,1):Grovanthel;second(-2);exit;");
    // Only the second mod's init failed; its startGenChunk still ran, as second(-2) in the calls
    // shows.
    EXPECT_EQ(hooks->Failures(), 1);
    // No mod may stay marked as the operating one once the chunk is done, even after a hook
    // raised.
    EXPECT_EQ(g_worldGenData.pOperatedMod, nullptr);
    // The script gets the generator's own noise (seeded with the world's seed) and the buffer.
    EXPECT_EQ(E("gNoise:GetDoubleFromInt1D(0) == " + Kelvane::IString("%.17g", generator->GetNoise().Get1D(0)).Str()),
              "true");
    // A Noise seeded independently gives the same value, which ties the generator's noise to the
    // world seed rather than to some state of its own.
    Noise seeded;
    seeded.SetSeed(12345);
    EXPECT_EQ(generator->GetNoise().Get1D(5), seeded.Get1D(5));
    // Emptied so that the next check sees one chunk's calls alone. They include init and exit
    // again: both run per chunk, not once per world.
    Run(GameVM::WORLDGEN, "calls = ''");
    Generate(0, 0);
    EXPECT_EQ(E("calls"), "init:Grovanthel;start(0,0):Grovanthel;second(0);exit;");
}

TEST_F(WorldGenScriptsTest, RowsThreeAndDeeperAreBedrockWhateverTheScriptsWrote)
{
    const int stone = Block("stone"), bedrock = Block("bedrock");
    // A block name that was not found would make the comparisons below meaningless, so the test
    // stops here.
    ASSERT_GT(stone, 0);
    ASSERT_GT(bedrock, 0);
    // The body fills all 1024 x 1024 units, so any bedrock found afterwards was put there after
    // the scripts had run.
    Body("buffer:SetTileArea(0, 0, 1024, 1024, " + std::to_string(stone) + ", 0)\n"
         "buffer:SetWall(5, 5, " + std::to_string(stone) + ")");
    auto deep = Generate(4, 3);
    EXPECT_EQ(deep->At(0, 0).FrontID(), static_cast<uint32_t>(bedrock));
    EXPECT_EQ(deep->At(1023, 1023).FrontID(), static_cast<uint32_t>(bedrock));
    // The override replaces the front block only; the wall set by the script survives.
    EXPECT_EQ(deep->At(5, 5).WallID(), static_cast<uint32_t>(stone));
    // Row 2 is the last one above the limit and keeps the script's stone.
    auto above = Generate(4, 2);
    EXPECT_EQ(above->At(0, 0).FrontID(), static_cast<uint32_t>(stone));
}

TEST_F(WorldGenScriptsTest, TheNoiseClassCallsTheNoise)
{
    // The order matters. The first results use the settings a chunk starts with; SetData(0.5, 0)
    // then leaves zero octaves for the Perlin calls after it. A NaN differs from itself, which is
    // how r.nan detects one. The rejected calls come last, each under pcall, so that they do not
    // end the body.
    Body(R"(
        r = {}
        r.p2 = noise:Perlin2D(0.5, 0.25)
        r.b7, r.b99 = noise:GetByteFromInt2D(3, 7, 10), noise:GetByteFromInt2D(3, 99, 10)
        r.b0, r.b256 = noise:GetByteFromInt2D(3, 7, 0), noise:GetByteFromInt2D(3, 7, 256)
        r.g1, r.g2 = noise:GetDoubleFromInt1D(17.9), noise:GetDoubleFromInt2D(1, 2)
        noise:SetData(0.5, 0)
        r.nan = noise:Perlin2D(0.3, 0.7) ~= noise:Perlin2D(0.3, 0.7)
        r.p1 = noise:Perlin1D(0.3)
        r.tooMany = select(2, pcall(noise.SetData, noise, 0.5, 65))
        r.self = select(2, pcall(noise.Perlin2D, nil, 1, 2))
        r.args = select(2, pcall(noise.Perlin2D, noise, "x", 2))
        r.extra = select(2, pcall(noise.Perlin1D, noise, 1, 2))
    )");
    Generate(0, 0);
    Noise n;
    n.SetSeed(12345);
    // The script's Perlin2D is the native value doubled less one, so a native 0.75 would read as
    // 0.5. Printing with 17 significant digits reproduces a double exactly, which is why plain
    // equality works here.
    EXPECT_EQ(E("r.p2 == " + Kelvane::IString("%.17g", 2.0 * n.Perlin2D(0.5, 0.25) - 1.0).Str()), "true");
    // The two calls differ only in their second number, 7 against 99, and it has no influence on
    // the byte.
    EXPECT_EQ(E("r.b7 == r.b99"), "true");
    // A last argument of 256 acts like 0, as it would when cut to a byte, and both give 0.
    EXPECT_EQ(E("r.b0 .. ',' .. r.b256"), "0,0");
    // 17.9 is cut to 17 before the lookup.
    EXPECT_EQ(E("r.g1 == " + Kelvane::IString("%.17g", n.Get1D(17)).Str()), "true");
    EXPECT_EQ(E("r.g2 == " + Kelvane::IString("%.17g", n.Get2D(1, 2)).Str()), "true");
    // With zero octaves the two functions part: Perlin2D gives NaN while Perlin1D gives 0.
    EXPECT_EQ(E("r.nan"), "true");
    EXPECT_EQ(E("r.p1"), "0");
    EXPECT_NE(E("r.tooMany").find("64 or fewer"), std::string::npos) << E("r.tooMany");
    // The self error names 'Perlin2D_S', while a wrong argument to the same function names
    // 'Perlin2D'.
    EXPECT_NE(E("r.self").find("invalid 'self' in function 'Perlin2D_S'"), std::string::npos) << E("r.self");
    EXPECT_NE(E("r.args").find("error in function 'Perlin2D'."), std::string::npos) << E("r.args");
    EXPECT_NE(E("r.extra").find("error in function 'Perlin1D'."), std::string::npos) << E("r.extra");
    // The next chunk starts again from persistence 0.1 and three octaves.
    Body("r2 = noise:Perlin2D(0.5, 0.25)");
    Generate(1, 0);
    EXPECT_EQ(E("r2 == r.p2"), "true");
}

TEST_F(WorldGenScriptsTest, TheCodeCompilesRunsAndSavesItsConfiguration)
{
    // One code object goes through several programs, and each RunCodeArea covers a single unit so
    // that GetVar shows that unit's values. GetConfig is taken while the first program is loaded,
    // which lets SetConfig bring it back after another was compiled. The two failing compiles must
    // come before c.after is read.
    Body(R"(
        local code = buffer:GetCode()
        code:CompileCode("int a = 0; if xi > 5 then a = 1; elseif xi > 2 then a = 2; else a = 3; endif double p = perlin2D(mapXi * 0.01, mapYi * 0.01);")
        buffer:RunCodeArea(3, 0, 1, 1)
        c = {}
        c.a3 = code:GetVar("a")
        c.none = code:GetVar("nothing")
        c.p = code:GetVar("p")
        local saved = code:GetConfig()
        code:CompileCode("int b = xi * 2;")
        buffer:RunCodeArea(21, 0, 1, 1)
        c.b = code:GetVar("b")
        code:SetConfig(saved)
        buffer:RunCodeArea(9, 0, 1, 1)
        c.a9 = code:GetVar("a")
        c.setNil = select(2, pcall(code.SetConfig, code, nil))
        c.bad = select(2, pcall(code.CompileCode, code, "int x;"))
        c.open = select(2, pcall(code.CompileCode, code, "if xi > 1 then"))
        c.after = code:GetVar("a")
        local empty = WorldGenCodeConfig()
        code:SetConfig(empty)
        c.noProgram = select(2, pcall(buffer.RunCodeArea, buffer, 0, 0, 1, 1))
        code:StartConfiguration()
        code:FinishConfiguration()
        buffer:RunCodeArea(7, 8, 1, 1)
        c.xi = code:GetVar("xi")
    )");
    Generate(1, 0);
    // At xi 3 the first test (over 5) fails and the second (over 2) holds, so a is 2.
    EXPECT_EQ(E("c.a3"), "2");
    EXPECT_EQ(E("c.none"), "nil");
    EXPECT_EQ(E("type(c.p)"), "number");
    // The second program at xi 21 gives 21 * 2.
    EXPECT_EQ(E("c.b"), "42");
    // The restored first program runs at xi 9, which is over 5, so a is 1.
    EXPECT_EQ(E("c.a9"), "1");
    EXPECT_NE(E("c.setNil").find("error in function 'SetConfig'."), std::string::npos) << E("c.setNil");
    EXPECT_NE(E("c.bad").find("Variable assignment missing '='"), std::string::npos) << E("c.bad");
    EXPECT_NE(E("c.open").find("If .. Else .. EndIf structure not found."), std::string::npos) << E("c.open");
    EXPECT_EQ(E("c.after"), "1"); // the program before the failed compiles runs on
    // A fresh configuration holds no program, so running it is an error the script can catch.
    EXPECT_NE(E("c.noProgram").find("invalid vector<T> subscript"), std::string::npos) << E("c.noProgram");
    // xi counts within the chunk: in chunk 1 a world column would have been 1024 + 7 = 1031.
    EXPECT_EQ(E("c.xi"), "7");
}

TEST_F(WorldGenScriptsTest, ProgramVariablesStartEveryChunkFromTheirDeclaredValues)
{
    // The flag makes the body compile in the first chunk only. Compiling again in each chunk could
    // reset n by itself and hide whether the start of a chunk does.
    Run(GameVM::WORLDGEN, "compiled = false");
    Body(R"(
        local code = buffer:GetCode()
        if not compiled then code:CompileCode("int n = n + 1;") compiled = true end
        buffer:RunCodeArea(0, 0, 2, 2)
        n = code:GetVar("n")
    )");
    Generate(0, 0);
    // The area is 2 x 2 units and each adds one, so n goes from 0 to 4.
    EXPECT_EQ(E("n"), "4");
    Generate(5, 0);
    // Still 4 and not 8: the compiled program is kept between chunks, but its variables are not.
    EXPECT_EQ(E("n"), "4");
}

TEST_F(WorldGenScriptsTest, BufferOperationsCheckIdsAndPlaces)
{
    // The id is spliced into the Lua source as text, since the body cannot see C++ variables.
    const std::string stone = std::to_string(Block("stone"));
    // Results gather in the table t. The unit u is fetched before SetTile and must show the new
    // tile, so it is a live view and not a snapshot. Writes at (-1, 4) and (3, 5000) fall outside
    // the chunk and must pass quietly: an error there would end the body and leave the later
    // fields nil. Bad ids, in contrast, are errors and are taken through pcall.
    Body(R"(
        t = {}
        local stone = )" + stone + R"(
        t.outside = buffer:GetUnit(1024, 0) == nil and buffer:GetUnit(-1, 5) == nil
        local u = buffer:GetUnit(3, 4)
        buffer:SetTile(3, 4, stone, 9)
        t.tile = u.isFrontSettled and u.isFrontPreset and u.frontType == 0
        u.biomeID = 7
        t.biome = buffer:GetUnit(3, 4).biomeID
        buffer:SetTile(-1, 4, stone, 0)
        buffer:SetTile(3, 5000, stone, 0)
        t.unknownBlock = select(2, pcall(buffer.SetTile, buffer, 1, 1, 999999, 0))
        t.bigBlock = select(2, pcall(buffer.SetTile, buffer, 1, 1, 1048576 + stone, 0))
        t.unknownLiquid = select(2, pcall(buffer.SetLiquid, buffer, 1, 1, 3, 63))
        t.wrappedLiquid = select(2, pcall(buffer.SetLiquid, buffer, 1, 1, 129, 63))
        t.unknownWall = select(2, pcall(buffer.SetWallArea, buffer, 0, 0, 2, 2, -1))
        buffer:SetLiquid(2, 2, 1, 70)
        local floors = buffer:GetAllFloors(-5, -5, 20, 20)
        t.floors = #floors .. ":" .. floors[1].xi .. "," .. floors[1].yi
        t.mapPosNew = MapPos.new == nil
        local m0, m101, m1, m100 = buffer:GetMask(0), buffer:GetMask(101), buffer:GetMask(1), buffer:GetMask(100)
        m0.biomeID = true
        t.spare = m101.biomeID and not m1.biomeID and not m100.biomeID
        local s = buffer:GetSample(2)
        s.biomeID = 7
        buffer:GetMask(2).biomeID = true
        t.same = buffer:HasAreaSameSampleByMask(0, 0, 10, 10, 2, 2)
        t.selfError = select(2, pcall(buffer.SetTile, nil, 1, 1, stone, 0))
        t.fieldError = select(2, pcall(function() local e = buffer:GetUnit(0, 0) return getmetatable(e)[".get"].isFrontPreset(nil) end))
        t.typeError = select(2, pcall(function() buffer:GetUnit(0, 0).isFrontPreset = 3 end))
        t.args = select(2, pcall(buffer.SetTileAreaByCondition, buffer, 0, 0, 1, 1, stone, 0))
        local areas = buffer:GetRandomAreas(3, WorldGenArea(0, 0, 64, 64), 2, 5, 2, 5, 4096)
        t.areas = #areas > 0 and areas[1].wi >= 2 and areas[1].wi <= 5
        t.bigAreas = select(2, pcall(buffer.GetRandomAreas, buffer, 3, WorldGenArea(0, 0, 2000000000, 2000000000), 1, 1, 1, 1, 1))
        t.boundary = buffer:AddBoundaryArray({1, 2.5, "x"})
        buffer:UpdateBoundaryArray(t.boundary, 5)
        t.boundaryBad = select(2, pcall(buffer.UpdateBoundaryArray, buffer, 99, {}))
        local matrix = {}
        for i = 1, 34 * 34 do matrix[i] = 0 end
        buffer:SetBiomeIDFromMatrixByBiomeType(0, matrix)
        t.matrixShort = select(2, pcall(buffer.SetBiomeIDFromMatrixByBiomeType, buffer, 0, {1, 2}))
        t.matrixNotTable = select(2, pcall(buffer.SetBiomeIDFromMatrixByBiomeType, buffer, 0, 5))
    )");
    auto chunk = Generate(0, 0);
    EXPECT_EQ(E("t.outside"), "true");
    EXPECT_EQ(E("t.tile"), "true");
    EXPECT_EQ(E("t.biome"), "7");
    // The tile went to the place asked for, with its tag of 9 intact.
    EXPECT_EQ(chunk->At(3, 4).FrontID(), static_cast<uint32_t>(Block("stone")));
    EXPECT_EQ(chunk->At(3, 4).frontTag, 9u);
    EXPECT_NE(E("t.unknownBlock").find("Unknown block id: 999999"), std::string::npos) << E("t.unknownBlock");
    // 1048576 is 2 to the 20th, so cutting the id to 20 bits would leave the valid stone id; the
    // check has to look at the whole number.
    EXPECT_NE(E("t.bigBlock").find("Unknown block id"), std::string::npos) << E("t.bigBlock");
    EXPECT_NE(E("t.unknownLiquid").find("Unknown liquid id: 3"), std::string::npos) << E("t.unknownLiquid");
    // In the same way 129 would become the valid liquid 1 if cut to seven bits, yet the message
    // reports 129 itself.
    EXPECT_NE(E("t.wrappedLiquid").find("Unknown liquid id: 129"), std::string::npos) << E("t.wrappedLiquid");
    EXPECT_NE(E("t.unknownWall").find("Unknown block id: -1"), std::string::npos) << E("t.unknownWall");
    EXPECT_EQ(chunk->At(2, 2).LiquidID(), 1u);
    // The amount wraps at 64: the 70 passed in is stored as 70 - 64 = 6.
    EXPECT_EQ(chunk->At(2, 2).LiquidAmount(), 6u);
    // The refused calls at (1, 1) raised before writing anything.
    EXPECT_FALSE(chunk->At(1, 1).HasFront());
    // The area asked for starts at -5, outside the chunk, and is simply clipped; the only front
    // tile in it is the one at (3, 4).
    EXPECT_EQ(E("t.floors"), "1:3,4");
    EXPECT_EQ(E("t.mapPosNew"), "true");
    // Masks 0 and 101 are one and the same spare, so a bad number changes neither mask 1 nor mask
    // 100.
    EXPECT_EQ(E("t.spare"), "true");
    // Unit (3, 4) was given biome 7 through u, and sample 2 with mask 2 looks for just that.
    EXPECT_EQ(E("t.same"), "true");
    EXPECT_NE(E("t.selfError").find("invalid 'self' in function 'SetTile'"), std::string::npos) << E("t.selfError");
    // The message uses the name 'isPresetFront', not the isFrontPreset that scripts write.
    EXPECT_NE(E("t.fieldError").find("invalid 'self' in accessing variable 'isPresetFront'"), std::string::npos)
        << E("t.fieldError");
    EXPECT_NE(E("t.typeError").find("invalid type in variable assignment."), std::string::npos) << E("t.typeError");
    EXPECT_NE(E("t.args").find("error in function 'SetTileAreaByCondition'."), std::string::npos) << E("t.args");
    EXPECT_EQ(E("t.areas"), "true");
    // An area of two billion units a side is refused with an error instead of being worked
    // through.
    EXPECT_NE(E("t.bigAreas").find("grid cells"), std::string::npos) << E("t.bigAreas");
    EXPECT_EQ(E("t.boundary"), "1");
    EXPECT_NE(E("t.boundaryBad").find("invalid vector<T> subscript"), std::string::npos) << E("t.boundaryBad");
    // The matrix of 34 * 34 = 1156 numbers is accepted; a table with two is too short and raises.
    EXPECT_NE(E("t.matrixShort").find("invalid vector<T> subscript"), std::string::npos) << E("t.matrixShort");
    EXPECT_NE(E("t.matrixNotTable").find("not a table"), std::string::npos) << E("t.matrixNotTable");
    // Read after the chunk is finished, so a boundary array outlasts the chunk in which it was
    // added.
    const auto& boundary = generator->Buffer().BoundaryArray(1);
    // The entries {1, 2.5, "x"} are held as integers: 2.5 is cut to 2 and text counts as 0. The
    // update that passed 5 in place of a table raised nothing and left these values alone.
    EXPECT_EQ(boundary[0], 1);
    EXPECT_EQ(boundary[1], 2);
    EXPECT_EQ(boundary[2], 0);
}

// The generation passes as scripts call them: argument orders (the cave passes take their
// scales, bounds and noise bands in the order world-generation scripts use), defaults, results,
// and the errors of bad ids, boundary numbers and arguments.
TEST_F(WorldGenScriptsTest, GenerationPassesTakeTheirArgumentsInScriptOrder)
{
    const std::string stone = std::to_string(Block("stone"));
    // The chunk is filled with planned front tiles first, so each pass shows by what it clears.
    // The passes work in separate places, the cave near row 100, the tunnel near 500, the lake at
    // 600 and the oval at 700, to keep one from disturbing another. Both MakeCaveRandomDirection
    // calls start outside the chunk and must return without an error, or the rest of the body
    // would not run.
    Body(R"(
        p = {}
        local stone = )" + stone + R"(
        local oy = cy * 1024
        buffer:SetBiomeArea(0, 0, 1024, 1024, 1, 0, true, false)
        local planned = function(x, y) return buffer:GetUnit(x, y).isFrontPreset and "1" or "0" end
        -- x, y, w, h, scaleX, scaleY, low, high, top, fadeIn, bottom, fadeOut
        buffer:PerlinMakeCave(0, 0, 1024, 1024, 0.01, 0.01, -2, 2, oy + 100, 0, oy + 110, 0)
        p.cave = planned(5, 99) .. planned(5, 100) .. planned(5, 109) .. planned(5, 110)
        -- centerX, centerY, width, topOffset, then frequency, persistence, octaves, amplitude x 3
        buffer:PerlinMakeCaveHorizontal(300, 500, 32, 12, 0.1, 0.5, 2, 0, 0.1, 0.5, 2, 0, 0.1, 0.5, 2, 0)
        p.tunnel = planned(300, 487) .. planned(300, 488) .. planned(300, 499) .. planned(300, 500)
        buffer:MakeCaveRandomDirection(-5, 3)
        buffer:MakeCaveRandomDirection(5, 5000)
        -- A hollow of 4 x 3 units: a lake of 12 units, refused when 12 is the limit.
        buffer:ClearFrontArea(600, 600, 4, 3)
        p.lakeSmall = buffer:GenerateLake(601, 600, 1, 12)
        p.lake = buffer:GenerateLake(601, 600, 1)
        p.lakeUnits = buffer:GetUnit(603, 602).isLiquidPreset and buffer:GetUnit(603, 602).liquidId
        p.lakeOutside = buffer:GenerateLake(-1, 600, 1)
        p.lakeLiquid = select(2, pcall(buffer.GenerateLake, buffer, 601, 600, 99))
        -- blockId, x, y, w, h, then five flags (fill the empty by default, walls not)
        buffer:ClearFrontArea(700, 700, 40, 40)
        buffer:AddBlockRandomOval(stone, 700, 700, 40, 40)
        p.oval = buffer:GetUnit(720, 720).isFrontSettled
        p.ovalWall = buffer:GetUnit(720, 720).isWallSettled
        p.ovalBlock = select(2, pcall(buffer.AddBlockRandomOval, buffer, 999999, 0, 0, 4, 4))
        p.mushroomOutside = buffer:GenerateLargeMushroom(1024, 5, stone, stone)
        p.mushroomId = buffer:GenerateLargeMushroom(500, 500, 0, stone)
        p.mushroomNoGround = buffer:GenerateLargeMushroom(720, 720, stone, stone)
        p.mushroomUnknown = select(2, pcall(buffer.GenerateLargeMushroom, buffer, 500, 500, 999999, stone))
        buffer:CreateAllPlaceableByBiomeType(0, 0, 1024, 1024, 1)
        p.placeBoundary = select(2, pcall(buffer.CreateAllPlaceableByBiomeType, buffer, 0, 0, 4, 4, 1, 7))
        p.args = select(2, pcall(buffer.PerlinMakeCave, buffer, 0, 0, 4, 4, "wide"))
        p.octaves = select(2, pcall(buffer.PerlinMakeCaveHorizontal, buffer, 300, 500, 32, 12, 0.1, 0.5, 65, 1, 0.1, 0.5, 2, 0, 0.1, 0.5, 2, 0))
        p.noiseAfter = noise:Perlin1D(0.37)
    )");
    // Chunk row 1 makes oy 1024, which tells world rows from rows within the chunk; in row 0 the
    // two would be equal.
    Generate(0, 1);
    // The digits stand for rows 99, 100, 109 and 110, with 1 for still planned. The noise band of
    // -2 to 2 takes in any value, so the cave is cut throughout its bounds: the top row 100 is
    // included and the bottom row 110 is not.
    EXPECT_EQ(E("p.cave"), "1001");
    // With amplitudes of 0 the tunnel runs straight. It opens 12 rows above the centre, 500 - 12 =
    // 488, and ends before row 500, so rows 487 and 500 stay planned.
    EXPECT_EQ(E("p.tunnel"), "1001");
    // The hollow holds 4 * 3 = 12 units, and a lake has to stay below the limit, so 12 is refused.
    EXPECT_EQ(E("p.lakeSmall"), "false");
    EXPECT_EQ(E("p.lake"), "true");
    // (603, 602) is the far corner of the hollow, so the liquid spread through all of it from
    // (601, 600).
    EXPECT_EQ(E("p.lakeUnits"), "1");
    EXPECT_EQ(E("p.lakeOutside"), "false");
    EXPECT_NE(E("p.lakeLiquid").find("Unknown liquid id: 99"), std::string::npos) << E("p.lakeLiquid");
    EXPECT_EQ(E("p.oval"), "true");
    // Walls are left alone unless the flags ask for them.
    EXPECT_EQ(E("p.ovalWall"), "false");
    EXPECT_NE(E("p.ovalBlock").find("Unknown block id: 999999"), std::string::npos) << E("p.ovalBlock");
    // The mushroom's three refusals, a place outside the chunk, block id 0 and no ground, answer
    // false; an unknown id raises instead.
    EXPECT_EQ(E("p.mushroomOutside"), "false");
    EXPECT_EQ(E("p.mushroomId"), "false");
    EXPECT_EQ(E("p.mushroomNoGround"), "false");
    EXPECT_NE(E("p.mushroomUnknown").find("Unknown block id: 999999"), std::string::npos) << E("p.mushroomUnknown");
    // Boundary number 7 was never added, so using it is an error.
    EXPECT_NE(E("p.placeBoundary").find("invalid vector<T> subscript"), std::string::npos) << E("p.placeBoundary");
    EXPECT_NE(E("p.args").find("error in function 'PerlinMakeCave'."), std::string::npos) << E("p.args");
    EXPECT_NE(E("p.octaves").find("64 or fewer"), std::string::npos) << E("p.octaves");
    // The tunnel put the noise's persistence and octaves back (0.1 and 3 at every chunk's start).
    Noise n;
    n.SetSeed(12345);
    // p.noiseAfter is read after the refused 65-octave call as well, so that failure must not
    // leave changed settings behind either.
    EXPECT_EQ(E("p.noiseAfter == " + Kelvane::IString("%.17g", n.Perlin1D(0.37)).Str()), "true");
}

TEST_F(WorldGenScriptsTest, TheBufferRefusesWorkBetweenChunks)
{
    // The recording script stores its noise and buffer in globals, which is how a script can still
    // hold the buffer once the chunk is over.
    Generate(0, 0);
    // An error here keeps a script from writing into a chunk that is already finished and handed
    // over.
    EXPECT_NE(E("select(2, pcall(gBuffer.SetTile, gBuffer, 1, 1, 0, 0))").find("no chunk is being generated"),
              std::string::npos);
    EXPECT_NE(E("select(2, pcall(gBuffer.PushAllSubBlocks, gBuffer))").find("no chunk is being generated"),
              std::string::npos);
    // Elements, masks and samples are the buffer's own and stay readable.
    EXPECT_EQ(E("gBuffer:GetUnit(0, 0).isFrontPreset"), "false");
}

// Set by the script's thread and polled by the requesting one, hence atomic. It holds the stop
// request back until the script is really inside its hook.
std::atomic<bool> s_looping{false};
// Called from Lua just before the endless loop; returning 0 means that it leaves no results on the
// Lua stack.
int Looping(lua_State*)
{
    s_looping.store(true);
    return 0;
}

// A script stuck in a loop keeps its chunk's job from ending until the program is asked to quit:
// the stop raises in the script (an interpreted loop; a loop LuaJIT compiled ends only with the
// program's stop deadline), the hook is reported like any failing hook and the later hooks run,
// but the half-made chunk fails its job (so that it is not saved); the next chunk is whole.
TEST_F(WorldGenScriptsTest, AStopRequestEndsAStuckScriptAndFailsItsChunk)
{
    lua_State* L = VM(GameVM::WORLDGEN).GetState();
    lua_pushcfunction(L, &Looping);
    lua_setglobal(L, "looping");
    // The flag is static and would keep its value from an earlier run of the test in the same
    // process.
    s_looping.store(false);
    // Creating a closure in each round keeps the loop interpreted, since LuaJIT does not compile
    // that operation. The condition on cx lets the later chunk (4, 3) through without a new body.
    Body("if cx == 2 then looping() while true do local f = function() end end end");
    // The request has to come from a second thread, because this one is held in Generate until the
    // loop is stopped.
    std::thread requester([] {
        while (!s_looping.load()) std::this_thread::yield();
        Kelvane::LuaInterrupt::RequestStop();
    });
    std::string failure;
    const std::string log = GenerateFailing(2, 3, failure);
    requester.join();
    EXPECT_EQ(failure, "its world-generation script was stopped: the program is quitting");
    EXPECT_NE(log.find(Kelvane::LuaInterrupt::kStoppedText), std::string::npos) << log;
    // The second mod's init fails at every chunk, and the stopped hook.
    EXPECT_EQ(hooks->Failures(), 2);
    // The start entry is there because the recording script logs it before it calls the body;
    // second and exit show the walk going on after the stop.
    EXPECT_EQ(E("calls"), "init:Grovanthel;start(2,3):Grovanthel;second(2);exit;");
    // The next chunk's hooks run whole.
    auto next = Generate(4, 3);
    // The stop state belongs to one chunk and is cleared for the next.
    EXPECT_FALSE(hooks->StoppedInChunk());
    // Two from the first chunk, plus the second mod's init failing once more.
    EXPECT_EQ(hooks->Failures(), 3);
    // Bedrock is put in after the scripts, so finding it shows that this generation ran to its
    // end.
    EXPECT_EQ(next->At(7, 7).FrontID(), static_cast<uint32_t>(Block("bedrock")));
}

// A generation hook that loops forever is stopped by the generating thread's time budget (a loop
// LuaJIT would compile included: the machine keeps the mods' loops interpreted): its chunk fails
// its job (so that the half-made chunk is not saved), the hook is switched off, logged once and
// told once with the chunk, and the chunks after it are made whole without it.
TEST_F(WorldGenScriptsTest, AHookPastItsBudgetFailsItsChunkAndIsSwitchedOff)
{
    // Sets a budget of 100 ms for as long as this object lives, so both chunks below run under it.
    Kelvane::LuaInterrupt::BudgetScope budget(100);
    // Takes away notices left from earlier, so that the count below concerns this test alone.
    GameVM::GetInstance().TakeRunawayNotices(true);
    Body("if cx == 2 then local i = 0 while true do i = i + 1 end end");
    // The count is compared as a difference, since the thread may have gone over a budget before
    // this test.
    const unsigned stops = Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount();
    std::string failure;
    const std::string log = GenerateFailing(2, 3, failure);
    EXPECT_EQ(failure, "its world-generation script ran past its time budget and was stopped");
    EXPECT_EQ(Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount(), stops + 1);
    EXPECT_TRUE(hooks->RanAwayInChunk());
    EXPECT_NE(log.find("The startGenChunk hook of the script world_gen_init of the mod Grovanthel ran past its time "
                       "budget of 100 ms"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("The chunk (2, 3) that the hook was generating is left unfinished"), std::string::npos) << log;
    // Only this hook of this mod is gone; the calls below show that its init and exit still run.
    EXPECT_EQ(GameVM::GetInstance().GetHook(GameVM::WORLDGEN, *ModOf("Grovanthel"), GameVM::START_GEN_CHUNK), nullptr);
    const std::vector<std::string> told = GameVM::GetInstance().TakeRunawayNotices(true);
    // One notice for one runaway hook, and taking the notices empties the list, as the last check
    // confirms.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("(2, 3)"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("startGenChunk"), std::string::npos) << told[0];
    // The other hooks of the mod, and the other mods', still run; the next chunk is whole.
    EXPECT_EQ(E("calls"), "init:Grovanthel;start(2,3):Grovanthel;second(2);exit;");
    Run(GameVM::WORLDGEN, "calls = ''");
    // The same coordinates again: cx is 2, so the body would loop once more if the hook were still
    // on. The missing start entry in the calls proves that it is not.
    auto next = Generate(2, 3);
    EXPECT_FALSE(hooks->RanAwayInChunk());
    EXPECT_EQ(E("calls"), "init:Grovanthel;second(2);exit;");
    EXPECT_EQ(Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount(), stops + 1);
    EXPECT_EQ(next->At(7, 7).FrontID(), static_cast<uint32_t>(Block("bedrock")));
    EXPECT_TRUE(GameVM::GetInstance().TakeRunawayNotices(true).empty());
}

TEST_F(WorldGenScriptsTest, TheSameChunkComesOutTheSameInAnyOrder)
{
    const std::string stone = std::to_string(Block("stone"));
    Body(R"(
        noise:SetData(0.3 + 0.1 * (cx % 3), 2 + cx % 2)
        for x = 0, 1023, 16 do
            local h = 300 + math.floor(noise:Perlin1D((cx * 1024 + x) * 0.01) * 50)
            buffer:SetBiomeArea(x, h, 16, 1024 - h, 0, 1, true, false)
        end
        buffer:SetTileAreaByCondition(0, 0, 1024, 1024, )" + stone + R"(, 0, true, 1, 1, false)
    )");
    Run(GameVM::WORLDGEN, "local b = nil");
    // The noise settings depend on the chunk. Chunk 1 uses persistence 0.4 with 3 octaves and
    // chunk 2 uses 0.5 with 2; for chunk -1 Lua's modulo is not negative (-1 % 3 is 2, -1 % 2 is
    // 1), so it gets 0.5 with 3. The x given to the noise is the world column, cx * 1024 + x.
    Body(std::string("buffer:GetMask(1).isFrontPreset = true buffer:GetSample(1).isFrontPreset = true\n") + R"(
        noise:SetData(0.3 + 0.1 * (cx % 3), 2 + cx % 2)
        for x = 0, 1023, 16 do
            local h = 300 + math.floor(noise:Perlin1D((cx * 1024 + x) * 0.01) * 50)
            buffer:SetBiomeArea(x, h, 16, 1024 - h, 0, 1, true, false)
        end
        buffer:SetTileAreaByCondition(0, 0, 1024, 1024, )" + stone + R"(, 0, true, 1, 1, false)
    )");
    // The chunks made in between leave the shared noise, masks and samples used, so anything
    // carried from one chunk into the next could show up as a difference in the second copy.
    auto first = Generate(1, 0);
    Generate(2, 0);
    Generate(-1, 0);
    auto again = Generate(1, 0);
    // Compares the units of both chunks byte for byte.
    EXPECT_EQ(0, std::memcmp(first->Units(), again->Units(), sizeof(WorldNS::Unit) * WorldNS::UNITS_PER_CHUNK));
    // Makes sure that the two equal chunks are not merely both empty.
    EXPECT_TRUE(first->At(0, 1023).HasFront());
}

TEST_F(WorldGenScriptsTest, GenerateTreeTakesTheRootThenTheTrunkBlock)
{
    const int dirt = Block("dirt"), oak = Block("tree_oak");
    ASSERT_GT(dirt, 0);
    ASSERT_GT(oak, 0);
    const std::string d = std::to_string(dirt), t = std::to_string(oak);
    // Dirt lies under both (100, 500) and (200, 500), so the refusals at the second place come
    // from the arguments and not from missing ground. r.swapped goes through tostring because
    // select(2, pcall(...)) may yield either a result or an error text.
    Body("buffer:SetTileArea(99, 500, 2, 1, " + d + ", 0)\n"
         "buffer:SetTileArea(199, 500, 2, 1, " + d + ", 0)\n"
         "r = {}\n"
         "r.grown = buffer:GenerateTree(100, 500, " + t + ")\n"
         // The order the other generation files use (block first) names a place, not a block.
         "r.swapped = tostring(select(2, pcall(buffer.GenerateTree, buffer, " + t + ", 200, 500)))\n"
         "r.zero = buffer:GenerateTree(200, 500, 0)\n"
         "r.negative = buffer:GenerateTree(200, 500, -3)\n"
         "r.outside = buffer:GenerateTree(1024, 500, " + t + ")\n"
         "r.above = buffer:GenerateTree(200, -1, " + t + ")\n"
         "r.notTree = buffer:GenerateTree(200, 500, " + d + ")\n"
         "r.unknown = select(2, pcall(buffer.GenerateTree, buffer, 200, 500, 1000000))\n"
         "r.words = select(2, pcall(buffer.GenerateTree, buffer, 200, 500, 'oak'))\n");
    auto chunk = Generate(3, 0);
    EXPECT_EQ(E("r.grown"), "true");
    // The tree's base stands in row 499, directly above the root position in row 500.
    EXPECT_EQ(chunk->At(100, 499).FrontID(), static_cast<uint32_t>(oak));
    EXPECT_EQ(chunk->At(100, 499).frontTag & 0xffff, 0u) << "the base segment";
    EXPECT_NE(E("r.swapped"), "true");
    for (const char* refused : {"r.zero", "r.negative", "r.outside", "r.above", "r.notTree"})
        EXPECT_EQ(E(refused), "false") << refused;
    // None of the refused calls left part of a tree behind.
    EXPECT_FALSE(chunk->At(200, 499).HasFront());
    // An id that no block has raises with the number in its text, whereas 0, a negative id or a
    // block that is no tree just gives false.
    EXPECT_NE(E("r.unknown").find("1000000"), std::string::npos) << E("r.unknown");
    EXPECT_NE(E("tostring(r.words)"), "nil");
    // Between chunks there is nothing to grow on.
    EXPECT_NE(E("select(2, pcall(gBuffer.GenerateTree, gBuffer, 100, 500, " + t + "))").find("no chunk"),
              std::string::npos);
}

} // namespace
