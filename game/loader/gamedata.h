#pragma once
// GameData: the game-data loading thread. Its body creates the content stores and the typed
// user-data registry, fills the enum-name and built-in name tables, loads every mod through the
// mod loader, binds the well-known names and the old-id tables, builds the manifest of the loaded
// mods and finally raises GameDataLoaded, for which the client's logo state waits. On its way it
// reports its stage and percentage in a LoadingProgress record.
//
// Everything the load writes is written by the loading thread alone until it raises the flag
// (sequentially consistent); other threads read none of it before they have seen the flag.
// A failure is logged and reported in the progress record (its text and failed flag), and the
// flag stays down: the program decides how to end, never the thread. A mod other than the base
// mod whose content fails is left out instead: the loading starts again without it, and the
// record's notices name it and its error. A loading asked to stop
// through the record ends between two mods, logged but not as a failure.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "content/builtinnames.h"
#include "content/contentkinds.h"
#include "content/loadedmods.h"
#include "content/mod.h"
#include "loader/kindstable.h"
#include "utils/kvjson.h"

class LoadingProgress;
class ModList;
class ModLoader;

extern std::unique_ptr<ModLoader> g_modLoader;

class GameData {
public:
    // The record is the client's; it must outlive the load. The kinds table and the well-known
    // names are the game's own unless a caller (a test, a benchmark) brings rows of its own, whose
    // content need not define the base content's names.
    explicit GameData(LoadingProgress& progress, const ContentKindTable& kinds = GameContentKinds(),
                      std::vector<WellKnownStep> wellKnown = GameWellKnownSteps());
    GameData(const GameData&) = delete;
    GameData& operator=(const GameData&) = delete;
    // Waits for the loading thread, when it runs.
    ~GameData();

    // The thread body: every step once, in order. Never throws.
    void Load();
    // Runs Load on a thread of its own.
    void Start();
    // Waits until the thread has ended (the game data must not be released while it runs).
    void Join();
    // Whether Load ended with the data loaded (false while it runs and after a failure).
    bool Succeeded() const { return m_succeeded.load(); }
    // Whether Load ended early because the record asked it to stop (neither loaded nor failed).
    bool Stopped() const { return m_stopped.load(); }

    // The mods the loading left out because their content failed, in the order they failed.
    const std::vector<LeftOutMod>& LeftOut() const { return m_leftOut; }

private:
    void Steps();
    // The loading screen's lines for the mods the last pass refused (their package or their
    // dependencies), under the bar with the mods whose content failed.
    void NoticeRefusedMods();

    LoadingProgress& m_progress;
    const ContentKindTable& m_kinds;
    std::vector<WellKnownStep> m_wellKnown;
    std::thread m_thread;
    std::atomic<bool> m_succeeded{false};
    std::atomic<bool> m_stopped{false};
    std::vector<LeftOutMod> m_leftOut;
};

// The loading screen's line for a mod left out: its name and the first part of its message, on one
// line, without the wording of the content phase that failed.
std::string LeftOutNotice(const LeftOutMod& mod);

// The loading's language step: reads the language files and selects g_currentLanguageId; a
// configured language that cannot be shown is logged and English is selected instead.
void LoadLanguages();

// Frees everything the loading created -- stores, mod loader, mod list, user-data types -- and
// empties the name registries and tables, so that a later load starts afresh. Logs
// "Releasing game resources.". The loading thread must have ended.
void ReleaseGameData();
// The same without the log line: the loading's own clean-up before it starts again.
void FreeGameData();
