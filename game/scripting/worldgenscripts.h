#pragma once
// WorldGenScripts: the mods' world-generation hooks for the world generator -- init,
// startGenChunk(cx, cy, noise, buffer) and exit of every mod in load order, in the WORLDGEN
// machine of the generating thread. A hook that raises is reported and the next one runs. The
// thread's script calls have the game's time budget: a hook that runs past it is stopped and
// switched off, and the chunk it was making fails (it comes up empty and is not saved).
//
// The machine belongs to the thread that generates: when it is not running as the thread starts
// (a server that starts it itself has done so first), these hooks start it there and stop it when
// the thread stops.
#include <memory>
#include <string>

#include "worldgen/genbuffer.h"

namespace WorldNS {
class ChunkGenerator;
}

class WorldGenScripts : public GeneratorNS::GenerationHooks {
public:
    void ThreadStarted() override;
    void ThreadStopping() override;
    void RunInit() override;
    void RunStartGenChunk(int32_t cx, int32_t cy, Noise& noise, GeneratorNS::WorldGenChunkBuffer& buffer) override;
    void RunExit() override;
    bool RunSetBlockEntityFormat(const std::string& format, const Kelvane::Json& data, int32_t x, int32_t y,
                                 const Kelvane::Json& record, Kelvane::Json& tagData) override;

    bool StoppedInChunk() const override { return m_stoppedInChunk > 0; }
    bool RanAwayInChunk() const override { return m_ranAwayInChunk; }

    // Hooks that failed since the start (each reported when it failed).
    int Failures() const { return m_failures; }

private:
    // Notes a budget stop since the chunk's hooks began.
    void NoteRunaway();

    bool m_startedMachine = false;
    int m_failures = 0;
    // Hooks of the chunk under way that the program's stop request ended.
    int m_stoppedInChunk = 0;
    // Whether a hook of the chunk under way ran past its time budget (each is switched off then).
    bool m_ranAwayInChunk = false;
    // The thread's budget stops when the chunk's hooks began.
    unsigned m_overBudgetAtChunk = 0;
};

// The generator of a hosted world with the loaded game's content and the mods' hooks: what the
// server hands its chunk loader.
std::shared_ptr<WorldNS::ChunkGenerator> MakeScriptedWorldGenerator(int32_t seed);
