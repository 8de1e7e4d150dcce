// Joystick and JoystickDevice: the connected controllers by 1-based index, as copies that Lua
// collects. Assigning to an index copies a device into the connected one there; an index with no
// device is refused, so that the default device that stands for every missing one stays as it is.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "script/bindings/luacatalogue.h"
#include "script/bindings/luavalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

// Lua's index i is the device id i - 1.
int DeviceId(int index) { return static_cast<int>(static_cast<int64_t>(index) - 1); }

JoystickDevice GetDevice(Joystick& joystick, int index) { return joystick[DeviceId(index)]; }
void SetDevice(Joystick& joystick, int index, const JoystickDevice& device)
{
    JoystickDevice& target = joystick[DeviceId(index)];
    // Every id without a device answers with the default device (no device ever has id -1).
    if (&target == &joystick[-1]) {
        throw std::out_of_range("Joystick has no device at index " + std::to_string(index));
    }
    target = device;
}
bool IsSupported(const Joystick&) { return Joystick::IsSupported(); }

bool IsConnected(const JoystickDevice& d) { return d.IsConnected(); }
float GetAxis(const JoystickDevice& d, int index) { return d.GetAxis(index); }
int AxisCount(const JoystickDevice& d) { return d.GetAxisCount(); }

} // namespace

const MemberList* JoystickMembers()
{
    static const MemberList rows{
        Pure(Method<&GetDevice>(".geti", "operator[]")),
        Pure(Method<&SetDevice>(".seti", "operator&[]")),
        Pure(Property<&IsSupported>("isSupported", "__IsSupported")),
    };
    return &rows;
}

const MemberList* JoystickDeviceMembers()
{
    static const MemberList rows{
        Pure(Property<&IsConnected>("isConnected", "__IsConnected")),
        Pure(Method<&GetAxis>("getAxis", "GetAxisValue")),
        Pure(Property<&AxisCount>("axisCount", "__JoystickDevice_AxisCount")),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
