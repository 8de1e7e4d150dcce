/*
 * Draws NPCs by one of three routes, and their health bars as a separate pass. Draw asks RouteOf
 * whether script hooks, the sheep routine or the default one applies. The two built-in routines
 * set the glow frame from the clock, build a sprite list through Body and AddHeldItem, and hand it
 * to DrawSprites, which needs an open batch. DrawHealthBars opens and closes a batch of its own
 * around the list from HealthBarSprites. That list stays empty until a bar texture and its size
 * have been set.
 */
#include "render/npcrenderer.h"

#include <cmath>
#include <exception>

#include "buffs/buffregistry.h"
#include "content/textureloadcontext.h"
#include "graphics/graphicsdevice.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "items/slot.h"
#include "npcs/npcregistry.h"
#include "npcs/npcscripthost.h"
#include "render/enchantglow.h"
#include "render/hookreplay.h"
#include "render/itemslotrenderer.h"
#include "render/spriterender.h"
#include "utils/kvlog.h"

namespace NpcNS {

const char* const HEALTH_BAR_TEXTURE = "textures/ui\\hp_bar.png";

// Sixteen entries match the 4-bit colour mask, so a masked tag cannot index outside. The bytes run
// alpha, blue, green, red: 0xFF1078FA is red 0xFA, green 0x78, blue 0x10, an orange.
const std::array<uint32_t, 16>& SheepPalette()
{
    static const std::array<uint32_t, 16> palette{
        0xFFFFFFFFu, 0xFF1078FAu, 0xFFAA3CB4u, 0xFFC89626u, 0xFF26C8FAu, 0xFF10B464u, 0xFFB496FAu, 0xFF46463Cu,
        0xFF8C9696u, 0xFFA0A010u, 0xFFAA2882u, 0xFFA03232u, 0xFF285078u, 0xFF146E50u, 0xFF1E1E8Cu, 0xFF0A0505u};
    return palette;
}

// Green and red share a brightness of about 128: r = 0.75 gives green 96 and red 32, so
// 0xC8006020.
uint32_t HealthBarColour(double r)
{
    const uint32_t green = static_cast<uint32_t>(std::trunc(r * 128.0)) & 0xFFu;
    const uint32_t red = static_cast<uint32_t>(std::trunc((1.0 - r) * 128.0)) & 0xFFu;
    return 0xC8000000u | green << 8 | red;
}

Renderer::Renderer(Npc* manager) : RenderManager(manager) {}

// Null without a manager or for an id the registry does not know; callers must test it. The record
// belongs to the registry.
const NpcTypeRecord* Renderer::TypeOf(const Entity& npc) const
{
    if (m_manager == nullptr) return nullptr;
    const NpcRegistry& registry = m_manager->Registry();
    return registry.IsType(npc.id) ? &registry.Type(npc.id) : nullptr;
}

// Script hooks win over the routine the AI names. A type that is not null implies a manager, so
// the registry is reached without a second test.
DrawRoute Renderer::RouteOf(Entity& npc) const
{
    ScriptHost* host = m_manager ? m_manager->GetScriptHost() : nullptr;
    if (host != nullptr && npc.scripts && host->HasOnRender(npc)) return DrawRoute::SCRIPT;
    const NpcTypeRecord* type = TypeOf(npc);
    if (type != nullptr && m_manager->Registry().AIOf(*type).draw == NpcRoutine::SHEEP_DRAW) return DrawRoute::SHEEP;
    // An AI that names no routine has the default one.
    return DrawRoute::DEFAULT;
}

void Renderer::Draw(Entity& npc)
{
    switch (RouteOf(npc)) {
    case DrawRoute::SCRIPT: {
        // RouteOf answers SCRIPT after finding both a manager and a host, so neither pointer is
        // tested again here.
        ScriptHost& host = *m_manager->GetScriptHost();
        if (m_hookReplay == nullptr) {
            host.RunOnRender(npc);
            return;
        }
        m_hookReplay->Run(&npc, RenderNS::HookReplay::Hook::NPC_RENDER, [&] {
            host.RunOnRender(npc);
            return true;
        });
        return;
    }
    case DrawRoute::SHEEP: SheepDraw(npc); return;
    case DrawRoute::DEFAULT: DefaultDraw(npc); return;
    }
}

// Positions are floored after the camera is taken off, so sprites sit on whole pixels. Floor,
// unlike truncation, steps evenly across the view's edge: -0.5 becomes -1, not 0.
SpriteDraw Renderer::Body(const Entity& npc, const NpcTypeRecord& type, int32_t offsetX, int32_t offsetY,
                          uint32_t colour) const
{
    SpriteDraw s;
    s.texture = type.texture;
    s.source = Kelvane::Rect<int, unsigned int>(npc.cut.x, npc.cut.y, npc.cut.width, npc.cut.height);
    s.x = static_cast<float>(std::floor(offsetX + npc.x + npc.spriteOffsetX - m_view.x));
    s.y = static_cast<float>(std::floor(offsetY + npc.y + npc.spriteOffsetY - m_view.y));
    s.ex = npc.spriteEx.ToData();
    s.colour = colour;
    return s;
}

std::vector<SpriteDraw> Renderer::DefaultSprites(const Entity& npc) const
{
    const NpcTypeRecord* type = TypeOf(npc);
    // A type without a texture has nothing to show (its empty location cannot be drawn).
    if (npc.isInvisible || type == nullptr || type->texture._id == 0) return {};
    // A burning NPC shows red.
    const bool burning = g_buffs.fire > 0 && npc.buffs.HasBuff(g_buffs.fire);
    // Fire's tint replaces the NPC's own colour instead of mixing with it. The held item added
    // next keeps its own colours.
    std::vector<SpriteDraw> sprites{Body(npc, *type, npc.gfxOffsetX, npc.gfxOffsetY, burning ? FIRE_TINT : npc.color.ToPacked())};
    AddHeldItem(npc, *type, sprites);
    return sprites;
}

// A choice outside the slots falls back to slot 0: with 3 slots, both -1 and 5 give the first. A
// valid choice of an empty slot gives null and does not fall back.
const ItemStack* Renderer::HeldStack(const Entity& npc)
{
    if (npc.toolSlots.empty()) return nullptr;
    // The slot a script chose, else the first.
    const size_t chosen = npc.selectedTool >= 0 && static_cast<size_t>(npc.selectedTool) < npc.toolSlots.size()
                              ? static_cast<size_t>(npc.selectedTool)
                              : 0;
    const Slot* slot = npc.toolSlots[chosen].get();
    return slot ? slot->GetStackRaw() : nullptr;
}

void Renderer::AddHeldItem(const Entity& npc, const NpcTypeRecord& type, std::vector<SpriteDraw>& sprites) const
{
    const ItemStack* stack = HeldStack(npc);
    if (stack == nullptr || g_itemRegistry == nullptr) return;
    const int32_t itemId = stack->ItemId();
    // Item ids run from 1 to ItemCount inclusive, so 0 and unknown ids show nothing.
    if (itemId < 1 || itemId > g_itemRegistry->ItemCount()) return;
    const ItemTypeData& row = g_itemRegistry->Row(itemId);
    // Facing left mirrors the hand across the NPC's width: width 20 and handX 15 put it at 15
    // facing right and at 5 facing left.
    const bool right = npc.HasState(EntityNS::STATE_DIR);
    // The hand in view pixels; the item's grip goes there, mirrored with the NPC.
    const double handX = npc.x + (right ? type.handX : npc.width - type.handX) - m_view.x;
    const double handY = npc.y + type.handY - m_view.y;
    const bool glows = GlowsEnchanted(stack);
    const uint32_t glow = EnchantGlowColour(m_glowFrame);
    SpriteDraw s;
    s.ex.flipHorizontal = !right;
    // An item with a picture of its own is held by its box as the player holds it; any other by
    // the middle of its 32-pixel icon.
    if (row.texture._id != 0 && row.entityWidth > 0 && row.entityHeight > 0) {
        // The picture is flipped when facing left, so its grip moves too: a width of 32 and a
        // handX of 4 give 28.
        const int32_t gripX = right ? row.handX : row.entityWidth - row.handX;
        s.texture = row.texture;
        s.source = Kelvane::Rect<int, unsigned int>(0, 0, static_cast<unsigned int>(row.entityWidth),
                                                    static_cast<unsigned int>(row.entityHeight));
        s.x = static_cast<float>(std::floor(handX - gripX));
        s.y = static_cast<float>(std::floor(handY - row.handY));
        sprites.push_back(s);
        // The glow is a second copy at the same place, pushed later so that it lies over the item.
        if (glows) {
            s.colour = glow;
            sprites.push_back(s);
        }
        return;
    }
    ItemIconLook look;
    if (!ItemIconLookOf(itemId, look) || look.icon._id == 0) return;
    const float left = static_cast<float>(std::floor(handX - 16.0)), top = static_cast<float>(std::floor(handY - 16.0));
    std::vector<ItemDrawPiece> pieces = ItemIconPieces(look, 1.0f, left, top);
    if (glows) {
        // The shimmer goes after the icon's pieces because the list's order is the drawing order.
        const std::vector<ItemDrawPiece> shimmer = EnchantGlowPieces(look, 1.0f, left, top, m_glowFrame);
        pieces.insert(pieces.end(), shimmer.begin(), shimmer.end());
    }
    s.texture = look.icon;
    for (const ItemDrawPiece& p : pieces) {
        s.source = p.source;
        s.x = p.x;
        s.y = p.y;
        s.ex.scaleRate = Kelvane::Vector2T<float>(p.scaleX, p.scaleY);
        s.colour = p.colour;
        sprites.push_back(s);
    }
}

// The list runs body, held item, wool, so the wool covers what the others drew beneath it. A tag
// of 0x03 gives wool in palette entry 3; 0x13 has the sheared bit as well and gives none.
std::vector<SpriteDraw> Renderer::SheepSprites(const Entity& npc) const
{
    const NpcTypeRecord* type = TypeOf(npc);
    if (type == nullptr || type->texture._id == 0) return {};
    std::vector<SpriteDraw> sprites{Body(npc, *type, npc.gfxOffsetX, npc.gfxOffsetY, WHITE)};
    AddHeldItem(npc, *type, sprites);
    if ((npc.tag & TAG_SHEARED) == 0) {
        // The wool: the same frame one frame height further down the sheet, at the type's offsets.
        SpriteDraw wool = Body(npc, *type, type->gfxOffsetX, type->gfxOffsetY,
                               SheepPalette()[static_cast<size_t>(npc.tag & TAG_COLOUR_MASK)]);
        wool.source.y = npc.cut.y + static_cast<int>(npc.cut.height);
        sprites.push_back(wool);
    }
    return sprites;
}

void DrawSprites(const std::vector<SpriteDraw>& sprites)
{
    for (const SpriteDraw& s : sprites) SpriteRender::DrawEx(s.texture, s.source, s.x, s.y, s.ex, s.colour);
}

void Renderer::DefaultDraw(const Entity& npc)
{
    // Must come before the list is built, as AddHeldItem reads m_glowFrame. It overwrites a frame
    // given through SetGlowFrame.
    m_glowFrame = EnchantGlowFrameNow();
    DrawSprites(DefaultSprites(npc));
}
void Renderer::SheepDraw(const Entity& npc)
{
    m_glowFrame = EnchantGlowFrameNow();
    DrawSprites(SheepSprites(npc));
}

void Renderer::LoadHealthBarTexture()
{
    // Clearing the bar first means that a missing device or a failed load leaves a size of 0,
    // which HealthBarSprites takes as no bars.
    SetHealthBarTexture(Kelvane::TextureLocation(), 0, 0);
    if (Kelvane::g_pGraphicsDevice == nullptr) return;
    Kelvane::TextureLocation bar;
    try {
        // The load context is shared, so its setting is put back after the load and again in the
        // catch block; otherwise it would stay on "assets" for whoever loads next.
        g_textureLoadContext.Set("assets", "");
        g_textureLoadContext.Load(bar, HEALTH_BAR_TEXTURE, 1);
        g_textureLoadContext.Set("", "");
        const Kelvane::Rect<int, unsigned int> size = GetTextureSourceRect(bar);
        SetHealthBarTexture(bar, static_cast<int32_t>(size.width), static_cast<int32_t>(size.height));
    } catch (const std::exception& e) {
        g_textureLoadContext.Set("", "");
        Kelvane::Log::Warn("The NPC health bar %s cannot be loaded: %s; NPCs show no health bars", HEALTH_BAR_TEXTURE,
                           e.what());
    }
}

void Renderer::SetHealthBarTexture(const Kelvane::TextureLocation& texture, int32_t width, int32_t height)
{
    m_bar = texture;
    m_barWidth = width;
    m_barHeight = height;
}

std::vector<SpriteDraw> Renderer::HealthBarSprites() const
{
    std::vector<SpriteDraw> sprites;
    // A height below 2 would make each half 0 pixels high.
    if (m_manager == nullptr || m_bar._id == 0 || m_barWidth <= 0 || m_barHeight < 2) return sprites;
    const unsigned half = static_cast<unsigned>(m_barHeight / 2);
    m_manager->ForEachLive([&](Entity& npc) {
        // Past this test health lies strictly between 0 and maxHealth, so the division below
        // cannot be by zero and r is in the range HealthBarColour expects.
        if (!InView(npc, m_view) || npc.noShowHp || npc.health <= 0 || npc.health >= npc.maxHealth) return;
        const double r = static_cast<double>(npc.health) / npc.maxHealth;
        SpriteDraw frame;
        frame.texture = m_bar;
        // Centres the bar on the NPC: at view x 100, a width of 30 and a bar of 24 give 100 + 15 -
        // 12 = 103.
        frame.x = static_cast<float>(std::floor(npc.x + npc.width / 2 - m_barWidth / 2 - m_view.x));
        frame.y = static_cast<float>(std::floor(npc.y + npc.height + 8 - m_view.y));
        frame.source = Kelvane::Rect<int, unsigned int>(0, static_cast<int>(half), static_cast<unsigned>(m_barWidth), half);
        frame.colour = BAR_FRAME_COLOUR;
        sprites.push_back(frame);
        // An empty source rectangle would draw the whole texture: a sliver of health too thin
        // for a pixel shows no fill.
        const unsigned filled = static_cast<unsigned>(std::trunc(m_barWidth * r));
        if (filled == 0) return;
        // The fill keeps the frame's position and texture, so it shrinks towards the left end: a
        // 24-pixel bar at 30 of 100 health shows 7 pixels.
        SpriteDraw fill = frame;
        fill.source = Kelvane::Rect<int, unsigned int>(0, 0, filled, half);
        fill.colour = HealthBarColour(r);
        sprites.push_back(fill);
    });
    return sprites;
}

int Renderer::DrawHealthBars()
{
    const std::vector<SpriteDraw> sprites = HealthBarSprites();
    int bars = 0;
    // Frames have their source at row half, which is at least 1, and fills at row 0. Counting
    // frames therefore counts bars, including those too low on health for a fill. The count is
    // returned even when nothing can be drawn.
    for (const SpriteDraw& s : sprites)
        if (s.source.y != 0) ++bars;
    Kelvane::Sprite* sprite = Kelvane::g_pGraphicsDevice ? Kelvane::g_pSprite : nullptr;
    if (sprite == nullptr || sprites.empty()) return bars;
    sprite->Begin(Kelvane::Sprite::Unsorted);
    for (const SpriteDraw& s : sprites) SpriteRender::Draw(s.texture, s.source, s.x, s.y, s.colour);
    sprite->End();
    return bars;
}

} // namespace NpcNS
