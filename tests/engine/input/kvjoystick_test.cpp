/*
 * Drives the joystick code with virtual SDL controllers: attaching, detaching and moving an axis
 * queue SDL events, and the Joystick sees them once ProcessPlatformEvents runs. Different numbers
 * name one controller and must not be mixed: the slot in m_attached, the SDL device index, which
 * shifts when an earlier device goes, the SDL instance id, which the engine keeps as handle, and
 * the engine's own reusable id used with joystick[id]. The last case goes through the game window
 * and the global input instead of the fixture's own Joystick.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include "input/kvgamewindow.h"
#include "input/kvinput.h"

// The engine links SDL privately; these resolve at run time through it.
#pragma weak SDL_JoystickAttachVirtual
#pragma weak SDL_JoystickDetachVirtual
#pragma weak SDL_JoystickSetVirtualAxis
#pragma weak SDL_JoystickFromInstanceID
#pragma weak SDL_JoystickUpdate
#pragma weak SDL_PushEvent
#pragma weak SDL_GetError

using namespace Kelvane;

namespace {

// Owns the virtual controllers of one case and a Joystick to receive them. SDL's device list and
// event queue are shared by the whole process, so TearDown has to leave both empty for the next
// case.
class JoystickTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(Joystick::BeginEnv()); }

    void SetUp() override
    {
        // A weak symbol that was not resolved has a null address, so this check must come before
        // the first call through it.
        ASSERT_NE(&SDL_JoystickAttachVirtual, nullptr);
        ASSERT_TRUE(Joystick::IsSupported());
    }
    void TearDown() override
    {
        // Slots that the case detached itself are skipped by Detach, so walking all of them is
        // fine.
        for (int i = static_cast<int>(m_attached.size()) - 1; i >= 0; --i) Detach(i);
        // Takes the removal events off the queue; otherwise the next case's Joystick would receive
        // them.
        joystick.ProcessPlatformEvents();
    }

    // Attaches a virtual controller; returns its slot in m_attached.
    int Attach(int axes)
    {
        // The arguments after the type are the counts of axes, buttons and hats: two buttons and
        // no hat on every controller.
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, axes, 2, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        m_attached.push_back({axes, index, true});
        return static_cast<int>(m_attached.size()) - 1;
    }
    // Virtual devices are detached by their current device index.
    void Detach(int slot)
    {
        if (!m_attached[slot].live) return;
        int index = 0;
        // The device index is the number of live slots before this one: with slot 0 gone and slots
        // 1 and 2 live, slot 2 has index 1. This presumes that the virtual controllers are the
        // only joysticks present.
        for (int i = 0; i < slot; ++i) index += m_attached[i].live ? 1 : 0;
        SDL_JoystickDetachVirtual(index);
        m_attached[slot].live = false;
    }
    void SetAxis(int handle, int axis, Sint16 value)
    {
        // SDL finds an instance id only among opened joysticks, so ProcessPlatformEvents must have
        // handled the attachment before an axis can be set.
        SDL_Joystick* j = SDL_JoystickFromInstanceID(handle);
        ASSERT_NE(j, nullptr);
        SDL_JoystickSetVirtualAxis(j, axis, value);
        // The virtual value becomes an axis event only when SDL updates its joysticks; the caller
        // still has to process that event.
        SDL_JoystickUpdate();
    }

    // Entries stay in the list with live set to false after a detach, so slot numbers held by a
    // case remain valid. The index is the one from the time of attaching and may be outdated
    // later, which is why Detach counts anew.
    struct Attached {
        int axes;
        int index;
        bool live;
    };
    std::vector<Attached> m_attached;
    Joystick joystick;
};

TEST_F(JoystickTest, DevicesGetTheSmallestFreeIdAndIdsAreReused)
{
    const int first = Attach(4);
    Attach(2);
    joystick.ProcessPlatformEvents();
    ASSERT_EQ(joystick.GetDeviceCount(), 2);
    EXPECT_TRUE(joystick[0].IsConnected());
    EXPECT_TRUE(joystick[1].IsConnected());
    EXPECT_EQ(joystick[0].GetAxisCount(), 4);
    EXPECT_EQ(joystick[1].GetAxisCount(), 2);
    const int firstHandle = joystick[0].handle;
    const int secondHandle = joystick[1].handle;
    EXPECT_NE(firstHandle, secondHandle);

    Detach(first);
    joystick.ProcessPlatformEvents();
    EXPECT_EQ(joystick.GetDeviceCount(), 1);
    EXPECT_FALSE(joystick[0].IsConnected());
    EXPECT_EQ(joystick[1].handle, secondHandle);

    // Id 0 is free and id 1 taken, so the new controller gets 0; its three axes show that nothing
    // of the former four-axis device is left.
    Attach(3);
    joystick.ProcessPlatformEvents();
    EXPECT_EQ(joystick.GetDeviceCount(), 2);
    EXPECT_TRUE(joystick[0].IsConnected());
    EXPECT_EQ(joystick[0].GetAxisCount(), 3);
    // A new instance, though it took the first id again.
    EXPECT_NE(joystick[0].handle, firstHandle);
    EXPECT_EQ(&joystick.GetDeviceByHandle(joystick[0].handle), &joystick[0]);
}

TEST_F(JoystickTest, DeviceIndexesAndInstanceIdsAreKeptApart)
{
    // After the first device goes, the third device is announced with device index 1 while its
    // instance id is 2: axis and removal events name it by instance id.
    const int a = Attach(2);
    Attach(2);
    joystick.ProcessPlatformEvents();
    const int handleB = joystick[1].handle;
    Detach(a);
    joystick.ProcessPlatformEvents();
    Attach(2);
    joystick.ProcessPlatformEvents();
    ASSERT_EQ(joystick.GetDeviceCount(), 2);
    // C took the id that A gave up, while B keeps id 1.
    const int handleC = joystick[0].handle;
    EXPECT_NE(handleC, handleB);

    // Each device moves a different axis in a different direction, so a value delivered to the
    // wrong device would show up in one of the zero checks.
    SetAxis(handleC, 1, 32767);
    SetAxis(handleB, 0, -32768);
    joystick.ProcessPlatformEvents();
    EXPECT_EQ(joystick[0].GetAxis(1), 1.0f);
    EXPECT_EQ(joystick[0].GetAxis(0), 0.0f);
    EXPECT_EQ(joystick[1].GetAxis(0), -1.0f);
    EXPECT_EQ(joystick[1].GetAxis(1), 0.0f);

    // Removing B (device index 0 now) removes B, not C.
    Detach(1);
    joystick.ProcessPlatformEvents();
    ASSERT_EQ(joystick.GetDeviceCount(), 1);
    EXPECT_EQ(joystick[0].handle, handleC);
    EXPECT_FALSE(joystick[1].IsConnected());
}

TEST_F(JoystickTest, AxisValuesAreScaledAndClamped)
{
    Attach(4);
    joystick.ProcessPlatformEvents();
    const int handle = joystick[0].handle;
    // The scale is value / 32767, so 16384 gives about 0.50002. The range is lopsided: -32768
    // would give slightly less than -1 and is clamped.
    const struct {
        Sint16 value;
        float expected;
    } cases[] = {{-32768, -1.0f}, {32767, 1.0f}, {0, 0.0f}, {16384, 16384.0f / 32767.0f}, {-1, -1.0f / 32767.0f}};
    for (const auto& c : cases) {
        SetAxis(handle, 2, c.value);
        joystick.ProcessPlatformEvents();
        EXPECT_FLOAT_EQ(joystick[0].GetAxis(2), c.expected) << c.value;
    }
}

TEST_F(JoystickTest, AxisEventsBeyondTheDeviceChangeNothing)
{
    Attach(4);
    joystick.ProcessPlatformEvents();
    const int handle = joystick[0].handle;
    // Calls the setter directly, since these axes do not exist on the controller. With four axes
    // the valid range is 0 to 3, so 4 is the first one past the end.
    for (int axis : {4, 5, -1, 1000}) joystick.SetAxisFromPlatform(handle, axis, 20000);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(joystick[0].GetAxis(i), 0.0f);
    EXPECT_EQ(joystick[0].GetAxis(4), 0.0f);
    EXPECT_EQ(joystick[0].GetAxis(-1), 0.0f);
    // An unknown handle reaches the default device, which has no axes.
    joystick.SetAxisFromPlatform(handle + 100, 0, 20000);
    EXPECT_EQ(joystick.GetDeviceByHandle(handle + 100).GetAxisCount(), 0);
    joystick.SetAxisFromPlatform(handle, 3, 40000);
    // 40000 / 32767 is about 1.22, clamped to 1.
    EXPECT_EQ(joystick[0].GetAxis(3), 1.0f);
}

TEST_F(JoystickTest, UnknownIdsGiveTheDefaultDevice)
{
    for (int id : {0, 1, -1, 99}) {
        JoystickDevice& device = joystick[id];
        EXPECT_FALSE(device.IsConnected()) << id;
        EXPECT_EQ(device.GetAxisCount(), 0) << id;
        EXPECT_EQ(device.GetAxis(0), 0.0f) << id;
    }
    // Unknown ids and unknown handles share one default object, so it must never take on state
    // from a caller.
    EXPECT_EQ(&joystick[5], &joystick.GetDeviceByHandle(12345));
}

TEST_F(JoystickTest, UnknownRemovalsAreIgnored)
{
    Attach(2);
    joystick.ProcessPlatformEvents();
    ASSERT_EQ(joystick.GetDeviceCount(), 1);
    const int handle = joystick[0].handle;
    EXPECT_NO_THROW(joystick.PlatformCloseDevice(handle + 1000));
    EXPECT_NO_THROW(joystick.PlatformCloseDevice(-1));
    // A removal event SDL never announced an addition for, through the event path.
    SDL_Event removal{};
    removal.type = SDL_JOYDEVICEREMOVED;
    // In a removal event this field holds an instance id, not a device index.
    removal.jdevice.which = handle + 500;
    SDL_PushEvent(&removal);
    EXPECT_NO_THROW(joystick.ProcessPlatformEvents());
    EXPECT_EQ(joystick.GetDeviceCount(), 1);
    EXPECT_TRUE(joystick[0].IsConnected());
    // Closing twice: the second is ignored.
    joystick.PlatformCloseDevice(handle);
    EXPECT_NO_THROW(joystick.PlatformCloseDevice(handle));
    EXPECT_EQ(joystick.GetDeviceCount(), 0);
}

TEST_F(JoystickTest, ADeviceAnnouncedTwiceIsOpenedOnce)
{
    Attach(2);
    joystick.ProcessPlatformEvents();
    ASSERT_EQ(joystick.GetDeviceCount(), 1);
    // Index 0 is already open under id 0; a second announcement must not use up another id.
    joystick.PlatformInitDevice(0);
    EXPECT_EQ(joystick.GetDeviceCount(), 1);
    // A device index that does not exist is refused with a warning.
    joystick.PlatformInitDevice(57);
    EXPECT_EQ(joystick.GetDeviceCount(), 1);
}

TEST_F(JoystickTest, TheWindowPollsJoysticksForTheGlobalInput)
{
    Attach(2);
    // No window: ProcessInput still drains the joystick events.
    g_gameWindow.ProcessInput();
    EXPECT_EQ(g_input.GetJoystick().GetDeviceCount(), 1);
    EXPECT_TRUE(g_input.GetJoystick()[0].IsConnected());
    // g_input outlives the case, so the removal has to be processed here, or later cases would
    // find a device that is gone.
    Detach(0);
    g_gameWindow.ProcessInput();
    EXPECT_EQ(g_input.GetJoystick().GetDeviceCount(), 0);
    m_attached.clear();
}

} // namespace
