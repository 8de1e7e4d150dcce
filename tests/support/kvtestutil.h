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

// Runs f with standard output captured and returns what was printed (the log's console lines).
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
    return testing::internal::GetCapturedStdout();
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
