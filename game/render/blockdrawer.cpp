/*
 * Turns the renderer's cell records into draw calls, one pass at a time. Draw floors the camera
 * and picks the pass; the wall, background and front passes rebuild their command lists when the
 * renderer reports a rebatch, and otherwise replay the stored ones at the new camera. During a
 * rebuild, stacked cells gather in m_run and outline pieces in m_borders, and both are flushed at
 * the end of a key group. The wall pass also collects the shadow masks that the back-shadow pass
 * turns into vertices, so in a rebatch frame walls must come first.
 */
#include "render/blockdrawer.h"

#include <algorithm>
#include <cmath>

#include "blocks/blockdatatable.h"
#include "blocks/wellknownblocks.h"
#include "graphics/graphicsdevice.h"
#include "items/sharedlookups.h"
#include "render/drawbehaviours.h"
#include "type/kvcolor.h"

namespace RenderNS {

namespace {

// Negative sizes become 0 before the cast, since -1 as an unsigned int would be a rectangle
// 4294967295 wide.
SourceRect Src(int x, int y, int w, int h)
{
    return SourceRect(x, y, static_cast<unsigned int>(std::max(w, 0)), static_cast<unsigned int>(std::max(h, 0)));
}

// x mod n, never negative.
int PosMod(int64_t x, int n) { return static_cast<int>(((x % n) + n) % n); }

// The kind field is a set of bits, not one value, so the same record can be picked by more than
// one pass.
bool Has(const CellRecord& r, int bit) { return (r.kind >> bit) & 1; }

// Indexed by the four side links that AddCellCommands packs into a number from 0 to 15. The value
// is a frame number in a sheet four frames wide: 6 is column 2, row 1.
const int32_t PIPE_FRAMES[16] = {0, 5, 7, 8, 6, 10, 2, 14, 4, 1, 9, 12, 11, 13, 15, 3};

} // namespace

// ---- output -------------------------------------------------------------------------------

void SpriteOut::Begin()
{
    if (Kelvane::g_pSprite) Kelvane::g_pSprite->Begin(Kelvane::Sprite::Unsorted);
}

void SpriteOut::End()
{
    // The check on IsRunning makes an End without a running batch do nothing.
    if (Kelvane::g_pSprite && Kelvane::g_pSprite->IsRunning()) Kelvane::g_pSprite->End();
}

void SpriteOut::Draw(const Kelvane::TextureLocation& location, const SourceRect& source, float x, float y,
                     uint32_t colour)
{
    SpriteRender::Draw(location, source, x, y, colour);
}

void SpriteOut::DrawEx(const Kelvane::TextureLocation& location, const SourceRect& source, float x, float y,
                       const Kelvane::SpriteExData& ex, uint32_t colour)
{
    SpriteRender::DrawEx(location, source, x, y, ex, colour);
}

void SpriteOut::Replay(const DrawCommandList& list, double cameraX, double cameraY) { list.Replay(cameraX, cameraY); }

void SpriteOut::Quads(const std::vector<Kelvane::VertexPositionColor>& vertices)
{
    Kelvane::GraphicsDevice* device = Kelvane::g_pGraphicsDevice;
    // Fewer than four vertices make no quad, so nothing reaches the device.
    if (!device || vertices.size() < 4) return;
    std::vector<uint32_t>& indices = m_quadIndices;
    const size_t quads = vertices.size() / 4;
    // The indices of a quad depend on its number alone, so those from earlier calls stay right and
    // the missing ones are appended.
    if (indices.size() < quads * 6) {
        const size_t from = indices.size() / 6;
        indices.resize(quads * 6);
        for (size_t q = from; q < quads; ++q) {
            // Quad 1 starts at vertex 4 and gets 4, 5, 6 and 4, 6, 7: two triangles sharing the
            // diagonal.
            const uint32_t b = static_cast<uint32_t>(q * 4);
            const uint32_t idx[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
            std::copy(idx, idx + 6, indices.begin() + static_cast<ptrdiff_t>(q * 6));
        }
    }
    device->ApplyNormalColorPass();
    // The triangle count comes from this call's quads and not from the index list, which may be
    // longer after a busier frame.
    device->_DrawIndexedPrimitives(Kelvane::PrimitiveType::TriangleList,
                                   reinterpret_cast<const unsigned char*>(vertices.data()), 0,
                                   static_cast<unsigned int>(vertices.size()), indices.data(),
                                   Kelvane::IndexBuffer::ThirtyTwoBits, 0, static_cast<unsigned int>(quads * 2),
                                   Kelvane::VertexPositionColor::vertexDeclaration);
}

// ---- border pieces ------------------------------------------------------------------------

namespace {

// Source positions of one outline in a block's texture. The two cutters below differ in these
// positions, while Pieces holds the rules they share.
struct PieceFrame {
    // Where the outer pieces start: the left column's x, the strip's top row y.
    int ox, oy;
    // The inner-corner pieces.
    int topLeftX, topLeftY, topRightX, topRightY, bottomLeftX, bottomLeftY, bottomRightX, bottomRightY;
};

// A set bit in l means a linked neighbour: 1 is left, 3 above, 4 below, 6 right, and 0, 2, 5, 7
// are the diagonals up-left, down-left, up-right, down-right. An unlinked side gets pieces 8
// pixels thick lying outside the 16 x 16 cell.
void Pieces(uint8_t l, bool noLinkVertical, const PieceFrame& f, float sx, float sy, uint32_t colour, int32_t blockId,
            FixedList<Border>& out)
{
    auto add = [&](int x, int y, int w, int h, float px, float py) {
        Border b;
        b.sourceX = x;
        b.sourceY = y;
        b.sourceWidth = w;
        b.sourceHeight = h;
        b.colour = colour;
        b.x = px;
        b.y = py;
        b.blockId = blockId;
        out.Push(b);
    };
    const bool b0 = l & 1, b1 = l & 2, b2 = l & 4, b3 = l & 8, b4 = l & 16, b5 = l & 32, b6 = l & 64, b7 = l & 128;
    const int ox = f.ox, oy = f.oy;
    // With neither left diagonal linked the side is one piece 16 high. A linked up-left neighbour
    // leaves just the lower half, drawn at sy + 8, and the right side below follows the same
    // pattern.
    if (!b1) {
        if (!b0 && !b2) add(ox, oy + 8, 8, 16, sx - 8, sy);
        else if (b0) add(ox, oy + 16, 8, 8, sx - 8, sy + 8);
        else add(ox, oy + 8, 8, 8, sx - 8, sy);
    }
    if (!b6) {
        if (!b5 && !b7) add(ox + 24, oy + 8, 8, 16, sx + 16, sy);
        else if (b5) add(ox + 24, oy + 16, 8, 8, sx + 16, sy + 8);
        else add(ox + 24, oy + 8, 8, 8, sx + 16, sy);
    }
    // The top is one 16-wide piece unless a diagonal above is linked. It then splits into halves,
    // and the half next to the linked diagonal takes an inner-corner piece instead of the straight
    // edge.
    if (!b3) {
        if (!b0 && !b5) {
            add(ox + 8, oy, 16, 8, sx, sy - 8);
        } else {
            if (!b0) add(ox + 8, oy, 8, 8, sx, sy - 8);
            else add(f.topLeftX, f.topLeftY, 8, 8, sx, sy - 8);
            if (!b5) add(ox + 16, oy, 8, 8, sx + 8, sy - 8);
            else add(f.topRightX, f.topRightY, 8, 8, sx + 8, sy - 8);
        }
    } else if (noLinkVertical) {
        // Blocks that don't link vertically keep their top edge even with a linked neighbour
        // above.
        add(ox + 8, oy, 16, 8, sx, sy - 8);
    }
    if (!b4) {
        if (!b2 && !b7) {
            add(ox + 8, oy + 24, 16, 8, sx, sy + 16);
        } else {
            if (!b2) add(ox + 8, oy + 24, 8, 8, sx, sy + 16);
            else add(f.bottomLeftX, f.bottomLeftY, 8, 8, sx, sy + 16);
            if (!b7) add(ox + 16, oy + 24, 8, 8, sx + 8, sy + 16);
            else add(f.bottomRightX, f.bottomRightY, 8, 8, sx + 8, sy + 16);
        }
    }
}

} // namespace

void CutBorderPieces(uint8_t links, bool noLinkVertical, int noiseRow, float sx, float sy, uint32_t colour,
                     int32_t blockId, FixedList<Border>& out)
{
    // 0x5A is bits 1, 3, 4 and 6: all four sides linked and no diagonal. Such a cell has no
    // outline, except that a block without vertical links still needs its top strip from Pieces.
    if (links == 0x5A && !noLinkVertical) return;
    // Noise rows lie side by side, 32 pixels apart: row 3 starts at x 96, with its inner corners
    // at y 32 to 47 under the outer pieces.
    const int bx = 32 * noiseRow;
    const PieceFrame f{bx, 0, bx, 40, bx + 8, 40, bx, 32, bx + 8, 32};
    Pieces(links, noLinkVertical, f, sx, sy, colour, blockId, out);
}

void BorderCutWallPieces(uint8_t links, bool noLinkVertical, int interval, float sx, float sy, uint32_t colour,
                         int32_t blockId, FixedList<Border>& out)
{
    if (links == 0x5A) return;
    // The outline starts below the n + 3 rows of 16 pixels used by the pattern and its edges. An
    // interval of 4 puts it at y 112, with the inner corners to its right from x 32.
    const int by = (interval + 3) * 16;
    const PieceFrame f{0, by, 32, by + 8, 40, by + 8, 32, by, 40, by};
    Pieces(links, noLinkVertical, f, sx, sy, colour, blockId, out);
}

// ---- the drawer ---------------------------------------------------------------------------

BlockDrawer::BlockDrawer(BlockRenderer& renderer)
    : m_renderer(renderer),
      m_cracks(BlockRenderer::MAX_CRACKS),
      m_borders(BlockRenderer::MAX_BORDERS),
      m_mods0(BlockRenderer::MAX_MODS),
      m_mods1(BlockRenderer::MAX_MODS),
      m_backShadows(BlockRenderer::MAX_BACK_SHADOWS)
{
    // ByKey keeps at most one entry per ring record, so this reserve spares m_keyed from growing
    // during a layout.
    m_keyed.reserve(static_cast<size_t>(BlockRenderer::RING_SIZE * BlockRenderer::RING_SIZE));
    m_shadowVertices.reserve(4096);
}

BlockDrawer::~BlockDrawer() = default;

// Clears what was laid out and restarts the liquid counters, but keeps the preview, the dig list,
// the liquid tint and the output. The tile passes have nothing stored to replay until the renderer
// next reports a rebatch.
void BlockDrawer::Reset()
{
    m_walls.Clear();
    m_backgrounds.Clear();
    m_fronts.Clear();
    m_cracks.Clear();
    m_borders.Clear();
    m_mods0.Clear();
    m_mods1.Clear();
    m_backShadows.Clear();
    m_shadowVertices.clear();
    m_run = Run();
    m_liquidRun = LiquidRun();
    m_wavePhase = 0;
    m_scrollCounter = 0;
}

void BlockDrawer::SetPlacementPreview(int32_t blockId, float px, float py, bool valid, int32_t direction)
{
    // Drawing does not use the preview up: it stays shown until ClearPlacementPreview.
    m_preview.shown = true;
    m_preview.blockId = blockId;
    m_preview.px = px;
    m_preview.py = py;
    m_preview.valid = valid;
    m_preview.direction = direction;
}

void BlockDrawer::SetLiquidBiome(bool underground, const std::string& biomeName)
{
    // Cleared first, so that leaving a tinted region or coming above ground drops the old tint.
    m_liquidTint = m_liquidEdge = 0;
    m_tintReplaces = false;
    if (!underground) return;
    // The caves under those regions tint as the regions themselves.
    if (biomeName == "badland" || biomeName == "waste_cave") {
        m_liquidTint = 0x50000000u;
    } else if (biomeName == "mushroom_fields" || biomeName == "mushroom_cave") {
        m_liquidTint = 0x800000FFu;
        m_liquidEdge = 0x400000FFu;
        m_tintReplaces = true;
    }
}

void BlockDrawer::SetTextureRectSource(std::function<SourceRect(const Kelvane::TextureLocation&)> source)
{
    // An empty function brings back the lookup through the graphics device.
    m_textureRect = std::move(source);
}

SourceRect BlockDrawer::TextureRect(const Kelvane::TextureLocation& location) const
{
    if (m_textureRect) return m_textureRect(location);
    if (location._id == 0 || !Kelvane::g_pGraphicsDevice) return SourceRect(0, 0, 0, 0);
    return Kelvane::g_pGraphicsDevice->GetTextureLocationSourceRect(location);
}

const BlockData& BlockDrawer::Block(int id) const
{
    // One shared default block stands in while no table is loaded, so callers get a valid
    // reference to read either way.
    static const BlockData none;
    const BlockDataTable* table = m_renderer.Content().blocks;
    return table ? table->Get(id) : none;
}

// Draw sets the camera before its pass; a pass called directly uses the position set last. Whole
// pixels here keep the cell positions from ScreenX and ScreenY whole as well.
void BlockDrawer::SetCamera(double x, double y)
{
    m_cx = std::floor(x);
    m_cy = std::floor(y);
}

// The subtraction is done in double and only the small result becomes a float, which keeps cells
// far from the origin exact. Cell 10 with the camera at 100 lands at 60.
float BlockDrawer::ScreenX(int x) const { return static_cast<float>(std::floor(x * 16.0 - m_cx)); }
float BlockDrawer::ScreenY(int y) const { return static_cast<float>(std::floor(y * 16.0 - m_cy)); }

const DrawCommandList& BlockDrawer::Commands(BlockPass pass) const
{
    if (pass == BlockPass::WALLS) return m_walls;
    if (pass == BlockPass::BACKGROUND_FRONTS) return m_backgrounds;
    // Passes without a command list of their own also end up here and get the fronts.
    return m_fronts;
}

void BlockDrawer::Draw(BlockPass pass, double cameraX, double cameraY)
{
    SetCamera(cameraX, cameraY);
    switch (pass) {
    case BlockPass::WALLS: DrawWalls(); break;
    case BlockPass::WALL_CRACKS: DrawCracks(1); break;
    case BlockPass::BACK_SHADOWS: DrawBackShadows(); break;
    case BlockPass::FURNITURE: DrawFurniture(); break;
    case BlockPass::BACKGROUND_FRONTS: DrawBackgroundFronts(); break;
    case BlockPass::LIQUIDS: DrawLiquids(); break;
    case BlockPass::FRONTS: DrawFronts(); break;
    case BlockPass::FRONT_CRACKS: DrawCracks(0); break;
    case BlockPass::DISCARDED_MODS:
        // The mods of list 1 are emptied without being drawn.
        if (m_mods1.Count() > 0) {
            m_out->Begin();
            DiscardMods(1);
            m_out->End();
        }
        break;
    case BlockPass::PLACEMENT_PREVIEW: DrawPlacementPreview(); break;
    }
}

// Kind 0 lays out walls, 1 background blocks and 2 fronts. Without a rebatch the layout is skipped
// and the stored list is replayed.
void BlockDrawer::TilePass(DrawCommandList& list, int kind)
{
    BlockRenderer& br = m_renderer;
    m_out->Begin();
    if (br.Rebatch()) {
        list.Clear();
        // The positions added below are relative to this camera. It is kept with the list, while
        // Replay is handed the current one.
        list.cameraX = m_cx;
        list.cameraY = m_cy;
        // A fresh run keeps the first cell from extending one left open by another layout.
        m_run = Run();
        m_run.front = kind != 0;
        if (kind == 0) {
            ByKey([](const CellRecord& r, int32_t& key) { key = r.wallGroup; return Has(r, 6); },
                  [&](int rx, int ry) { AddCellCommands(list, br.RingRecord(rx, ry), true); },
                  [&] {
                      // The run must be closed before the next group starts. Emptying the borders
                      // here too means m_borders has to hold the pieces of one group, not of the
                      // whole window.
                      FlushRun(list);
                      FlushBorders(list);
                  });
        } else if (kind == 1) {
            // Bit 16 of flagsB divides the front cells: this pass takes those that have it, the
            // front pass those that don't.
            ByKey([](const CellRecord& r, int32_t& key) { key = r.frontGroup; return Has(r, 0) && (r.flagsB & 16); },
                  [&](int rx, int ry) { AddBackgroundCommand(list, br.RingRecord(rx, ry)); }, [] {});
        } else {
            ByKey([](const CellRecord& r, int32_t& key) { key = r.frontGroup; return Has(r, 4) && !(r.flagsB & 16); },
                  [&](int rx, int ry) { AddCellCommands(list, br.RingRecord(rx, ry), false); },
                  [&] {
                      FlushRun(list);
                      FlushBorders(list);
                      const BlockDataTable* table = br.Content().blocks;
                      for (const Mod& m : m_mods0) {
                          // Mod texture 0 counts as none, and an index past the table is skipped
                          // rather than read.
                          if (!table || m.modTexture <= 0 || static_cast<size_t>(m.modTexture) >= table->modTextures.size())
                              continue;
                          // The last argument is a fixed number where block commands pass their
                          // group.
                          list.Add(table->modTextures[static_cast<size_t>(m.modTexture)].textureData,
                                   Src(m.sourceX, m.sourceY, m.sourceWidth, m.sourceHeight), m.x, m.y, 0xFFFFFFFFu,
                                   -1000000);
                      }
                      // Without this the next group would add the same mods again.
                      m_mods0.Clear();
                  });
        }
        // Sorting once per layout is enough, as replays reuse the sorted list.
        list.Sort();
    }
    m_out->Replay(list, m_cx, m_cy);
    m_out->End();
}

void BlockDrawer::DrawWalls() { TilePass(m_walls, 0); }
void BlockDrawer::DrawBackgroundFronts() { TilePass(m_backgrounds, 1); }
void BlockDrawer::DrawFronts() { TilePass(m_fronts, 2); }

void BlockDrawer::AddBackgroundCommand(DrawCommandList& list, const CellRecord& r)
{
    const BlockData& b = Block(r.frontId);
    // Blocks of other render modes add nothing in this pass, even when their cells were selected.
    if (b.renderMode != BlockNS::RENDER_PLATEFORM) return;
    int sx, sy;
    // Either bit of 0x60 moves the cell to the second row of frames: 0x40 alone takes the frame at
    // x 16, and 0x20, with or without 0x40, the one at x 0.
    if (r.flagsB & 0x60) {
        sx = (r.flagsB & 0x60) == 0x40 ? 16 : 0;
        sy = 16;
    } else {
        const bool left = r.frontLinks & 2, right = r.frontLinks & 64;
        // Linked on both sides gives x 16, on the left 32, on the right 0, on neither 48. The last
        // is also the frame shown by the placement preview.
        sx = left && right ? 16 : left ? 32 : right ? 0 : 48;
        sy = 0;
    }
    list.Add(b.textureData, Src(sx, sy, 16, 16), ScreenX(r.x), ScreenY(r.y), 0xFFFFFFFFu, b.group);
}

// Pipes, variants and edge frames become single commands at once, while plain pattern cells wait
// in m_run to be merged with the cells below them. Outline pieces and back shadows are collected
// on the side for a later flush or pass.
void BlockDrawer::AddCellCommands(DrawCommandList& list, const CellRecord& r, bool wallPass)
{
    const int id = wallPass ? r.wallId : r.frontId;
    const BlockData& b = Block(id);
    // A pattern interval below 1 is refused when blocks load; a table built otherwise draws the
    // cell without a pattern rather than dividing by it.
    const int n = std::max(b.renderSortedInterval, 1);
    const uint8_t links = wallPass ? r.wallLinks : r.frontLinks;
    // Zero means no variant, and the cell then takes its picture from the pattern or the edge
    // frames.
    const int v = (r.flagsA & 32) ? r.FrontVariant() : (r.flagsA & 64) ? r.WallVariant() : 0;
    const int x = r.x, y = r.y;
    const float sx = ScreenX(x), sy = ScreenY(y);

    uint32_t colour = wallPass ? (b.isWallDark ? 0xFFA0A0A0u : 0xFFA7A7A7u) : 0xFFFFFFFFu;
    if (b.hasColorWave) {
        // The wave depends on the column alone, so the cells of a vertical run share one colour.
        // At x 0, w is 127: a front gets 0xFF807F00 and a wall the darker 0xFF545400.
        const uint32_t w = static_cast<uint32_t>(std::floor((std::sin(x * 0.125) + 1.0) * 0.5 * 255.0));
        colour = wallPass ? 0xFF000000u | ((2 * ((255 - w) / 3)) << 16) | ((2 * (w / 3)) << 8)
                          : 0xFF000000u | ((255 - w) << 16) | (w << 8);
    }

    if (b.renderMode == BlockNS::RENDER_PIPE) {
        // Packs left, above, below and right into bits 0 to 3. A pipe linked left and right gives
        // 9, which the table maps to frame 1, at x 16 and y 0.
        const int k = ((r.frontLinks >> 1) & 1) | (((r.frontLinks >> 3) & 1) << 1) | (((r.frontLinks >> 4) & 1) << 2) |
                      (((r.frontLinks >> 6) & 1) << 3);
        const int f = PIPE_FRAMES[k];
        list.Add(b.textureData, Src((f & 3) * 16, (f / 4) * 16, 16, 16), sx, sy, colour, b.group);
        // Leaving here also skips the cover behaviour, the back shadow and the outline.
        return;
    }
    if (b.renderMode != BlockNS::RENDER_NONE) {
        if (v > 0) {
            FlushRun(list);
            const bool borderCut = b.renderMode == BlockNS::RENDER_BORDER_CUT;
            // Variant pictures lie to the right of the pattern, two per row group, and the noise
            // picks one of four rows in the group. For RENDER_BORDER_CUT with n 4, v 4 and noise
            // 0.5, the source is x 112, y 96.
            const int base = borderCut ? (n + 2) * 16 : 128;
            const int srcX = base + ((v - 1) & 1) * 16;
            const int srcY = (static_cast<int>(r.noise * 4) + ((v - 1) / 2) * 4) * 16 + (borderCut ? 0 : 48);
            list.Add(b.textureData, Src(srcX, srcY, 16, 16), sx, sy, colour, b.group);
        } else if (!wallPass && b.renderMode == BlockNS::RENDER_BORDER_CUT && links != 255) {
            // The sheet holds the n x n pattern in columns 1 to n and rows 2 to n + 1, with edge
            // frames around it. Top edges are in row 1, bottom ones in row n + 2, left ones in
            // column 0 and right ones in column n + 1. Fully linked cells (255) skip this and join
            // a run.
            const int xm = PosMod(x, n), ym = PosMod(y, n);
            int c, row;
            // A thin frame needs the opposite side open too: thinFloor matters for a cell open
            // above and below, thinWall for one open left and right. With n 4 a thin floor uses
            // row 9.
            const bool thinFloor = !(links & 16) && b.hasThinFloor, thinWall = !(links & 64) && b.hasThinWall;
            if (links == 0xD6) c = xm + 1, row = 1;
            else if (links == 0x6B) c = xm + 1, row = n + 2;
            else if (links == 0xF8) c = 0, row = ym + 2;
            else if (links == 0x1F) c = n + 1, row = ym + 2;
            else if ((links & 0x4A) == 0x42) c = xm + 1, row = thinFloor ? n + 5 : 1;
            else if ((links & 0x1A) == 0x18) c = thinWall ? n + 2 : 0, row = ym + 2;
            else if ((links & 0x5A) == 0x4A) c = xm + 1, row = n + 2;
            else if ((links & 0x5A) == 0x1A) c = n + 1, row = ym + 2;
            else if ((links & 0x5A) == 0x50) c = 0, row = 1;
            else if ((links & 0x5A) == 0x12) c = n + 1, row = 1;
            else if ((links & 0x5A) == 0x48) c = 0, row = n + 2;
            else if ((links & 0x5A) == 0x0A) c = n + 1, row = n + 2;
            else if ((links & 0x5A) == 0x5A) {
                // All four sides are linked, so a diagonal must be missing. The first one missing
                // in the order up-left, up-right, down-left, down-right picks column 0, 1, 2 or 3;
                // links 0xDF lacks bit 5 and gives 1.
                const bool l0 = links & 1, l5 = links & 32, l2 = links & 4, l7 = links & 128;
                c = l0 && !l5 ? 1 : (l0 && l5 && !l2) ? 2 : (l0 && l5 && l2 && !l7) ? 3 : 0;
                row = 0;
            } else {
                // What remains are cells with one linked side or none.
                c = 4, row = 0;
            }
            list.Add(b.textureData, Src(c * 16, row * 16, 16, 16), sx, sy, colour, b.group);
        } else {
            // ByKey visits a column from top to bottom, so a cell that continues the run is the
            // one directly under its last cell.
            if (m_run.open && m_run.blockId == id && m_run.x == x && y == m_run.firstY + m_run.length &&
                m_run.length < m_run.maximum) {
                ++m_run.length;
            } else {
                FlushRun(list);
                m_run.open = true;
                m_run.blockId = id;
                m_run.x = x;
                m_run.firstY = y;
                m_run.length = 1;
                m_run.interval = n;
                // A run may not pass the bottom of the pattern, because its single source
                // rectangle cannot wrap round. With n 4 and y 6 the pattern row is 2, so the run
                // holds at most 2 cells and the next one starts at row 0.
                m_run.maximum = n - PosMod(y, n);
                m_run.colour = colour;
            }
        }
    }
    if (!wallPass) {
        // Behaviours get ring coordinates, the low 8 bits of the cell's position, and not world
        // ones.
        if (!b.pOnDrawCoverGroup.Empty()) CallDrawBehaviour(b.pOnDrawCoverGroup.id, *this, x & 255, y & 255);
    } else if (r.backShadowMask > 0 && !((r.flagsA & 64) && r.WallVariant() != 0)) {
        // Cells with an empty mask or a wall variant other than 0 cast no back shadow. The
        // position is relative to this layout's camera, as DrawBackShadows expects.
        m_backShadows.Push(BackShadow{sx, sy, r.backShadowMask});
    }
    if (b.renderMode == BlockNS::RENDER_CUT) {
        // RENDER_CUT cells get separate outline pieces in both passes. RENDER_BORDER_CUT needs
        // them for walls alone, since its fronts have the edge in the frames chosen above.
        CutBorderPieces(links, b.isNoLinkVertical, static_cast<int>(r.noise * 4), sx, sy, colour, id, m_borders);
    } else if (wallPass && b.renderMode == BlockNS::RENDER_BORDER_CUT) {
        BorderCutWallPieces(links, b.isNoLinkVertical, n, sx, sy, colour, id, m_borders);
    }
}

void BlockDrawer::FlushRun(DrawCommandList& list)
{
    // With no run open this does nothing, so it can be called at each group's end or before a
    // variant.
    if (!m_run.open) return;
    m_run.open = false;
    const BlockData& b = Block(m_run.blockId);
    const int n = m_run.interval;
    SourceRect source(0, 0, 0, 0);
    // PosMod keeps the pattern going across 0: with n 4, column -1 uses pattern column 3, x 48.
    int sx = PosMod(m_run.x, n) * 16, sy = PosMod(m_run.firstY, n) * 16;
    bool whole = false;
    // Steps over what comes before the pattern: 48 pixels of outline strips for RENDER_CUT, one
    // edge column and two rows for RENDER_BORDER_CUT. Modes without a pattern leave the source at
    // 0 x 0.
    if (b.renderMode == BlockNS::RENDER_CUT) sy += 48;
    else if (b.renderMode == BlockNS::RENDER_BORDER_CUT) sx += 16, sy += 32;
    else if (b.renderMode != BlockNS::RENDER_BLOCK) whole = true;
    if (!whole) source = Src(sx, sy, 16, 16 * m_run.length);
    list.Add(b.textureData, source, ScreenX(m_run.x), ScreenY(m_run.firstY), m_run.colour, b.group);
}

void BlockDrawer::FlushBorders(DrawCommandList& list)
{
    for (const Border& p : m_borders) {
        const BlockData& b = Block(p.blockId);
        // Pieces carry the group of their own block, the same value that its cells were added
        // with.
        list.Add(b.textureData, Src(p.sourceX, p.sourceY, p.sourceWidth, p.sourceHeight), p.x, p.y, p.colour, b.group);
    }
    m_borders.Clear();
}

void BlockDrawer::DrawBackShadows()
{
    BlockRenderer& br = m_renderer;
    if (br.Rebatch()) {
        m_shadowVertices.clear();
        m_shadowCameraX = m_cx;
        m_shadowCameraY = m_cy;
        // A corner counts how many of the four cells meeting there are set in the mask, with bit 8
        // for the cell itself. The alpha is 25, 50 or 75 for one to three, and 80 instead of 100
        // for four.
        auto alpha = [](uint16_t mask, int a, int b, int c, int d) {
            const int count = ((mask >> a) & 1) + ((mask >> b) & 1) + ((mask >> c) & 1) + ((mask >> d) & 1);
            return static_cast<uint8_t>(std::min(25 * count, 80));
        };
        for (const BackShadow& s : m_backShadows) {
            const uint8_t tl = alpha(s.mask, 0, 1, 3, 8), bl = alpha(s.mask, 1, 2, 4, 8);
            const uint8_t tr = alpha(s.mask, 3, 5, 6, 8), brc = alpha(s.mask, 4, 6, 7, 8);
            auto v = [](float x, float y, uint8_t a) {
                return Kelvane::VertexPositionColor(Kelvane::Vector3T<float>(x, y, 0.0f), Kelvane::Color(0, 0, 0, a));
            };
            m_shadowVertices.push_back(v(s.x, s.y, tl));
            m_shadowVertices.push_back(v(s.x + 16, s.y, tr));
            m_shadowVertices.push_back(v(s.x + 16, s.y + 16, brc));
            m_shadowVertices.push_back(v(s.x, s.y + 16, bl));
        }
        // The wall pass only appends to this list, so shadows left here would be built again at
        // the next rebatch.
        m_backShadows.Clear();
    }
    if (m_shadowVertices.empty()) return;
    // Stored vertices are moved by the camera's change since they were last placed. Laid out at
    // 100 and drawn at 103, they shift by -3.
    const float dx = static_cast<float>(std::floor(m_shadowCameraX - m_cx));
    const float dy = static_cast<float>(std::floor(m_shadowCameraY - m_cy));
    if (dx != 0 || dy != 0) {
        for (Kelvane::VertexPositionColor& v : m_shadowVertices) {
            v.position.x += dx;
            v.position.y += dy;
        }
        // The vertices were moved in place, so the new camera must be stored or the next frame
        // would apply the same shift again.
        m_shadowCameraX = m_cx;
        m_shadowCameraY = m_cy;
    }
    m_out->Quads(m_shadowVertices);
}

// Layer 0 cracks fronts and layer 1 walls, matching the two dig lists. The cracks are collected,
// drawn and cleared within one call, which lets both layers share m_cracks.
void BlockDrawer::DrawCracks(int layer)
{
    m_out->Begin();
    if (m_digs && layer >= 0 && layer <= 1) {
        for (const DigCrack& c : (*m_digs)[static_cast<size_t>(layer)]) {
            if (m_cracks.Full()) break;
            const CellRecord* r = m_renderer.Find(c.x, c.y);
            if (!r) continue;
            const int id = layer == 0 ? r->frontId : r->wallId;
            // A dig entry may point at a cell that is empty or holds something other than a tile,
            // and neither shows a crack.
            if (id == 0 || Block(id).type != BlockNS::TILE) continue;
            m_cracks.Push(Crack{ScreenX(c.x), ScreenY(c.y), r->FrontVariant(), c.stage});
        }
    }
    const BlockDataTable* table = m_renderer.Content().blocks;
    const int crack = g_wellKnownBlocks.crackTexture;
    if (table && crack > 0 && static_cast<size_t>(crack) < table->modTextures.size()) {
        const Kelvane::TextureLocation& texture = table->modTextures[static_cast<size_t>(crack)].textureData;
        // Stage 1 is the top row of the crack texture and stage 3 starts at y 32. Lower stages
        // would give a negative row and are not drawn.
        for (const Crack& c : m_cracks)
            if (c.stage >= 1) m_out->Draw(texture, Src(c.variant * 16, c.stage * 16 - 16, 16, 16), c.x, c.y, 0x80FFFFFFu);
    }
    m_cracks.Clear();
    m_out->End();
}

// Zero empties the list that the front pass draws from; any other number empties the second list.
void BlockDrawer::DiscardMods(int list) { Mods(list).Clear(); }

void BlockDrawer::DrawPlacementPreview()
{
    if (!m_preview.shown) return;
    const BlockData& b = Block(m_preview.blockId);
    if (m_preview.blockId <= 0) return;
    m_out->Begin();
    // The preview borrows the border list of the tile passes, so it starts empty here and is
    // cleared again after use.
    m_borders.Clear();
    // The opacity pulses with the frame counter. At p 1 a valid spot gives alpha 240 and an
    // invalid one 128.
    const double p = WaveSin(FrameCounter(), 64, 0);
    const uint32_t alpha = m_preview.valid ? static_cast<uint32_t>(static_cast<int>(p * 10 + 230))
                                           : static_cast<uint32_t>(static_cast<int>(p * 32 + 96));
    // The cap at 255 matters because 256 shifted by 24 bits would drop out of the colour and leave
    // it transparent.
    const uint32_t colour = (std::min<uint32_t>(alpha, 255) << 24) | 0x00FFFFFFu;
    const float px = m_preview.px, py = m_preview.py;
    if (b.type == BlockNS::TILE) {
        int sx = 0, sy = 0;
        if (b.renderMode == BlockNS::RENDER_CUT) sy = 48;
        else if (b.renderMode == BlockNS::RENDER_PLATEFORM) sx = 48;
        // The preview position is the middle of a tile, so the 16 x 16 picture starts 8 pixels up
        // and left of it.
        m_out->Draw(b.textureData, Src(sx, sy, 16, 16), px - 8, py - 8, colour);
        if (b.renderMode == BlockNS::RENDER_CUT) {
            // Links of 0 outline the preview on all four sides, whatever stands next to it.
            CutBorderPieces(0, b.isNoLinkVertical, 0, px - 8, py - 8, colour, m_preview.blockId, m_borders);
            for (const Border& piece : m_borders)
                m_out->Draw(b.textureData, Src(piece.sourceX, piece.sourceY, piece.sourceWidth, piece.sourceHeight),
                            piece.x, piece.y, colour);
            m_borders.Clear();
        }
    } else if (b.type == BlockNS::FURNITURE && b.width >= 1 && b.height >= 1) {
        const int w = b.width, h = b.height;
        // Furniture drawn by direction uses a second picture, one width to the right, when bit 4
        // of the direction is clear.
        const int column = b.directionDraw && !(m_preview.direction & 4) ? w * 16 : 0;
        // The point lies in the furniture's bottom row and in column w / 2, rounded down. A piece
        // 3 wide and 2 high starts at px - 24, py - 24.
        m_out->Draw(b.textureData, Src(column, 0, w * 16, h * 16), px - 8 - (w / 2) * 16, py - 8 - (h * 16 - 16), colour);
    }
    m_out->End();
}

} // namespace RenderNS
