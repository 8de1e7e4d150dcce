// The liquid pass of the block drawer: level, surface waves, scrolling texture, slope spill and
// edge lines from the cell records, liquid by liquid.
#include <algorithm>
#include <cmath>

#include "render/blockdrawer.h"
#include "world/liquidregistry.h"

namespace RenderNS {

namespace {

// Negative sizes become 0 before the casts, as a negative int made unsigned would be huge.
SourceRect LiquidSrc(int x, int y, int w, int h)
{
    return SourceRect(x, y, static_cast<unsigned int>(std::max(w, 0)), static_cast<unsigned int>(std::max(h, 0)));
}

// Gives 0..n - 1 for negative v too, unlike % alone: Wrap(-5, 32) is -5 + 32 = 27. n must be above
// 0, hence the Tileable tests before it is called.
int Wrap(int64_t v, int n) { return static_cast<int>(((v % n) + n) % n); }

const LiquidData& LiquidOf(const BlockRenderer& br, int id)
{
    static const LiquidData none;
    const LiquidRegistry* liquids = br.Content().liquids;
    return liquids ? liquids->Get(id) : none;
}

// A texture that can be tiled: one of no size would have no period to wrap at.
bool Tileable(const LiquidData& liquid) { return liquid.texWidth > 0 && liquid.texHeight > 0; }

constexpr double PI = 3.14159265358979323846;

} // namespace

// A tint of 0 leaves the liquid's own colour. One that does not replace is ORed over the low 24
// bits and the colour's top byte is dropped: 0x80000000 on 0xFF3366CC gives 0x803366CC.
uint32_t BlockDrawer::LiquidColour(int liquidId) const
{
    const uint32_t colour = LiquidOf(m_renderer, liquidId).color;
    if (m_liquidTint == 0) return colour;
    return m_tintReplaces ? m_liquidTint : (m_liquidTint | (colour & 0xFFFFFFu));
}

// Queues an edge line for DrawLiquids to draw after the bodies. blockId carries the liquid's id
// here, by which the border texture is found.
void BlockDrawer::LiquidPiece(const CellRecord& r, int sx, int sy, int sw, int sh, float x, float y)
{
    Border b;
    b.sourceX = sx;
    b.sourceY = sy;
    b.sourceWidth = sw;
    b.sourceHeight = sh;
    b.colour = m_liquidEdge != 0 ? m_liquidEdge : 0x80FFFFFFu;
    b.x = x;
    b.y = y;
    b.blockId = r.liquidId;
    m_borders.Push(b);
}

void BlockDrawer::DrawLiquids()
{
    BlockRenderer& br = m_renderer;
    m_out->Begin();
    m_liquidRun.open = false;
    ByKey([](const CellRecord& r, int32_t& key) { key = r.liquidId; return (r.kind & 128) != 0; },
          [&](int rx, int ry) { LiquidCell(br.RingRecord(rx, ry)); },
          [&] {
              // A run may still be pending when the cells end; flushing it first puts the edge
              // lines over the bodies.
              LiquidFlush();
              for (const Border& p : m_borders) {
                  const LiquidData& liquid = LiquidOf(br, p.blockId);
                  m_out->Draw(liquid.borderTextureData, LiquidSrc(p.sourceX, p.sourceY, p.sourceWidth, p.sourceHeight), p.x,
                              p.y, p.colour);
              }
              m_borders.Clear();
          });
    m_out->End();
}

void BlockDrawer::NextLiquidFrame()
{
    // The 8-bit phase goes from 255 back to 0, matching the 256-step sine in LiquidCell, so the
    // wave does not jump.
    m_wavePhase = static_cast<uint8_t>(m_wavePhase + 1);
    ++m_scrollCounter;
}

void BlockDrawer::LiquidCell(const CellRecord& r)
{
    const int x = r.x, y = r.y;
    const float sx = ScreenX(x), sy = ScreenY(y);
    // Height in pixels, rounded down: an amount of 63 gives 16, 31 gives 7, 3 gives 0.
    const int b = (r.flagsB & 2) ? 16 : r.liquidAmount * 16 / 63;
    const int e = r.frontShape & 15;
    int w = 0;
    // A surface with no side edge waves by -2 to 2 pixels. Each column is 4 steps of 256 ahead, so
    // a wave spans 64 columns. Masking x keeps negative columns in range and leaves the phase
    // alone, since 1024 * 4 is a multiple of 256.
    if ((e & 0b1011) == 0b0010)
        w = static_cast<int>(std::lround(std::sin(((m_wavePhase + (x & 1023) * 4) % 256) / 256.0 * 2 * PI) * 2));
    if (e != 0 && (e & 4)) {
        // The open run is drawn before this centred square, which is at least 10 pixels a side: b
        // = 4 gives m = 10 and a margin of 3.
        LiquidFlush();
        const LiquidData& liquid = LiquidOf(m_renderer, r.liquidId);
        const int m = std::max(b, 10);
        m_out->Draw(liquid.textureData, LiquidSrc(0, 0, m, m), sx + (16 - m) / 2, sy + (16 - m) / 2, liquid.color);
        return;
    }
    LiquidBody(x, y, b, r);
    if (r.flagsA & 0x80) {
        LiquidBody(x - 1, y, b, r);
        if (e & 2) LiquidPiece(r, 8, 6, 16, 4, sx - 16, sy + 16 - b - 2 + w);
    }
    if (r.flagsB & 1) {
        LiquidBody(x + 1, y, b, r);
        if (e & 2) LiquidPiece(r, 8, 6, 16, 4, sx + 16, sy + 16 - b - 2 + w);
    }
    // The side line's source ends at row 24 whatever the height: b = 10 takes rows 14 to 23.
    if (e & 1) LiquidPiece(r, 6, 24 - b, 4, b, sx - 2, sy + 16 - b);
    if (e & 8) LiquidPiece(r, 22, 24 - b, 4, b, sx + 14, sy + 16 - b);
    if (e & 2) LiquidPiece(r, 8, 6, 16, 4, sx, sy + 16 - b - 2 + w);
}

// Gathers full cells lying one below the other into a run that LiquidFlush draws at once. A cell
// that breaks a run is itself drawn in pieces below, even when full.
void BlockDrawer::LiquidBody(int x, int y, int b, const CellRecord& r)
{
    LiquidRun& run = m_liquidRun;
    if (run.open) {
        if (b == 16 && run.liquidId == r.liquidId && run.x == x && y == run.firstY + run.length) {
            ++run.length;
            return;
        }
        LiquidFlush();
    } else if (b == 16) {
        run.open = true;
        run.liquidId = r.liquidId;
        run.x = x;
        run.firstY = y;
        run.length = 1;
        run.colour = LiquidColour(r.liquidId);
        return;
    }
    const LiquidData& liquid = LiquidOf(m_renderer, r.liquidId);
    if (!Tileable(liquid) || b <= 0) return;
    const int tw = liquid.texWidth, th = liquid.texHeight;
    // LiquidFlush computes the same offsets; the two must stay alike or the pattern breaks between
    // runs and single cells.
    const int64_t ox = static_cast<int64_t>(std::floor(liquid.offsetSpeedX * static_cast<double>(m_scrollCounter)));
    const int64_t oy = static_cast<int64_t>(std::floor(liquid.offsetSpeedY * static_cast<double>(m_scrollCounter)));
    const int u = Wrap(int64_t(x) * 16 - ox, tw), v = Wrap(int64_t(y) * 16 - b - oy + 16, th);
    const float left = ScreenX(x), top = ScreenY(y) + 16 - b;
    const uint32_t colour = LiquidColour(r.liquidId);
    // A cell crossing the texture's right or lower edge is split there: tw = 64 and u = 56 give w0
    // = 8 and w1 = 8, the second from column 0.
    const int w0 = std::min(tw - u, 16), h0 = std::min(b, th - v);
    const int w1 = u + 16 > tw ? u + 16 - tw : 0, h1 = v + b > th ? v + b - th : 0;
    auto piece = [&](int su, int sv, int sw, int sh, float px, float py) {
        if (sw > 0 && sh > 0) m_out->Draw(liquid.textureData, LiquidSrc(su, sv, sw, sh), px, py, colour);
    };
    piece(u, v, w0, h0, left, top);
    piece(0, v, w1, h0, left + static_cast<float>(tw - u), top);
    piece(u, 0, w0, h1, left, top + static_cast<float>(th - v));
    piece(0, 0, w1, h1, left + static_cast<float>(tw - u), top + static_cast<float>(th - v));
}

// Does nothing without an open run, so callers need not test. Three cells make one draw with a
// source 48 pixels high.
void BlockDrawer::LiquidFlush()
{
    LiquidRun& run = m_liquidRun;
    if (!run.open) return;
    run.open = false;
    const LiquidData& liquid = LiquidOf(m_renderer, run.liquidId);
    if (!Tileable(liquid)) return;
    const int64_t ox = static_cast<int64_t>(std::floor(liquid.offsetSpeedX * static_cast<double>(m_scrollCounter)));
    const int64_t oy = static_cast<int64_t>(std::floor(liquid.offsetSpeedY * static_cast<double>(m_scrollCounter)));
    m_out->Draw(liquid.textureData,
                LiquidSrc(Wrap(int64_t(run.x) * 16 - ox, liquid.texWidth), Wrap(int64_t(run.firstY) * 16 - oy, liquid.texHeight),
                    16, 16 * run.length),
                ScreenX(run.x), ScreenY(run.firstY), run.colour);
}

} // namespace RenderNS
