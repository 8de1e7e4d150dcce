/*
 * Keeps a ring of per-unit records in step with the chunks around the view and derives from them
 * what drawing needs. Marks collected between ticks are consumed by UpdateWindow, which re-reads
 * units into records and fills the changed map around them; UpdateAnimations then writes the
 * running frames, and UpdateShapes takes the changed records through three passes before
 * ClearChanged empties the map. A slot is picked by the low eight bits of each coordinate, so a
 * record speaks for a unit only if its stored position matches. Drawing is forwarded to the
 * BlockDrawer.
 */
#include "render/blockrenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "blocks/blockdatatable.h"
#include "platform/kvlargeblock.h"
#include "render/blockdrawer.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"

using WorldNS::Unit;

namespace RenderNS {

namespace {

constexpr int RING = BlockRenderer::RING_SIZE;
// The rebuilt area is the view and 33 units around it: the ring holds views up to this size.
constexpr int MAX_VIEW_CELLS = RING - 66;

// Rounds towards negative infinity where plain division rounds towards zero, so the aligned window
// steps evenly across 0: -1 and -8 give -1, -9 gives -2.
int FloorDiv8(int v) { return v >= 0 ? v / 8 : -((-v + 7) / 8); }

// The area is half-open but the window is not: an area starting at ax + aw still counts, one with
// x + w equal to ax does not.
bool Intersects(int x, int y, int w, int h, int ax, int ay, int aw, int ah)
{
    // The aligned window spans ax..ax+aw inclusive.
    return x <= ax + aw && x + w > ax && y <= ay + ah && y + h > ay;
}

// Without a block table a shared default record answers, static so that the returned reference
// stays valid.
const BlockData& BlockOf(const BlockContent& content, int id)
{
    static const BlockData none;
    return content.blocks ? content.blocks->Get(id) : none;
}

} // namespace

// Hashes position and seed in unsigned arithmetic, which wraps instead of overflowing. The mask
// leaves v in 0..2^31-1, so v / 2^30 lies in [0, 2) and its distance from 1 in [0, 1]; v = 0 gives
// exactly 1. The same unit and seed give the same value on every rebuild.
float BlockRenderer::CellNoise(int32_t i, int32_t j, int32_t seed)
{
    const uint32_t s = static_cast<uint32_t>(seed);
    uint32_t n = (static_cast<uint32_t>(i) ^ s) + ((s ^ (static_cast<uint32_t>(j) << 3)) << 6);
    n = n ^ (n << 13);
    const uint32_t v = (n * (n * n * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
    return static_cast<float>(std::fabs(1.0 - static_cast<double>(v) / 1073741824.0));
}

static_assert(std::is_trivially_copyable<CellRecord>::value && std::is_trivially_destructible<CellRecord>::value,
              "ring records live in zeroed pages, neither made nor destroyed one by one");

CellRing::CellRing(size_t count) : m_count(count)
{
    // Relies on the block arriving zeroed: no constructor runs, and a zero bit 0 of flagsA is what
    // makes Find treat a slot as unbuilt.
    void* block = Kelvane::Platform::AllocateLargeBlock(count * sizeof(CellRecord), Kelvane::Platform::BlockPages::Small);
    if (block == nullptr) throw std::bad_alloc();
    m_records = static_cast<CellRecord*>(block);
}

CellRing::~CellRing() { Kelvane::Platform::FreeLargeBlock(m_records, m_count * sizeof(CellRecord)); }

void CellRing::Clear() { Kelvane::Platform::ZeroLargeBlock(m_records, m_count * sizeof(CellRecord)); }

void CellRing::ClearInPlace() { std::memset(static_cast<void*>(m_records), 0, m_count * sizeof(CellRecord)); }

BlockRenderer::BlockRenderer(WorldNS::ChunkManager& chunks, const BlockContent& content)
    : m_chunks(chunks),
      m_cells(chunks),
      m_content(content),
      m_ring(static_cast<size_t>(RING * RING)),
      m_changed(static_cast<size_t>(RING * RING)),
      m_queued(static_cast<size_t>(RING * RING))
{
    m_dirty.reserve(MAX_DIRTY);
    // Made before Reset, which calls into the drawer.
    m_drawer = std::make_unique<BlockDrawer>(*this);
    Reset();
}

// Defined here because the header only forward-declares BlockDrawer, and unique_ptr needs the
// complete type to delete it.
BlockRenderer::~BlockRenderer() = default;

// With m_x0 to m_y1 all zero the window is empty, so MarkCellDirty ignores cells until the next
// UpdateWindow sets it, and m_initialised being false makes that call rebuild in full. The frame
// counter and the count of rebuilt units run on.
void BlockRenderer::Reset()
{
    m_ring.Clear();
    std::fill(m_changed.begin(), m_changed.end(), 0);
    m_changedColumns.fill(0);
    std::fill(m_queued.begin(), m_queued.end(), 0);
    m_dirty.clear();
    m_dirtyAreas.clear();
    m_animations.clear();
    m_view = BlockView();
    m_hasView = false;
    m_ax = m_ay = m_aw = m_ah = 0;
    m_x0 = m_y0 = m_x1 = m_y1 = 0;
    m_forceFullRebuild = false;
    m_initialised = false;
    m_rebatch = false;
    m_cellsRebuilt = false;
    m_drawer->Reset();
}

void BlockRenderer::RequestFullRebuild() { m_forceFullRebuild = true; }

void BlockRenderer::MarkAreaDirty(int x, int y, int w, int h)
{
    if (w <= 0 || h <= 0) return;
    // The 257th area gives up the list for a full rebuild. While one is pending, further areas are
    // not kept, since it re-reads the area they would be clipped to.
    if (m_dirtyAreas.size() >= MAX_DIRTY_AREAS) {
        m_dirtyAreas.clear();
        m_forceFullRebuild = true;
    }
    if (!m_forceFullRebuild) m_dirtyAreas.push_back(Area{x, y, w, h});
}

void BlockRenderer::RebuildDirtyAreas(const BlockView& view)
{
    // 64-bit sums keep areas near the int32 limits from overflowing. With view.x 100 and width 50
    // the limits are 67 and 183, so an area of x 60, w 16 is cut to x 67, w 9.
    const int64_t left = int64_t(view.x) - 33, top = int64_t(view.y) - 33;
    const int64_t right = left + view.width + 66, bottom = top + view.height + 66;
    for (const Area& a : m_dirtyAreas) {
        const int64_t x0 = std::max<int64_t>(a.x, left), x1 = std::min<int64_t>(int64_t(a.x) + a.w, right);
        const int64_t y0 = std::max<int64_t>(a.y, top), y1 = std::min<int64_t>(int64_t(a.y) + a.h, bottom);
        if (x0 >= x1 || y0 >= y1) continue;
        const int x = static_cast<int>(x0), y = static_cast<int>(y0);
        const int w = static_cast<int>(x1 - x0), h = static_cast<int>(y1 - y0);
        // Exactly the chunks the area lies in (RebuildArea asks for one past its far edges too).
        if (m_chunks.IsAreaLoaded(x, y, w - 1, h - 1)) BuildArea(x, y, w, h);
    }
    m_dirtyAreas.clear();
}

// Tests against the window left by the last UpdateWindow. m_queued is indexed from that window's
// corner, so both offsets must fit a byte; the widest window is 190 + 64 = 254 units, which does.
// The queued flag keeps a cell marked repeatedly from taking more than one place in m_dirty.
void BlockRenderer::MarkCellDirty(int x, int y)
{
    if (x < m_x0 || x >= m_x1 || y < m_y0 || y >= m_y1) return;
    const int64_t dx = int64_t(x) - m_x0, dy = int64_t(y) - m_y0;
    if (dx > 255 || dy > 255) return;
    uint8_t& queued = m_queued[static_cast<size_t>((dx << 8) + dy)];
    if (queued || m_dirty.size() >= static_cast<size_t>(MAX_DIRTY)) return;
    m_dirty.emplace_back(x, y);
    queued = 1;
}

bool BlockRenderer::AddAnimation(const BlockNS::Animation& animation)
{
    if (!animation.Playable() || m_animations.size() >= MAX_ANIMATIONS) return false;
    m_animations.push_back(animation);
    return true;
}

// The order matters: BuildRecord clears the running-animation bit, so the animations come after
// the window to set it again, and the shapes need the changed map that the rebuilds fill and
// ClearChanged empties.
void BlockRenderer::Update(const BlockView& view)
{
    UpdateWindow(view);
    UpdateAnimations();
    UpdateShapes();
    ClearChanged();
    ++m_frameCounter;
}

// Column rx takes the 256 entries from rx << 8, as in RingIndex. MarkChangedAround flags the
// column of each entry it sets, so an unflagged column holds only zeros.
void BlockRenderer::ClearChanged()
{
    for (int rx = 0; rx < RING; ++rx) {
        if (!m_changedColumns[static_cast<size_t>(rx)]) continue;
        std::fill_n(m_changed.begin() + (rx << 8), RING, 0);
        m_changedColumns[static_cast<size_t>(rx)] = 0;
    }
}

void BlockRenderer::UpdateWindow(const BlockView& requested)
{
    BlockView view = requested;
    // At most 190, so that the view with 33 units on both sides is 256 wide and no two units of
    // the rebuilt area share a slot.
    view.width = std::clamp(view.width, 0, MAX_VIEW_CELLS);
    view.height = std::clamp(view.height, 0, MAX_VIEW_CELLS);
    // With view.x 13 and width 50 the window runs from 8 to 74, both included. Moving the view to
    // 15 leaves it as it is and asks for no new layout.
    const int ax = FloorDiv8(view.x) * 8, ay = FloorDiv8(view.y) * 8;
    const int aw = view.width + 16, ah = view.height + 16;
    if (ax != m_ax || ay != m_ay || aw != m_aw || ah != m_ah) m_rebatch = true;
    m_ax = ax;
    m_ay = ay;
    m_aw = aw;
    m_ah = ah;
    const BlockView previous = m_view;
    const bool hadView = m_hasView;
    // Stored before any rebuild below, because MarkChangedAround clips to the new view.
    m_view = view;
    m_hasView = true;

    const int width = view.width, height = view.height;
    const int64_t dx = int64_t(view.x) - previous.x, dy = int64_t(view.y) - previous.y;
    // A jump past the whole area, or a new size, uncovers everything.
    const bool whole = !hadView || previous.width != width || previous.height != height ||
                       std::llabs(dx) >= width + 64 || std::llabs(dy) >= height + 64;
    // A new size counts only together with a move; for a resize with the view cell standing still,
    // the rebuild comes from RequestFullRebuild.
    if (!m_initialised || m_forceFullRebuild || ((dx != 0 || dy != 0) && whole)) {
        // Emptied first because RebuildArea does nothing when a chunk is missing: old records
        // would otherwise still be found.
        m_ring.ClearInPlace();
        m_forceFullRebuild = false;
        m_initialised = true;
        m_dirtyAreas.clear();
        RebuildArea(view.x - 33, view.y - 33, width + 66, height + 66);
    } else if (dx != 0 || dy != 0) {
        // Each strip covers the units the move uncovered and overlaps the old area by two lines.
        // With view.x going from 95 to 100 and width 50, x1 is 182 and the strip is 176..182: the
        // old area reached 177, the new one reaches 182.
        const int x0 = view.x - 32, y0 = view.y - 32, x1 = view.x + width + 32, y1 = view.y + height + 32;
        const int ddx = static_cast<int>(dx), ddy = static_cast<int>(dy);
        if (ddx > 0) {
            RebuildArea(x1 - ddx - 1, y0 - 1, ddx + 2, height + 66);
            // The vertical strip has already taken the corner, so the horizontal one is shorter by
            // the sideways move: in the example above it spans 67..177.
            if (ddy > 0) RebuildArea(x0 - 1, y1 - ddy - 1, width + 64 - ddx + 2, ddy + 2);
            else if (ddy < 0) RebuildArea(x0 - 1, y0 - 1, width + 64 - ddx + 2, 2 - ddy);
        } else if (ddx < 0) {
            RebuildArea(x0 - 1, y0 - 1, 2 - ddx, height + 66);
            if (ddy > 0) RebuildArea(x0 - ddx - 1, y1 - ddy - 1, width + 66 + ddx, ddy + 2);
            else if (ddy < 0) RebuildArea(x0 - ddx - 1, y0 - 1, width + 66 + ddx, 2 - ddy);
        } else {
            if (ddy > 0) RebuildArea(x0 - 1, y1 - ddy - 1, width + 66, ddy + 2);
            else if (ddy < 0) RebuildArea(x0 - 1, y0 - 1, width + 66, 2 - ddy);
        }
    }
    RebuildDirtyAreas(view);
    for (const auto& cell : m_dirty) {
        RebuildArea(cell.first - 1, cell.second - 1, 3, 3);
        // Queued against the window they were marked in.
        m_queued[static_cast<size_t>(((int64_t(cell.first) - m_x0) << 8) + (int64_t(cell.second) - m_y0))] = 0;
    }

    // One unit narrower on each side than the rebuilt area, so that the 3 x 3 around a cell at the
    // window's edge stays inside the area around the same view.
    m_x0 = view.x - 32;
    m_y0 = view.y - 32;
    m_x1 = view.x + width + 32;
    m_y1 = view.y + height + 32;
    m_dirty.clear();
}

void BlockRenderer::RebuildArea(int x, int y, int w, int h)
{
    if (w <= 0 || h <= 0) return;
    // All or nothing: one missing chunk leaves every record of the area as it was.
    if (!m_chunks.IsAreaLoaded(x, y, w, h)) return;
    BuildArea(x, y, w, h);
}

void BlockRenderer::BuildArea(int x, int y, int w, int h)
{
    // The callers have checked the chunks. Reset aside, m_rebatch stays set until EndFrame and
    // m_cellsRebuilt until ClearCellsRebuilt, so rebuilds of several ticks add up.
    if (Intersects(x, y, w, h, m_ax, m_ay, m_aw, m_ah)) m_rebatch = true;
    m_cellsRebuilt = true;
    for (int i = x; i < x + w; ++i)
        for (int j = y; j < y + h; ++j) BuildRecord(i, j);
    m_rebuiltUnits += static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    MarkChangedAround(x, y, w, h);
}

void BlockRenderer::BuildRecord(int i, int j)
{
    CellRecord& r = m_ring[static_cast<size_t>(RingIndex(i, j))];
    // Bit 3 follows the front below; a slot that last held another unit keeps none of its bits.
    r.flagsA = static_cast<uint8_t>((r.flagsA & 0x81) | 1);
    // Bits 0 and 1 here and bit 7 of flagsA depend on neighbours and are left to pass 3 of
    // UpdateShapes. The running bit (3) is dropped, and UpdateAnimations sets it again while the
    // animation lives.
    r.flagsB &= 0x83;
    r.x = i;
    r.y = j;
    // Set back before the unit is read, since the branches below write only what the unit has.
    r.frontId = r.wallId = r.liquidId = 0;
    r.frontTag = 0;
    r.frontGroup = r.wallGroup = 0;
    r.subUnitDx = r.subUnitDy = 0;
    r.frontState = r.liquidAmount = r.animationIndex = r.wires = r.kind = r.animationValue = 0;
    r.noise = CellNoise(i, j, m_content.noiseSeed);

    const Unit* unit = m_cells.Get(i, j);
    // The slot counts as built even so: Find returns an empty record here, not null.
    if (!unit) return;
    const uint32_t frontId = unit->FrontID();
    if (frontId != 0) {
        const BlockData& front = BlockOf(m_content, static_cast<int>(frontId));
        r.frontId = static_cast<int32_t>(frontId);
        if (unit->IsSubUnit()) {
            r.flagsA |= 4;
            // The tag packs both offsets with 256 added, so that negative ones fit: 0x00FF0101
            // gives dx -1 and dy 1. frontGroup stays 0 for a sub-unit, so no neighbour links to
            // it.
            r.subUnitDx = static_cast<int16_t>(static_cast<int>(unit->frontTag >> 16) - 256);
            r.subUnitDy = static_cast<int16_t>(static_cast<int>(unit->frontTag & 0xFFFF) - 256);
            r.kind = 2;
        } else {
            r.frontGroup = static_cast<int16_t>(front.group);
            if (front.type == BlockNS::TILE) {
                r.kind = 1;
                // Both the unit and its block must allow a slope. This only permits one;
                // UpdateShapes decides from the neighbours whether it appears and which way it
                // faces.
                if (unit->FrontSlope() && front.allowSlope) r.flagsA |= 32;
                if (front.lightTransparent) r.flagsA |= 16;
                if (front.isBackground) r.flagsB |= 16;
            } else if (front.type == BlockNS::FURNITURE) {
                r.kind = 2;
            }
        }
        if (front.attach & 16) r.flagsA |= 8;
        r.frontTag = unit->frontTag;
    }
    const uint32_t wallId = unit->WallID();
    if (wallId != 0) {
        const BlockData& wall = BlockOf(m_content, static_cast<int>(wallId));
        r.wallId = static_cast<int32_t>(wallId);
        r.wallGroup = static_cast<int16_t>(wall.group);
        // Adding works as setting the bit, which is still clear: a tile with a wall and a liquid
        // ends as 1 + 4 + 8 = 13.
        r.kind = static_cast<uint8_t>(r.kind + 4);
        if (unit->WallSlope() && wall.allowSlope) r.flagsA |= 64;
    }
    if (!unit->NoLiquid() && unit->RawLiquidID() != 0) {
        r.liquidId = static_cast<int32_t>(unit->RawLiquidID());
        r.liquidAmount = static_cast<uint8_t>(unit->word3 & 63);
        if (!unit->LiquidQueued()) r.flagsB |= 4;
        r.kind = static_cast<uint8_t>(r.kind + 8);
    }
    r.frontState = static_cast<uint8_t>(unit->FrontState());
    const uint32_t wires = unit->Wires();
    if (wires) {
        r.flagsA |= 2;
        // Colours marked active where there is no wire are masked out: wires 0101 with active 0110
        // are stored as 0x45.
        r.wires = static_cast<uint8_t>(wires | ((unit->WiresActive() & wires) << 4));
    }
    r.animationIndex = static_cast<uint8_t>(unit->AnimationIndex());
}

// A unit's shape can depend on units two away, since pass 3 reads the neighbours' slopes and those
// come from the neighbours' own neighbours; the margin of 3 covers that. Clipping to 31 around the
// view keeps the neighbour reads, one unit further out and unchecked, inside the 33 units that are
// rebuilt. In mid-view an area of x 10, w 3 marks columns 7..15.
void BlockRenderer::MarkChangedAround(int x, int y, int w, int h)
{
    const int left = std::max(x - 3, m_view.x - 31), right = std::min(x + w + 3, m_view.x + m_view.width + 31);
    const int top = std::max(y - 3, m_view.y - 31), bottom = std::min(y + h + 3, m_view.y + m_view.height + 31);
    for (int i = left; i < right; ++i) {
        m_changedColumns[static_cast<size_t>(i & 255)] = 1;
        for (int j = top; j < bottom; ++j) m_changed[static_cast<size_t>(RingIndex(i, j))] = 1;
    }
}

void BlockRenderer::UpdateAnimations()
{
    for (BlockNS::Animation& a : m_animations) {
        CellRecord& r = m_ring[static_cast<size_t>(RingIndex(a.x, a.y))];
        // While the ring does not hold the unit its animation is paused: the counter stands still
        // and the entry stays listed.
        if (!(r.flagsA & 1) || r.x != a.x || r.y != a.y) continue;
        const int64_t span = a.Span();
        bool living = false;
        // The counter steps before it is tested and must then lie in 0..span-1. With a span of 12,
        // counting up ends on the step from 11 to 12, counting down on the step from 0 to -1. A
        // span of 0 or less ends at once.
        if (span > 0) {
            if (a.countUp) {
                ++a.counter;
                living = a.counter >= 0 && a.counter < span;
            } else {
                --a.counter;
                living = a.counter >= 0 && a.counter < span;
            }
        }
        if (living) {
            // For example, counter 7 at 3 ticks per frame with first frame 254 gives 2 + 254 =
            // 256, stored as frame 0.
            r.flagsB |= 8;
            // The first frame comes from the server as any 32-bit value: the sum wraps, as the
            // 8-bit frame does, instead of overflowing.
            r.animationFrame =
                static_cast<uint8_t>(static_cast<uint32_t>(a.counter / a.ticksPerFrame) + static_cast<uint32_t>(a.firstFrame));
            r.animationValue = static_cast<uint8_t>(a.value);
        } else {
            a.done = 1;
            r.flagsB &= static_cast<uint8_t>(~8u);
            r.animationFrame = r.animationValue = 0;
        }
    }
    size_t count = m_animations.size();
    // Finished entries are overwritten by the last one. Going backwards, the entry moved in has
    // already been checked, so none is skipped; the order of the list is not kept.
    for (size_t i = count; i-- > 0;) {
        if (!m_animations[i].done) continue;
        m_animations[i] = m_animations[count - 1];
        --count;
    }
    m_animations.resize(count);
}

namespace {

// Ring access by unit coordinates without checking the stored coordinates.
struct Ring {
    CellRing& cells;
    CellRecord& at(int x, int y) { return cells[static_cast<size_t>(BlockRenderer::RingIndex(x, y))]; }
};

bool CellHas(const CellRecord& r, int bit) { return (r.kind >> bit) & 1; }

// The slope of an edge from the filled tests: code and variant, or 0 and 0.
void Slope(bool (*filledCentre)(const CellRecord&), bool (*filledSide)(const CellRecord&), Ring& ring, int x, int y,
           int& code, int& variant)
{
    // A slope needs exactly one of above and below open, and a matching pattern on exactly one
    // side; otherwise both results stay 0. The code adds up the open sides, 1 left, 2 above, 4
    // below, 8 right: open above and left gives 3. The diagonal link tests of pass 3 mask these
    // bits.
    code = variant = 0;
    const bool above = filledCentre(ring.at(x, y - 1)), below = filledCentre(ring.at(x, y + 1));
    if (!above && below) {
        // The side column has to step down by one unit: upper left and left empty, lower left
        // filled. A ledge with nothing at its lower left therefore stays square.
        const bool l = !filledSide(ring.at(x - 1, y - 1)) && !filledSide(ring.at(x - 1, y)) && filledSide(ring.at(x - 1, y + 1));
        const bool r = !filledSide(ring.at(x + 1, y - 1)) && !filledSide(ring.at(x + 1, y)) && filledSide(ring.at(x + 1, y + 1));
        if (l && !r) code = 3, variant = 1;
        else if (r && !l) code = 10, variant = 2;
    } else if (above && !below) {
        const bool l = filledSide(ring.at(x - 1, y - 1)) && !filledSide(ring.at(x - 1, y)) && !filledSide(ring.at(x - 1, y + 1));
        const bool r = filledSide(ring.at(x + 1, y - 1)) && !filledSide(ring.at(x + 1, y)) && !filledSide(ring.at(x + 1, y + 1));
        if (l && !r) code = 5, variant = 3;
        else if (r && !l) code = 12, variant = 4;
    }
}

// Extra link bits for a sloped unit, indexed by its slope variant; index 0, no slope, adds
// nothing.
constexpr uint8_t SLOPE_LINKS[7] = {0, 0x0B, 0x68, 0x16, 0xD0, 0x6B, 0xD6};

} // namespace

void BlockRenderer::UpdateShapes()
{
    // Each pass finishes the whole map before the next starts, because pass 3 reads the
    // neighbours' slope codes, variants and bit 6 of kind, which passes 1 and 2 write. The column
    // flag in the inner loop condition skips an unmarked column at its first entry.
    Ring ring{m_ring};
    auto changed = [&](int rx, int ry) { return m_changed[static_cast<size_t>((rx << 8) | ry)] != 0; };

    // Pass 1: slopes and wire links.
    for (int rx = 0; rx < RING; ++rx)
        for (int ry = 0; ry < RING && m_changedColumns[static_cast<size_t>(rx)]; ++ry) {
            if (!changed(rx, ry)) continue;
            CellRecord& r = ring.cells[static_cast<size_t>((rx << 8) | ry)];
            const int x = r.x, y = r.y;
            r.slopeCodes = 0;
            // Only the slope nibble is cleared; the low nibble holds the liquid edges, which
            // belong to pass 3.
            r.frontShape &= 0x0F;
            r.wallShape &= 0xF0;
            if (CellHas(r, 0) && r.frontGroup != 0 && (r.flagsA & 32)) {
                int code, variant;
                // Directly above and below, furniture counts as filled just as a tile does; in the
                // side columns only tiles do.
                Slope([](const CellRecord& c) { return CellHas(c, 0) || CellHas(c, 1); }, [](const CellRecord& c) { return CellHas(c, 0); },
                      ring, x, y, code, variant);
                r.slopeCodes = static_cast<uint8_t>((r.slopeCodes & 0xF0) | code);
                r.frontShape = static_cast<uint8_t>((r.frontShape & 0x0F) | (variant << 4));
            }
            if (CellHas(r, 2) && r.wallGroup != 0 && (r.flagsA & 64)) {
                int code, variant;
                Slope([](const CellRecord& c) { return CellHas(c, 2); }, [](const CellRecord& c) { return CellHas(c, 2); }, ring, x,
                      y, code, variant);
                r.slopeCodes = static_cast<uint8_t>((r.slopeCodes & 0x0F) | (code << 4));
                r.wallShape = static_cast<uint8_t>((r.wallShape & 0xF0) | variant);
            }
            std::memset(r.wireLinks, 0, sizeof r.wireLinks);
            if (r.flagsA & 2) {
                // Only the low nibble of a neighbour's wires is tested, so an inactive wire links
                // like an active one. A red wire with red on its left and right gets wireLinks[0]
                // = 1 + 8 = 9.
                const uint8_t left = ring.at(x - 1, y).wires, above = ring.at(x, y - 1).wires;
                const uint8_t below = ring.at(x, y + 1).wires, right = ring.at(x + 1, y).wires;
                for (int c = 0; c < 4; ++c) {
                    if (!((r.wires >> c) & 1)) continue;
                    r.wireLinks[c] = static_cast<uint8_t>(((left >> c) & 1) | (((above >> c) & 1) << 1) |
                                                          (((below >> c) & 1) << 2) | (((right >> c) & 1) << 3));
                }
            }
        }

    // Pass 2: draw bits.
    for (int rx = 0; rx < RING; ++rx)
        for (int ry = 0; ry < RING && m_changedColumns[static_cast<size_t>(rx)]; ++ry) {
            if (!changed(rx, ry)) continue;
            CellRecord& r = ring.cells[static_cast<size_t>((rx << 8) | ry)];
            // Starts from the four content bits alone, so draw bits of an earlier run do not
            // linger.
            uint8_t kind = r.kind & 0x0F;
            if (CellHas(r, 0)) kind |= 16;
            // A furniture of several units gets its draw bit once, at the origin.
            if (CellHas(r, 1) && !(r.flagsA & 4)) kind |= 32;
            // A wall behind an opaque, unsloped tile does not show. Without bit 6 it also counts
            // as absent when neighbouring walls look for links in pass 3.
            if (CellHas(r, 2) && ((r.flagsA & 16) || !CellHas(r, 0) || ((r.flagsA & 32) && r.FrontVariant() != 0))) kind |= 64;
            if (CellHas(r, 3)) kind |= 128;
            r.kind = kind;
        }

    // Pass 3: liquid edges, end caps, back shadows and links.
    for (int rx = 0; rx < RING; ++rx)
        for (int ry = 0; ry < RING && m_changedColumns[static_cast<size_t>(rx)]; ++ry) {
            if (!changed(rx, ry)) continue;
            CellRecord& r = ring.cells[static_cast<size_t>((rx << 8) | ry)];
            const int x = r.x, y = r.y;
            r.flagsB &= static_cast<uint8_t>(~3u);
            r.flagsA &= static_cast<uint8_t>(~0x80u);
            r.frontShape &= 0xF0;
            const CellRecord& left = ring.at(x - 1, y);
            const CellRecord& right = ring.at(x + 1, y);
            const CellRecord& above = ring.at(x, y - 1);
            const CellRecord& below = ring.at(x, y + 1);
            if (CellHas(r, 3)) {
                // Variants 2 and 4 are open on their right side and 1 and 3 on their left, so
                // these are the slopes whose cut faces this liquid.
                if (left.FrontVariant() == 2 || left.FrontVariant() == 4) r.flagsA |= 0x80;
                if (right.FrontVariant() == 1 || right.FrontVariant() == 3) r.flagsB |= 1;
                uint8_t edges = 0;
                // Only a tile or more liquid closes an edge; beside furniture it stays open.
                if (!CellHas(left, 0) && !CellHas(left, 3)) edges |= 1;
                if (!CellHas(below, 0) && !CellHas(below, 3)) edges |= 4;
                if (!CellHas(right, 0) && !CellHas(right, 3)) edges |= 8;
                if (!CellHas(above, 3)) {
                    const int av = above.FrontVariant();
                    // Under a tile the surface is open unless the unit is full: an amount of 40
                    // has one, 63 has none. Variants 3 and 4 are cut on their underside, so
                    // beneath them even a full unit starts as open.
                    bool open = !CellHas(above, 0) || r.liquidAmount < 63 || av == 3 || av == 4;
                    // Liquid beside the tile above, on the side of its cut, closes the surface
                    // again, even when this unit is not full.
                    if (open && av == 3 && CellHas(ring.at(x - 1, y - 1), 3)) open = false;
                    if (open && av == 4 && CellHas(ring.at(x + 1, y - 1), 3)) open = false;
                    if (open) edges |= 2;
                } else {
                    r.flagsB |= 2;
                }
                r.frontShape = static_cast<uint8_t>(r.frontShape | edges);
            }
            r.flagsB &= static_cast<uint8_t>(~0x60u);
            if (CellHas(r, 0) && (r.flagsB & 16)) {
                // A cap appears only against an unsloped tile of another id; an empty side or the
                // same block gets none.
                if (CellHas(left, 0) && left.frontId != r.frontId && left.FrontVariant() == 0) r.flagsB |= 0x20;
                if (CellHas(right, 0) && right.frontId != r.frontId && right.FrontVariant() == 0) r.flagsB |= 0x40;
            }
            r.backShadowMask = 0;
            // Where an opaque, unsloped tile covers the wall, the mask stays 0.
            if (CellHas(r, 2) && (!CellHas(r, 0) || r.FrontVariant() != 0 || (r.flagsA & 16))) {
                // A light-transparent tile casts only if it is a background block. BuildRecord
                // sets neither flag for furniture, so furniture casts.
                auto casts = [](const CellRecord& c) {
                    return (CellHas(c, 0) || CellHas(c, 1)) && (!(c.flagsA & 16) || (c.flagsB & 16));
                };
                // The position in this list is the bit number: the first eight follow the order of
                // the link masks, the ninth is the unit itself. A single caster on the left gives
                // a mask of 2.
                const int offsets[9][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}, {0, 0}};
                for (int b = 0; b < 9; ++b)
                    if (casts(ring.at(x + offsets[b][0], y + offsets[b][1]))) r.backShadowMask |= static_cast<uint16_t>(1u << b);
            }
            r.frontLinks = 0;
            if (CellHas(r, 0) && r.frontGroup != 0) {
                uint8_t links = 0;
                // Straight neighbours link when their groups match, while the diagonal ones below
                // need the same block id.
                if (left.frontGroup == r.frontGroup) links |= 2;
                if (above.frontGroup == r.frontGroup) links |= 8;
                if (below.frontGroup == r.frontGroup) links |= 16;
                if (right.frontGroup == r.frontGroup) links |= 64;
                auto diagonal = [&](int dx, int dy, int mask) {
                    const CellRecord& c = ring.at(x + dx, y + dy);
                    // The mask names the neighbour's two sides that meet at the shared corner, and
                    // neither may be open. For up-left these are below and right, 4 + 8 = 12: a
                    // neighbour with code 3 still links, one with code 5 does not.
                    return c.frontId == r.frontId && ((c.slopeCodes & 15) & mask) == 0;
                };
                if (diagonal(-1, -1, 12)) links |= 1;
                if (diagonal(-1, 1, 10)) links |= 4;
                if (diagonal(1, -1, 5)) links |= 32;
                if (diagonal(1, 1, 3)) links |= 128;
                const int v = r.FrontVariant();
                // Added whatever the neighbours are, on top of the links found above.
                if ((r.flagsA & 32) && v >= 1 && v <= 6) links |= SLOPE_LINKS[v];
                r.frontLinks = links;
            }
            r.wallLinks = 0;
            if (CellHas(r, 2) && r.wallGroup != 0) {
                uint8_t links = 0;
                auto orth = [&](const CellRecord& c) { return CellHas(c, 6) && c.wallGroup == r.wallGroup; };
                if (orth(left)) links |= 2;
                if (orth(above)) links |= 8;
                if (orth(below)) links |= 16;
                if (orth(right)) links |= 64;
                auto diagonal = [&](int dx, int dy, int mask) {
                    const CellRecord& c = ring.at(x + dx, y + dy);
                    // Same masks as for the fronts, applied to the wall's code in the high nibble.
                    return CellHas(c, 6) && c.wallId == r.wallId && ((c.slopeCodes >> 4) & mask) == 0;
                };
                if (diagonal(-1, -1, 12)) links |= 1;
                if (diagonal(-1, 1, 10)) links |= 4;
                if (diagonal(1, -1, 5)) links |= 32;
                if (diagonal(1, 1, 3)) links |= 128;
                const int v = r.WallVariant();
                if ((r.flagsA & 64) && v >= 1 && v <= 6) links |= SLOPE_LINKS[v];
                r.wallLinks = links;
            }
        }
}

void BlockRenderer::SetDigList(const std::array<std::vector<DigCrack>, 2>* digs) { m_drawer->SetDigList(digs); }

void BlockRenderer::SetPlacementPreview(int32_t blockId, float px, float py, bool valid, int32_t direction)
{
    m_drawer->SetPlacementPreview(blockId, px, py, valid, direction);
}

void BlockRenderer::ClearPlacementPreview() { m_drawer->ClearPlacementPreview(); }

void BlockRenderer::SetLiquidBiome(bool underground, const std::string& biomeName)
{
    m_drawer->SetLiquidBiome(underground, biomeName);
}

void BlockRenderer::Draw(BlockPass pass, double cameraX, double cameraY) { m_drawer->Draw(pass, cameraX, cameraY); }

void BlockRenderer::EndFrame()
{
    // Cleared once a frame has been drawn, not once per tick: when several updates run before a
    // frame, a request raised by the first still holds for all passes of that frame.
    m_rebatch = false;
    m_drawer->NextLiquidFrame();
}

} // namespace RenderNS
