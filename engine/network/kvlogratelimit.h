#pragma once
// LogRateLimit: lets a kind of log line through at most a few times per window, so that a flood
// of connections cannot grow the log without bound. The lines held back are counted and their
// number is written with the next line let through, or once their window has ended.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace Kelvane {

class LogRateLimit {
public:
    static constexpr unsigned kLinesPerWindow = 20;
    static constexpr uint64_t kWindowMs = 60000;

    // what names the kind of line in the count of those held back ("connection" gives
    // "12 connection lines were suppressed."); it must outlive the limit.
    explicit LogRateLimit(const char* what, unsigned linesPerWindow = kLinesPerWindow, uint64_t windowMs = kWindowMs);
    LogRateLimit(const LogRateLimit&) = delete;
    LogRateLimit& operator=(const LogRateLimit&) = delete;

    // Whether a line may be written at nowMs. When it may, suppressed receives the number of lines
    // held back since the last one written (and the count starts again).
    bool Allow(uint64_t nowMs, unsigned& suppressed);
    // The lines held back in a window that has ended by nowMs, handed out once; 0 otherwise.
    unsigned TakeSuppressed(uint64_t nowMs);

    // Writes the line with Log::Debug when the limit lets it through now, preceded by the count of
    // the lines held back before it.
    void Debug(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes the count of the lines held back in a window that has ended, if any. Cheap when
    // nothing was held back, so it may run every tick.
    void ReportSuppressed();

private:
    void _OpenWindowIfDue(uint64_t nowMs);
    void _WriteSuppressed(unsigned count) const;

    const char* m_what;
    const unsigned m_linesPerWindow;
    const uint64_t m_windowMs;
    std::mutex m_mutex;
    bool m_started = false;
    uint64_t m_windowStart = 0;
    unsigned m_written = 0;
    unsigned m_suppressed = 0;
    // Whether m_suppressed may be above 0, readable without the lock.
    std::atomic<bool> m_anySuppressed{false};
};

} // namespace Kelvane
