#pragma once
// Game: the engine's process-level start and exit. A program calls Start once, before it makes
// its window, and Exit once, after its main loop has ended.
#include "type/kvstring.h"

namespace Kelvane {

class Game {
public:
    // Prepares the process: locale, application names, the per-user data folder, compression,
    // the calling thread's side and, on a client, audio and joysticks; then the asset manager.
    static void Start(const IString& appName, const IString& companyName, bool isClient);
    // Tears down what the engine owns: audio, then logs the exit.
    static void Exit();

    Game& operator=(const Game&) { return *this; }
    Game& operator=(Game&&) { return *this; }
};

} // namespace Kelvane
