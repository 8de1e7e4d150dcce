// The outline around a block placed on flat ground, as the base mod's cut blocks draw it: the
// pieces the block drawer picks for each cell, painted from the block's own texture, make one
// unbroken line along the ground and around the block. A piece that joins the ground's edge to
// the block's side at an inner corner must touch both, never stand apart as a small detached
// outline.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "graphics/image.h"
#include "render/blockdrawer.h"
#include "support/kvtestfiles.h"
#include "support/kvtestpaths.h"
#include "utils/kvjson.h"

using RenderNS::Border;
using RenderNS::FixedList;

namespace {

// The cut blocks of the base mod and their texture files.
std::vector<std::pair<std::string, std::string>> CutBlockTextures()
{
    const std::string mod = std::string(KV_SOURCE_ROOT) + "/mods/Grovanthel/";
    const Kelvane::Json blocks = Kelvane::Json::Load(KvTest::ReadAll(mod + "data/blocks.json"));
    std::vector<std::pair<std::string, std::string>> out;
    for (const Kelvane::Json& element : blocks.Elements())
        for (const auto& member : element.Members())
            if (const Kelvane::Json* mode = member.second.TryGetMember("renderMode"))
                if (mode->ToString() == "RENDER_CUT")
                    out.push_back({member.first.str(), mod + "textures/" + member.second.Get("textureData").ToString()});
    return out;
}

// The ink of the outline pieces of the cells, in texels (a 16-pixel cell is 8 texels): cells
// (x, y) of the set linked to their neighbours in the set.
class OutlineCanvas {
public:
    static constexpr int kCells = 7;
    static constexpr int kSide = kCells * 8;

    OutlineCanvas(const Kelvane::ImageInfo& texture, const std::vector<std::pair<int, int>>& solid)
        : m_texture(texture), m_solid(solid), m_ink(kSide * kSide, 0)
    {
    }
    bool Solid(int x, int y) const
    {
        for (const auto& c : m_solid)
            if (c.first == x && c.second == y) return true;
        return false;
    }
    void Paint(int x, int y, int noiseRow)
    {
        // Bit 0 up-left, 1 left, 2 down-left, 3 above, 4 below, 5 up-right, 6 right, 7 down-right.
        const int dx[8] = {-1, -1, -1, 0, 0, 1, 1, 1}, dy[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
        uint8_t links = 0;
        for (int b = 0; b < 8; ++b)
            if (Solid(x + dx[b], y + dy[b])) links |= static_cast<uint8_t>(1u << b);
        FixedList<Border> pieces(16);
        RenderNS::CutBorderPieces(links, false, noiseRow, 16.0f * x, 16.0f * y, 0xFFFFFFFFu, 1, pieces);
        for (const Border& p : pieces)
            for (int j = 0; j < p.sourceHeight / 2; ++j)
                for (int i = 0; i < p.sourceWidth / 2; ++i) {
                    const unsigned tx = static_cast<unsigned>(p.sourceX / 2 + i), ty = static_cast<unsigned>(p.sourceY / 2 + j);
                    if (tx >= m_texture.width || ty >= m_texture.height) continue;
                    const unsigned char alpha = m_texture.data[static_cast<int>((ty * m_texture.width + tx) * 4 + 3)];
                    const int cx = static_cast<int>(p.x) / 2 + i, cy = static_cast<int>(p.y) / 2 + j;
                    if (alpha != 0 && cx >= 0 && cy >= 0 && cx < kSide && cy < kSide) m_ink[cy * kSide + cx] = 1;
                }
    }
    // Groups of ink texels that touch, sides or corners.
    int Pieces() const
    {
        std::vector<uint8_t> seen(m_ink.size(), 0);
        int groups = 0;
        for (int start = 0; start < kSide * kSide; ++start) {
            if (!m_ink[start] || seen[start]) continue;
            ++groups;
            std::vector<int> stack{start};
            seen[start] = 1;
            while (!stack.empty()) {
                const int at = stack.back();
                stack.pop_back();
                for (int oy = -1; oy <= 1; ++oy)
                    for (int ox = -1; ox <= 1; ++ox) {
                        const int nx = at % kSide + ox, ny = at / kSide + oy;
                        if (nx < 0 || ny < 0 || nx >= kSide || ny >= kSide) continue;
                        const int n = ny * kSide + nx;
                        if (m_ink[n] && !seen[n]) {
                            seen[n] = 1;
                            stack.push_back(n);
                        }
                    }
            }
        }
        return groups;
    }

private:
    const Kelvane::ImageInfo& m_texture;
    std::vector<std::pair<int, int>> m_solid;
    std::vector<uint8_t> m_ink;
};

TEST(CutOutline, ABlockPlacedOnFlatGroundIsOutlinedInOneUnbrokenLine)
{
    const auto blocks = CutBlockTextures();
    ASSERT_GT(blocks.size(), 10u);
    // Ground in rows 3 and 4 across the canvas and beyond, a block placed on it at (3, 2); the
    // outline runs along the ground's top and around the block.
    std::vector<std::pair<int, int>> solid{{3, 2}};
    for (int x = -1; x <= OutlineCanvas::kCells; ++x)
        for (int y = 3; y <= 4; ++y) solid.push_back({x, y});
    for (const auto& block : blocks) {
        SCOPED_TRACE(block.first);
        const Kelvane::ImageInfo texture = Kelvane::Image::LoadPNGFromFile(Kelvane::IString(block.second), false);
        ASSERT_EQ(texture.channelCount, 4u);
        for (int noiseRow = 0; noiseRow < 4; ++noiseRow) {
            OutlineCanvas canvas(texture, solid);
            canvas.Paint(3, 2, noiseRow);
            for (int x = 0; x < OutlineCanvas::kCells; ++x) canvas.Paint(x, 3, noiseRow);
            EXPECT_EQ(canvas.Pieces(), 1) << "noise row " << noiseRow;
        }
    }
}

} // namespace
