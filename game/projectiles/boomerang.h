#pragma once
// The built-in projectile behaviour "Boomerang_AI": out to its target time or its first contact,
// then back to its owner, burning what it touches when its type's special is 1.
#include <cstdint>

namespace ProjectileNS {

class AIServer;
class AIClient;

// The boomerang's outward and returning states.
constexpr int32_t BOOMERANG_OUT = 0;
constexpr int32_t BOOMERANG_BACK = 3;
// The speed a returning boomerang keeps at least after a wall, its steering and its spin.
constexpr double BOOMERANG_RETURN_FLOOR = 4.0;
constexpr double BOOMERANG_STEER = 0.5;
constexpr double BOOMERANG_SPIN = 0.4;
// Its life is targetTime times this; the burn of special 1 lasts BOOMERANG_BURN_TICKS.
constexpr int32_t BOOMERANG_LIFE_FACTOR = 16;
constexpr int32_t BOOMERANG_BURN_TICKS = 180;

void BoomerangServer(AIServer& ai, int32_t index);
void BoomerangClient(AIClient& ai, int32_t index);
void BoomerangTouchNpc(AIServer& ai, int32_t projectileIndex, int32_t npcIndex);
void BoomerangTouchPlayer(AIServer& ai, int32_t projectileIndex, int32_t playerIndex);

// Steering toward a direction: the speed gains acceleration a along direction d, then each
// component is held within maxSpeed along the speed's new direction.
void SteerToward(double maxSpeed, double& speedX, double& speedY, double a, double d);

} // namespace ProjectileNS
