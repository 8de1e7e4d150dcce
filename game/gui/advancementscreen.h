#pragma once
// The advancement screen: the advancement tree on a 256 x 256 grid of 64-pixel cells, each
// advancement a box with its item's icon, locked (its parent not finished: a grey box over the
// icon), ready (a white box pulsing under the icon) or finished (a bright box), joined to its
// parent by link pieces arriving on the side the advancement names. The player drags the tree;
// hovering a box shows its name with the parent it waits for, or its description. A hint floats
// over "inventory" until the player has hovered it once (saved in config.json). The screen opens
// with the advancement key (L) and asks the server for the finished set (server-bound 29); the
// tree is built once the answer (client-bound 67) has arrived, and again whenever the set changes
// while it shows.
//
// The notices: an advancement with "showTip" that client-bound 66 finishes shows its name at the
// screen's top right for NOTICE_TICKS ticks (a form of its own, shown while notices last).
//
// The screen covers the game above the hot bar's row. The button that closes it, 160 x 42, sits
// centred at the bottom of that, under the tree's area: a 32 x 32 button at (16, 104) is too small
// for its text and lies over the tree's first cells. The tree is drawn inside its area only, its
// cells as large as lets the whole tree fit there (64 pixels, down to 32 for a tree too large for
// that), and it opens centred in the area (or from its top left corner when it does not fit).
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AdvancementRegistry;
class GuiBase;
class GuiManager;
namespace AdvanceNS {
class AdvancementProgress;
}
namespace PlayerNS {
class Entity;
}

namespace AdvancementScreen {

constexpr int32_t CELL = 64;
// The cell sizes the tree is drawn at, largest first: the first whose tree fits its area.
constexpr int32_t CELL_SIZES[] = {64, 56, 48, 40, 32};
constexpr int32_t OK_WIDTH = 160, OK_HEIGHT = 42, OK_GAP = 8;
constexpr int32_t GRID = 256;
constexpr int32_t OK_BUTTON = 1001;
// The key that opens and closes the screen: L.
constexpr int KEY_ADVANCEMENTS = 76;
constexpr int32_t NOTICE_TICKS = 180;

enum CellKind : uint8_t { EMPTY = 0, BOX = 1, LINK = 2 };
enum CellState : uint8_t { SKIPPED = 0, LOCKED = 1, READY = 2, FINISHED = 3 };
// Frames of the link strip: a half line from the centre to an edge, and an arrow head at an edge.
enum Frame : uint8_t { LINE_LEFT = 1, LINE_TOP = 2, LINE_BOTTOM = 3, LINE_RIGHT = 4, HEAD_LEFT = 5, HEAD_TOP = 6,
                       HEAD_BOTTOM = 7, HEAD_RIGHT = 8 };

struct Cell {
    static constexpr int MAX_PIECES = 7;
    // Bits 0-1 kind, bits 2-3 state, bits 4-7 the number of pieces.
    uint8_t flags = 0;
    uint8_t pieces[MAX_PIECES] = {};
    int32_t advancementId = 0;

    uint8_t Kind() const { return flags & 3u; }
    uint8_t State() const { return (flags >> 2) & 3u; }
    int PieceCount() const { return flags >> 4; }
};

struct Layout {
    // GRID x GRID cells, made when the tree is first built: a layout never built (the menu's, a
    // player's who never opens the screen) holds none of their 768 KB.
    std::vector<Cell> grid;
    int32_t originX = 0, originY = 0, width = 0, height = 0, viewX = 0, viewY = 0;
    // The size a cell is drawn at (CELL_SIZES), chosen as the tree is built or the area changes.
    int32_t cellSize = CELL;
    // The tree's area the size and the view were fitted to (-1: not yet).
    int32_t fittedWidth = -1, fittedHeight = -1;
    bool ready = false;
    // The drag of the tree.
    int32_t dragStartPointerX = 0, dragStartPointerY = 0, dragStartViewX = 0, dragStartViewY = 0;
    bool dragActive = false;
    // The frames drawn since the manager was built: the pulse of ready boxes and the hint's bob.
    int32_t tick = 0;
    // The tooltip record: the advancement and state its text was made for.
    int32_t tipId = -1, tipState = -1;
    std::string tipText;
    // What the tree was built from: the sets received (client-bound 67) when the screen opened,
    // and the words it shows.
    uint32_t setsAtOpen = 0;
    bool built = false;
    std::vector<uint32_t> builtWords;
    // Hovered this frame (0: none), and the hint's place (false: not drawn).
    int32_t hoveredId = 0, hoveredState = 0;
    bool hintShown = false;
    int32_t hintX = 0, hintY = 0;
    // The notices: advancement id and the ticks it still shows.
    struct Notice {
        int32_t id = 0;
        int32_t ticks = 0;
    };
    std::vector<Notice> notices;

