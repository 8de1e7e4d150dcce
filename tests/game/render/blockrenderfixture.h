/*
 * Tests fill the chunk and the tables by hand, call Tick to hand the renderer a view, then Pass to
 * draw one pass and get its sprites back. The renderer is bound in SetUp to the fixture's own
 * chunks, tables and recorder, so a test changes its input by writing to those members. Both
 * direct draws and replayed command lists land in the same sprite list, in drawing order.
 */
#pragma once
// A client world of one loaded chunk (units 0..1023 on both axes), a block table and a liquid
// table made by hand, and a block renderer over them whose sprites a recorder keeps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "blocks/blockdatatable.h"
#include "render/blockdrawer.h"
#include "render/blockrenderer.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"

namespace KvTest {

// What a pass drew, sprite by sprite.
struct DrawnSprite {
    unsigned texture = 0;
    int sx = 0, sy = 0, sw = 0, sh = 0;
    float x = 0, y = 0;
    uint32_t colour = 0;
    bool ex = false;
    float angle = 0;
};

// Draw and Replay cut positions toward zero to whole pixels (12.7 becomes 12), so a sprite
// compares equal whichever way it came. DrawEx keeps the fraction and is the one call that sets ex
// and angle.
class RecordingOut : public RenderNS::SpriteOut {
public:
    void Begin() override { ++begins; }
    void End() override { ++ends; }
    void Draw(const Kelvane::TextureLocation& location, const RenderNS::SourceRect& s, float x, float y,
              uint32_t colour) override
    {
        sprites.push_back({location._id, s.x, s.y, int(s.width), int(s.height), std::trunc(x), std::trunc(y), colour});
    }
    void DrawEx(const Kelvane::TextureLocation& location, const RenderNS::SourceRect& s, float x, float y,
                const Kelvane::SpriteExData& ex, uint32_t colour) override
    {
        sprites.push_back({location._id, s.x, s.y, int(s.width), int(s.height), x, y, colour, true, ex.angle});
    }
    void Replay(const DrawCommandList& list, double cameraX, double cameraY) override
    {
        // The shift is the list's camera less the current one: recorded at 7680 and replayed at
        // 7683, dx is -3, and a sprite stored at x 96 is kept at 93.
        const float dx = float(list.cameraX - cameraX), dy = float(list.cameraY - cameraY);
        for (const SpriteInfo& c : list.Commands())
            sprites.push_back({c.location._id, c.source.x, c.source.y, int(c.source.width), int(c.source.height),
                               std::trunc(c.x + dx), std::trunc(c.y + dy), c.colour});
    }
    // Each call replaces the earlier vertices, and Pass does not clear them, so quads may date
    // from a previous pass.
    void Quads(const std::vector<Kelvane::VertexPositionColor>& vertices) override { quads = vertices; }

    std::vector<DrawnSprite> sprites;
    std::vector<Kelvane::VertexPositionColor> quads;
    int begins = 0, ends = 0;
};

class BlockRenderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        chunks.AddChunk(0, 0);
        RenderNS::BlockContent content;
        content.blocks = &table;
        content.liquids = &liquids;
        renderer = std::make_unique<RenderNS::BlockRenderer>(chunks, content);
        renderer->Drawer().SetOutput(&out);
        // The lambda reads textureSizes when called, so a test can add sizes after SetUp. The
        // first entry for an id wins; an unlisted texture gets an empty rectangle.
        renderer->Drawer().SetTextureRectSource([this](const Kelvane::TextureLocation& l) {
            for (const auto& size : textureSizes)
                if (size.first == l._id) return RenderNS::SourceRect(0, 0, size.second.first, size.second.second);
            return RenderNS::SourceRect(0, 0, 0, 0);
        });
    }

    // A block record with a texture id of its own (id + 100).
    int AddBlock(BlockData block)
    {
        // The size before the append is the index the record lands at. A texture id other than 0
        // is kept, which lets blocks share a texture.
        const int id = static_cast<int>(table.blocks.size());
        if (block.textureData._id == 0) block.textureData._id = static_cast<unsigned>(id + 100);
        table.blocks.push_back(block);
        return id;
    }
    static BlockData Tile(int group, int renderMode, int interval = 1)
    {
        BlockData b;
        b.type = BlockNS::TILE;
        b.group = group;
        b.renderMode = renderMode;
        b.renderSortedInterval = interval;
        return b;
    }
    static BlockData Furniture(int w, int h)
    {
        BlockData b;
        b.type = BlockNS::FURNITURE;
        b.width = w;
        b.height = h;
        b.group = 900;
        return b;
    }

    // The unit is dereferenced unchecked, so the position must lie in the loaded chunk.
    WorldNS::Unit& U(int x, int y) { return *chunks.GetUnit(x, y); }
    void Front(int x, int y, int id, uint32_t tag = 0, bool slope = false)
    {
        U(x, y).WriteTileFront(static_cast<uint32_t>(id), tag);
        // Written on every call, so placing a front without a slope clears an earlier one.
        U(x, y).SetFlag2(WorldNS::Unit::FRONT_SLOPE, slope);
    }
    void Wall(int x, int y, int id) { U(x, y).WriteWall(static_cast<uint32_t>(id)); }
    void Liquid(int x, int y, int id, int amount) { U(x, y).SetLiquidBits(static_cast<uint32_t>(id), static_cast<uint32_t>(amount)); }
    // A furniture of the block's size with its origin at (x, y).
    void PlaceFurniture(int x, int y, int id, uint32_t tag = 0)
    {
        const BlockData& b = table.blocks[static_cast<size_t>(id)];
        chunks.PlaceFurniture(x, y, static_cast<uint32_t>(id), tag, b.width, b.height);
    }

    // The view and a tick of the renderer.
    void Tick(int x, int y, int w = 40, int h = 30)
    {
        RenderNS::BlockView v;
        v.x = x;
        v.y = y;
        v.width = w;
        v.height = h;
        renderer->Update(v);
    }
    // The camera is in pixels while Tick takes units of 16 pixels: unit 480 is at pixel 7680.
    std::vector<DrawnSprite> Pass(RenderNS::BlockPass pass, double cx, double cy)
    {
        out.sprites.clear();
        renderer->Draw(pass, cx, cy);
        return out.sprites;
    }
    const RenderNS::CellRecord& R(int x, int y)
    {
        const RenderNS::CellRecord* r = renderer->Find(x, y);
        EXPECT_NE(r, nullptr) << x << "," << y;
        // EXPECT_NE does not stop the test, so a missing cell yields this blank record; it is
        // static because a reference to it is returned.
        static RenderNS::CellRecord none;
        return r ? *r : none;
    }

    WorldNS::ChunkManager chunks;
    BlockDataTable table;
    LiquidRegistry liquids;
    std::unique_ptr<RenderNS::BlockRenderer> renderer;
    RecordingOut out;
    // Texture id, then width and height.
    std::vector<std::pair<unsigned, std::pair<unsigned, unsigned>>> textureSizes;
};

} // namespace KvTest
