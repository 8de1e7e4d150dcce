/*
 * Carries the loader's progress to the threads that display it. The loader writes stages, notices
 * and a failure, and readers take copies. The mutex guards texts and ranges, while counts,
 * fractions and flags are atomic so that frequent updates need no lock. The free functions at the
 * end forward to the current progress object.
 */
#include "content/loadingprogress.h"

#include <algorithm>
#include <stdexcept>

LoadingProgress* g_loadingProgress = nullptr;

LoadingProgress::StageState& LoadingProgress::Checked(StageState (&stages)[STAGE_COUNT], int stage)
{
    if (stage < 0 || stage >= STAGE_COUNT) throw std::out_of_range("invalid array<T, N> subscript");
    return stages[stage];
}

void LoadingProgress::Set(int stage, int begin, int end, const std::string& text, float fraction)
{
    StageState& s = Checked(m_stages, stage);
    std::lock_guard<std::mutex> lock(m_mutex);
    s.from = begin;
    // A range of 20 to 60 is kept as from 20 and span 40, the form Percent computes with.
    s.span = end - begin;
    s.text = text;
    s.fraction.store(std::clamp(fraction, 0.0f, 1.0f));
}

void LoadingProgress::SetCounts(int stage, int done, int total)
{
    // Readers take each value on its own (they may see a step half-way); no ordering is needed.
    StageState& s = Checked(m_stages, stage);
    s.done.store(done, std::memory_order_relaxed);
    s.total.store(total, std::memory_order_relaxed);
    // A total of 0 gives no progress instead of a division by zero.
    const float fraction = total > 0 ? static_cast<float>(done) / static_cast<float>(total) : 0.0f;
    s.fraction.store(std::clamp(fraction, 0.0f, 1.0f), std::memory_order_relaxed);
}

void LoadingProgress::SetFraction(int stage, float fraction)
{
    Checked(m_stages, stage).fraction.store(std::clamp(fraction, 0.0f, 1.0f));
}

void LoadingProgress::Fail(const std::string& message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failure = message;
    // Raised after the message is stored, so a reader that sees the flag finds the text.
    m_failed.store(true);
}

void LoadingProgress::AddNotice(const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notices.push_back(line);
}

std::vector<std::string> LoadingProgress::Notices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_notices;
}

LoadingProgress::Stage LoadingProgress::Get(int stage) const
{
    const StageState& s = Checked(const_cast<LoadingProgress*>(this)->m_stages, stage);
    std::lock_guard<std::mutex> lock(m_mutex);
    Stage copy;
    copy.from = s.from;
    copy.span = s.span;
    // SetCounts does not take the lock, so done and total may come from different steps.
    copy.done = s.done.load();
    copy.total = s.total.load();
    copy.fraction = s.fraction.load();
    copy.text = s.text;
    return copy;
}

void LoadingProgress::ThrowIfStopRequested() const
{
    if (StopRequested()) throw LoadingStopped();
}

std::string LoadingProgress::FailureText() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

int LoadingProgress::Percent() const
{
    const Stage whole = Get(0);
    // From 20 with span 40 and fraction 0.5 gives 40.
    const int percent = whole.from + static_cast<int>(static_cast<float>(whole.span) * whole.fraction);
    return std::clamp(percent, 0, 100);
}

void SetLoadingProgress(int stage, int begin, int end, const std::string& text, float fraction)
{
    // Without a progress object the call does nothing.
    if (g_loadingProgress) g_loadingProgress->Set(stage, begin, end, text, fraction);
}

void SetLoadingCounts(int done, int total)
{
    // Counts go to stage 1, so they do not move Percent, which reads stage 0.
    if (g_loadingProgress) g_loadingProgress->SetCounts(1, done, total);
}
