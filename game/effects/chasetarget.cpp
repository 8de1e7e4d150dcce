#include "effects/chasetarget.h"

#include <cmath>

#include "items/userdata.h"

namespace EffectNS {

namespace {

// The data holds a chase target: the right type, and room for two doubles in its own fields
// (writing into a type without them would put numbers where its fields never read them).
bool HoldsChaseTarget(const UserData& data)
{
    if (data.TypeIndex() <= 0 || g_userDataTypes == nullptr || data.TypeIndex() >= g_userDataTypes->Count()) return false;
    if (!data.DataOf(CHASE_DATA_TYPE)) return false;
    return g_userDataTypes->Get(data.TypeIndex()).counts[UserDataKind::DOUBLE] >= 2;
}

} // namespace

bool SetChaseTarget(Entity& effect, double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y) || !HoldsChaseTarget(effect.userData)) return false;
    effect.userData.SetDouble(0, x);
    effect.userData.SetDouble(1, y);
    return true;
}

bool ChaseTargetOf(const Entity& effect, double& x, double& y)
{
    if (!HoldsChaseTarget(effect.userData)) return false;
    x = effect.userData.GetDouble(0);
    y = effect.userData.GetDouble(1);
    return (x != 0.0 || y != 0.0) && std::isfinite(x) && std::isfinite(y);
}

void ChaseStep(Entity& effect)
{
    double tx = 0.0, ty = 0.0;
    if (!ChaseTargetOf(effect, tx, ty)) return;
    effect.spx = (tx - (effect.x + effect.width / 2.0)) * CHASE_RATE;
    effect.spy = (ty - (effect.y + effect.height / 2.0)) * CHASE_RATE;
}

} // namespace EffectNS
