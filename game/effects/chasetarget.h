#pragma once
// A chase target: the point an effect drifts to (the glyphs that fly into an ender chest, an
// enchantment table or an open portal). It lives in the effect's mod data when that data is of
// the type "Chast" (or one derived from it) with at least two double fields: the first two hold
// the point, x first. The built-in behaviour "Chast_AI" moves such an effect toward its point.
#include "effects/effect.h"

namespace EffectNS {

// The mod-data type name that carries a chase target.
constexpr const char* CHASE_DATA_TYPE = "Chast";
// How much of the way left an effect covers each tick.
constexpr double CHASE_RATE = 0.1;

// Writes the point into the effect's data; false (nothing written) when the data is not a chase
// data with two double fields, or the point is not finite.
bool SetChaseTarget(Entity& effect, double x, double y);
// The effect's point; false when its data carries none (not a chase data, or the point never
// set: a point of exactly (0, 0) counts as unset).
bool ChaseTargetOf(const Entity& effect, double& x, double& y);
// One tick of the drift: the speed becomes CHASE_RATE of the way from the effect's centre to its
// point (nothing without a point).
void ChaseStep(Entity& effect);

} // namespace EffectNS
