// Needs a process where the joystick subsystem was never started: run with the rest of its
// program, the case runs again alone.
#include <gtest/gtest.h>

#include "input/kvjoystick.h"
#include "support/kvfreshprocess.h"

using namespace Kelvane;

namespace {

TEST(JoystickUnsupported, NoDeviceIsEverAdded)
{
    if (KvTest::RanAloneInAFreshProcess()) return;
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
