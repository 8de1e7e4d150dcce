// Message boxes: log-only whenever nobody could answer a box, so a headless run never blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/kvmessagebox.h"
#include "utils/kvlog.h"

using Kelvane::MessageBoxMode;

namespace {

// Sets or clears environment variables for one scope.
class Environment {
public:
    void Set(const char* name, const char* value)
    {
        // The old state has to be recorded before the change, or the destructor would restore the
        // new value.
        Remember(name);
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~Environment()
    {
        // Undone newest first, so a name set twice ends at its oldest state: unset, then "a", then
        // "b" saves unset and "a", and the reverse walk sets "a" and finally unsets it.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->had) setenv(it->name.c_str(), it->value.c_str(), 1);
            else unsetenv(it->name.c_str());
        }
        // The mode is process-wide, so tests that only change the mode also declare an Environment
        // to have it put back to LogOnly.
        Kelvane::SetMessageBoxMode(MessageBoxMode::LogOnly);
    }

private:
    struct Saved {
        std::string name;
        bool had;
        std::string value;
    };
    void Remember(const char* name)
    {
        // The value is copied into a string because a later setenv may invalidate the pointer; had
        // keeps an unset variable apart from an empty one.
        const char* v = std::getenv(name);
        m_saved.push_back({name, v != nullptr, v ? v : ""});
    }
    std::vector<Saved> m_saved;
};

std::string LogText()
{
    std::ifstream in(Kelvane::Log::GetLogFilePath().Str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(MessageBox, AProcessStartsLogOnlyWhateverItsEnvironment)
{
    Environment env;
    env.Set("KV_MESSAGEBOX", "show");
    env.Set("DISPLAY", ":0");
    // No mode is set first, so this holds at process start or after another test's Environment has
    // reset it.
    EXPECT_EQ(Kelvane::GetMessageBoxMode(), MessageBoxMode::LogOnly) << "only the program turns boxes on";
    EXPECT_TRUE(Kelvane::IsMessageBoxLogOnly());
}

TEST(MessageBox, LogOnlyIsChosenWheneverNobodyCouldAnswerABox)
{
    struct Case {
        MessageBoxMode mode;
        const char* setting; // KV_MESSAGEBOX
        const char* ci;
        const char* display;
        const char* wayland;
        bool logOnly;
    };
    // LogOnly and Show ignore the environment. Auto asks KV_MESSAGEBOX first, then CI, then for a
    // display: in the last row "show" outweighs both CI and the missing display, while an empty
    // DISPLAY or WAYLAND_DISPLAY counts as none.
    const std::vector<Case> cases = {
        {MessageBoxMode::LogOnly, "show", nullptr, ":0", nullptr, true},
        {MessageBoxMode::Show, "log", "true", nullptr, nullptr, false},
        {MessageBoxMode::Auto, "log", nullptr, ":0", nullptr, true},
        {MessageBoxMode::Auto, nullptr, "true", ":0", nullptr, true},
        {MessageBoxMode::Auto, nullptr, nullptr, nullptr, nullptr, true},
        {MessageBoxMode::Auto, nullptr, nullptr, "", "", true},
        {MessageBoxMode::Auto, nullptr, nullptr, ":0", nullptr, false},
        {MessageBoxMode::Auto, nullptr, nullptr, nullptr, "wayland-0", false},
        {MessageBoxMode::Auto, "show", "true", nullptr, nullptr, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Made anew for each case, so one row's variables are restored before the next row sets
        // its own.
        Environment env;
        env.Set("KV_MESSAGEBOX", c.setting);
        env.Set("CI", c.ci);
        env.Set("DISPLAY", c.display);
        env.Set("WAYLAND_DISPLAY", c.wayland);
        Kelvane::SetMessageBoxMode(c.mode);
        EXPECT_EQ(Kelvane::GetMessageBoxMode(), c.mode);
        EXPECT_EQ(Kelvane::IsMessageBoxLogOnly(), c.logOnly) << "case " << i;
    }
}

TEST(MessageBox, ALogOnlyBoxWritesTheTitleAndTextAndReturnsAtOnce)
{
    Environment env;
    Kelvane::SetMessageBoxMode(MessageBoxMode::LogOnly);
    // Compared as a difference because other tests in the process may already have raised the
    // count.
    const unsigned before = Kelvane::GetMessageBoxRequestCount();
    EXPECT_FALSE(Kelvane::ShowErrorMessageBox("Error", "first line\nsecond line"));
    EXPECT_FALSE(Kelvane::ShowErrorMessageBox(nullptr, nullptr));
    // A box that is only logged still counts as a request, including one with null title and text.
    EXPECT_EQ(Kelvane::GetMessageBoxRequestCount(), before + 2);
    const std::string log = LogText();
    EXPECT_NE(log.find("[MessageBox][Error] first line\nsecond line"), std::string::npos) << log;
    EXPECT_NE(log.find("[MessageBox][] \n"), std::string::npos) << log;
}

TEST(MessageBox, ABoxThatCannotBeShownFallsBackToTheLog)
{
    Environment env;
    env.Set("DISPLAY", nullptr);
    env.Set("WAYLAND_DISPLAY", nullptr);
    Kelvane::SetMessageBoxMode(MessageBoxMode::Show);
    EXPECT_FALSE(Kelvane::ShowErrorMessageBox("Error", "no display to show this on"));
    EXPECT_NE(LogText().find("[MessageBox][Error] no display to show this on"), std::string::npos);
}

} // namespace
