#pragma once
// EffectEvent: a compact request for a burst of client effects, 56 bytes, little-endian; its
// memory layout is also its wire form (client-bound 19). The kind picks the client's recipe.
#include <cstdint>
#include <type_traits>

namespace EffectEventKind {
enum : int32_t {
    // i3 = the piece effect type, d1/d2 = cosine and sine of the killing hit.
    PIECES = 6,
    // A projectile's sparks.
    ARROW_SPARKS = 7,
    // An NPC acting on a block, at (ux * 16 - 8, uy * 16 - 8).
    FLASHES = 22,
    // A player's chips, at his box centre.
    PLAYER_CHIPS = 24,
    // A drop burning in lava; i1, i2 = its box size, at its centre.
    DROP_BURNING = 25,
    // A tree giving up its drops.
    TREE_SMOKE = 26,
    // An NPC hit or killed; i1, i2 = box size, d1/d2 = direction of the hit, i3 = tint.
    NPC_HIT = 27,
    NPC_DEATH = 28,
    // Passing into or out of a liquid; i1, i2 = box size, i3 = the liquid's colour.
    SPLASH = 30,
    // Chips of a block area; i1, i2 = the area in pixels, i3 = tint, b = count.
    BLOCK_CHIPS = 36,
    // A pot breaking; i3 = the "pot_break" type, b = frame row.
    POT_BREAK = 37,
    // A player's buffs cleared; i1, i2 = box size.
    BUFFS_CLEARED = 38,
};
}

struct EffectEvent {
    static constexpr unsigned SIZE = 56;

    int32_t kind = 0;
    int32_t reserved0 = 0;
    double x = 0;
    double y = 0;
    double d1 = 0;
    double d2 = 0;
    int32_t i1 = 0;
    int32_t i2 = 0;
    uint8_t b = 0;
    uint8_t reserved1[3] = {0, 0, 0};
    int32_t i3 = -1;
};
static_assert(sizeof(EffectEvent) == EffectEvent::SIZE, "an effect event is its 56 wire bytes");
static_assert(std::is_trivially_copyable<EffectEvent>::value, "an effect event is copied as bytes");

// An effect made whole by a server script (client-bound 81): what the client needs to create it.
struct EffectRecord {
    int32_t type = 0;
    // The box: top-left corner and size in pixels.
    double x = 0;
    double y = 0;
    int32_t width = 0;
    int32_t height = 0;
    double speedX = 0;
    double speedY = 0;
    double rotateSpeed = 0;
    double scale = 1;
    double alpha = 1;
    // 0xAABBGGRR.
    uint32_t color = 0xFFFFFFFFu;
    int32_t disappearTime = 0;
    bool gravity = false;

    // The box centre as sent: the size's integer half.
    double CenterX() const { return x + width / 2; }
    double CenterY() const { return y + height / 2; }
};
