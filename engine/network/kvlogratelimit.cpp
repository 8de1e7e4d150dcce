/*
 * Counts log lines in windows of time and holds back those above the quota. Debug asks Allow first
 * and writes any held-back count ahead of its own line, while ReportSuppressed hands the count out
 * when no later line comes along. The counters change under one mutex, and the log is written
 * after it has been released.
 */
#include "network/kvlogratelimit.h"

#include <cstdarg>
#include <cstdio>

#include "platform/kvclock.h"
#include "utils/kvlog.h"

namespace Kelvane {

LogRateLimit::LogRateLimit(const char* what, unsigned linesPerWindow, uint64_t windowMs)
    : m_what(what), m_linesPerWindow(linesPerWindow), m_windowMs(windowMs)
{
}

void LogRateLimit::_OpenWindowIfDue(uint64_t nowMs)
{
    // With a window of 60000 ms opened at 1000, a line at 60999 still belongs to it and one at
    // 61000 opens the next.
    if (m_started && nowMs - m_windowStart < m_windowMs) return;
    m_started = true;
    m_windowStart = nowMs;
    // The held-back count is left as it is, so Allow can hand it to the first line of the new
    // window.
    m_written = 0;
}

bool LogRateLimit::Allow(uint64_t nowMs, unsigned& suppressed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    suppressed = 0;
    _OpenWindowIfDue(nowMs);
    if (m_written >= m_linesPerWindow) {
        ++m_suppressed;
        m_anySuppressed.store(true);
        return false;
    }
    ++m_written;
    suppressed = m_suppressed;
    m_suppressed = 0;
    m_anySuppressed.store(false);
    return true;
}

unsigned LogRateLimit::TakeSuppressed(uint64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_suppressed == 0 || !m_started || nowMs - m_windowStart < m_windowMs) return 0;
    const unsigned count = m_suppressed;
    m_suppressed = 0;
    m_anySuppressed.store(false);
    return count;
}

void LogRateLimit::_WriteSuppressed(unsigned count) const
{
    Log::Debug("%u %s lines were suppressed.", count, m_what);
}

void LogRateLimit::Debug(const char* format, ...)
{
    unsigned suppressed = 0;
    if (!Allow(Platform::TickCountMs(), suppressed)) return;
    if (suppressed > 0) _WriteSuppressed(suppressed);
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    Log::Debug("%s", line);
}

void LogRateLimit::ReportSuppressed()
{
    if (!m_anySuppressed.load()) return;
    const unsigned count = TakeSuppressed(Platform::TickCountMs());
    if (count > 0) _WriteSuppressed(count);
}

} // namespace Kelvane
