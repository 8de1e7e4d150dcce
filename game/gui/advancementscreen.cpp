/*
 * Shows the advancements as a scrollable tree of boxes and links, and new ones as short notices.
 * Opening the form asks for the progress; once an answer arrives, Update has BuildTree write boxes
 * and links into the layout's grid, then fits the cell size and centres the view. Draw only reads
 * that grid, apart from the hover, hint and tooltip fields it keeps in the layout. Tick runs apart
 * from the form: it handles the key that toggles the tree, collects new advancements and lets
 * their notices expire. The layout owned by the GUI manager is the state they all share.
 */
#include "gui/advancementscreen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "advancements/advancementprogress.h"
#include "advancements/advancementregistry.h"
#include "content/builtinnames.h"
#include "content/clientconfig.h"
#include "content/langkeys.h"
#include "content/languagestore.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "content/textfill.h"
#include "graphics/graphicsdevice.h"
#include "gui/clientinputstate.h"
#include "gui/drawclip.h"
#include "gui/control.h"
#include "gui/formparts.h"
#include "gui/guibase.h"
#include "gui/guimanager.h"
#include "items/sharedlookups.h"
#include "players/playerentity.h"
#include "render/itemslotrenderer.h"
#include "render/soundevents.h"
#include "render/textrenderer.h"

