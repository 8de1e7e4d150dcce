/*
 * Runs the mods' generation hooks in the WORLDGEN machine and records how they ended.
 * ThreadStarted prepares the thread, and ThreadStopping undoes a start made there. For a chunk,
 * RunInit must come first, because it clears the stop and runaway records that RunStartGenChunk
 * and RunExit then add to; the failure total is never cleared here.
 */
#include "scripting/worldgenscripts.h"

#include <exception>

#include "script/bindings/luabind.h"
#include "script/luacallback.h"
#include "script/luainterrupt.h"
#include "script/luajson.h"
#include "utils/kvjson.h"
#include "scripting/gamevm.h"
#include "utils/kvlog.h"
#include "worldgen/worldgenerator.h"

void WorldGenScripts::ThreadStarted()
{
    GameVM& vm = GameVM::GetInstance();
    // The stub index and the budget belong to the thread, not the machine, so both are set before
    // the return below, even when the machine is already running.
    Kelvane::LuaCallback::SetCurrentStubIndex(GameVM::StubIndex(GameVM::WORLDGEN));
    // A mod's generation script that never returns would hang the world's creation and the quit.
    Kelvane::LuaInterrupt::SetCurrentThreadBudget(GameVM::SCRIPT_BUDGET_MS);
    if (vm.IsStarted(GameVM::WORLDGEN)) return;
    try {
        vm.Start(GameVM::WORLDGEN);
        // Marks the machine as this object's to stop; it stays false when the machine was found
        // running or failed to start.
        m_startedMachine = true;
    } catch (const std::exception& e) {
        Kelvane::Log::ServerError("The world-generation machine cannot start: %s", e.what());
    }
}

void WorldGenScripts::ThreadStopping()
{
    if (!m_startedMachine) return;
    GameVM::GetInstance().Stop(GameVM::WORLDGEN);
    m_startedMachine = false;
}

void WorldGenScripts::RunInit()
{
    m_stoppedInChunk = 0;
    m_ranAwayInChunk = false;
    // The thread's count keeps growing from chunk to chunk, so its present value is the baseline
    // for this one.
    m_overBudgetAtChunk = Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount();
    m_failures += GameVM::GetInstance().RunHooks(GameVM::WORLDGEN, GameVM::INIT, nullptr, &m_stoppedInChunk);
    NoteRunaway();
}

void WorldGenScripts::NoteRunaway()
{
    // Once true, the flag holds until the next RunInit. With a baseline of 3, a count of 4 after
    // startGenChunk sets it, and RunExit cannot clear it.
    m_ranAwayInChunk = m_ranAwayInChunk || Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount() != m_overBudgetAtChunk;
}

void WorldGenScripts::RunStartGenChunk(int32_t cx, int32_t cy, Noise& noise, GeneratorNS::WorldGenChunkBuffer& buffer)
{
    GameVM& vm = GameVM::GetInstance();
    // The chunk position is set only around these hooks; init and exit run outside it.
    vm.SetGeneratingChunk(true, cx, cy);
    m_failures += vm.RunHooks(GameVM::WORLDGEN, GameVM::START_GEN_CHUNK,
                                                 [&](lua_State* L) -> unsigned {
                                                     lua_pushnumber(L, cx);
                                                     lua_pushnumber(L, cy);
                                                     Kelvane::LuaBind::PushReference(L, &noise, "Noise");
                                                     Kelvane::LuaBind::PushReference(L, &buffer, "WorldGenChunkBuffer");
                                                     // Must equal the number of values pushed above, in
                                                     // the order cx, cy, noise, buffer.
                                                     return 4;
                                                 },
                                                 &m_stoppedInChunk);
    vm.SetGeneratingChunk(false);
    NoteRunaway();
}

void WorldGenScripts::RunExit()
{
    m_failures += GameVM::GetInstance().RunHooks(GameVM::WORLDGEN, GameVM::EXIT, nullptr, &m_stoppedInChunk);
    NoteRunaway();
}

bool WorldGenScripts::RunSetBlockEntityFormat(const std::string& format, const Kelvane::Json& data, int32_t x, int32_t y,
                                              const Kelvane::Json& record, Kelvane::Json& tagData)
{
    return GameVM::GetInstance().RunHooksUntilResult(
        GameVM::WORLDGEN, GameVM::ON_SET_BLOCK_ENTITY_FORMAT,
        [&](lua_State* L) -> unsigned {
            lua_pushlstring(L, format.data(), format.size());
            Kelvane::PushJson(L, data);
            lua_pushnumber(L, x);
            lua_pushnumber(L, y);
            Kelvane::PushJson(L, record);
            return 5;
        },
        [&](lua_State* L) {
            // Nil means this hook gives no answer, and tagData is left as it was.
            if (lua_isnil(L, -1)) return false;
            // A value that does not convert (a cyclic table) counts as no answer.
            lua_pushvalue(L, -1);
            try {
                // PopJson gets the copy, so the hook's own result keeps its place on the stack;
                // tagData is assigned only if the conversion does not throw.
                tagData = Kelvane::PopJson(L);
            } catch (const std::exception& e) {
                Kelvane::Log::ServerError("onSetBlockEntityFormat gave data that is not JSON: %s", e.what());
                return false;
            }
            return true;
        });
}

std::shared_ptr<WorldNS::ChunkGenerator> MakeScriptedWorldGenerator(int32_t seed)
{
    // Each generator gets its own WorldGenScripts, so the counters and the machine's ownership are
    // not shared between generators.
    return std::make_shared<GeneratorNS::WorldGenerator>(seed, std::make_shared<WorldGenScripts>(),
                                                         GeneratorNS::WorldGenerator::LoadedContent());
}
