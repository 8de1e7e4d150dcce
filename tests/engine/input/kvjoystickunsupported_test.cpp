// Runs in its own process: the joystick subsystem is never started here.
#include <gtest/gtest.h>

#include "input/kvjoystick.h"

using namespace Kelvane;

namespace {

TEST(JoystickUnsupported, NoDeviceIsEverAdded)
{
    EXPECT_FALSE(Joystick::IsSupported());
    Joystick joystick;
    for (int index : {0, 1, 2}) joystick.PlatformInitDevice(index);
    joystick.ProcessPlatformEvents();
    EXPECT_EQ(joystick.GetDeviceCount(), 0);
    EXPECT_FALSE(joystick[0].IsConnected());
    EXPECT_NO_THROW(joystick.PlatformCloseDevice(0));
    Joystick::EndEnv();
    EXPECT_FALSE(Joystick::IsSupported());
}

} // namespace
