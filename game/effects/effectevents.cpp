// The client's expansions of what the server sends: the bursts of effect events by kind, and the
// explosion's burst. Every random value comes from the game's generator in the order given for
// each effect, whether or not the effect falls inside the view.
#include <cmath>

#include "content/gamerandom.h"
#include "content/textureloadcontext.h"
#include "effects/effect.h"
#include "effects/effectregistry.h"
#include "graphics/graphicsdevice.h"

namespace EffectNS {

namespace {

constexpr uint32_t WHITE = 0xFFFFFFFFu;
constexpr double TWO_PI = 6.283185307179586;
// The 32-bit float values the burst is defined with.
const double SPIN_RATE = static_cast<double>(0.1f);
// Widening keeps the float's rounding: this is about 0.6000000238, not the double 0.6.
const double SMOKE_ALPHA = static_cast<double>(0.6f);
// The most pieces one event of kind 6 makes, whatever its texture and frame width.
constexpr int32_t MAX_PIECES = 64;

// Scales one draw by 1/65536, so a draw of 32768 gives 0.5. Callers store each result in its own
// variable first: initialisers run in written order, whereas C++ leaves the evaluation order of
// function arguments unspecified, which would make the sequence of random values depend on the
// build.
double U() { return GameRandomDraw() / 65536.0; }

} // namespace

// Unpacks the event's shared fields once, then lets the kind choose how many effects to create and
// how to spread them. The meaning of i1, i2, i3, d1 and d2 depends on the kind, so the values
// prepared up front are used only by the cases that need them.
void Effect::PlayEvent(const EffectEvent& ev)
{
    const double x = ev.x, y = ev.y;
    // Integer halves: a box 33 pixels wide spreads over 16 pixels on either side of the centre.
    const int32_t w2 = ev.i1 / 2, h2 = ev.i2 / 2;
    // Maps u from 0 to 1 onto the box from its left edge to its right one. For a width of 32, u =
    // 0.25 gives x - 16 + 8, or x - 8.
    auto spreadX = [&](double u) { return x - w2 + u * 2 * w2; };
    auto spreadY = [&](double u) { return y - h2 + u * 2 * h2; };
    const uint32_t tint = static_cast<uint32_t>(ev.i3);
    switch (ev.kind) {
    case EffectEventKind::PIECES: {
        const EffectRegistry* registry = Registry();
        const EffectType* type = registry ? registry->FindType(ev.i3) : nullptr;
        // The pieces are the frames across the texture: without a graphics device there is none.
        if (type == nullptr || type->gfxWidth <= 0 || Kelvane::g_pGraphicsDevice == nullptr) return;
        // A source 96 pixels wide with frames of 16 gives 6 pieces; a texture narrower than one
        // frame gives none.
        int32_t n = static_cast<int32_t>(GetTextureSourceRect(type->textureData).width) / type->gfxWidth;
        if (n > MAX_PIECES) n = MAX_PIECES;
        for (int32_t j = 0; j < n; ++j) {
            const double u1 = U(), u2 = U();
            // The vertical part before the hit is added lies between -5 and -2, which is upward
            // since y grows downward. u1 = 0.5 gives -3.5.
            Entity& e = CreateInView(ev.i3, WHITE, x, y, 2 * u2 - 1 + ev.d1, 3 * u1 - 5 + ev.d2, 0, 1, 1);
            e.frameRow = j & 0xFF;
        }
        return;
    }
    case EffectEventKind::ARROW_SPARKS:
        for (int i = 0; i < 10; ++i) {
            const double u1 = U(), u2 = U(), u3 = U();
            CreateInView(g_effects.arrowParticular, WHITE, x, y, 2 * u3 - 1, 2 * u2 - 1, 0.5 * u1 - 0.25, 1, 1);
        }
        return;
    case EffectEventKind::FLASHES:
        for (int i = 0; i < 12; ++i) {
            const double u1 = U(), u2 = U(), u3 = U();
            CreateInView(g_effects.flash2, WHITE, x, y, 10 * u3 - 5, 10 * u2 - 5, 0, 1 + u1, 1);
        }
        return;
    case EffectEventKind::PLAYER_CHIPS:
        for (int i = 0; i < 4; ++i) {
            const double u1 = U(), u2 = U(), u3 = U();
            // Read as 0xAABBGGRR, this colour is opaque yellow.
            CreateInView(g_effects.chip, 0xFF00FFFFu, x, y, 2 * u3 - 1, 3 * u2 - 3, 0.2 * u1 - 0.1, 2, 1);
        }
        return;
    case EffectEventKind::DROP_BURNING:
        for (int i = 0; i < 12; ++i) {
            const double u1 = U(), u2 = U(), u3 = U(), u4 = U();
            // Opaque orange: red 200, green 100, blue 0. The vertical speed runs from -3 to -1, so
            // the particles all start upward.
            CreateInView(g_effects.liquidParticular, 0xFF0064C8u, spreadX(u4), spreadY(u3), 2 * u2 - 1, 2 * u1 - 3, 0,
                         1, 1);
        }
        return;
    case EffectEventKind::TREE_SMOKE:
        for (int i = 0; i < 8; ++i) {
            const double u1 = U(), u2 = U(), u3 = U(), u4 = U();
            CreateInView(g_effects.smoke, WHITE, x, y, 2 * u4 - 1, 2 * u3 - 1, 0.2 * u2 - 0.1, 0.5 + 0.5 * u1, 1);
        }
        return;
    case EffectEventKind::NPC_HIT:
        for (int i = 0; i < 2; ++i) {
            const double u1 = U(), u2 = U(), u3 = U(), u4 = U();
            // Subtracting 3 * u1 lifts each particle by up to 3 above the hit's own vertical
            // direction.
            CreateInView(g_effects.liquidParticular, tint, spreadX(u4), spreadY(u3), 4 * u2 - 2 + ev.d1,
                         ev.d2 - 3 * u1, 0, 0.5, 1);
        }
        return;
    case EffectEventKind::NPC_DEATH:
        for (int i = 0; i < 12; ++i) {
            const double u1 = U(), u2 = U(), u3 = U(), u4 = U();
            CreateInView(g_effects.liquidParticular, tint, spreadX(u4), spreadY(u3), 4 * u2 - 2 + ev.d1,
                         ev.d2 - 2 * u1, 1, 1, 1);
        }
        return;
    case EffectEventKind::SPLASH:
        for (int i = 0; i < 12; ++i) {
            const double u1 = U(), u2 = U(), u3 = U();
            // Only x is spread: the drops all start on the line y, with no use of the box's
            // height.
            CreateInView(g_effects.liquidParticular, tint, spreadX(u3), y, 4 * u2 - 2, 3 * u1 - 4, 0, 1, 1);
        }
        return;
    case EffectEventKind::BLOCK_CHIPS:
        // The count is a byte, so 0 creates nothing and 255 is the most. Each chip uses six draws.
        for (int i = 0; i < ev.b; ++i) {
            const double u1 = U(), u2 = U(), u3 = U(), u4 = U(), u5 = U(), u6 = U();
            CreateInView(g_effects.chip, tint, spreadX(u6), spreadY(u5), 4 * u4 - 2, 3 * u3 - 2, 2 * u2 - 1,
                         1 + 0.5 * u1, 1);
        }
        return;
    case EffectEventKind::POT_BREAK: {
        // One draw picks the first column, 0 to 4, and the two pieces take neighbouring columns: c
        // = 4 gives 4 and 5. The texture therefore needs six columns.
        const int32_t c = static_cast<int32_t>(GameRandomDraw() % 5);
        for (int k = 0; k < 2; ++k) {
            const double u1 = U(), u2 = U();
            Entity& e = CreateInView(ev.i3, WHITE, x, y, 4 * u2 - 2, 3 * u1 - 4, 0, 1, 1);
            e.frameColumn = c + k;
            e.frameRow = ev.b;
        }
        return;
    }
    case EffectEventKind::BUFFS_CLEARED:
        for (int i = 0; i < 8; ++i) {
            const double u1 = U(), u2 = U(), u3 = U(), u4 = U();
            // Starts between the centre and the top edge, leaving the lower half of the box empty.
            CreateInView(g_effects.liquidParticular, WHITE, spreadX(u4), y - u3 * h2, 2 * u2 - 1, 2 * u1 - 3, 0, 1, 1);
        }
        return;
    default:
        // A kind this client has no recipe for shows nothing.
        return;
    }
}

// Builds the burst in three layers: a ring of smoke, eight directions of paired flame effects, and
// a few explosion sprites scattered around the centre. The loops share one random generator, so
// their order and the draws inside them decide what each effect gets.
void Effect::SpawnExplosion(double x, double y)
{
    for (int i = 0; i < 16; ++i) {
        // The size of e trades speed against spin and scale, and its sign picks the direction of
        // the spin. For e = 0.5 the speed is 3.5, the scale 1 and the spin about 0.05; for e near
        // 1 or -1 the smoke is fastest but almost without size.
        const double e = 2 * U() - 1;
        const double f = 5 * std::fabs(e) + 1;
        // A sixteenth of a turn per step: i = 4 is a quarter turn, which starts that puff 16
        // pixels below the centre.
        const double theta = i * 0.0625 * TWO_PI;
        const double s = e > 0 ? 1 : -1;
        const double c = std::cos(theta), n = std::sin(theta);
        CreateInView(g_effects.smoke, 0xFFA0A0A0u, x + 16 * c, y + 16 * n, c * f, n * f,
                     s * (1 - std::fabs(e)) * SPIN_RATE, static_cast<double>(static_cast<float>(2 * (1 - std::fabs(e)))),
                     SMOKE_ALPHA);
    }
    for (int i = 0; i < 8; ++i) {
        const double u1 = U(), u2 = U();
        const double e = 2 * u1 - 1;
        // Between 5 and 7, so the star's scale is 2.5 to 3.5 and the flame's, at half of that,
        // 1.25 to 1.75.
        const double m = 2 * u2 + 5;
        const double f = 3 * std::fabs(e) + 1;
        const double theta = i * 0.125 * TWO_PI;
        const double spin = (e > 0 ? 1 : -1) * (1 - std::fabs(e)) * SPIN_RATE;
        const double c = std::cos(theta), n = std::sin(theta);
        // The star and the flame share position, velocity and spin, so each pair starts out
        // together.
        CreateInView(g_effects.fallenFlameStar, WHITE, x, y, c * f, n * f, spin, m * 0.5, 1);
        CreateInView(g_effects.fireFlame, WHITE, x, y, c * f, n * f, spin, m * 0.25, 1);
    }
    for (int i = 0; i < 4; ++i) {
        // The low six bits give 0 to 63, which puts each sprite -32 to +31 pixels from the centre
        // on each axis.
        const uint32_t r1 = GameRandomDraw(), r2 = GameRandomDraw();
        CreateInView(g_effects.explosion, WHITE, x + static_cast<double>(r2 & 63) - 32,
                     y + static_cast<double>(r1 & 63) - 32, 0, 0, 0, 1, 1);
    }
}

} // namespace EffectNS
