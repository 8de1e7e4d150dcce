/*
 * Computes an enchanted item's shimmer as one extra icon piece whose alpha follows a triangle wave
 * over a frame number. The caller passes that number in, normally from EnchantGlowFrameNow.
 */
#include "render/enchantglow.h"

#include <chrono>

#include "items/itemstack.h"

bool GlowsEnchanted(const ItemStack* stack) { return stack != nullptr && stack->GetEnchantments().Count() > 0; }

uint32_t EnchantGlowColour(uint32_t frame)
{
    const uint32_t half = ENCHANT_GLOW_PERIOD / 2;
    const uint32_t t = frame % ENCHANT_GLOW_PERIOD;
    const uint32_t up = t < half ? t : ENCHANT_GLOW_PERIOD - t;
    // Frames 16 and 48 both give 56 + 112 * 16 / 32 = 112, and frame 32 gives the peak of 168.
    // Multiplying before dividing keeps the integer steps fine.
    const uint32_t alpha = ENCHANT_GLOW_MIN_ALPHA + (ENCHANT_GLOW_MAX_ALPHA - ENCHANT_GLOW_MIN_ALPHA) * up / half;
    return alpha << 24 | ENCHANT_GLOW_RGB;
}

std::vector<ItemDrawPiece> EnchantGlowPieces(const ItemIconLook& look, float scale, float x, float y, uint32_t frame)
{
    if (look.icon._id == 0) return {};
    const int side = look.width > 0 ? look.width : 32;
    // Fits the frame to a 32-pixel cell: a 64-pixel frame at scale 1 is drawn at 0.5.
    const float fit = side == 32 ? scale : scale * 32.0f / static_cast<float>(side);
    const Kelvane::Rect<int, unsigned int> base(0, 0, static_cast<unsigned int>(side), static_cast<unsigned int>(side));
    return {ItemDrawPiece{base, x, y, fit, fit, EnchantGlowColour(frame)}};
}

uint32_t EnchantGlowFrameNow()
{
    // Only the picture depends on it: a shimmer's phase, never a game decision.
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // 1500 ms is frame 90. Wrapping at 32 bits causes no jump, since the period of 64 divides
    // 2^32.
    return static_cast<uint32_t>(ms * 60 / 1000);
}
