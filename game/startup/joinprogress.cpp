/*
 * Maps the current screen and the state of a join to a bar percentage and a text key; screens
 * without a case keep the default status, which is not shown.
 */
#include "startup/joinprogress.h"

#include <algorithm>

#include "content/langkeys.h"

namespace JoinProgress {

Status Of(ScreenState state, ConnectStep step, bool hosted, bool terrainPending, const Arrival& arrival)
{
    Status status;
    switch (state) {
    case ScreenState::Connecting:
        status.shown = true;
        // A hosted join that is still Idle counts as waiting for its server, so the bar starts at
        // 0 and does not jump to 10 and back.
        if (step == ConnectStep::WaitForHost || (hosted && step == ConnectStep::Idle)) {
            status.percent = 0;
            status.textKey = LANG_LOAD_SERVER;
        } else {
            status.percent = CONNECTING_PERCENT;
            status.textKey = LANG_JOIN_SERVER;
        }
        break;
    case ScreenState::Joining:
        // A hosted world is mostly loading (or generating) the chunks the player is placed in.
        status.shown = true;
        status.percent = JOINING_PERCENT;
        status.textKey = hosted ? LANG_LOAD_SERVER : LANG_JOIN_SERVER;
        break;
    case ScreenState::InGame:
        if (!terrainPending) break;
        status.shown = true;
        status.textKey = LANG_LOAD_SERVER;
        status.percent = ARRIVING_PERCENT;
        if (arrival.total > 0) {
            // Clamping keeps odd counts from moving the bar outside its share: 45 of 90 gives 30 +
            // 35 = 65, and 90 of 90 gives 70, cut to 69, so 99.
            const int done = std::clamp(arrival.done, 0, arrival.total);
            // Never the full bar while the game still waits.
            status.percent += std::min((100 - ARRIVING_PERCENT) * done / arrival.total, 99 - ARRIVING_PERCENT);
        }
        break;
    case ScreenState::Leaving:
        status.shown = hosted;
        status.textKey = LANG_SAVE_SERVER_AND_DONT_KILL_POWER;
        break;
    default: break;
    }
    return status;
}

} // namespace JoinProgress
