// The base mod's buildings: the committed part images are what their text sources draw, the
// definitions load with every part type, links, layers, a mask and a caver, the cave biomes list
// them, and a sunken vault stamped into a generated chunk gets its chest filled by the base
// mod's world-generation script.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "blockentities/machines.h"
#include "buildings/buildings.h"
#include "game/worldgen/generationfixture.h"
#include "graphics/image.h"
#include "items/legacyslot.h"
#include "worldgen/biomes.h"
#include "worldgen/genbuildings.h"

namespace {

struct SourcePictures {
    std::string building;
    std::map<char, uint32_t> colours;
    std::map<std::string, std::vector<std::string>> images;
};

// The text form the building tool reads (tools/texturegen/kvbuildinggen.py).
SourcePictures ReadSource(const std::filesystem::path& path)
{
    SourcePictures out;
    std::ifstream in(path);
    std::string line, current;
    while (std::getline(in, line)) {
        if (!current.empty()) {
            if (line.find_first_not_of(" \t\r") == std::string::npos) current.clear();
            else out.images[current].push_back(line);
            continue;
        }
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "building") {
            words >> out.building;
        } else if (word == "colour") {
            char letter = 0;
            int a = 0, r = 0, g = 0, b = 0;
            words >> letter >> a >> r >> g >> b;
            out.colours[letter] = uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(g) << 8 | uint32_t(r);
        } else if (word == "image") {
            words >> current;
            out.images[current];
        }
    }
    return out;
}

TEST(BaseModBuildingImages, CommittedPartImagesAreWhatTheirSourcesDraw)
{
    const std::filesystem::path root(KV_SOURCE_ROOT);
    int images = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root / "tools/texturegen/buildings")) {
        if (entry.path().extension() != ".txt") continue;
        const SourcePictures source = ReadSource(entry.path());
        ASSERT_FALSE(source.building.empty()) << entry.path();
        for (const auto& image : source.images) {
            const std::filesystem::path png =
                root / "mods/Grovanthel/buildings" / source.building / (image.first + ".png");
            const Kelvane::ImageInfo info = Kelvane::Image::LoadPNGFromFile(Kelvane::IString(png.string()), false);
            const std::vector<std::string>& rows = image.second;
            size_t width = 0;
            for (const std::string& r : rows) width = std::max(width, r.size());
            ASSERT_EQ(info.width, width) << png;
            ASSERT_EQ(info.height, rows.size()) << png;
            const auto* px = reinterpret_cast<const uint8_t*>(info.data.Data());
            for (size_t y = 0; y < rows.size(); ++y) {
                for (size_t x = 0; x < width; ++x) {
                    const char letter = x < rows[y].size() ? rows[y][x] : '.';
                    const uint32_t want = letter == '.' ? 0 : source.colours.at(letter);
                    const uint8_t* p = px + (y * width + x) * 4;
                    const uint32_t got = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
                    ASSERT_EQ(got, want) << png << " at " << x << "," << y;
                }
            }
            ++images;
        }
    }
    EXPECT_GE(images, 7);
}

class BaseModBuildingTest : public KvTest::GenerationFixture {};

TEST_F(BaseModBuildingTest, TheSunkenVaultLoadsAndIsStampedWithAFilledChest)
{
    LoadAndStart();
    const int32_t id = RootRegistry(ModKind::BUILDING).FindID("sunken_vault");
    ASSERT_GT(id, 0);
    const BuildingNS::Building& vault = g_buildingRegistry->Get(id);
    // Every part type, links on both sides, a part with layers, a mask, a caver, a format.
    std::set<int32_t> types;
    size_t layered = 0, links = 0;
    for (const BuildingNS::Part& p : vault.parts) {
        types.insert(p.type);
        layered += p.layers.size();
        for (const auto& side : p.links) links += side.size();
    }
    EXPECT_EQ(types, (std::set<int32_t>{BuildingNS::PT_NORMAL, BuildingNS::PT_START, BuildingNS::PT_END, BuildingNS::PT_MASK}));
    EXPECT_EQ(layered, 2u);
    EXPECT_GE(links, 5u);
    ASSERT_EQ(vault.maskParts.size(), 1u);
    EXPECT_FALSE(vault.parts[static_cast<size_t>(vault.maskParts[0])].mask.empty());
    ASSERT_EQ(vault.cavers.size(), 1u);
    ASSERT_EQ(vault.blockEntityFormats.size(), 1u);
    EXPECT_NE(vault.noOpColor, 0u);
    // The cave biomes list it.
    const auto& caves = g_biomeRegistry->Biome(RootRegistry(ModKind::BIOME).FindID("stone_cave")).buildingInfo;
    ASSERT_FALSE(caves.empty());
    EXPECT_EQ(caves[0].buildingId, id);

    // Stamped into generated chunks, underground: three corridors, then the vault (whose chest
    // the script's hook fills) or a cap.
    int vaults = 0;
    for (int32_t seed : {0, 12345, -7, 99}) {
        auto chunk = Generate(seed, 0, 0);
        GeneratorNS::WorldGenChunkBuffer& buffer = Generator(seed).Buffer();
        buffer.Attach(chunk.get());
        buffer.CreateBuilding(id, 300, 700, GeneratorNS::GenArea(), 5);
        const std::string log = KvTest::Logged([&] { buffer.ApplyBuildings(); });
        buffer.Detach();
        EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
        EXPECT_EQ(log.find("without data"), std::string::npos) << log;
        const uint32_t brick = static_cast<uint32_t>(BlockId("stone_brick"));
        // The entrance from (293, 693): its wall, its room; the third corridor's ceiling.
        EXPECT_EQ(chunk->At(293, 693).FrontID(), brick) << seed;
        EXPECT_EQ(chunk->At(295, 695).WallID(), brick) << seed;
        EXPECT_FALSE(chunk->At(295, 695).HasFront()) << seed;
        EXPECT_EQ(chunk->At(330, 693).FrontID(), brick) << seed;
        // The passage under the floor, lined with walls.
        EXPECT_FALSE(chunk->At(310, 702).HasFront()) << seed;
        EXPECT_NE(chunk->At(310, 702).WallID(), 0u) << seed;
        int chests = 0;
        for (int s = 0; s < 32 * 32; ++s) {
            for (const WorldNS::BlockSaverEntity& r : chunk->GetSection(s).savedEntities) {
                if (r.kind != BlockNS::KIND_STORAGE || r.xInChunk < 280 || r.xInChunk > 400) continue;
                ++chests;
                BlockNS::StorageEntity storage;
                storage.FromJson(r.TagData());
                ASSERT_FALSE(storage.slots[0].IsEmpty()) << r.TagData().Dump();
                EXPECT_EQ(storage.slots[0].item->id, RootRegistry(ModKind::ITEM).FindID("torch"));
                EXPECT_EQ(storage.slots[0].item->count, 8);
                ASSERT_FALSE(storage.slots[3].IsEmpty());
                EXPECT_EQ(storage.slots[3].item->count, 1);
            }
        }
        // A cap is two walls at columns 337 and 338 where the vault's room would begin.
        const bool capped = chunk->At(337, 694).FrontID() == brick && chunk->At(338, 694).FrontID() == brick &&
                            chunk->At(338, 700).FrontID() == brick;
        EXPECT_LE(chests, 1) << seed;
        vaults += chests;
        EXPECT_TRUE(chests == 1 || capped) << seed << ": the building ends in the vault or a cap";
    }
    EXPECT_GT(vaults, 0) << "no seed gave a vault";
}

} // namespace
