#pragma once
// RenderNS::BlockDrawer: the frame passes of the block renderer. The tile passes (walls,
// background blocks, fronts) lay their cells out into sorted command lists only in frames whose
// aligned window changed or was rebuilt, and replay them shifted by the camera otherwise;
// furniture, liquids, cracks, back shadows and the placement preview are laid out every frame.
// Sprites go through a SpriteOut: the engine's sprite batcher in the game, a recorder in tests.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "blocks/blockdata.h"
#include "graphics/sprite.h"
#include "graphics/texture.h"
#include "graphics/vertextypes.h"
#include "render/blockrenderer.h"
#include "render/spriterender.h"
#include "type/kvrect.h"


namespace RenderNS {

using SourceRect = Kelvane::Rect<int, unsigned int>;

// A list of fixed capacity: pushes past it are dropped (and counted). Its storage grows with what
// is pushed, up to the capacity: the drawer's lists are sized for the busiest view, and made whole
// they held 11 MiB from the start of the program, before any world was shown.
template <class T>
class FixedList {
public:
    explicit FixedList(size_t capacity) : m_capacity(capacity) {}
    bool Push(const T& item)
    {
        if (m_count >= m_capacity) {
            ++m_dropped;
            return false;
        }
        if (m_count < m_items.size()) m_items[m_count] = item;
        else m_items.push_back(item);
        ++m_count;
        return true;
    }
    void Clear() { m_count = 0; }
    size_t Count() const { return m_count; }
    size_t Capacity() const { return m_capacity; }
    bool Full() const { return m_count >= m_capacity; }
    uint64_t Dropped() const { return m_dropped; }
    const T& operator[](size_t i) const { return m_items[i]; }
    const T* begin() const { return m_items.data(); }
    const T* end() const { return m_items.data() + m_count; }

private:
    std::vector<T> m_items;
    size_t m_capacity;
    size_t m_count = 0;
    uint64_t m_dropped = 0;
};

// Where the passes' sprites go. The default sends them to the global sprite batcher and the
// back-shadow quads to the device.
class SpriteOut {
public:
    virtual ~SpriteOut() = default;
    virtual void Begin();
    virtual void End();
    virtual void Draw(const Kelvane::TextureLocation& location, const SourceRect& source, float x, float y,
                      uint32_t colour);
    virtual void DrawEx(const Kelvane::TextureLocation& location, const SourceRect& source, float x, float y,
                        const Kelvane::SpriteExData& ex, uint32_t colour);
    virtual void Replay(const DrawCommandList& list, double cameraX, double cameraY);
    // Coloured quads, four vertices each (top-left, top-right, bottom-right, bottom-left).
    virtual void Quads(const std::vector<Kelvane::VertexPositionColor>& vertices);

private:
    // Six indices a quad (two triangles), grown to the most quads drawn so far.
    std::vector<uint32_t> m_quadIndices;
};

struct Border {
    int32_t sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
    uint32_t colour = 0xFFFFFFFFu;
    float x = 0, y = 0;
    int32_t blockId = 0;
    int32_t level = 0;
};

struct Crack {
    float x = 0, y = 0;
    int32_t variant = 0;
    int32_t stage = 0;
};

struct Mod {
    int32_t sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
    int32_t modTexture = 0;
    float x = 0, y = 0;
};

struct BackShadow {
    float x = 0, y = 0;
    uint16_t mask = 0;
};

// The outline pieces of a cell, sides in the order left, right, top, bottom.
// RENDER_CUT: from the strip of noise row r (columns 32r..32r+31, rows 0-47).
void CutBorderPieces(uint8_t links, bool noLinkVertical, int noiseRow, float sx, float sy, uint32_t colour,
                     int32_t blockId, FixedList<Border>& out);
// RENDER_BORDER_CUT walls: from the rows of the block's interval n, (n + 3) * 16 on.
void BorderCutWallPieces(uint8_t links, bool noLinkVertical, int interval, float sx, float sy, uint32_t colour,
                         int32_t blockId, FixedList<Border>& out);

class BlockDrawer {
public:
    explicit BlockDrawer(BlockRenderer& renderer);
    ~BlockDrawer();

