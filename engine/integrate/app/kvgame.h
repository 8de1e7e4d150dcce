#pragma once
// Game: the engine's process-level start and exit. A program calls Start once, before it makes
// its window, and Exit once, after its main loop has ended and its client is gone; a process may
// go through Start and Exit again afterwards.
#include "type/kvstring.h"

namespace Kelvane {

class Game {
public:
    // Prepares the process: locale, application names, the per-user data folder, compression,
    // the calling thread's side and, on a client, audio and joysticks; then the asset manager.
    static void Start(const IString& appName, const IString& companyName, bool isClient);
    // Tears down what the engine owns, in this order: every entity of the three scene worlds; the
    // graphics device when there is one (the render thread's worker is joined, every OpenGL object
    // released, the window closed and the window library ended, the device freed); audio (which
    // also ends the joysticks). Then logs the exit.
    static void Exit();

    Game& operator=(const Game&) { return *this; }
    Game& operator=(Game&&) { return *this; }
};

} // namespace Kelvane