namespace AdvancementScreen {

namespace {

constexpr uint32_t TREE_DIM_COLOUR = 0xB4000000u;
constexpr uint32_t TREE_TIP_BACK_COLOUR = 0xB4000000u;

// A side's offsets: left, top, bottom, right (the ParentSide order).
constexpr int32_t kParentSideDx[] = {-1, 0, 0, 1};
constexpr int32_t kParentSideDy[] = {0, -1, 1, 0};

// The sign of v: -1, 0 or 1.
int32_t StepToward(int32_t v) { return (v > 0) - (v < 0); }

// The side (0 left, 1 top, 2 bottom, 3 right) of the neighbour at (dx, dy).
int NeighbourSide(int32_t dx, int32_t dy)
{
    // The callers pass neighbouring cells, which differ along one axis only, so the order of the
    // tests does not matter and what is left at the end is the right side.
    if (dx < 0) return 0;
    if (dy < 0) return 1;
    if (dy > 0) return 2;
    return 3;
}

// The flags byte holds the cell's kind below bit 2, its state from bit 2 and the number of pieces
// in the high four bits. Adding a piece rewrites only the high part. A piece the cell already has
// is not stored twice, and once the cell is full further pieces are dropped.
void AddLinkPiece(Cell& cell, uint8_t frame)
{
    const int n = cell.PieceCount();
    for (int i = 0; i < n; ++i)
        if (cell.pieces[i] == frame) return;
    if (n >= Cell::MAX_PIECES) return;
    cell.pieces[n] = frame;
    cell.flags = static_cast<uint8_t>((cell.flags & 0x0Fu) | ((n + 1) << 4));
}

// One step of a link through the cell at (x, y): pieces toward its previous and next cells; the
// arrival cell also gets the head at the edge toward the box. Boxes are never covered.
void LinkThrough(Layout& layout, int32_t x, int32_t y, int fromSide, int toSide, bool head, uint8_t state)
{
    // At gives null for cells off the grid, so a link may leave it and come back; only the part on
    // the grid is recorded.
    Cell* cell = layout.At(x, y);
    if (!cell || cell->Kind() == BOX) return;
    const uint8_t oldState = cell->Kind() == LINK ? cell->State() : 0;
    // Several links can share a cell. The high bits are kept so that the pieces of earlier links
    // stay, and the cell takes the larger of the two state values, which decides its single
    // colour. An empty cell counts as state 0.
    cell->flags = static_cast<uint8_t>((cell->flags & 0xF0u) | LINK | (std::max(oldState, state) << 2));
    if (fromSide >= 0) AddLinkPiece(*cell, static_cast<uint8_t>(LINE_LEFT + fromSide));
    if (toSide >= 0) AddLinkPiece(*cell, static_cast<uint8_t>((head ? HEAD_LEFT : LINE_LEFT) + toSide));
    if (head && toSide >= 0) AddLinkPiece(*cell, static_cast<uint8_t>(LINE_LEFT + toSide));
}

// The link from the parent's box at (px, py) to the child's at (cx, cy), arriving on side.
// Every cell of the path that lies on the grid ends up holding the link or a box: (maxX, maxY) grows
// to take them in.
void BuildLink(Layout& layout, int32_t px, int32_t py, int32_t cx, int32_t cy, int side, uint8_t state,
               int32_t& maxX, int32_t& maxY)
{
    // The cell beside the child on its arrival side, and the path's cells up to it.
    const int32_t ax = cx + kParentSideDx[side], ay = cy + kParentSideDy[side];
    // Nothing lies between the boxes when the arrival cell is the parent itself: with the parent
    // at (2, 3) and the child at (3, 3) arriving on the left, the arrival cell is (2, 3).
    if ((ax == px && ay == py) || (cx == px && cy == py)) return;
    // Leave the parent toward the arrival cell: sideways when it lies in another column.
    int32_t x = px, y = py;
    // From a parent at (1, 1) to a child at (4, 3) arriving on the left, the arrival cell is (3,
    // 3) and the path becomes (2, 1), (2, 2), (2, 3), (3, 3): one step out, down, then across.
    std::vector<std::pair<int32_t, int32_t>> path;
    if (ax != px) x += StepToward(ax - px);
    else y += StepToward(ay - py);
    path.emplace_back(x, y);
    const bool horizontalLast = side == 0 || side == 3;
    // Arriving sideways: down (or up) first, then across; arriving from above or below: across first.
    for (int leg = 0; leg < 2; ++leg) {
        const bool vertical = horizontalLast ? leg == 0 : leg == 1;
        while (vertical ? y != ay : x != ax) {
            if (vertical) y += StepToward(ay - y);
            else x += StepToward(ax - x);
            path.emplace_back(x, y);
            // Bounds the walk when the cells lie very far apart. The path is only collected up to
            // here, so giving up leaves no half-drawn link in the grid.
            if (path.size() > static_cast<size_t>(4 * GRID)) return;
        }
    }
    // Each cell gets a piece toward the cell before it and one toward the cell after it; the
    // parent's and the child's boxes stand in at the two ends. In the path above, (2, 3) has (2,
    // 2) on top and (3, 3) on its right, which makes a corner.
    for (size_t i = 0; i < path.size(); ++i) {
        const int32_t prevX = i == 0 ? px : path[i - 1].first, prevY = i == 0 ? py : path[i - 1].second;
        const int32_t nextX = i + 1 == path.size() ? cx : path[i + 1].first;
        const int32_t nextY = i + 1 == path.size() ? cy : path[i + 1].second;
        const int fromSide = NeighbourSide(prevX - path[i].first, prevY - path[i].second);
        const int toSide = NeighbourSide(nextX - path[i].first, nextY - path[i].second);
        LinkThrough(layout, path[i].first, path[i].second, fromSide, toSide, i + 1 == path.size(), state);
        if (layout.At(path[i].first, path[i].second)) {
            maxX = std::max(maxX, path[i].first);
            maxY = std::max(maxY, path[i].second);
        }
    }
}

Kelvane::Rect<float, unsigned int> TreeRect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    // The size is unsigned in the rectangle, so a negative width or height is raised to 0 instead
    // of wrapping to a huge one.
    return Kelvane::Rect<float, unsigned int>(static_cast<float>(x), static_cast<float>(y), static_cast<unsigned int>(std::max(w, 0)),
                                              static_cast<unsigned int>(std::max(h, 0)));
}

Layout* TreeLayoutOf(GuiManager& manager) { return manager.advancementLayout.get(); }

PlayerNS::Entity* LocalPlayerOf(GuiManager& manager)
{
    const auto& local = manager.GetCollaborators().localPlayer;
    return local ? local() : nullptr;
}

void PlayTreeCloseSound()
{
    // Without a sound registered under this name the ordinary click is played.
    const int32_t sound = RootRegistry(ModKind::SOUND).FindID("system2");
    if (sound > 0) PlaySoundLocal(sound);
    else PlayClickSound();
}

// Lays out one line and answers its placed box; nothing (false) for an empty text.
bool TreeTextLine(TextRenderer* text, const std::string& line, int32_t x, int32_t y, int32_t w, int32_t h, int32_t flags,
                uint8_t option)
{
    // A true result leaves the line laid out but not finished: the caller may still measure or
    // move it, and must then call End. After false there is nothing to end.
    if (!text || line.empty()) return false;
    text->Layout(static_cast<float>(x), static_cast<float>(y), line.c_str(), static_cast<int>(line.size()), w, h, flags,
                 0.75f, option, 0, false);
    return true;
}

} // namespace

