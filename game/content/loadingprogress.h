#pragma once
// LoadingProgress: what the game-data loading thread tells the loading screen. Stage 0 is the
// whole loading, stage 1 the current mod's current step; each holds the percent range it
// covers, the entries done and the total of its step, the fraction within the range and a text.
// A failed load is kept here too, with its message, so the screen can show it.
//
// Stage 0's ranges tile the loading -- mappings 0-2, registering the mods 2-10, initialising them
// 10-90, finishing 90-100 -- and its fraction is the progress within the current range, so the
// whole loading's percentage only grows.
//
// The range and text of a stage are written under the record's lock; the counts and fraction are
// single atomic values that data readers advance without it (a reader of the record may see them
// half-way through a step). Any thread may read a snapshot.
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

class LoadingProgress {
public:
    static constexpr int STAGE_COUNT = 2;

    struct Stage {
        int from = 0;
        int span = 0;
        int done = 0;
        int total = 0;
        float fraction = 0.0f;
        std::string text;
    };

    // Stage's from = begin, span = end - begin, the text and the fraction (clamped to 0..1), all at
    // once; done and total stay.
    void Set(int stage, int begin, int end, const std::string& text, float fraction = 0.0f);
    // done, total and fraction = done / total clamped to 0..1 (0 for a total of 0).
    void SetCounts(int stage, int done, int total);
    void SetFraction(int stage, float fraction);
    // Marks the load as failed with its message.
    void Fail(const std::string& message);
    // A line the loading screen shows below its bar until the loading ends (a mod left out and
    // why); any thread.
    void AddNotice(const std::string& line);
    std::vector<std::string> Notices() const;
    // Asks the loading to stop early (the player quit while it ran); any thread. The loading
    // checks between mods and ends by throwing LoadingStopped.
    void RequestStop() { m_stopRequested.store(true); }
    bool StopRequested() const { return m_stopRequested.load(); }
    // Throws LoadingStopped when a stop was requested.
    void ThrowIfStopRequested() const;

    Stage Get(int stage) const;
    bool Failed() const { return m_failed.load(); }
    std::string FailureText() const;
    // The whole loading in percent, 0 to 100: stage 0's from + span * fraction.
    int Percent() const;

private:
    struct StageState {
        int from = 0;
        int span = 0;
        std::atomic<int> done{0};
        std::atomic<int> total{0};
        std::atomic<float> fraction{0.0f};
        std::string text;
    };
    static StageState& Checked(StageState (&stages)[STAGE_COUNT], int stage);

    mutable std::mutex m_mutex;
    StageState m_stages[STAGE_COUNT];
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_stopRequested{false};
    std::string m_failure;
    std::vector<std::string> m_notices;
};

// How a loading that was asked to stop ends.
class LoadingStopped : public std::runtime_error {
public:
    LoadingStopped() : std::runtime_error("The loading of the game data was stopped.") {}
};

// The record the loading writes to, or null (then progress is not reported). The client's
// set-up creates it before the loading thread starts.
extern LoadingProgress* g_loadingProgress;

// The loading code's reporting: on g_loadingProgress when there is one.
void SetLoadingProgress(int stage, int begin, int end, const std::string& text, float fraction = 0.0f);
// Stage 1's counts, set by the data readers of every kind while they walk their entries.
void SetLoadingCounts(int done, int total);