    // Cell (x, y) is entry x * 256 + y; outside the grid null.
    Cell* At(int32_t x, int32_t y);
    const Cell* At(int32_t x, int32_t y) const;
    // Every cell zeroed and the six numbers zeroed; ready kept.
    void Clear();
};

// The state an advancement shows: finished when its bit is set, else ready when it has no parent
// or its parent is finished, else locked.
CellState StateOf(const AdvancementRegistry& registry, const AdvanceNS::AdvancementProgress& progress, int32_t id);
// Fills the grid from the table and the finished set: a box per advancement at its cell, links
// from each parent to its child, arriving on the child's parentSide (a link never covers a box);
// the used width and height, the origin (the boxes' least cell) and ready.
void BuildTree(Layout& layout, const AdvancementRegistry& registry, const AdvanceNS::AdvancementProgress& progress);

// Colours (0xAABBGGRR) by state: a box, pulsing while ready (alpha 220 + trunc(30 sin)), and a link.
uint32_t BoxColour(int32_t state, int32_t tick);
uint32_t LinkColour(int32_t state);
// The scale of an icon w pixels wide: 2, or 48 / w when that would pass 48 pixels.
float IconScale(int32_t w);
// The tooltip's text for a hovered box (the previous text kept for a locked root).
std::string TooltipText(const AdvancementRegistry& registry, int32_t id, int32_t state, const std::string& previous);
// Moves a laid-out tooltip box onto a W x H screen: past the right edge it jumps 24 down and ends
// 8 before the edge; past the bottom it ends 8 above it.
void PlaceTooltip(int32_t& x, int32_t& y, int32_t w, int32_t h, int32_t W, int32_t H);
// The hint's y over the box at boxY at the tick.
int32_t HintY(int32_t boxY, int32_t tick);

// The screen's form (its layout kept by the manager), and the notices' form.
std::shared_ptr<GuiBase> Build(GuiManager& manager);
std::shared_ptr<GuiBase> BuildNotices(GuiManager& manager);
// Covers the screen's W x H above the hot bar's row and places the button at its bottom.
void Place(GuiBase& form, int32_t W, int32_t H);
// The tree's area in a form of the size: the form above the button's row.
void TreeArea(const GuiBase& form, int32_t& width, int32_t& height);
// The largest of CELL_SIZES at which the tree's used cells (from the origin) fit the area with a
// margin of a quarter of a cell around them; the smallest when none does.
int32_t FitCellSize(const Layout& layout, int32_t areaWidth, int32_t areaHeight);
// The view that centres the tree's used cells in the area at the layout's cell size; a tree larger
// than the area shows its top left corner, a quarter of a cell in.
void CentreView(Layout& layout, int32_t areaWidth, int32_t areaHeight);
// The screen's update and drawing (the form's handlers; public for the tests).
void Open(GuiManager& manager);
void Update(GuiManager& manager);
void Draw(GuiManager& manager);
// Once a game tick: the key opens or closes the screen (not while typing, paused or dead), the
// finished advancements client-bound 66 noted become notices (those with "showTip"), notices age.
void Tick(GuiManager& manager, PlayerNS::Entity& local, bool keyWentDown);

} // namespace AdvancementScreen

// The layout type the manager keeps.
struct AdvancementLayout : AdvancementScreen::Layout {};