Cell* Layout::At(int32_t x, int32_t y)
{
    // Null also before the first Clear, which is what allocates the grid. Cells are stored column
    // by column, so y is the index that runs through neighbouring memory.
    if (x < 0 || y < 0 || x >= GRID || y >= GRID || grid.empty()) return nullptr;
    return &grid[static_cast<size_t>(x) * GRID + static_cast<size_t>(y)];
}

const Cell* Layout::At(int32_t x, int32_t y) const { return const_cast<Layout*>(this)->At(x, y); }

void Layout::Clear()
{
    // An empty cell is all zero bytes: one fill of the whole grid.
    static_assert(std::is_trivially_copyable<Cell>::value, "cells are cleared as bytes");
    if (grid.empty()) grid.resize(static_cast<size_t>(GRID) * GRID);
    else std::memset(static_cast<void*>(grid.data()), 0, grid.size() * sizeof(Cell));
    originX = originY = width = height = viewX = viewY = 0;
}

CellState StateOf(const AdvancementRegistry& registry, const AdvanceNS::AdvancementProgress& progress, int32_t id)
{
    // The finished test comes first, so it holds even for an id the registry does not know; any
    // other unknown id is SKIPPED. A parentId of 0 or less marks a root, which is READY from the
    // start.
    if (progress.IsFinished(id)) return FINISHED;
    const AdvanceNS::Data* data = registry.Find(id);
    if (!data) return SKIPPED;
    return data->parentId <= 0 || progress.IsFinished(data->parentId) ? READY : LOCKED;
}

void BuildTree(Layout& layout, const AdvancementRegistry& registry, const AdvanceNS::AdvancementProgress& progress)
{
    // Clear also zeroes the view, but a rebuild caused by new progress must not move a tree the
    // player has dragged.
    const int32_t keepX = layout.viewX, keepY = layout.viewY;
    layout.Clear();
    layout.viewX = keepX;
    layout.viewY = keepY;
    int32_t minX = GRID, minY = GRID, maxX = -1, maxY = -1;
    for (int32_t id = 1; id <= registry.Count(); ++id) {
        const AdvanceNS::Data& data = *registry.Find(id);
        Cell* cell = layout.At(data.cellX, data.cellY);
        if (!cell) continue;
        *cell = Cell();
        // All boxes are placed before any link, because LinkThrough recognises a box by its kind
        // and leaves it alone. If two advancements name the same cell, the one with the higher id
        // keeps it.
        cell->flags = static_cast<uint8_t>(BOX | (StateOf(registry, progress, id) << 2));
        cell->advancementId = id;
        minX = std::min(minX, data.cellX);
        minY = std::min(minY, data.cellY);
        maxX = std::max(maxX, data.cellX);
        maxY = std::max(maxY, data.cellY);
    }
    for (int32_t id = 1; id <= registry.Count(); ++id) {
        const AdvanceNS::Data& data = *registry.Find(id);
        const AdvanceNS::Data* parent = data.parentId > 0 ? registry.Find(data.parentId) : nullptr;
        // Roots, unknown parents and sides outside 0 to 3 get no link. The side indexes the offset
        // tables in BuildLink, so it has to be checked before the call.
        if (!parent || data.parentSide < 0 || data.parentSide > 3) continue;
        BuildLink(layout, parent->cellX, parent->cellY, data.cellX, data.cellY, data.parentSide,
                  static_cast<uint8_t>(StateOf(registry, progress, id)), maxX, maxY);
    }
    // (maxX, maxY) took in every cell written above, the only cells not empty after the clear: no
    // pass over the whole grid to find them.
    layout.width = maxX + 1;
    // Width and height are end positions counted from cell 0, not from the origin: boxes in rows 3
    // to 5 give originY 3 and height 6. A grid without boxes gives 0 for all four.
    layout.height = maxY + 1;
    layout.originX = minX < GRID ? minX : 0;
    layout.originY = minY < GRID ? minY : 0;
    // Remembered so that Update can tell when the finished set differs from the one drawn.
    layout.builtWords = progress.Words();
    layout.built = true;
    layout.ready = true;
}