    void Reset();
    void SetDigList(const std::array<std::vector<DigCrack>, 2>* digs) { m_digs = digs; }
    void SetPlacementPreview(int32_t blockId, float px, float py, bool valid, int32_t direction);
    void ClearPlacementPreview() { m_preview.shown = false; }
    // The placement preview as last set: the block, its screen position, valid (drawn more
    // opaque) and the placer's direction code.
    struct Preview {
        bool shown = false;
        int32_t blockId = 0;
        float px = 0, py = 0;
        bool valid = false;
        int32_t direction = 0;
    };
    const Preview& PlacementPreview() const { return m_preview; }
    void SetLiquidBiome(bool underground, const std::string& biomeName);
    // Where sprites go (null: the engine's batcher).
    void SetOutput(SpriteOut* out) { m_out = out ? out : &m_defaultOut; }
    // How big a texture location's picture is (default: asks the graphics device; none: 0 x 0).
    void SetTextureRectSource(std::function<SourceRect(const Kelvane::TextureLocation&)> source);

    void Draw(BlockPass pass, double cameraX, double cameraY);

    // The passes.
    void DrawWalls();
    void DrawBackgroundFronts();
    void DrawFronts();
    void DrawCracks(int layer);
    void DrawBackShadows();
    void DrawFurniture();
    void DrawLiquids();
    void DrawPlacementPreview();
    void DiscardMods(int list);

    // ---- for draw behaviours and tests ---------------------------------------------------
    BlockRenderer& Renderer() { return m_renderer; }
    SpriteOut& Out() { return *m_out; }
    SourceRect TextureRect(const Kelvane::TextureLocation& location) const;
    const BlockData& Block(int id) const;
    // The camera's floored pixel position of the frame being drawn.
    double CameraX() const { return m_cx; }
    double CameraY() const { return m_cy; }
    void SetCamera(double x, double y);
    int32_t FrameCounter() const { return m_renderer.FrameCounter(); }
    FixedList<Mod>& Mods(int list) { return list == 0 ? m_mods0 : m_mods1; }
    const DrawCommandList& Commands(BlockPass pass) const;
    const FixedList<Border>& Borders() const { return m_borders; }
    const FixedList<BackShadow>& BackShadows() const { return m_backShadows; }
    const std::vector<Kelvane::VertexPositionColor>& BackShadowVertices() const { return m_shadowVertices; }
    // The liquids' waves and scrolling one frame on (once a frame, after it is drawn: a frame
    // drawn more than once, or rehearsed, draws the same waves each time).
    void NextLiquidFrame();
    uint8_t WavePhase() const { return m_wavePhase; }
    int64_t ScrollCounter() const { return m_scrollCounter; }
    // The furniture a frame's post-render list holds at most.
    static constexpr size_t MAX_POST_RENDER = 65536;
    // The furniture script hooks that raised (each reported by the Lua callback).
    int64_t ScriptHookFailures() const { return m_scriptHookFailures; }
    // While rehearsing (a probe looks at the passes and nothing is drawn), the furniture's script
    // hooks are not run: a rehearsal runs no script, and what a hook would draw cannot be told.
    // Hooks left out since the flag was last set.
    void SetRehearsing(bool rehearsing)
    {
        m_rehearsing = rehearsing;
        m_hooksLeftOut = 0;
    }
    int64_t HooksLeftOut() const { return m_hooksLeftOut; }

private:
    struct Run {
        uint32_t colour = 0;
        int32_t blockId = 0;
        int32_t x = 0, firstY = 0, maximum = 0, interval = 1, length = 0;
        bool front = false;
        bool open = false;
    };
    struct LiquidRun {
        uint32_t colour = 0;
        int32_t liquidId = 0;
        int32_t x = 0, firstY = 0, length = 0;
        bool open = false;
    };
    struct Keyed {
        int32_t key;
        uint32_t order;
        uint8_t rx, ry;
    };

