/*
 * Looks up how an item's icon is drawn, works out the sprites as ItemDrawPiece records and submits
 * them in order. ItemIconLookOf fills an ItemIconLook from the registry and the texture's size,
 * and the functions that return pieces turn it into source rectangles, positions and colours
 * without touching the device. DrawSlotItem ties these together for a cell: icon or script
 * drawing, enchantment glow, count, then durability bar, each painted over the one before.
 * RenderItemIcon and RenderNumber bypass the piece records, and RenderNumber keeps its laid-out
 * texts in a static table.
 */
#include "render/itemslotrenderer.h"

#include <array>
#include <exception>

#include "content/languagestore.h"
#include "content/textureloadcontext.h"
#include "graphics/fontsprite.h"
#include "graphics/graphicsdevice.h"
#include "graphics/textbuffer.h"
#include "items/item.h"
#include "items/itemregistry.h"
#include "items/itemscripthost.h"
#include "items/itemstack.h"
#include "render/enchantglow.h"
#include "render/spriterender.h"
#include "render/textrenderer.h"
#include "type/kvcolor.h"
#include "utils/kvassetmanager.h"
#include "utils/kvlog.h"

namespace {

Kelvane::Rect<int, unsigned int> Source(int x, int y, int w, int h)
{
    return Kelvane::Rect<int, unsigned int>(x, y, static_cast<unsigned int>(w), static_cast<unsigned int>(h));
}

void Draw(const Kelvane::TextureLocation& location, const std::vector<ItemDrawPiece>& pieces)
{
    // An id of 0 means no texture, so an icon or bar that could not be loaded draws nothing.
    if (location._id == 0) return;
    for (const ItemDrawPiece& p : pieces) {
        // Both scales must be exactly 1 for the plain call; a piece scaled on either axis needs
        // DrawEx.
        if (p.scaleX == 1.0f && p.scaleY == 1.0f) {
            SpriteRender::Draw(location, p.source, p.x, p.y, p.colour);
            continue;
        }
        Kelvane::SpriteExData ex;
        ex.scaleRate = Kelvane::Vector2T<float>(p.scaleX, p.scaleY);
        SpriteRender::DrawEx(location, p.source, p.x, p.y, ex, p.colour);
    }
}

// The icon's frame side and the scale that brings it to 32 pixels.
int Side(const ItemIconLook& look) { return look.width > 0 ? look.width : 32; }
// A side of 64 at scale 1 gives 0.5 and a side of 16 gives 2, so either covers 32 pixels. An
// unknown width counts as 32 and leaves the scale alone.
float Fit(const ItemIconLook& look, float scale)
{
    const int s = Side(look);
    return s == 32 ? scale : scale * 32.0f / static_cast<float>(s);
}

// The base and overlay layers at (x, y) in the given colours.
void Layers(const ItemIconLook& look, float scale, float x, float y, uint32_t base, uint32_t overlay,
            std::vector<ItemDrawPiece>& out)
{
    const int s = Side(look);
    // Both layers share position and scale and differ in source row and colour: with s = 32 the
    // base is read from (0, 0) and the overlay from (0, 32).
    const ItemDrawPiece basePiece{Source(0, 0, s, s), x, y, scale, scale, base};
    const ItemDrawPiece overlayPiece{Source(0, s, s, s), x, y, scale, scale, overlay};
    if (look.hasOverlay && !look.overlayOnTop) out.push_back(overlayPiece);
    out.push_back(basePiece);
    if (look.hasOverlay && look.overlayOnTop) out.push_back(overlayPiece);
}

} // namespace