uint32_t BoxColour(int32_t state, int32_t tick)
{
    switch (state) {
    case LOCKED: return 0x78646464u;
    case READY: {
        // With the wave between -1 and 1 the alpha pulses from 190 to 250. It has to stay within 0
        // to 255, since it is shifted into the top byte.
        const int32_t alpha = 220 + static_cast<int32_t>(30.0 * WaveSin(tick, 32, 0.0));
        return (static_cast<uint32_t>(alpha) << 24) | 0x00FFFFFFu;
    }
    case FINISHED: return 0xA0FFFFFFu;
    default: return 0;
    }
}

uint32_t LinkColour(int32_t state)
{
    switch (state) {
    case LOCKED: return 0xB4646464u;
    case READY: return 0xF000FFFFu;
    case FINISHED: return 0xDCFFFFFFu;
    default: return 0;
    }
}

// Doubles the icon unless that would pass 48 pixels: a width of 24 gives 2.0, a width of 32 gives
// 1.5. A width of 0 or less gives 2.0 and never reaches the division.
float IconScale(int32_t w) { return w > 0 && 2 * w > 48 ? 48.0f / static_cast<float>(w) : 2.0f; }

std::string TooltipText(const AdvancementRegistry& registry, int32_t id, int32_t state, const std::string& previous)
{
    const LanguageStore& texts = LanguageStore::GetInstance();
    const std::string name = texts.Get(LangTable::ADVANCEMENT_NAME, id).Str();
    const std::string description = texts.Get(LangTable::ADVANCEMENT_DESCRIPTION, id).Str();
    const AdvanceNS::Data* data = registry.Find(id);
    switch (state) {
    case LOCKED:
        // The locked text names the parent that has to be finished first. Without a parent there
        // is nothing to name, and the text passed in as previous is handed back.
        if (!data || data->parentId <= 0) return previous;
        return FillInText(texts.Text(LANG_ADVANCE_UNLOCK).Str(),
                          {name, texts.Get(LangTable::ADVANCEMENT_NAME, data->parentId).Str()});
    case READY: return FillInText(texts.Text(LANG_ADVANCE_READY).Str(), {name, description});
    case FINISHED: return FillInText(texts.Text(LANG_ADVANCE_FINISH).Str(), {name, description});
    default: return texts.Text(LANG_ADVANCE_WAIT_UNLOCK).Str();
    }
}

void PlaceTooltip(int32_t& x, int32_t& y, int32_t w, int32_t h, int32_t W, int32_t H)
{
    // In an 800 wide area, a 200 wide tip at x = 650 would end at 858 with its margin, so it moves
    // to x = 592 and 24 down. The bottom test comes second so that it takes this shift into
    // account.
    if (x + w + 8 > W) {
        y += 24;
        x = W - w - 8;
    }
    if (y + h + 8 > H) y = H - h - 8;
}

// The hint floats 36 above the box and bobs by 4: for boxY 100 it moves between 60 and 68.
int32_t HintY(int32_t boxY, int32_t tick) { return static_cast<int32_t>(boxY - 36 + 4 * WaveSin(tick, 64, 0.0)); }

void TreeArea(const GuiBase& form, int32_t& width, int32_t& height)
{
    width = form.width;
    const Control* ok = form.Find(OK_BUTTON);
    // The tree ends OK_GAP above the button. In a window too low for both, the height is 0 instead
    // of negative.
    height = std::max(0, ok ? ok->y - OK_GAP : form.height);
}

