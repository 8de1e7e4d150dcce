#pragma once
// GameMain: the game's run, from the engine's start to its exit. It starts the engine as a
// client, makes the per-user folders, reads the captions, builds the client, hides the console
// when the debug switch says so and opens the window, starts the
// game-data loading thread and runs the main loop until the client ends it (the window closed, a
// stop signal, the exit screen); then it waits for the loading thread, releases the game data,
// drops the client and ends the engine.
#include <cstddef>
#include <cstdint>
#include <memory>

class GameData;

class GameMain {
public:
    // The window the game asks for.
    static constexpr const char* WINDOW_CAPTION = "Grovanthel - Vorrelite Edition";
    static constexpr unsigned int WINDOW_WIDTH = 1080;
    static constexpr unsigned int WINDOW_HEIGHT = 540;
    static constexpr unsigned int MAX_DISPLAY_HEIGHT = 2160;
    // The freed memory each C heap keeps (Platform::KeepHeapSlack), set before anything runs: the
    // loading threads parse whole data files on workers and free them on the loading thread, and
    // without it each file's pages went back to the system and were faulted in again.
    static constexpr size_t HEAP_SLACK = size_t{16} << 20;
    // The slack once the game data is loaded (the C library's own default): kept at HEAP_SLACK,
    // every heap held up to that much freed memory resident for the rest of the run (the
    // renderer's shader builds at the menu, a world's saves).
    static constexpr size_t RUN_HEAP_SLACK = size_t{128} << 10;
    // The freed top each heap may keep from then on (Platform::KeepFreedHeapTop): the renderer
    // frees and takes again a few megabytes every frame, which at the C library's 128 KiB went
    // back to the system and were faulted in again each frame.
    static constexpr size_t RUN_HEAP_TOP = size_t{4} << 20;

    GameMain();
    ~GameMain();

    // The whole run; the process's exit status: 0 after a normal quit, 1 when the engine or the
    // client could not start, the game data could not be loaded or the main loop failed.
    // startTick: the tick count at which the process started.
    int Run(uint64_t startTick);

    // The run's steps between the engine's start and the client: the per-user folders "worlds"
    // and "accounts", then the caption list of "Captions.json".
    static void PrepareUserData();
    // The debug switch "hideCmd" hides the console before the window opens: the terminal the
    // program was started from stops showing its output (the log file goes on) and its input.
    static void ApplyConsoleSwitch();

    // Set while the loading thread has been started and the release of its data is due.
    std::unique_ptr<GameData> gameData;
};

// Logs the process's resident memory at debug level: "Startup Memory Usage:<MB>MB".
void LogStartupMemoryUsage();