bool ItemIconLookOf(int32_t itemId, ItemIconLook& look)
{
    // Reset first, so a struct the caller reuses keeps nothing of an earlier item, even when the
    // result is false.
    look = ItemIconLook();
    if (!g_itemRegistry || itemId < 1 || itemId > g_itemRegistry->ItemCount()) return false;
    const auto found = g_itemRegistry->items.find(itemId);
    // An id within the range may still have no record, or a null one, so the range check alone is
    // not enough.
    if (found == g_itemRegistry->items.end() || !found->second) return false;
    const Item& item = *found->second;
    look.icon = item.iconTextureLocation;
    // Without a device the size stays 0: Side then answers 32 and no overlay is assumed.
    if (look.icon._id != 0 && Kelvane::g_pGraphicsDevice) {
        try {
            const Kelvane::Rect<int, unsigned int> r = GetTextureSourceRect(look.icon);
            look.width = static_cast<int32_t>(r.width);
            look.height = static_cast<int32_t>(r.height);
        } catch (const std::exception&) {
            // Only the icon is given up. The other fields are still filled and the result is still
            // true, so a cell can go on to draw its count and durability bar.
            look.icon = Kelvane::TextureLocation();
        }
    }
    // The icon's colour is the item's first colour and the overlay's its second; an icon with a
    // second frame below the first has an overlay, drawn under the base.
    look.colour = item.iconColor;
    look.overlayColour = item.iconColor2;
    // A 32 x 64 texture has an overlay, a 32 x 63 one does not. The width test keeps an unread
    // size of 0 x 0 from passing as 0 >= 0.
    look.hasOverlay = look.width > 0 && look.height >= 2 * look.width;
    look.overlayOnTop = false;
    look.type = item.type;
    look.maxDurable = item.maxDurable;
    look.maxStack = item.maxStackSize;
    return true;
}

std::vector<ItemDrawPiece> ItemIconPieces(const ItemIconLook& look, float scale, float x, float y)
{
    std::vector<ItemDrawPiece> pieces;
    Layers(look, Fit(look, scale), x, y, look.colour, look.overlayColour, pieces);
    return pieces;
}

std::vector<ItemDrawPiece> ItemIconShadowedPieces(const ItemIconLook& look, float x, float y, float scale)
{
    std::vector<ItemDrawPiece> pieces;
    const float half = static_cast<float>(Side(look) / 2) * scale;
    const float s = Fit(look, scale);
    // The shadow, then the icon.
    Layers(look, s, x - half + 4, y - half + 4, 0xFF000000u, 0xFF000000u, pieces);
    Layers(look, s, x - half, y - half, look.colour, look.overlayColour, pieces);
    return pieces;
}

std::vector<ItemDrawPiece> DurabilityBarPieces(double durable, int32_t maxDurable, int32_t barWidth, int32_t barHeight,
                                               float x, float y)
{
    std::vector<ItemDrawPiece> pieces;
    // Written as a negated comparison so that a durability that is not a number also gives no bar.
    // A height below 2 would leave each half of the texture without a row.
    if (maxDurable <= 0 || !(durable < static_cast<double>(maxDurable)) || barWidth <= 0 || barHeight < 2)
        return pieces;
    double t = durable / static_cast<double>(maxDurable);
    // The check above keeps t below 1, so only the lower end needs a limit; a negative durability
    // shows as an empty bar.
    if (t < 0.0) t = 0.0;
    // Centres the bar across the 32-pixel cell: a width of 28 starts at x + 2.
    const float bx = x + 16.0f - static_cast<float>(barWidth / 2), by = y + 26.0f;
    const int half = barHeight / 2;
    pieces.push_back({Source(0, 0, barWidth, half), bx, by, 1, 1, 0xFFFFFFFFu});
    // Cut down to whole pixels: 28 wide at t = 0.5 fills 14, and at t = 0.03 fills none, in which
    // case no filled piece is added.
    const int filled = static_cast<int>(barWidth * t);
    // Dividing by 1.2 holds each channel to 212 at most, so the mask loses nothing. At t = 0.5
    // green and red are both 106.
    const uint32_t green = static_cast<uint32_t>(static_cast<int>(t * 255.0 / 1.2)) & 0xFF;
    const uint32_t red = static_cast<uint32_t>(static_cast<int>((1.0 - t) * 255.0 / 1.2)) & 0xFF;
    // 0xAABBGGRR: opaque, no blue.
    if (filled > 0) pieces.push_back({Source(0, half, filled, half), bx, by, 1, 1, 0xFF000000u | green << 8 | red});
    return pieces;
}

bool ShowsCount(int32_t count, bool showSingle) { return (showSingle || count >= 2) && count <= 1000; }

