#pragma once
// JoinProgress: what the screens between choosing a world and playing it tell the player, so that
// they never show the bare sky for seconds. Each step of a join has its share of a bar, and a line
// of text says what is under way:
//   connecting, while a hosted world's server starts    0 %   "Loading the world..."
//   connecting to the server                           10 %   "Joining the server..."
//   logged in, waiting to be placed in the world       20 %   "Joining the server..." (a hosted
//                                                               world: "Loading the world...")
//   in game, the world around the view arriving   30-100 %   "Loading the world..."
// The last step's share grows with what has arrived of what the game waits for (the chunks of the
// terrain check's area and the sections of the view and around the player). Leaving a hosted
// world says that it is being saved, with no bar.
#include <cstdint>

#include "startup/screenstate.h"

namespace JoinProgress {

struct Status {
    // Whether the screen shows the status at all.
    bool shown = false;
    // The bar's percentage, 0 to 100; -1: no bar.
    int percent = -1;
    // The language key of the line of text.
    int32_t textKey = 0;
};

// How much of what the game waits for has arrived.
struct Arrival {
    int done = 0;
    int total = 0;
};

constexpr int CONNECTING_PERCENT = 10;
constexpr int JOINING_PERCENT = 20;
constexpr int ARRIVING_PERCENT = 30;

// The status of a screen: its connect step (the connecting screen), whether a world is hosted,
// whether the game still waits for its world (in game) and what of it has arrived.
Status Of(ScreenState state, ConnectStep step, bool hosted, bool terrainPending, const Arrival& arrival);

} // namespace JoinProgress
