/*
 * Paints the front block of one ring cell in ways that are looked up by name.
 * RegisterDrawBehaviours gives every table entry an id, and CallDrawBehaviour turns an id back
 * into its function. A drawing function typically opens a Cell on the record at (rx, ry), picks a
 * rectangle of the block's picture from the record's fields and hands it to the drawer's output.
 * The grass cover queues a Mod instead, and trees are put together from several turned pictures.
 */
#include "render/drawbehaviours.h"

#include <cmath>

#include "blocks/behaviours.h"
#include "blocks/blockdatatable.h"
#include "render/blockdrawer.h"
#include "worldgen/treetypes.h"

namespace RenderNS {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr uint32_t WHITE = 0xFFFFFFFFu;

SourceRect DrawSrc(int x, int y, int w, int h)
{
    // Negative sizes become 0 first, because the unsigned cast would turn -1 into 4294967295.
    return SourceRect(x, y, static_cast<unsigned int>(std::max(w, 0)), static_cast<unsigned int>(std::max(h, 0)));
}

// A view of one cell for a single draw. Members are initialised in declaration order, and b needs
// r just as w and h need b, so that order must stay.
struct Cell {
    BlockDrawer& drawer;
    const CellRecord& r;
    const BlockData& b;
    int w, h;

    Cell(BlockDrawer& d, int rx, int ry)
        : drawer(d), r(d.Renderer().RingRecord(rx, ry)), b(d.Block(r.frontId)), w(b.width), h(b.height)
    {
    }
    // A block of no size has no frame to cut from its picture.
    bool Sized() const { return w >= 1 && h >= 1; }
    // The cell is in the block's bottom row: with height 3 and the cell at y 10 the picture starts
    // at row 8. Width 2 or 3 starts it one column to the left.
    float FurnitureX() const { return static_cast<float>(std::floor((r.x - w / 2) * 16.0 - drawer.CameraX())); }
    float FurnitureY() const { return static_cast<float>(std::floor((r.y - h + 1) * 16.0 - drawer.CameraY())); }
    float CellX() const { return static_cast<float>(std::floor(r.x * 16.0 - drawer.CameraX())); }
    float CellY() const { return static_cast<float>(std::floor(r.y * 16.0 - drawer.CameraY())); }
    const CellRecord& Neighbour(int dx, int dy) const { return drawer.Renderer().RingRecord((r.x + dx) & 255, (r.y + dy) & 255); }
    void Draw(const SourceRect& source, float x, float y) const { drawer.Out().Draw(b.textureData, source, x, y, WHITE); }
    // The frame count across the picture: its width over the frame's.
    int Frames() const { return static_cast<int>(drawer.TextureRect(b.textureData).width) / (w * 16); }
};

void DrawGeneral(BlockDrawer& d, int rx, int ry)
{
    const Cell c(d, rx, ry);
    if (!c.Sized()) return;
    const int frames = c.Frames();
    if (frames <= 0) return;
    // The frame follows the cell's stored noise, so it does not flicker between draws: 3 frames
    // and noise 0.7 give frame 2.
    const int n = static_cast<int>(frames * c.r.noise);
    c.Draw(DrawSrc(n * c.w * 16, 0, c.w * 16, c.h * 16), c.FurnitureX(), c.FurnitureY());
}

void DrawChest(BlockDrawer& d, int rx, int ry)
{
    const Cell c(d, rx, ry);
    if (!c.Sized()) return;
    // With flag 8 set the running animation supplies the frame; at rest, animationIndex 1 shows
    // frame 3 and anything else frame 0.
    const int frame = (c.r.flagsB & 8) ? c.r.animationFrame : c.r.animationIndex == 1 ? 3 : 0;
    c.Draw(DrawSrc(frame * c.w * 16, 0, c.w * 16, c.h * 16), c.FurnitureX(), c.FurnitureY());
}

void DrawPot(BlockDrawer& d, int rx, int ry)
{
    const Cell c(d, rx, ry);
    if (!c.Sized()) return;
    const int frames = c.Frames();
    if (frames <= 0) return;
    const int n = static_cast<int>(frames * c.r.noise);
    c.Draw(DrawSrc(n * c.w * 16, static_cast<int>(c.r.frontTag) * c.h * 16, c.w * 16, c.h * 16), c.FurnitureX(), c.FurnitureY());
}

void DrawDoorClosed(BlockDrawer& d, int rx, int ry)
{
    const Cell c(d, rx, ry);
    const SourceRect picture = d.TextureRect(c.b.textureData);
    const int fw = static_cast<int>(picture.width) / 3, fh = static_cast<int>(picture.height) / 2;
    if (fw <= 0 || fh <= 0) return;
    int sx = 0, sy = 0, offset = 0;
    if (c.r.flagsB & 8) {
        sx = c.r.animationFrame * fw;
        // The second row is shifted so that its right edge meets the cell's right edge: a frame 32
        // wide moves 16 to the left.
        if (c.r.animationValue != 1) sy = fh, offset = 16 - fw;
    }
    c.Draw(DrawSrc(sx, sy, fw, fh), static_cast<float>(std::floor(c.r.x * 16.0 + offset - d.CameraX())),
           static_cast<float>(std::floor(c.r.y * 16.0 + 16 - fh - d.CameraY())));
}

void DrawDoorOpened(BlockDrawer& d, int rx, int ry)
{
    const Cell c(d, rx, ry);
    if (!c.Sized()) return;
    const int fw = c.w * 16, fh = c.h * 16;
    int sx, sy;
    if (c.r.flagsB & 8) {
        sx = c.r.animationFrame * fw;
        sy = c.r.animationValue == 1 ? 0 : fh;
    } else {
        // At rest the third column is shown, since w * 32 is two frame widths.
        sx = c.w * 32;
        sy = c.r.frontTag == 1 ? 0 : fh;
    }
    c.Draw(DrawSrc(sx, sy, fw, fh), c.FurnitureX(), c.FurnitureY());
}

void DrawCobweb(BlockDrawer& d, int rx, int ry)
{
    const Cell c(d, rx, ry);
    // Neighbouring cells show adjoining pieces of a 4 by 4 tile pattern that repeats every 4
    // cells: cell (5, 6) takes (16, 32).
    c.Draw(DrawSrc((c.r.x & 3) * 16, (c.r.y & 3) * 16, 16, 16), c.CellX(), c.CellY());
}

void DrawTorch(BlockDrawer& d, int rx, int ry)
{
    const Cell c(d, rx, ry);
    if (!c.Sized()) return;
    auto flatTile = [](const CellRecord& n) { return (n.kind & 1) && n.FrontVariant() == 0; };
    int s = 0;
    // A neighbour below with the low kind bit set keeps frame 0; otherwise the left one is tried
    // before the right, and frame 0 remains if neither fits.
    if (!(c.Neighbour(0, 1).kind & 1)) {
        if (flatTile(c.Neighbour(-1, 0))) s = c.w * 16;
        else if (flatTile(c.Neighbour(1, 0))) s = c.w * 32;
    }
    c.Draw(DrawSrc(s, 0, c.w * 16, c.h * 16), c.CellX(), c.CellY());
}

// Indexed by the connection mask, giving a frame counted along rows of 4: mask 5 gives frame 10,
// which is column 2, row 2, at (32, 32).
const int32_t CABLE_FRAMES[16] = {0, 5, 7, 8, 6, 10, 2, 14, 4, 1, 9, 12, 11, 13, 15, 3};

// A cable's frame by its connection mask (bits 28-31 of its tag); a picture twice as tall holds
// the same frames lit below, drawn while the cable carries power (bit 27).
void DrawCable(BlockDrawer& d, int rx, int ry)
{
    const Cell c(d, rx, ry);
    const int t = CABLE_FRAMES[(c.r.frontTag >> 28) & 15];
    const bool lit = (c.r.frontTag & (1u << 27)) != 0 && d.TextureRect(c.b.textureData).height >= 128;
    c.Draw(DrawSrc((t & 3) * 16, (t / 4) * 16 + (lit ? 64 : 0), 16, 16), c.CellX(), c.CellY());
}

void DrawElectricStorage(BlockDrawer& d, int rx, int ry)
{
    const Cell c(d, rx, ry);
    if (!c.Sized()) return;
    const int e = c.r.animationIndex;
    int f = 0;
    // Values 5 to 8 show frames 1 to 4 steadily. Values 1 to 4 blink, 16 counts on and 16 on frame
    // 0; the doubled remainder keeps a negative counter within 0 to 31.
    if (e == 9) f = 4;
    else if (e >= 5 && e <= 8) f = e - 4;
    else if (e >= 1 && e <= 4) f = (d.FrameCounter() % 32 + 32) % 32 <= 15 ? e : 0;
    const int fw = c.w * 16, fh = c.h * 16;
    const SourceRect source = c.b.isVerticalTexture ? DrawSrc(0, f * fh, fw, fh) : DrawSrc(f * fw, 0, fw, fh);
    c.Draw(source, c.FurnitureX(), c.FurnitureY());
}

void SetDirtGrassCover(BlockDrawer& d, int rx, int ry)
{
    const Cell c(d, rx, ry);
    if (!c.b.covers || c.b.covers->main.modTextureId <= 0 || c.r.frontTag != 1) return;
    const int v = c.r.FrontVariant();
    Mod m;
    if (v == 0) m.sourceX = 0, m.sourceY = 0;
    else if (v == 1) m.sourceX = 0, m.sourceY = 32;
    else if (v == 2) m.sourceX = 32, m.sourceY = 32;
    else return;
    m.sourceWidth = m.sourceHeight = 32;
    m.modTexture = c.b.covers->main.modTextureId;
    m.x = static_cast<float>(std::floor(c.r.x * 16.0 + c.b.covers->main.offsetX - d.CameraX()));
    m.y = static_cast<float>(std::floor(c.r.y * 16.0 + c.b.covers->main.offsetY - d.CameraY()));
    d.Mods(0).Push(m);
}

// Gives a known name a behaviour that draws nothing, so CallDrawBehaviour still reports it as
// handled.
void NoCover(BlockDrawer&, int, int) {}

// One part of a tree drawn swaying about the trunk's foot: its origin lands on the anchor.
void DrawTreePart(BlockDrawer& d, const Kelvane::TextureLocation& texture, const SourceRect& source, float anchorX,
                  float anchorY, float originX, float originY, float angle)
{
    if (texture._id == 0) return;
    Kelvane::SpriteExData ex;
    ex.origin = Kelvane::Vector2T<float>(originX, originY);
    ex.angle = angle;
    d.Out().DrawEx(texture, source, anchorX - originX, anchorY - originY, ex, WHITE);
}

// The leaves of a drawn top or branch: one cluster centred on each of its points.
void DrawTreeLeaves(BlockDrawer& d, const TreeNS::Data& type, const TreeNS::ImageEntry& entry, bool branchTop,
                    double noise, float anchorX, float anchorY, float o, float k, float partY, float angle)
{
    for (int i = 0; i < entry.count && i < TreeNS::ImageEntry::MAX_POINTS; ++i) {
        const int px = entry.points[static_cast<size_t>(i)][0], py = entry.points[static_cast<size_t>(i)][1];
        // The crown call passes true and takes leaf pictures 0 to 2; the top call takes 3 to 5.
        // Point 1 at noise 0.5 gives 112 % 3 = 1 for a crown.
        const int pick = branchTop ? static_cast<int>((static_cast<float>(i) * 0.25f + noise) * 150) % 3
                                   : 3 + static_cast<int>((i + noise) * 97) % 3;
        // Sharing the part's anchor makes leaves and part turn together. With px 100 and o 0 the
        // origin is 104, so the cluster's middle lies 64 - 104 = -40 from the anchor, just where
        // the part's picture has its x 100.
        DrawTreePart(d, type.leafs[static_cast<size_t>(pick)], DrawSrc(0, 0, 128, 128), anchorX, anchorY,
                     static_cast<float>(64 - px) + 140 - o, 32 * k - static_cast<float>(py - 64) + partY, angle);
    }
}

// A tree cell, swaying: the trunk segment with, from the tree's type, a top where the tag marks
// one, the crown's top on the crown segment, and their leaves.
void DrawTree(BlockDrawer& d, int rx, int ry)
{
    const Cell c(d, rx, ry);
    if (!c.Sized()) return;
    const uint32_t tag = c.r.frontTag;
    // The top byte is a pixel shift stored 8 too high, the next byte marks a top, and the low 16
    // bits hold the segment, plus 64 for a crown. Tag 0x09010045 gives o 1, a top, and s 69, so a
    // crown at k 5.
    const int o = static_cast<int>(tag >> 24) - 8;
    const int s = static_cast<int>(tag & 0xFFFF);
    int row, k;
    bool crown = false;
    if (s == 0) row = 4, k = 0;
    else if (s < 64) row = static_cast<int>(std::floor(c.r.noise * 4)), k = s;
    else if (s < 128) row = static_cast<int>(std::floor(c.r.noise * 4)), k = s - 64, crown = true;
    else row = 0, k = 0;
    const bool top = (tag & 0xFF0000) != 0;
    const int xm = ((c.r.x % 256) + 256) % 256;
    const int fm = ((d.FrameCounter() % 256) + 256) % 256;
    // One sway takes 256 counts and joins without a jump, the phase having grown by a full turn. x
    // shifts the phase, so neighbouring columns sway out of step while cells of one column agree.
    const float angle = static_cast<float>(std::sin(xm + fm * 2 * PI / 256) * 0.01);
    const float sx = c.CellX(), sy = c.CellY();
    // The anchor lies 32 * k further down and the origins add the same amount, so k cancels from
    // the unturned place and only lengthens the lever: the trunk piece lands at (sx - 16 + o, sy -
    // 16), and higher pieces swing further.
    const float ax = sx, ay = sy + 32.0f * k + 32;
    const float fo = static_cast<float>(o), fk = static_cast<float>(k);
    static const TreeNS::Data kNoTree;
    const TreeNS::Data& type = g_treeRegistry ? g_treeRegistry->Get(c.b.treeId) : kNoTree;
    const TreeNS::ImageEntry* topPart = nullptr;
    const TreeNS::ImageEntry* crownPart = nullptr;
    if (top && type.hasCrownOrBranch) topPart = &type.branches[static_cast<size_t>(static_cast<int>(c.r.noise * 172) % 3)];
    if (crown) crownPart = &type.crowns[static_cast<size_t>(static_cast<int>(c.r.noise * 87) % 3)];
    if (topPart) DrawTreePart(d, topPart->texture, DrawSrc(0, 0, 280, 188), ax, ay, 140 - fo, 32 * fk + 172, angle);
    if (crownPart) DrawTreePart(d, crownPart->texture, DrawSrc(0, 0, 280, 188), ax, ay, 140 - fo, 32 * fk + 204, angle);
    // Drawn after the top and crown pictures so that the trunk lies over them, and before the
    // leaves, which go over everything.
    DrawTreePart(d, c.b.textureData, DrawSrc(0, row * c.h * 16, c.w * 16, c.h * 16), ax, ay, 16 - fo, 32 * fk + 48,
                 angle);
    if (topPart && topPart->texture._id != 0) DrawTreeLeaves(d, type, *topPart, false, c.r.noise, ax, ay, fo, fk, 172, angle);
    if (crownPart && crownPart->texture._id != 0)
        DrawTreeLeaves(d, type, *crownPart, true, c.r.noise, ax, ay, fo, fk, 204, angle);
}

struct Named {
    const char* name;
    DrawBehaviour behaviour;
};

// An entry's position fixes its id, so inserting one in the middle renumbers those after it.
const Named BEHAVIOURS[] = {
    {"DrawGeneral", DrawGeneral},
    {"DrawChest", DrawChest},
    {"DrawEnderChest", DrawChest},
    {"DrawPot", DrawPot},
    {"DrawDoorClosed", DrawDoorClosed},
    {"DrawDoorOpened", DrawDoorOpened},
    {"DrawCobweb", DrawCobweb},
    {"DrawTorch", DrawTorch},
    {"DrawTree", DrawTree},
    {"DrawCable", DrawCable},
    {"DrawElectricStorage", DrawElectricStorage},
    {"SetDirtGrassCover", SetDirtGrassCover},
    {"SetElectricDirectionMod", NoCover},
    {"SetBladeMod", NoCover},
};
constexpr int32_t BEHAVIOUR_COUNT = static_cast<int32_t>(sizeof BEHAVIOURS / sizeof BEHAVIOURS[0]);

} // namespace

void RegisterDrawBehaviours()
{
    EnumNameTable& names = BlockNS::BehaviourNames(BlockNS::HookKind::DRAW);
    for (int32_t i = 0; i < BEHAVIOUR_COUNT; ++i) names.Insert(BEHAVIOURS[i].name, BlockNS::FIRST_NAMED_BEHAVIOUR + i);
}

DrawBehaviour FindDrawBehaviour(int32_t id)
{
    // Undoes the numbering of RegisterDrawBehaviours: FIRST_NAMED_BEHAVIOUR + 3 finds DrawPot.
    // Lower ids give a negative index and, like ids past the table, no function.
    const int32_t index = id - BlockNS::FIRST_NAMED_BEHAVIOUR;
    return index >= 0 && index < BEHAVIOUR_COUNT ? BEHAVIOURS[index].behaviour : nullptr;
}

// False means only that the id has no entry in the table; a behaviour that returned early without
// drawing still gives true.
bool CallDrawBehaviour(int32_t id, BlockDrawer& drawer, int rx, int ry)
{
    const DrawBehaviour behaviour = FindDrawBehaviour(id);
    if (!behaviour) return false;
    behaviour(drawer, rx, ry);
    return true;
}

} // namespace RenderNS
