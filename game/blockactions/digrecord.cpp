/*
 * Turns dig progress into a crack stage: progress 3 against hardness 10 gives ceil(1.5), so stage
 * 2.
 */
#include "blockactions/digrecord.h"

#include <cmath>

int32_t DigCrackStage(float progress, int32_t hardness)
{
    if (hardness <= 0 || !(progress > 0.0f)) return 0;
    const double stage = std::ceil(static_cast<double>(progress) / hardness * 5.0);
    if (stage >= 5.0) return 5;
    return stage < 0.0 ? 0 : static_cast<int32_t>(stage);
}
