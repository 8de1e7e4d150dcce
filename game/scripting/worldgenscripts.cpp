#include "scripting/worldgenscripts.h"

#include <exception>

#include "script/bindings/luabind.h"
#include "script/luacallback.h"
#include "scripting/gamevm.h"
#include "utils/kvlog.h"
#include "worldgen/worldgenerator.h"

void WorldGenScripts::ThreadStarted()
{
    GameVM& vm = GameVM::GetInstance();
    Kelvane::LuaCallback::SetCurrentStubIndex(GameVM::StubIndex(GameVM::WORLDGEN));
    if (vm.IsStarted(GameVM::WORLDGEN)) return;
    try {
        vm.Start(GameVM::WORLDGEN);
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
    m_failures += GameVM::GetInstance().RunHooks(GameVM::WORLDGEN, GameVM::INIT, nullptr, &m_stoppedInChunk);
}

void WorldGenScripts::RunStartGenChunk(int32_t cx, int32_t cy, Noise& noise, GeneratorNS::WorldGenChunkBuffer& buffer)
{
    m_failures += GameVM::GetInstance().RunHooks(GameVM::WORLDGEN, GameVM::START_GEN_CHUNK,
                                                 [&](lua_State* L) -> unsigned {
                                                     lua_pushnumber(L, cx);
                                                     lua_pushnumber(L, cy);
                                                     Kelvane::LuaBind::PushReference(L, &noise, "Noise");
                                                     Kelvane::LuaBind::PushReference(L, &buffer, "WorldGenChunkBuffer");
                                                     return 4;
                                                 },
                                                 &m_stoppedInChunk);
}

void WorldGenScripts::RunExit()
{
    m_failures += GameVM::GetInstance().RunHooks(GameVM::WORLDGEN, GameVM::EXIT, nullptr, &m_stoppedInChunk);
}

std::shared_ptr<WorldNS::ChunkGenerator> MakeScriptedWorldGenerator(int32_t seed)
{
    return std::make_shared<GeneratorNS::WorldGenerator>(seed, std::make_shared<WorldGenScripts>(),
                                                         GeneratorNS::WorldGenerator::LoadedContent());
}
