/*
 * Turns the buffs an NPC carries into particles, each buff on its own multiple of the NPC's time,
 * with a light for glowing and a flag for invisibility. The buffs are tested independently, so
 * several can show in one tick. All of them draw from one global generator, so the order of the
 * tests decides which random numbers each particle gets.
 */
#include "npcs/npcbuffvisuals.h"

#include <cmath>

#include "buffs/buffregistry.h"
#include "content/gamerandom.h"
#include "effects/effect.h"
#include "effects/effectregistry.h"
#include "npcs/npcentity.h"

namespace NpcNS {

namespace {

// One draw as a real in [0, 1), and one modulo n (n taken as unsigned; 0 gives 0).
double Rnd() { return GameRandomDraw() / 65536.0; }
uint32_t RndMod(int32_t n)
{
    // The draw comes before the zero test, so a size of 0 uses up a number as well. A negative
    // size turns into a huge unsigned one: -1 becomes 4294967295 and the draw comes back
    // unchanged.
    const uint32_t d = GameRandomDraw();
    return n == 0 ? 0 : d % static_cast<uint32_t>(n);
}

// One particle; the arguments are drawn in the order they are listed by the caller.
struct Particle {
    int32_t type;
    uint32_t colour;
    double x, y, speedX, speedY, rotate, scale, alpha;
};

void Spawn(const BuffVisuals& v, const Particle& p)
{
    // An effect id of 0 or less makes nothing.
    if (v.effects != nullptr && p.type > 0)
        v.effects->CreateInView(p.type, p.colour, p.x, p.y, p.speedX, p.speedY, p.rotate, p.scale, p.alpha);
}

} // namespace

void ShowNpcBuffs(Entity& npc, const BuffVisuals& v)
{
    const BuffList& list = npc.buffs;
    const WellKnownBuffs& b = g_buffs;
    const WellKnownEffects& e = g_effects;
    const int32_t t = npc.time;
    const double x = npc.x, y = npc.y;
    const int32_t w = npc.width, h = npc.height;
    // Time 0 is a multiple of every period, so all carried buffs with no further condition show on
    // it; at time 8, healthBoost and regeneration each make a heal particle.
    auto every = [t](int32_t n) { return t % n == 0; };
    // Each particle's terms are drawn left to right, as braced initialisers guarantee.
    auto healAt = [&](uint32_t colour) {
        // Starts anywhere in the box and rises: y grows downwards, and the vertical speed lies
        // from -2 up to 0.
        Spawn(v, Particle{e.heal, colour, x + RndMod(w), y + RndMod(h), Rnd() * 2 - 1, Rnd() * 2 - 2, 0, 1, 1});
    };
    auto chipAbove = [&](uint32_t colour, double alpha) {
        Spawn(v, Particle{e.chip, colour, x + RndMod(w), y, Rnd() * 2 - 1, Rnd() - 2, 0, 1, alpha});
    };
    if (list.HasBuff(b.happiness) && every(64)) healAt(0xff0000ffu);
    if (list.HasBuff(b.healthBoost) && every(4)) healAt(0xff0000ffu);
    if (list.HasBuff(b.hunger) && every(64))
        Spawn(v, Particle{e.chip, 0xff202020u, x + RndMod(w), y, Rnd() * 2 - 1, Rnd() * 2 - 2, Rnd() * 0.2 - 0.1, 2, 0.6});
    if (list.HasBuff(b.hurt) && every(4)) chipAbove(0xff202020u, 0.5);
    if (list.HasBuff(b.levitation) && every(8))
        Spawn(v, Particle{e.smoke, 0xffffffffu, x + RndMod(w), y + h, Rnd() * 2 - 1, Rnd() * 2, Rnd() * 0.2 - 0.1, 0.5, 1});
    // Halving the draw keeps the start in the upper half of the box: a height of 40 gives offsets
    // 0 to 19.
    if (list.HasBuff(b.miningFatique) && every(32))
        Spawn(v, Particle{e.heal, 0xff00ffffu, x + RndMod(w), y + RndMod(h) / 2, Rnd() * 2 - 1, Rnd() * 2 - 2, 0, 1, 1});
    if (list.HasBuff(b.poison) && every(16))
        Spawn(v, Particle{e.poison, 0xffffffffu, x + RndMod(w), y, Rnd() * 2 - 1, Rnd() - 2, 0, 1, 0.5});
    if (list.HasBuff(b.regeneration) && every(8)) healAt(0xff0000ffu);
    // Shown only while the NPC moves down faster than 1; the chips leave its feet downwards at 2
    // to 4.
    if (list.HasBuff(b.slowFalling) && every(8) && npc.spy > 1)
        Spawn(v, Particle{e.chip, 0xffc8c8c8u, x + RndMod(w), y + h, Rnd() * 2 - 1, Rnd() * 2 + 2, Rnd() * 0.2 - 0.1, 2, 0.6});
    if (list.HasBuff(b.slowMining) && every(32))
        Spawn(v, Particle{e.heal, 0xff202020u, x + RndMod(w), y + RndMod(h) / 2, Rnd() * 2 - 1, Rnd() * 2 - 2, 0, 1, 1});
    // Smoke at the feet needs both ground contact and a sideways speed above 1 in either
    // direction.
    if (list.HasBuff(b.speed) && every(4) && npc.HasState(EntityNS::STATE_STAND) && (npc.spx > 1 || npc.spx < -1))
        Spawn(v, Particle{e.smoke, 0xffffffffu, x + RndMod(w), y + h, Rnd() * 0.5 - 0.25, Rnd() * 0.5 - 0.25,
                          Rnd() * 0.2 - 0.1, 0.25, 1});
    if (list.HasBuff(b.wither) && every(16)) chipAbove(0xff202020u, 0.5);

    if (list.HasBuff(b.glowing)) {
        if (v.delayedLight) {
            // Pixels become tiles of 16. The floor below matters left of or above the origin: -8
            // pixels is -0.5, which belongs to tile -1, where a plain cast would give 0. The light
            // is asked for on every call, unlike the chips.
            const double cx = (x + w / 2) / 16.0, cy = (y + h / 2) / 16.0;
            // Far outside any world the tile is not lit rather than cast past int.
            if (cx > -2.0e9 && cx < 2.0e9 && cy > -2.0e9 && cy < 2.0e9)
                v.delayedLight(static_cast<int32_t>(std::floor(cx)), static_cast<int32_t>(std::floor(cy)), 32, 28, 0, 0, 0);
        }
        if (every(16))
            Spawn(v, Particle{e.chip, 0xff00ffffu, x + RndMod(w), y + RndMod(h), Rnd() * 2 - 1, Rnd() * 3 - 4, 0, Rnd() + 1, 1});
    }
    if (list.HasBuff(b.invisibility)) {
        // Only ever set here; the end of the buff does not put it back to 0 in this function.
        npc.isInvisible = 1;
        if (every(32))
            Spawn(v, Particle{e.chip, 0xff964646u, x + RndMod(w), y + RndMod(h), Rnd() * 2 - 1, Rnd() * 3 - 3,
                              Rnd() * 0.2 - 0.1, 2, 1});
    }
    // An NPC with isAntiLava shows no flames even while it carries the buff.
    if (list.HasBuff(b.fire) && !npc.isAntiLava && every(8)) {
        Spawn(v, Particle{e.flameStar, 0xffffffffu, x + RndMod(w), y + RndMod(h), Rnd() * 2 - 1, Rnd() * 2 - 1, 0, Rnd() + 1, 1});
        Spawn(v, Particle{e.fireFlame, 0xffffffffu, x + RndMod(w), y + RndMod(h), Rnd() * 2 - 1, -(Rnd() * 2), 0,
                          Rnd() * 0.5 + 0.5, 1});
    }
}

} // namespace NpcNS