void ItemSlotRenderer::Load()
{
    // Cleared before anything can fail: with a size of 0, DurabilityBarPieces returns no pieces,
    // so an early return here simply means no bars.
    durableTexture = Kelvane::TextureLocation();
    durableWidth = durableHeight = 0;
    if (!Kelvane::g_pGraphicsDevice) return;
    const Kelvane::IString file("assets/textures/ui/durable.png");
    if (!Kelvane::AssetManager::IsPathExist(file)) {
        Kelvane::Log::Warn("The durability bar %s is missing: tools show no bar", file.c_str());
        return;
    }
    try {
        durableTexture = Kelvane::g_pGraphicsDevice->LoadTextureFromAsset(file, Kelvane::LoadingStyle::Immediately, 1);
        const Kelvane::Rect<int, unsigned int> r = GetTextureSourceRect(durableTexture);
        durableWidth = static_cast<int32_t>(r.width);
        durableHeight = static_cast<int32_t>(r.height);
    } catch (const std::exception& e) {
        Kelvane::Log::Warn("The durability bar %s cannot be loaded: %s", file.c_str(), e.what());
        // The texture may have loaded and only its size failed to read; dropping the handle as
        // well keeps it in step with the zero size.
        durableTexture = Kelvane::TextureLocation();
    }
}

void DrawItemIcon(int32_t itemId, const Kelvane::SpriteExData& scale, float x, float y)
{
    ItemIconLook look;
    if (!ItemIconLookOf(itemId, look)) return;
    // Only the horizontal scale is read, and it serves both axes; the other draw extras have no
    // effect here.
    Draw(look.icon, ItemIconPieces(look, scale.scaleRate.x, x, y));
}

void RenderItemIcon(int32_t itemId, float x, float y, uint32_t colour, const Kelvane::SpriteExData& extras)
{
    ItemIconLook look;
    if (!ItemIconLookOf(itemId, look) || look.icon._id == 0) return;
    const int s = Side(look);
    Kelvane::SpriteExData ex = extras;
    // The origin is in source pixels, before scaling: a side of 64 puts it at (32, 32).
    ex.origin = Kelvane::Vector2T<float>(s * 0.5f, s * 0.5f);
    // Only larger icons are brought to 32 pixels; a smaller one keeps its own size, whereas Fit
    // would enlarge it.
    if (s > 32) {
        const float f = static_cast<float>(s) / 32.0f;
        ex.scaleRate = Kelvane::Vector2T<float>(ex.scaleRate.x / f, ex.scaleRate.y / f);
    }
    // The origin lands on (x, y).
    const float left = x - ex.origin.x * ex.scaleRate.x, top = y - ex.origin.y * ex.scaleRate.y;
    // Row 0 is the base and row 1 the overlay. Both take the caller's colour; the item's own two
    // colours are not applied on this path.
    const auto layer = [&](int row) { SpriteRender::DrawEx(look.icon, Source(0, row * s, s, s), left, top, ex, colour); };
    if (look.hasOverlay && !look.overlayOnTop) layer(1);
    layer(0);
    if (look.hasOverlay && look.overlayOnTop) layer(1);
}

void DrawItemIconShadowed(float x, float y, int32_t itemId, float scale)
{
    ItemIconLook look;
    if (!ItemIconLookOf(itemId, look)) return;
    Draw(look.icon, ItemIconShadowedPieces(look, x, y, scale));
}

