#pragma once
// Helpers shared by the test programs.
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace KvTest {
// Whether text contains part.
inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The temporary folder of this test process; XDG_DATA_HOME is TempRoot()/"data".
const std::filesystem::path& TempRoot();

// The text of the exception of type E that fn throws. Any other exception, or none, fails the
// test; the text is then "" or "<no exception>".
template <class E = std::exception, class F>
std::string ThrownText(F&& fn)
{
    try {
        try {
            fn();
        } catch (const E& e) {
            return e.what();
        }
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception type: " << e.what();
        return "";
    }
    ADD_FAILURE() << "nothing was thrown";
    return "<no exception>";
}

// The text with the wall clock's "[HH:MM:SS]" taken from the start of every line that has it: the
// same lines logged a second apart then read the same.
inline std::string WithoutClockTimes(const std::string& text)
{
    const auto isClockTime = [&text](size_t at) {
        if (text.size() - at < 10 || text[at] != '[' || text[at + 3] != ':' || text[at + 6] != ':' || text[at + 9] != ']')
            return false;
        for (const size_t digit : {1, 2, 4, 5, 7, 8})
            if (text[at + digit] < '0' || text[at + digit] > '9') return false;
        return true;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        if (isClockTime(at)) at += 10;
        const size_t end = text.find('\n', at);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        out.append(text, at, next - at);
        at = next;
    }
    return out;
}

// Runs f with standard output captured and returns what was printed (the log's console lines),
// without the lines' clock times: tests compare what was logged, never when.
template <class F>
std::string Logged(F f)
{
    testing::internal::CaptureStdout();
    try {
        f();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return WithoutClockTimes(testing::internal::GetCapturedStdout());
}

// Runs step (a tick of whatever the test drives) until done() holds, at most timeoutMs; true when
// it held.
inline bool PumpUntil(const std::function<void()>& step, const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Polls until the condition holds or the time is up.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    return PumpUntil([] {}, condition, timeoutMs);
}
} // namespace KvTest