int32_t FitCellSize(const Layout& layout, int32_t areaWidth, int32_t areaHeight)
{
    // At least one column and one row, so an empty tree still gets a size.
    const int32_t columns = std::max(1, layout.width - layout.originX);
    const int32_t rows = std::max(1, layout.height - layout.originY);
    // The first size that fits is taken, so CELL_SIZES has to run from large to small. Half a cell
    // is kept free as margin: 10 columns of 64 need 640 + 32 = 672. If none fits, the last size is
    // used.
    for (const int32_t size : CELL_SIZES)
        if (columns * size + size / 2 <= areaWidth && rows * size + size / 2 <= areaHeight) return size;
    return CELL_SIZES[sizeof(CELL_SIZES) / sizeof(CELL_SIZES[0]) - 1];
}

void CentreView(Layout& layout, int32_t areaWidth, int32_t areaHeight)
{
    // The view is the point of the tree, in pixels, that lies at the middle of the area, so it
    // depends on cellSize, which must be set before the call. With cells of 40, columns 2 to 5
    // span 80 to 240 and centre at 160. In an area of only 100 the result is 80 - 10 + 50 = 120,
    // which puts the left edge at 70.
    const int32_t s = layout.cellSize;
    const auto centre = [s](int32_t first, int32_t end, int32_t area) {
        const int32_t low = first * s, high = end * s;
        // Too large: the first cell a quarter of a cell in from the area's edge.
        if (high - low + s / 2 > area) return low - s / 4 + area / 2;
        return (low + high) / 2;
    };
    layout.viewX = centre(layout.originX, std::max(layout.width, layout.originX + 1), areaWidth);
    layout.viewY = centre(layout.originY, std::max(layout.height, layout.originY + 1), areaHeight);
    // Recording the fitted area keeps Update from centring again on the next tick, which would
    // undo any dragging.
    layout.fittedWidth = areaWidth;
    layout.fittedHeight = areaHeight;
}

void Open(GuiManager& manager)
{
    Layout* layout = TreeLayoutOf(manager);
    if (!layout) return;
    layout->viewX = (layout->originX + 2) * CELL;
    layout->viewY = (layout->originY + 1) * CELL;
    // No area has a negative size, so the next Update after the build is sure to fit and centre
    // the tree.
    layout->fittedWidth = layout->fittedHeight = -1;
    layout->ready = false;
    layout->built = false;
    const PlayerNS::Entity* local = LocalPlayerOf(manager);
    // Noted before the request goes out, so that the reply is what makes the count differ. Until
    // then built and ready stay false and Draw shows no tree.
    layout->setsAtOpen = local ? local->advancements.SetsReceived() : 0;
    if (manager.GetCollaborators().sendAdvancementRequest) manager.GetCollaborators().sendAdvancementRequest();
}

void Update(GuiManager& manager)
{
    Layout* layout = TreeLayoutOf(manager);
    if (!layout) return;
    // The tree follows the finished set: built once the answer to the opening came, again when it
    // changes.
    const PlayerNS::Entity* local = LocalPlayerOf(manager);
    if (local && g_advancementRegistry) {
        const AdvanceNS::AdvancementProgress& progress = local->advancements;
        const bool answered = progress.SetsReceived() != layout->setsAtOpen;
        // The first build waits for the answer; later ones happen only when the finished set has
        // changed, not on every update.
        if ((answered && !layout->built) || (layout->built && progress.Words() != layout->builtWords))
            BuildTree(*layout, *g_advancementRegistry, progress);
    }
    // Built, or its area changed (the window resized): the cells as large as fit, the tree centred.
    int32_t areaWidth = 0, areaHeight = 0;
    if (manager.advancements) TreeArea(*manager.advancements, areaWidth, areaHeight);
    // A rebuild on new progress leaves the fitted size as it was, so the player's scroll position
    // survives; a resized window or a fresh opening passes this test.
    if (layout->built && (areaWidth != layout->fittedWidth || areaHeight != layout->fittedHeight)) {
        layout->cellSize = FitCellSize(*layout, areaWidth, areaHeight);
        CentreView(*layout, areaWidth, areaHeight);
    }
}

