#pragma once
// The item drawing of the GUI: an item's icon (base and overlay frame in their colours, scaled to
// 32 pixels), an item in a cell with its count and durability bar, and numbers drawn through the
// engine font with the texts of 1..1000 laid out once. Every routine first works out what it
// draws as plain records (tested without a device) and then hands them to the sprite batcher.
// The caller has begun the sprite batch; main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/sprite.h"
#include "graphics/texture.h"
#include "type/kvrect.h"

class TextRenderer;
class ItemStack;

// How an item's icon looks: what the item table says of it.
struct ItemIconLook {
    Kelvane::TextureLocation icon;
    // The icon's source size (a square frame of side width; a second frame below it when the
    // texture is at least twice as high: the overlay).
    int32_t width = 0;
    int32_t height = 0;
    uint32_t colour = 0xFFFFFFFF;
    uint32_t overlayColour = 0xFFFFFFFF;
    bool hasOverlay = false;
    bool overlayOnTop = false;
    int32_t type = 0;
    int32_t maxDurable = 0;
    int32_t maxStack = 0;
};

// The look of an item id from the item registry; false for an id without a record (or no
// registry).
bool ItemIconLookOf(int32_t itemId, ItemIconLook& look);

// What a cell shows of the item in a slot: its id, count and, for a tool, the durability left.
struct SlotItemView {
    int32_t itemId = 0;
    int32_t count = 0;
    bool tool = false;
    double durable = 0.0;
    // The stack itself where the cell holds one (its script may draw its icon); null for the
    // older slots of block entities and for shown-only items.
    std::shared_ptr<ItemStack> stack;
    bool Empty() const { return itemId <= 0 || count <= 0; }
};

// One sprite of an item drawing.
struct ItemDrawPiece {
    Kelvane::Rect<int, unsigned int> source;
    float x = 0;
    float y = 0;
    float scaleX = 1;
    float scaleY = 1;
    uint32_t colour = 0xFFFFFFFF;
};

// The pieces of an icon at (x, y), top-left, in drawing order: the overlay before or after the
// base. A side s other than 32 multiplies the scale by 32 / s.
std::vector<ItemDrawPiece> ItemIconPieces(const ItemIconLook& look, float scale, float x, float y);
// The same centred on (x, y), with a black shadow moved 4 pixels right and down first.
std::vector<ItemDrawPiece> ItemIconShadowedPieces(const ItemIconLook& look, float x, float y, float scale);
// The durability bar of a tool with durable left of maxDurable, under a cell item drawn at
// (x, y), with a bar texture of barWidth x barHeight: its background half and its filled part
// (green when whole, red when nearly broken). Empty when the tool is whole or has no maximum.
std::vector<ItemDrawPiece> DurabilityBarPieces(double durable, int32_t maxDurable, int32_t barWidth, int32_t barHeight,
                                               float x, float y);
// Whether a cell shows the count: more than one item (or one with showSingle), at most 1000.
bool ShowsCount(int32_t count, bool showSingle);

class ItemSlotRenderer {
public:
    explicit ItemSlotRenderer(TextRenderer* textRenderer) : textRenderer(textRenderer) {}
    // Loads the durability-bar texture "textures/ui\durable.png" of the asset folder (nothing
    // without a graphics device; a missing file draws no bars and says so in the log).
    void Load();

    TextRenderer* textRenderer = nullptr;
    Kelvane::TextureLocation durableTexture;
    int32_t durableWidth = 0;
    int32_t durableHeight = 0;
};

void DrawItemIcon(int32_t itemId, const Kelvane::SpriteExData& scale, float x, float y);
// The stack's script draws its icon centred on (x, y) when its item asks for that (a "DrawIcon"
// hook, through the item registry's script host); false when it does not (or there is no stack,
// registry or host), and the caller draws the icon itself.
bool DrawIconByScript(const std::shared_ptr<ItemStack>& stack, float x, float y, uint32_t colour,
                      const Kelvane::SpriteExData& extras);
// A stack's icon as scripts and drops draw it: centred on (x, y) in the colour with the draw
// extras (their scale divided so that an icon larger than 32 pixels fits 32, their origin the
// icon's centre, their angle kept).
void RenderItemIcon(int32_t itemId, float x, float y, uint32_t colour, const Kelvane::SpriteExData& extras);
void DrawItemIconShadowed(float x, float y, int32_t itemId, float scale);
// The item of a cell at (x, y) (its 32 x 32 box's top-left at scale 1): the icon (the stack's own
// drawing where its item has one), the count in the box (x, y + 14, 36 x 32) right-aligned, and a
// tool's durability bar.
void DrawSlotItem(ItemSlotRenderer& renderer, float x, float y, const SlotItemView& item, float scale, int32_t count,
                  bool showSingle, uint32_t textColour);
// A number through the engine font at (x + 16 scale, y + 2 scale), right-aligned; 1..1000 are
// laid out once and again only for another colour.
void RenderNumber(int32_t n, float x, float y, uint32_t colour, const Kelvane::SpriteExData& scale);
// The text RenderNumber draws for n.
std::string NumberText(int32_t n);
