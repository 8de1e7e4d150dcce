// A chunk file with a few bad bytes in one of its cell sections, played through the game program:
// the chunk is read, not generated again; the damaged section alone comes from the chunk's
// last-good copy (or, with none, is made again by the generator); every other section is as it was
// saved, on screen and in the file the next save writes; the player is told; the damaged file is
// kept aside and never becomes the last-good copy.
#include "game/startup/playedworld.h"

namespace {

// Two lime squares standing on the ground: one right of the spawn, in section (16, 9), and one
// left of it, in section (15, 9), whose cell record is damaged.
constexpr int kKeptSquareLeft = kSpawnX + 4;
constexpr int kHitSquareLeft = kSpawnX - 22;
constexpr int kSide = 6;
constexpr uint32_t kHitSection = (kHitSquareLeft / 32) * 32 + (kSurfaceRow - 1) / 32;
static_assert(kHitSection != (kKeptSquareLeft / 32) * 32 + (kSurfaceRow - 1) / 32, "the squares lie in two sections");

void WriteTwoSquareWorld(const std::string& name)
{
    WriteDirtWorld(DirtWorld{name, 20261216, kSpawnX, kSurfaceRow, kNoon}, [](NameIdMapper& blocks, WorldNS::ChunkBuffer& chunk) {
        const uint32_t wool = static_cast<uint32_t>(blocks.Register("wool_lime"));
        for (int left : {kKeptSquareLeft, kHitSquareLeft})
            for (int x = left; x < left + kSide; ++x)
                for (int y = kSurfaceRow - kSide; y < kSurfaceRow; ++y) chunk.At(x, y).WriteTileFront(wool, 0);
    });
}

// Flips bytes in the middle of the record of a cell section; false when the file has none.
bool DamageCellRecord(const fs::path& file, uint32_t section)
{
    std::string bytes = KvTest::ReadAll(file);
    std::vector<WorldNS::ChunkRecordEntry> entries;
    std::string problem;
    if (!WorldNS::ChunkFiles::ReadEntries(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), entries, problem))
        return false;
    for (const WorldNS::ChunkRecordEntry& e : entries) {
        if (e.tag != WorldNS::ChunkFiles::UNITS || e.key != section) continue;
        for (size_t i = 0; i < 4; ++i) bytes[e.offset + e.packed / 2 + i] ^= 0x5A;
        KvTest::WriteAll(file, bytes);
        return true;
    }
    return false;
}

// The front names of the cells of a square, read from a chunk file that must read whole.
std::vector<std::string> SquareFronts(const fs::path& file, int left, std::string& problem)
{
    ClearRootRegistries();
    NameIdMapper& blocks = RootRegistry(ModKind::BLOCK);
    for (const char* name : {"dirt", "wool_lime"}) blocks.Register(name);
    WorldNS::ChunkFiles files = WorldNS::ChunkFiles::InFolder(file.parent_path().string(), WorldNS::ChunkFileRegistries::Game());
    auto buffer = std::make_unique<WorldNS::ChunkBuffer>(WorldNS::ChunkBuffer::LOAD, 0, 0);
    const std::string bytes = KvTest::ReadAll(file);
    std::vector<std::string> fronts;
    if (files.ReadFileBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), *buffer, problem)) {
        for (int x = left; x < left + kSide; ++x)
            for (int y = kSurfaceRow - kSide; y < kSurfaceRow; ++y) {
                const uint32_t id = buffer->At(x, y).FrontID();
                fronts.push_back(id == 0 ? "" : blocks.GetName(static_cast<int>(id)));
            }
    }
    ClearRootRegistries();
    return fronts;
}

bool IsLime(uint32_t p) { return ((p >> 8) & 0xFF) > (p & 0xFF) + 60 && ((p >> 8) & 0xFF) > ((p >> 16) & 0xFF) + 30; }

} // namespace

TEST_F(WorldPictureTest, OneDamagedCellSectionCostsThatSectionAloneAndIsTakenFromTheLastGoodCopy)
{
    struct Case {
        const char* world;
        bool lastGoodCopy;
        // What the player is told, and whether the damaged section's square is back.
        const char* told;
        bool hitSquareBack;
    };
    const Case cases[] = {
        {"withcopy", true, "Chunk (0, 0) was damaged: 1 section from the save before; the damaged file is kept.", true},
        {"nocopy", false, "Chunk (0, 0) was damaged: 1 section made again; the damaged file is kept.", false},
    };
    const std::vector<std::string> lime(kSide * kSide, "wool_lime");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.world);
        fs::remove_all(GameDataFolder() / "worlds");
        WriteTwoSquareWorld(c.world);
        const fs::path file = GameDataFolder() / "worlds" / c.world / "chunks" / "0.0.dat";
        const fs::path copy = fs::path(file.string() + ".bak");
        // The last-good copy is the file as the save before wrote it: here, the same bytes.
        if (c.lastGoodCopy) fs::copy_file(file, copy);
        ASSERT_TRUE(DamageCellRecord(file, kHitSection));
        const std::string damaged = KvTest::ReadAll(file);

        std::string text;
        {
            Program program(ProgramRun::WorkFolder(), display->Name(), std::string(c.world) + ".txt");
            const Window window = WindowOf(program);
            ASSERT_NE(window, 0u);
            Play(window, program, [&] { return IsLime(PixelAt(window, Screen(kKeptSquareLeft + 2, kSurfaceRow - 3))); });
            const std::string picture = Snapshot(window, c.world);
            EXPECT_EQ(IsLime(PixelAt(window, Screen(kHitSquareLeft + 2, kSurfaceRow - 3))), c.hitSquareBack)
                << std::hex << PixelAt(window, Screen(kHitSquareLeft + 2, kSurfaceRow - 3)) << " " << picture;
            EXPECT_TRUE(KvTest::WaitFor([&] { return program.Logged(std::string("[CLIENT][INFO]") + c.told); }, 20000))
                << program.Text();
            display->RequestClose(window);
            EXPECT_EQ(program.ExitCode(60000), 0);
            EXPECT_TRUE(program.Logged("Reading chunk(0,0)...")) << program.Text();
            EXPECT_FALSE(program.Logged("Generating chunk(0,0)...")) << program.Text();
            text = program.Text();
        }

        // The damaged bytes are kept as they were found; the last-good copy is never the damaged file.
        EXPECT_EQ(KvTest::ReadAll(fs::path(file.string() + ".damaged")), damaged);
        if (c.lastGoodCopy) {
            std::string problem;
            EXPECT_EQ(SquareFronts(copy, kHitSquareLeft, problem), lime) << problem;
        } else {
            EXPECT_FALSE(fs::exists(copy)) << "the damaged file became the last-good copy";
        }
        // The save that ended the game wrote the chunk whole: the kept square as it was, the damaged
        // section's square back from the copy or gone with the section made again.
        std::string problem;
        EXPECT_EQ(SquareFronts(file, kKeptSquareLeft, problem), lime) << problem << "\n" << text;
        const std::vector<std::string> hit = SquareFronts(file, kHitSquareLeft, problem);
        ASSERT_EQ(hit.size(), lime.size()) << problem << "\n" << text;
        if (c.hitSquareBack) EXPECT_EQ(hit, lime);
        else EXPECT_EQ(std::count(hit.begin(), hit.end(), "wool_lime"), 0);
    }
}
