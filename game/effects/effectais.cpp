// The built-in effect behaviours that effect AIs name by "pAI".
#include <cmath>

#include "content/gamerandom.h"
#include "effects/chasetarget.h"
#include "effects/effect.h"
#include "effects/effectregistry.h"

namespace {

using EffectNS::Effect;
using EffectNS::Entity;

double Draw() { return GameRandomDraw() / 65536.0; }

// Moves v toward zero by d, to exactly 0 when |v| < d.
void Toward(double& v, double d)
{
    if (std::fabs(v) < d) v = 0;
    else v = v > 0 ? v - d : v + d;
}

// Pieces that roll: slowed on the ground, spun by their speed.
void Gore(Effect& effects, Entity& e)
{
    if (e.HasState(EntityNS::STATE_STAND)) Toward(e.spx, 0.025);
    const int32_t half = e.height / 2;
    e.rotateSpeed = e.spx != 0 && half != 0 ? e.spx / half : 0;
    // The update runs the frame update again afterwards: this flag stays clear.
    effects.UpdateFrame(e);
}

// Sixteen frames in a 4 x 4 grid, one every frameSpeed ticks.
void Explosion(Effect& effects, Entity& e)
{
    const EffectType* type = effects.TypeOf(e);
    effects.SetFrameHandled();
    if (type == nullptr) return;
    const int32_t speed = type->frameSpeed > 0 ? type->frameSpeed : 1;
    const int32_t f = e.time / speed;
    if (f >= 16) return;
    e.cut.x = static_cast<int32_t>(int64_t(type->gfxWidth) * (f % 4));
    e.cut.y = static_cast<int32_t>(int64_t(type->gfxHeight) * (f / 4));
    e.cut.width = static_cast<uint32_t>(type->gfxWidth);
    e.cut.height = static_cast<uint32_t>(type->gfxHeight);
}

// A flowing flame: slows and stops spinning over its life, leaving stars while it moves, and
// shrinks once it stands.
void Flow(Effect& effects, Entity& e)
{
    if (e.time == 0) {
        e.decSpeed = 0.25;
        e.frameColumn = static_cast<int32_t>(GameRandomDraw() % 3);
        const EffectType* type = effects.TypeOf(e);
        // A type without a life stops the spin at once.
        const int32_t life = type ? type->disappearTime : 0;
        e.decRotateSpeed = life != 0 ? e.rotateSpeed / life : e.rotateSpeed;
    }
    EffectNS::SlowSpeed2D(e.spx, e.spy, e.decSpeed);
    if (std::fabs(e.decRotateSpeed) > std::fabs(e.rotateSpeed)) e.rotateSpeed = 0;
    else e.rotateSpeed -= e.decRotateSpeed;
    if (e.spx != 0 || e.spy != 0) {
        if (e.time % 4 == 0) {
            const double u1 = Draw(), u2 = Draw(), u3 = Draw();
            effects.CreateInView(g_effects.flameStar, 0xFFFFFFFFu, e.x + e.width / 2, e.y + e.height / 2,
                                 0.6 * u3 - 0.3, 0.4 * u2 - 0.2, 0, 1 + u1, 1);
        }
    } else {
        e.scale -= 0.01;
    }
    effects.UpdateFrame(e);
}

// A glyph drifting to the point its behaviour gave it (a chest, a table, a portal).
void Chase(Effect&, Entity& e) { EffectNS::ChaseStep(e); }

} // namespace

NativeEffectAI FindNativeEffectAI(const std::string& name)
{
    if (name == "Gore_AI") return Gore;
    if (name == "Explosion_AI") return Explosion;
    if (name == "Flow_AI") return Flow;
    if (name == "Chast_AI") return Chase;
    return nullptr;
}
