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
#include "utils/kvbytestream.h"
#include "utils/kvjson.h"
#include "utils/kvmd5.h"
#include "world/chunkbuffer.h"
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
        Logged([&] { g.Generate(*chunk); });
        return chunk;
    }

    // The saved cells and the block and liquid name palettes as a chunk file holds them -- the
    // sections Units, BlockNames and LiquidNames, each its tag, length and content -- and their
    // MD5. Palettes hold registry names, so ids that later content moves do not change it.
    static std::string SavedCellsHash(const WorldNS::Chunk& chunk)
    {
        const NameIdMapper& blockNames = RootRegistry(ModKind::BLOCK);
        const NameIdMapper& liquidNames = RootRegistry(ModKind::LIQUID);
        struct Palette {
            const NameIdMapper& registry;
            std::vector<uint32_t> index;
            std::vector<std::string> names;
            uint32_t IndexOf(uint32_t id)
            {
                if (id == 0 || static_cast<int>(id) > registry.Count()) return 0;
                if (index.size() <= id) index.resize(id + 1, 0);
                if (index[id] == 0) {
                    names.push_back(registry.GetName(static_cast<int>(id)));
                    index[id] = static_cast<uint32_t>(names.size());
                }
                return index[id];
            }
            void Write(Kelvane::ByteStream& out, int32_t tag) const
            {
                Kelvane::Json array = Kelvane::Json::MakeArray();
                for (const std::string& n : names) array.Append(Kelvane::Json(n));
                Kelvane::ByteStream content;
                content.WriteString(array.Dump(1, "  "));
                out.WriteInt32(tag);
                out.WriteInt32(static_cast<int32_t>(content.Count()));
                out.AddBatch(content.Data(), content.Count());
            }
        };
        Palette blocks{blockNames, {}, {}}, liquids{liquidNames, {}, {}};
        Kelvane::ByteStream out;
        out.WriteInt32(3);
        out.WriteInt32(static_cast<int32_t>(WorldNS::UNITS_PER_CHUNK * 16));
        std::vector<uint32_t> words(static_cast<size_t>(WorldNS::UNITS_PER_CHUNK) * 4);
        const WorldNS::Unit* cells = chunk.Units();
        for (size_t i = 0; i < static_cast<size_t>(WorldNS::UNITS_PER_CHUNK); ++i) {
            const WorldNS::Unit& u = cells[i];
            const uint32_t front = u.FrontID(), wall = u.WallID(), liquid = u.LiquidID();
            const uint32_t w1 = (front ? blocks.IndexOf(front) : 0) | (u.Wires() << 20) | (u.WiresActive() << 24) |
                                (u.IsSubUnit() ? 1u << 28 : 0) | (u.FrontState() << 29);
            const uint32_t wallIndex = wall ? blocks.IndexOf(wall) : 0;
            const uint32_t liquidIndex = liquid ? liquids.IndexOf(liquid) : 0;
            const uint32_t w2 = wallIndex | (u.word2 & (WorldNS::Unit::FRONT_SLOPE | WorldNS::Unit::WALL_SLOPE)) |
                                (u.PlacedWall() ? 1u << 22 : 0) | (u.EntityMark() ? 1u << 23 : 0) |
                                (u.word2 & WorldNS::Unit::NO_LIQUID) | (liquidIndex << 25);
            words[i * 4] = u.frontTag;
            words[i * 4 + 1] = w1;
            words[i * 4 + 2] = w2;
            words[i * 4 + 3] = u.RawLiquidAmount();
        }
        out.AddBatch(reinterpret_cast<const uint8_t*>(words.data()), words.size() * 4);
        blocks.Write(out, 8);
        liquids.Write(out, 9);
        return Kelvane::MD5::ToHex(Kelvane::MD5::Of(out.Data(), out.Count())).Str();
    }

    static int BlockId(const char* name) { return RootRegistry(ModKind::BLOCK).FindID(name); }

    std::vector<std::shared_ptr<GeneratorNS::WorldGenerator>> generators;
};

} // namespace KvTest