    // Visits the selected cells of the aligned window by key, greatest first, in scan order.
    template <class Select, class Visit, class AfterKey>
    void ByKey(Select select, Visit visit, AfterKey afterKey);
    void TilePass(DrawCommandList& list, int kind);
    void AddCellCommands(DrawCommandList& list, const CellRecord& r, bool wallPass);
    void AddBackgroundCommand(DrawCommandList& list, const CellRecord& r);
    void FlushRun(DrawCommandList& list);
    void FlushBorders(DrawCommandList& list);
    float ScreenX(int x) const;
    float ScreenY(int y) const;
    void LiquidCell(const CellRecord& r);
    void LiquidBody(int x, int y, int b, const CellRecord& r);
    void LiquidFlush();
    void LiquidPiece(const CellRecord& r, int sx, int sy, int sw, int sh, float x, float y);
    uint32_t LiquidColour(int liquidId) const;

    BlockRenderer& m_renderer;
    SpriteOut m_defaultOut;
    SpriteOut* m_out = &m_defaultOut;
    std::function<SourceRect(const Kelvane::TextureLocation&)> m_textureRect;
    double m_cx = 0, m_cy = 0;
    DrawCommandList m_walls, m_backgrounds, m_fronts;
    FixedList<Crack> m_cracks;
    FixedList<Border> m_borders;
    FixedList<Mod> m_mods0, m_mods1;
    FixedList<BackShadow> m_backShadows;
    std::vector<Kelvane::VertexPositionColor> m_shadowVertices;
    double m_shadowCameraX = 0, m_shadowCameraY = 0;
    std::vector<Keyed> m_keyed;
    // The furniture pass's draw lists, kept between frames.
    std::vector<Keyed> m_furnitureOrigins, m_animated, m_trees, m_behaviours, m_plain, m_covers, m_coverGroups;
    // The furniture whose client scripts draw: before the others, in place of the native
    // drawing, and after the whole pass (at most MAX_POST_RENDER).
    std::vector<Keyed> m_preRender, m_renderHooks, m_postRender;
    int64_t m_scriptHookFailures = 0;
    bool m_rehearsing = false;
    int64_t m_hooksLeftOut = 0;
    Run m_run;
    LiquidRun m_liquidRun;
    Preview m_preview;
    const std::array<std::vector<DigCrack>, 2>* m_digs = nullptr;
    uint32_t m_liquidTint = 0, m_liquidEdge = 0;
    bool m_tintReplaces = false;
    uint8_t m_wavePhase = 0;
    int64_t m_scrollCounter = 0;
};

template <class Select, class Visit, class AfterKey>
inline void BlockDrawer::ByKey(Select select, Visit visit, AfterKey afterKey)
{
    BlockRenderer& br = m_renderer;
    m_keyed.clear();
    uint32_t order = 0;
    const int ax = br.AlignedX(), ay = br.AlignedY(), aw = br.AlignedWidth(), ah = br.AlignedHeight();
    // The window spans at most the ring: a wider one would visit records twice.
    const int w = std::min(aw, BlockRenderer::RING_SIZE - 1), h = std::min(ah, BlockRenderer::RING_SIZE - 1);
    for (int x = ax; x <= ax + w; ++x)
        for (int y = ay; y <= ay + h; ++y) {
            const CellRecord& r = br.RingRecord(x & 255, y & 255);
            int32_t key;
            if (!select(r, key)) continue;
            m_keyed.push_back(Keyed{key, order++, static_cast<uint8_t>(x & 255), static_cast<uint8_t>(y & 255)});
        }
    std::stable_sort(m_keyed.begin(), m_keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key > b.key; });
    for (size_t i = 0; i < m_keyed.size();) {
        size_t j = i;
        while (j < m_keyed.size() && m_keyed[j].key == m_keyed[i].key) {
            visit(m_keyed[j].rx, m_keyed[j].ry);
            ++j;
        }
        afterKey();
        i = j;
    }
}

} // namespace RenderNS
