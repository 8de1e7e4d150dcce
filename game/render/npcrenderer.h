#pragma once
// NpcNS::Renderer: the client's NPCs drawn into the world's view, and their health bars.
//
// An NPC whose scripts have an OnRender hook is drawn by those hooks alone; otherwise by the draw
// routine its AI names ("Sheep_Draw"), otherwise by the default draw: its type's sprite sheet cut
// by the NPC's frame rectangle, scaled, turned and flipped as the NPC says, tinted by its colour
// (nothing while it is invisible), with the item of its chosen item slot in its hand (the type's
// "handX", "handY"), shimmering when enchanted. The sheep draws its body untinted and, unless
// sheared (tag bit 4), a wool layer -- the rows below its frame -- in the colour of tag bits 0-3.
//
// Health bars: a bar centred 8 pixels below every wounded NPC in view (0 < health < maxHealth,
// and not of a type that hides it): the lower half of the bar texture as the frame, the upper half
// clipped to the health left, from green at full health to red near death.
//
// The sprite lists are computed apart from the drawing so that they can be checked without a
// display. Main thread, inside the world's render target.
#include <array>
#include <cstdint>
#include <vector>

#include "entities/rendermanager.h"
#include "graphics/sprite.h"
#include "graphics/texture.h"
#include "npcs/npcmanager.h"
#include "type/kvrect.h"

struct NpcTypeRecord;
class ItemStack;
namespace RenderNS {
class HookReplay;
} // namespace RenderNS

namespace NpcNS {

// Colours are 0xAABBGGRR.
constexpr uint32_t WHITE = 0xFFFFFFFFu;
// Fire's red tint, drawn over an NPC that carries "fire".
constexpr uint32_t FIRE_TINT = 0xFF6464FFu;
constexpr uint32_t BAR_FRAME_COLOUR = 0xC8FFFFFFu;
// The tag bits of sheep: colour and sheared.
constexpr int32_t TAG_COLOUR_MASK = 0x0F;
constexpr int32_t TAG_SHEARED = 0x10;
// The wool colours by tag & 15.
const std::array<uint32_t, 16>& SheepPalette();
// The bar texture's asset below "assets".
extern const char* const HEALTH_BAR_TEXTURE;

// One sprite as it is handed to the sprite drawer.
struct SpriteDraw {
    Kelvane::TextureLocation texture;
    Kelvane::Rect<int, unsigned int> source;
    float x = 0, y = 0;
    Kelvane::SpriteExData ex;
    uint32_t colour = WHITE;
};

// What draws an NPC.
enum class DrawRoute { SCRIPT, DEFAULT, SHEEP };

// The fill's colour at a share r of the health (0 < r < 1).
uint32_t HealthBarColour(double r);

class Renderer : public EntityNS::RenderManager<Entity, Npc> {
public:
    explicit Renderer(Npc* manager);

    void Draw(Entity& npc) override;
    // How Draw would draw the NPC.
    DrawRoute RouteOf(Entity& npc) const;

    // The two built-in routines and the sprites they draw (the view's corner is the camera).
    void DefaultDraw(const Entity& npc);
    void SheepDraw(const Entity& npc);
    std::vector<SpriteDraw> DefaultSprites(const Entity& npc) const;
    std::vector<SpriteDraw> SheepSprites(const Entity& npc) const;
    // The stack an NPC holds: that of its chosen item slot (the first when the choice is none of
    // them); null without slots or with that slot empty.
    static const ItemStack* HeldStack(const Entity& npc);
    // The frame the enchantment glow of held items shows in the sprites above (the draws set it
    // from the clock).
    void SetGlowFrame(uint32_t frame) { m_glowFrame = frame; }
    // Where the scripts' drawing hooks run (once a frame, however often the NPCs are drawn);
    // null: they run each time.
    void SetHookReplay(RenderNS::HookReplay* replay) { m_hookReplay = replay; }

    // Loads the bar texture from the "assets" folder; a missing or broken file is logged and
    // leaves the game without bars.
    void LoadHealthBarTexture();
    // The bar texture and its size in pixels (both halves).
    void SetHealthBarTexture(const Kelvane::TextureLocation& texture, int32_t width, int32_t height);
    const Kelvane::TextureLocation& HealthBarTexture() const { return m_bar; }
    // The pieces of every bar, frame before fill, in the manager's order.
    std::vector<SpriteDraw> HealthBarSprites() const;
    // Draws them in one sprite batch; returns how many bars.
    int DrawHealthBars();

private:
    const NpcTypeRecord* TypeOf(const Entity& npc) const;
    // The sprite of the NPC's frame at the offsets given, in the colour.
    SpriteDraw Body(const Entity& npc, const NpcTypeRecord& type, int32_t offsetX, int32_t offsetY,
                    uint32_t colour) const;
    // The held item's sprites (over the body): the item's own picture gripped at its hand point,
    // or its icon centred on the hand, and the enchantment glow over either.
    void AddHeldItem(const Entity& npc, const NpcTypeRecord& type, std::vector<SpriteDraw>& sprites) const;

    Kelvane::TextureLocation m_bar;
    int32_t m_barWidth = 0, m_barHeight = 0;
    uint32_t m_glowFrame = 0;
    RenderNS::HookReplay* m_hookReplay = nullptr;
};

// Hands the sprites to the sprite drawer (the batch is open).
void DrawSprites(const std::vector<SpriteDraw>& sprites);

} // namespace NpcNS