void DrawSlotItem(ItemSlotRenderer& renderer, float x, float y, const SlotItemView& item, float scale, int32_t count,
                  bool showSingle, uint32_t textColour)
{
    ItemIconLook look;
    if (!ItemIconLookOf(item.itemId, look)) return;
    Kelvane::SpriteExData extras;
    extras.scaleRate = Kelvane::Vector2T<float>(scale, scale);
    // The script gets the centre of the box, 16 scaled pixels in from its corner, while the
    // fallback pieces are placed from the corner itself.
    if (!DrawIconByScript(item.stack, x + 16.0f * scale, y + 16.0f * scale, 0xFFFFFFFFu, extras))
        Draw(look.icon, ItemIconPieces(look, scale, x, y));
    // Over the icon however it was drawn (an item's script may draw it).
    if (GlowsEnchanted(item.stack.get())) Draw(look.icon, EnchantGlowPieces(look, scale, x, y, EnchantGlowFrameNow()));
    // The number shown is the count argument, not item.count. Its box keeps its offset and size in
    // pixels whatever the icon's scale.
    if (ShowsCount(count, showSingle) && renderer.textRenderer) {
        const std::string text = NumberText(count);
        renderer.textRenderer->Layout(x, y + 14.0f, text.c_str(), static_cast<int>(text.size()), 36, 32,
                                      TextAlign::RIGHT, 0.5f, 1, textColour, false);
        renderer.textRenderer->End();
    }
    // The view's tool flag is needed besides the table's type: a view that never set durable holds
    // 0.0, which would draw as a worn-out bar.
    if (look.type == TOOLS && item.tool)
        Draw(renderer.durableTexture, DurabilityBarPieces(item.durable, look.maxDurable, renderer.durableWidth,
                                                          renderer.durableHeight, x, y));
}

bool DrawIconByScript(const std::shared_ptr<ItemStack>& stack, float x, float y, uint32_t colour,
                      const Kelvane::SpriteExData& extras)
{
    if (!stack || !g_itemRegistry || !g_itemRegistry->ScriptHost()) return false;
    return g_itemRegistry->ScriptHost()->DrawIcon(*stack, x, y, colour, extras);
}

std::string NumberText(int32_t n)
{
    if (n >= 0 && n <= 1000) {
        const Kelvane::IString& text = LanguageStore::GetInstance().Number(n);
        // An empty entry in the language store falls through to plain digits.
        if (!text.Empty()) return text.Str();
    }
    return std::to_string(n);
}

void RenderNumber(int32_t n, float x, float y, uint32_t colour, const Kelvane::SpriteExData& scale)
{
    Kelvane::FontSprite* font = Kelvane::g_pFontSprite;
    if (!font) return;
    Kelvane::TextFeature feature;
    feature.fontSize = 16;
    feature.displayFontSize = 16;
    feature.lineSpacing = 1.0f;
    feature.isRichText = false;
    feature.edgeSize = 0;
    feature.horizontalAlignment = Kelvane::TextAlignment::Right;
    feature.verticalAlignment = 8;
    feature.horizontalOverflow = Kelvane::TextHorizontalOverflow::Overflow;
    feature.verticalOverflow = Kelvane::TextVerticalOverflow::Truncate;
    feature.color = Kelvane::Color::FromPacked(colour);
    feature.edgeColor = Kelvane::Color::FromPacked(0xFF000000u);
    const Kelvane::Vector2T<float> at(x + 16.0f * scale.scaleRate.x, y + 2.0f * scale.scaleRate.y);
    // Numbers without a cache entry are laid out on every call. Slot 0 of the table exists only so
    // that n can be the index directly.
    if (n < 1 || n > 1000) {
        font->DrawTextUTF8(Kelvane::IString(NumberText(n)), at, Kelvane::Size<unsigned int>(0, 0), feature);
        return;
    }
    // The texts of 1..1000, laid out once each and again only for another colour.
    struct Cached {
        std::shared_ptr<Kelvane::TextBuffer> buffer;
        uint32_t colour = 0;
        bool laidOut = false;
    };
    static std::array<Cached, 1001> cache;
    // One entry per number holds one colour, so drawing the same number in two alternating colours
    // lays it out each time.
    Cached& entry = cache[static_cast<size_t>(n)];
    if (!entry.buffer) entry.buffer = std::make_shared<Kelvane::TextBuffer>();
    if (!entry.laidOut || entry.colour != colour) {
        // Laid out at (0, 0) and placed only when drawn, so a number that moves needs no new
        // layout.
        entry.buffer->SaveTextUTF8ToBuffer(Kelvane::IString(NumberText(n)), Kelvane::Vector2T<float>(0, 0),
                                           Kelvane::Size<unsigned int>(0, 0), feature);
        entry.colour = colour;
        entry.laidOut = true;
    }
    font->DrawTextUTF8(at, *entry.buffer);
}
