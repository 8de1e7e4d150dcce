#pragma once
// The screens the client can be on, and the steps of its connecting screen.
#include <cstdint>

enum class ScreenState : int32_t {
    Logo = 0,         // the logo and loading screen, while the game data load
    MainMenu = 1,
    Connecting = 2,   // to the hosted world or to another server
    Joining = 3,      // the login was accepted; the world is arriving
    Leaving = 4,      // leaving a game; a hosted server shuts down
    Disconnected = 5,
    InGame = 6,
    Exit = 7,         // ends the main loop
};

enum class ConnectStep : int32_t {
    Idle = 0,
    WaitForHost = 1,
    StartThread = 2,
    Connecting = 3,
    Connected = 4,
    Failed = 5,
};

// The state's name for the log.
const char* ScreenStateName(ScreenState state);
