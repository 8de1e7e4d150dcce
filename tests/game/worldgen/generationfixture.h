#pragma once
// The base mod's world generation on the test's thread: the repository's base mod (its data and
// its "world_gen_init.lua") loaded, the world-generation machine started, and a generator for a
// seed; the MD5 of a generated chunk's saved cells and name palettes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "game/scripting/scriptfixture.h"
#include "loader/kindstable.h"
#include "scripting/worldgenscripts.h"
#include "support/kvtestpaths.h"
#include "utils/kvbytestream.h"
#include "utils/kvjson.h"
#include "utils/kvmd5.h"
#include "support/kvtestfiles.h"
#include "world/chunkbuffer.h"
#include "world/chunkfiles.h"
#include "worldgen/worldgenerator.h"

namespace KvTest {

class GenerationFixture : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        std::filesystem::create_directories(Abs("mods"));
        std::filesystem::copy(std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel", Abs("mods/Grovanthel"),
                              std::filesystem::copy_options::recursive);
        wellKnown = GameWellKnownSteps();
    }
    void TearDown() override
    {
        generators.clear();
        ScriptFixture::TearDown();
    }

    // Loads the mods and starts the machine on this thread.
    void LoadAndStart()
    {
        LoadMods();
        StartVM(GameVM::WORLDGEN);
    }

    GeneratorNS::WorldGenerator& Generator(int32_t seed)
    {
        for (auto& g : generators)
            if (g->Seed() == seed) return *g;
        generators.push_back(std::static_pointer_cast<GeneratorNS::WorldGenerator>(MakeScriptedWorldGenerator(seed)));
        return *generators.back();
    }

    std::unique_ptr<WorldNS::ChunkBuffer> Generate(int32_t seed, int32_t cx, int32_t cy)
    {
        std::unique_ptr<WorldNS::ChunkBuffer> chunk(new WorldNS::ChunkBuffer(WorldNS::ChunkBuffer::LOAD, cx, cy));
        GeneratorNS::WorldGenerator& g = Generator(seed);
        lastLog = Logged([&] { g.Generate(*chunk); });
        return chunk;
    }

    // The saved cells and the block and liquid name palettes as a chunk file holds them -- the
    // sections Units, BlockNames and LiquidNames of the chunk stream the chunk files write, each
    // its tag, length and content -- and their MD5. Palettes hold registry names, so ids that
    // later content moves do not change it.
    static std::string SavedCellsHash(WorldNS::ChunkBuffer& chunk)
    {
        WorldNS::ChunkFiles files = WorldNS::ChunkFiles::InFolder(TempRoot(), WorldNS::ChunkFileRegistries::Game());
        Kelvane::ByteStream stream;
        files.WriteChunkStream(chunk, stream);
        // The version, cx and cy, then the sections: Units, BlockNames and LiquidNames come first.
        const uint8_t* data = stream.Data();
        const size_t size = stream.Count(), begin = 12;
        size_t at = begin;
        const int32_t tags[] = {WorldNS::ChunkFiles::UNITS, WorldNS::ChunkFiles::BLOCK_NAMES,
                                WorldNS::ChunkFiles::LIQUID_NAMES};
        for (int32_t tag : tags) {
            int32_t head[2];
            if (at + 8 > size) return "short stream";
            std::memcpy(head, data + at, 8);
            if (head[0] != tag || head[1] < 0 || at + 8 + static_cast<size_t>(head[1]) > size) return "bad section";
            at += 8 + static_cast<size_t>(head[1]);
        }
        return Kelvane::MD5::ToHex(Kelvane::MD5::Of(data + begin, at - begin)).Str();
    }

    static int BlockId(const char* name) { return RootRegistry(ModKind::BLOCK).FindID(name); }

    std::vector<std::shared_ptr<GeneratorNS::WorldGenerator>> generators;
    std::string lastLog; // what the last Generate logged
};

} // namespace KvTest