// Every update's input: a press taken by an update no frame drew must still start the drag.
void TakeInput(GuiManager& manager, const ClientInputState& in)
{
    Layout* layout = TreeLayoutOf(manager);
    if (!layout) return;
    GuiManager::DragRecord drag{layout->dragStartPointerX, layout->dragStartPointerY, layout->dragStartViewX,
                                layout->dragStartViewY, layout->dragActive};
    // TrackDrag works on its own record type, so the layout's drag fields are copied in and
    // written back afterwards. Without the copy back a drag would be forgotten between updates.
    GuiManager::TrackDrag(in, drag, layout->viewX, layout->viewY);
    layout->dragStartPointerX = drag.startPointerX;
    layout->dragStartPointerY = drag.startPointerY;
    layout->dragStartViewX = drag.startValueX;
    layout->dragStartViewY = drag.startValueY;
    layout->dragActive = drag.active;
}

void Draw(GuiManager& manager)
{
    Layout* layout = TreeLayoutOf(manager);
    if (!layout) return;
    ++layout->tick;
    // Hover and hint are found anew on each frame. They are cleared before the early returns, so a
    // tree that is not drawn leaves no old hover behind.
    layout->hoveredId = 0;
    layout->hoveredState = 0;
    layout->hintShown = false;
    if (!layout->ready || !g_advancementRegistry) return;
    const GuiManager::Collaborators& c = manager.GetCollaborators();
    const GuiBase* form = manager.advancements.get();
    if (!form) return;
    int32_t W = 0, H = 0;
    TreeArea(*form, W, H);
    const int32_t mx = c.input ? c.input->pointerX : -1, my = c.input ? c.input->pointerY : -1;
    Kelvane::GraphicsDevice* device = Kelvane::g_pGraphicsDevice;
    Kelvane::Sprite* sprite = device ? device->GetSprite() : nullptr;
    if (device && sprite) {
        // The rectangle goes straight to the device, so the batch is closed around it: sprites
        // queued earlier come out below the dimming, later ones above it.
        sprite->End();
        device->DrawRect2D(TreeRect(form->x, form->y, form->width, form->height),
                           Kelvane::Color::FromPacked(TREE_DIM_COLOUR), 0.0f);
        sprite->Begin(Kelvane::Sprite::Unsorted);
    }
    const GuiContext& context = manager.Context();
    const int32_t box = manager.NamedTexture("advance_box"), arrow = manager.NamedTexture("advance_arrow");
    const int32_t s = layout->cellSize > 0 ? layout->cellSize : CELL;
    const float k = static_cast<float>(s) / CELL;
    // The tree pixel shown at the area's top left corner: a view of 120 in an area 100 wide gives
    // 70, so with cells of 40 column 2 is drawn at x = 10.
    const int32_t left = layout->viewX - W / 2, top = layout->viewY - H / 2;
    const CellRange range = RectToCellRange(left, top, W, H, s);
    const bool hintWanted = c.config && !c.config->knowOperation;
    // The pointer picks a box only inside the tree's area, not under the button's row.
    const bool pointerInArea = mx >= 0 && mx < W && my >= 0 && my < H;
    {
        // Lives only in this block, so the tooltip and the hint drawn afterwards are outside its
        // scope.
        const DrawClip clip(form->x, form->y, W, H);
        for (int32_t x = std::max(range.x0, 0); x <= range.x1 && x < layout->width; ++x) {
            for (int32_t y = std::max(range.y0, 0); y <= range.y1 && y < layout->height; ++y) {
                const Cell& cell = *layout->At(x, y);
                // Used as screen positions without adding the form's own: Place keeps the form at
                // (0, 0), and the pointer test below relies on the same.
                const float px = static_cast<float>(x * s - left), py = static_cast<float>(y * s - top);
                if (cell.Kind() == LINK && cell.State() != SKIPPED) {
                    // Piece frames count from 1, so frame 3 is cut from the arrow texture at x = 2
                    // * CELL.
                    for (int i = 0; i < cell.PieceCount(); ++i)
                        context.DrawPart(arrow, (cell.pieces[i] - 1) * CELL, 0, CELL, CELL, px, py,
                                         LinkColour(cell.State()), k, k);
                } else if (cell.Kind() == BOX && cell.advancementId > 0 && cell.State() != SKIPPED) {
                    if (cell.advancementId == g_inventoryAdvancementId && hintWanted) {
                        layout->hintShown = true;
                        layout->hintX = x * s - left;
                        layout->hintY = y * s - top;
                    }
                    const uint32_t colour = BoxColour(cell.State(), layout->tick);
                    if (pointerInArea && mx >= px && mx < px + s && my >= py && my < py + s) {
                        layout->hoveredId = cell.advancementId;
                        layout->hoveredState = cell.State();
                    }
                    // Where the box lies depends on the state: a locked one is drawn after the
                    // icon and greys it out, the others are drawn before it and form its
                    // background.
                    if (cell.State() != LOCKED) context.DrawPart(box, 0, 0, CELL, CELL, px, py, colour, k, k);
                    const AdvanceNS::Data* data = g_advancementRegistry->Find(cell.advancementId);
                    if (data && data->itemId > 0) {
                        // The icon's box, three quarters of the cell, centred in it.
                        Kelvane::SpriteExData ex;
                        ex.scaleRate = Kelvane::Vector2T<float>(1.5f * k, 1.5f * k);
                        RenderItemIcon(data->itemId, px + static_cast<float>(s) / 2, py + static_cast<float>(s) / 2,
                                       0xFFFFFFFFu, ex);
                    }
                    if (cell.State() == LOCKED) context.DrawPart(box, 0, 0, CELL, CELL, px, py, colour, k, k);
                }
            }
        }
    }
    TextRenderer* text = c.textRenderer;
    if (layout->hoveredId > 0) {
        // The text is put together only when the hovered advancement or its state changes, not on
        // every frame.
        if (layout->hoveredId != layout->tipId || layout->hoveredState != layout->tipState) {
            layout->tipId = layout->hoveredId;
            layout->tipState = layout->hoveredState;
            layout->tipText = TooltipText(*g_advancementRegistry, layout->tipId, layout->tipState, layout->tipText);
        }
        // Pointing at the inventory advancement once is taken as having learned the operation: the
        // hint is switched off and the setting saved, and the flag keeps this from repeating on
        // each frame.
        if (layout->tipId == g_inventoryAdvancementId && c.config && !c.config->knowOperation) {
            c.config->knowOperation = true;
            c.config->Save();
        }
        if (TreeTextLine(text, layout->tipText, mx + 32, my + 32, 500, 50, TextAlign::LEFT | TextAlign::VCENTRE, 0)) {
            // The size of the tip is known only after the layout, so the order is fixed: lay out,
            // move into the area, draw the background, and finish the text last so that it lies on
            // top.
            const TextLayout& placed = text->GetLayout();
            int32_t tx = static_cast<int32_t>(placed.placedX), ty = static_cast<int32_t>(placed.placedY);
            PlaceTooltip(tx, ty, placed.placedWidth, placed.placedHeight, W, H);
            text->MoveTo(static_cast<float>(tx), static_cast<float>(ty));
            if (device && sprite) {
                sprite->End();
                device->DrawRect2D(TreeRect(tx - 8, ty - 8, placed.placedWidth + 16, placed.placedHeight + 16),
                                   Kelvane::Color::FromPacked(TREE_TIP_BACK_COLOUR), 0.0f);
                sprite->Begin(Kelvane::Sprite::Unsorted);
            }
            text->End();
        }
    } else if (layout->hintShown) {
        const std::string hint = LanguageStore::GetInstance().Text(LANG_OPERATION_INNER_TIP).Str();
        if (TreeTextLine(text, hint, layout->hintX, HintY(layout->hintY, layout->tick), s, 24,
                       TextAlign::HCENTRE | TextAlign::VCENTRE, 1))
            text->End();
    }
}

