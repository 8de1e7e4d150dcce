#pragma once
// ParameterStrike: the extra values of a strike that hooks may read and change.
#include <cstdint>

struct ParameterStrike {
    int32_t lootingLevel = 0;
};
