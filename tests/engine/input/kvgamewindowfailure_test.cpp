// Runs in its own process: it starts without a display, so no window can be created.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "input/kveventqueue.h"
#include "input/kvgamewindow.h"
#include "input/kvwindowevents.h"
#include "utils/kvexception.h"

using namespace Kelvane;

namespace {

TEST(GameWindowFailure, NoDisplayReportsAndThrowsTheCreationFailure)
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EventQueue queue;
    GameWindow window;
    try {
        window.InitWindow(&queue, "no display", 800, 600, false, Size<unsigned int>(800, 600), 600);
        ADD_FAILURE() << "a window was created without a display";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to create GLFW window.");
    }
    EXPECT_EQ(window.GetPlatformWindow(), nullptr);
    EXPECT_FALSE(window.IsInitialized());
    // The settings were stored before the attempt.
    EXPECT_EQ(window.GetWindowWidth(), 800u);
    EXPECT_EQ(window.GetDisplayResolution(), (Size<unsigned int>(800, 600)));
    EXPECT_NO_THROW(window.ProcessInput());
}

} // namespace