std::shared_ptr<GuiBase> Build(GuiManager& manager)
{
    manager.advancementLayout = std::make_shared<AdvancementLayout>();
    std::shared_ptr<GuiBase> form = FormParts::NewForm(manager, 50, 50);
    form->blocksGameInput = true;
    Button* ok = nullptr;
    if (form->AddButton(OK_BUTTON, LANG_OK, Kelvane::IString(), 0, 0, OK_WIDTH, OK_HEIGHT, &ok)) ok->textScale = 0.8f;
    GuiManager* m = &manager;
    // A plain pointer on purpose: a shared one captured in the form's own handler would make the
    // form keep itself alive.
    GuiBase* self = form.get();
    form->onOpen = [m](const std::shared_ptr<GuiBase>&) { Open(*m); };
    form->onUpdate = [m](const std::shared_ptr<GuiBase>&) { Update(*m); };
    form->onInput = [m](const ClientInputState& in) { TakeInput(*m, in); };
    form->onDrawUnder = [m](const std::shared_ptr<GuiBase>&) { Draw(*m); };
    form->onEvent = [self](int32_t, int32_t controlId, Control*, int32_t) {
        if (controlId != OK_BUTTON) return;
        self->Close();
        PlayTreeCloseSound();
    };
    return form;
}

std::shared_ptr<GuiBase> BuildNotices(GuiManager& manager)
{
    // The form has no size of its own; the lines are placed from the screen size, each ending 16
    // pixels from the right edge, at y = 44, 80, 116 and so on.
    std::shared_ptr<GuiBase> form = FormParts::NewForm(manager, 0, 0);
    GuiManager* m = &manager;
    form->onDraw = [m](const std::shared_ptr<GuiBase>&) {
        Layout* layout = TreeLayoutOf(*m);
        TextRenderer* text = m->GetCollaborators().textRenderer;
        if (!layout || !text) return;
        int32_t W = 0, H = 0;
        m->ScreenSize(W, H);
        const LanguageStore& texts = LanguageStore::GetInstance();
        // Under the player's health and breath bars at the top right.
        int32_t y = 44;
        for (const Layout::Notice& notice : layout->notices) {
            const std::string line = FillInText(texts.Text(LANG_GET_ADVANCE).Str(),
                                                texts.Get(LangTable::ADVANCEMENT_NAME, notice.id).Str());
            if (TreeTextLine(text, line, W - 416, y, 400, 32, TextAlign::RIGHT | TextAlign::VCENTRE, 1)) text->End();
            y += 36;
        }
    };
    return form;
}

