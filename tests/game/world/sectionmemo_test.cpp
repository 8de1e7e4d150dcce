#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "utils/kvbytestream.h"
#include "world/chunkmanager.h"
#include "world/sectioncompressor.h"
#include "world/sectionmemo.h"

using namespace WorldNS;

namespace {

std::vector<uint8_t> HeldResult(const SectionMemo& memo, const std::vector<uint8_t>& input)
{
    std::vector<uint8_t> out;
    const bool found = memo.Find(input.data(), input.size(), [&](const uint8_t* r, size_t n) { out.assign(r, r + n); });
    if (!found) out = {0xEE};
    return out;
}

// Sections of chunk (0, 0) as they go out: the cells copied column by column.
std::vector<uint8_t> SectionCellsOf(Chunk& chunk, int sx, int sy)
{
    std::vector<uint8_t> cells(SECTION_BYTES);
    for (int dx = 0; dx < SECTION_UNITS; ++dx)
        std::memcpy(cells.data() + dx * SECTION_UNITS * sizeof(Unit), &chunk.At(sx * SECTION_UNITS + dx, sy * SECTION_UNITS),
                    SECTION_UNITS * sizeof(Unit));
    return cells;
}

} // namespace

TEST(SectionMemo, FindsOnlyEqualInputsAndReplacesTheOldestWhenFull)
{
    SectionMemo memo;
    const std::vector<uint8_t> a(64, 1), aLonger(65, 1), b(64, 2);
    std::vector<uint8_t> aLastDiffers = a;
    aLastDiffers.back() = 9;
    memo.Keep(a.data(), a.size(), b.data(), 3);
    EXPECT_EQ(HeldResult(memo, a), std::vector<uint8_t>(3, 2));
    EXPECT_EQ(HeldResult(memo, aLonger), std::vector<uint8_t>{0xEE}) << "a longer input is another input";
    EXPECT_EQ(HeldResult(memo, aLastDiffers), std::vector<uint8_t>{0xEE}) << "so is one whose last byte differs";
    memo.Keep(a.data(), a.size(), b.data(), 5);
    EXPECT_EQ(memo.Count(), 1) << "an input is held once";
    EXPECT_EQ(HeldResult(memo, a).size(), 3u) << "and keeps its first result";

    // CAPACITY more inputs: the first one goes, the rest stay.
    std::vector<std::vector<uint8_t>> inputs;
    for (int i = 0; i < SectionMemo::CAPACITY; ++i) {
        inputs.push_back(std::vector<uint8_t>(64, static_cast<uint8_t>(10 + i)));
        const uint8_t result = static_cast<uint8_t>(100 + i);
        memo.Keep(inputs.back().data(), 64, &result, 1);
    }
    EXPECT_EQ(memo.Count(), SectionMemo::CAPACITY);
    EXPECT_EQ(HeldResult(memo, a), std::vector<uint8_t>{0xEE});
    for (int i = 0; i < SectionMemo::CAPACITY; ++i)
        EXPECT_EQ(HeldResult(memo, inputs[static_cast<size_t>(i)]), std::vector<uint8_t>{static_cast<uint8_t>(100 + i)}) << i;
}

// Sections alike and nearly alike go through a compressor and back through another: every stream
// is the one zlib makes for those cells, every section inflates to its cells, the alike ones are
// taken from the memo, and a damaged stream is refused even when its sound form is held.
TEST(SectionMemo, AlikeSectionsReuseResultsThatMatchZlibsOwn)
{
    ChunkManager chunks;
    Chunk* chunk = chunks.AddChunk(0, 0);
    // Sections 0 and 1 of the first row are empty; 2 differs from them in its last byte, 3 in its
    // first; 4 is a pattern; 5 is empty again.
    const int last = SECTION_UNITS - 1;
    chunk->At(2 * SECTION_UNITS + last, last).word2 = 0x01000000u;
    chunk->At(3 * SECTION_UNITS, 0).frontTag = 1;
    for (int dx = 0; dx < SECTION_UNITS; ++dx)
        for (int dy = 0; dy < SECTION_UNITS; ++dy) chunk->At(4 * SECTION_UNITS + dx, dy).frontTag = uint32_t(dx * 31 + dy * 7);

    struct Case {
        int sx;
        bool alikeBefore;
    };
    const Case cases[] = {{0, false}, {1, true}, {2, false}, {3, false}, {4, false}, {5, true}, {2, true}};
    SectionCompressor server(chunks, 1, 0, true);
    SectionCompressor client(chunks, 1, 0, true);
    uint64_t expectedHits = 0;
    for (const Case& c : cases) {
        const std::vector<uint8_t> cells = SectionCellsOf(*chunk, c.sx, 0);
        Kelvane::ByteStream direct;
        ASSERT_TRUE(CompressSection(cells.data(), direct));
        SectionNode* sent = server.StartCompression(1, c.sx, 0);
        ASSERT_TRUE(sent->IsFinished());
        EXPECT_FALSE(sent->failed) << c.sx;
        expectedHits += c.alikeBefore;
        EXPECT_EQ(server.Memo().Hits(), expectedHits) << c.sx;
        ASSERT_EQ(sent->compressed.Count(), direct.Count()) << c.sx;
        EXPECT_EQ(std::memcmp(sent->compressed.Data(), direct.Data(), direct.Count()), 0) << c.sx;

        SectionNode* received = client.StartInflation(c.sx, 0, sent->compressed.Data(), sent->compressed.Count());
        ASSERT_TRUE(received->IsFinished());
        EXPECT_FALSE(received->failed) << c.sx;
        EXPECT_EQ(client.Memo().Hits(), expectedHits) << c.sx;
        EXPECT_EQ(std::memcmp(received->cells.get(), cells.data(), SECTION_BYTES), 0) << c.sx;
    }

    // The empty section's stream, damaged: refused and zeroed, never taken for the held one.
    SectionNode* sound = server.StartCompression(1, 0, 0);
    std::vector<uint8_t> damaged(sound->compressed.Data(), sound->compressed.Data() + sound->compressed.Count());
    damaged[damaged.size() / 2] ^= 0x55;
    damaged[2] ^= 0xFF;
    const uint64_t hits = client.Memo().Hits();
    SectionNode* bad = client.StartInflation(0, 0, damaged.data(), damaged.size());
    EXPECT_TRUE(bad->failed);
    EXPECT_FALSE(bad->failure.empty());
    EXPECT_EQ(std::memcmp(bad->cells.get(), std::vector<uint8_t>(SECTION_BYTES, 0).data(), SECTION_BYTES), 0);
    SectionNode* again = client.StartInflation(0, 0, damaged.data(), damaged.size());
    EXPECT_TRUE(again->failed) << "a refused stream is not held";
    EXPECT_EQ(client.Memo().Hits(), hits);
}
