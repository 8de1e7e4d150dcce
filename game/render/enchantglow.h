#pragma once
// The shimmer of an enchanted item: wherever the game draws an item that holds an enchantment (a
// cell, a hand, a drop on the ground), its picture is drawn once more over itself tinted violet,
// with a strength that rises and falls over ENCHANT_GLOW_PERIOD frames: the item's own shape
// pulses toward violet.
// The glow pieces are computed apart from the drawing so that they can be checked without a
// display.
#include <cstdint>
#include <vector>

#include "render/itemslotrenderer.h"

class ItemStack;

// Frames of one rise and fall.
constexpr uint32_t ENCHANT_GLOW_PERIOD = 64;
// The faintest and the strongest alpha of the glow.
constexpr uint32_t ENCHANT_GLOW_MIN_ALPHA = 56;
constexpr uint32_t ENCHANT_GLOW_MAX_ALPHA = 168;
// The glow's colour without its alpha (0xAABBGGRR: red 255, green 40, blue 255). Sprites are
// tinted by multiplying, so the picture pulls toward violet as the alpha rises.
constexpr uint32_t ENCHANT_GLOW_RGB = 0x00FF28FFu;

// Whether a stack glows: it holds at least one enchantment.
bool GlowsEnchanted(const ItemStack* stack);
// The glow's colour at a frame: the alpha goes up and down in a triangle over the period.
uint32_t EnchantGlowColour(uint32_t frame);
// The glow of an icon drawn at (x, y), top-left, at a scale: its base frame once more in the
// glow's colour (nothing for a look without an icon).
std::vector<ItemDrawPiece> EnchantGlowPieces(const ItemIconLook& look, float scale, float x, float y, uint32_t frame);
// The frame the glow shows now: the time since the process started, in frames of 1/60 s.
uint32_t EnchantGlowFrameNow();