void Place(GuiBase& form, int32_t W, int32_t H)
{
    form.x = 0;
    form.y = 0;
    form.width = W;
    form.height = H;
    // The button is centred at the bottom. Moving it also changes what TreeArea reports, and
    // Update then fits the tree to the new window.
    if (Control* ok = form.Find(OK_BUTTON)) {
        ok->x = W / 2 - OK_WIDTH / 2;
        ok->y = H - OK_GAP - OK_HEIGHT;
    }
}

void Tick(GuiManager& manager, PlayerNS::Entity& local, bool keyWentDown)
{
    Layout* layout = TreeLayoutOf(manager);
    if (keyWentDown && manager.advancements) {
        // A dying player can still close the tree but not open it.
        if (manager.advancements->shown) {
            manager.advancements->Close();
        } else if (!local.dying) {
            // Has to come before Open, or the tree would be closed along with the other windows.
            manager.CloseAllWindows(true);
            manager.advancements->Open();
        }
    }
    if (!layout) return;
    for (const int32_t id : local.advancements.TakeMade()) {
        const AdvanceNS::Data* data = g_advancementRegistry ? g_advancementRegistry->Find(id) : nullptr;
        if (data && data->showTip) layout->notices.push_back({id, NOTICE_TICKS});
    }
    // A notice added just above is counted down in the same tick. Notices go on ageing while the
    // tree hides them, so some expire without being seen.
    for (Layout::Notice& notice : layout->notices) --notice.ticks;
    layout->notices.erase(std::remove_if(layout->notices.begin(), layout->notices.end(),
                                         [](const Layout::Notice& n) { return n.ticks <= 0; }),
                          layout->notices.end());
    if (manager.advancementNotices) {
        // Not over the tree, which shows what they tell.
        const bool want = !layout->notices.empty() && !(manager.advancements && manager.advancements->shown);
        // An opening that was requested but is not yet shown counts as open, so Open is not called
        // again while it is pending.
        if (want && !manager.advancementNotices->shown && !manager.advancementNotices->openRequested)
            manager.advancementNotices->Open();
        else if (!want && manager.advancementNotices->shown)
            manager.advancementNotices->Close();
    }
}

} // namespace AdvancementScreen
