#pragma once
// WeatherElementNS::Entity: one falling particle of the weather on the client: a rain streak, a
// snow flake or an ash flame. Only the client has them; the server knows nothing of them.
#include <cstdint>

#include "entities/active.h"

namespace WeatherElementNS {

// The element kinds, as the names "rain", "snow" and "flame" of data/weatherElements.json give them.
enum Kind : int32_t { KIND_RAIN = 1, KIND_SNOW = 2, KIND_FLAME = 3, KIND_COUNT = 4 };

struct Entity : EntityNS::Active {
    int32_t type = 0;
    // Direction of fall in radians (pi / 2 is straight down).
    double angle = 0.0;
    // Ticks since the element settled (snow, flame).
    int32_t landedTicks = 0;
    // Which picture of the kind's strip: rain 0-2, snow and flame 0-3.
    int32_t variant = 0;
    // 1 once the element has settled.
    int32_t landed = 0;
    // Rain: the speed its angle was last taken from (its speed rarely changes, and the angle is
    // then the same).
    double angleSpeedX = 0.0, angleSpeedY = 0.0;
    bool angleKnown = false;
};

} // namespace WeatherElementNS
