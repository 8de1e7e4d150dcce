#pragma once
// Joystick: the game controllers connected through SDL's joystick subsystem. A device gets the
// smallest free id when SDL announces it and keeps its axis values (-1..1) up to date from SDL's
// axis events; only axes are tracked. Devices are keyed by SDL's instance id (the value SDL's
// removal and axis events carry), so a device index never stands in for an instance id.
#include <unordered_map>

#include "utils/kvarraylist.h"

namespace Kelvane {

struct JoystickDevice {
    ArrayList<float> axes;
    bool connected = false;
    // The SDL instance id under which the device was opened.
    int handle = 0;

    bool IsConnected() const { return connected; }
    int GetAxisCount() const { return axes.Count(); }
    // 0 for an index that is negative or not below the count.
    float GetAxis(int index) const { return index >= 0 && index < axes.Count() ? axes[index] : 0.0f; }
};

class Joystick {
public:
    // Starts SDL's joystick subsystem; a failure only leaves joysticks unsupported.
    static bool BeginEnv();
    static void EndEnv();
    static bool IsSupported();

    // The device with that id, else the default device (not connected, no axes).
    JoystickDevice& operator[](int id);
    // The device opened under that SDL instance id, else the default device.
    JoystickDevice& GetDeviceByHandle(int handle);
    int GetDeviceCount() const { return static_cast<int>(m_devices.size()); }

    // SDL announced a device by its device index: open it and give it an id.
    void PlatformInitDevice(int deviceIndex);
    // SDL announced a removal by instance id. An unknown id is ignored.
    void PlatformCloseDevice(int handle);
    // An axis event: value / 32767 clamped to [-1, 1]; axes the device lacks are ignored.
    void SetAxisFromPlatform(int handle, int axis, int value);

    // Drains SDL's event queue: axis motion, device added and removed; other events are dropped.
    void ProcessPlatformEvents();

private:
    JoystickDevice m_default;
    std::unordered_map<int, JoystickDevice> m_devices;
    std::unordered_map<int, int> m_handles;
};

} // namespace Kelvane
