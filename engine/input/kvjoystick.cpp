/*
 * Turns SDL joystick events into per-device axis state. ProcessPlatformEvents pulls the events and
 * opens, updates or closes devices. The file-wide table of opened SDL joysticks goes with two maps
 * in each Joystick: instance id to engine id, and engine id to device state. BeginEnv must have
 * succeeded first, or no device is opened.
 */
#include "input/kvjoystick.h"

#include <algorithm>

#include <SDL.h>

#include "utils/kvlog.h"

namespace Kelvane {
namespace {

bool s_supported = false;
// Opened SDL joysticks by instance id.
std::unordered_map<int, SDL_Joystick*> s_openedJoysticks;

} // namespace

bool Joystick::BeginEnv()
{
    s_supported = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    if (s_supported) Log::Info("SDL Joystick Init SUCCESS!");
    return s_supported;
}

void Joystick::EndEnv()
{
}

bool Joystick::IsSupported()
{
    return s_supported;
}

// An unknown id yields the shared default device, so callers need no null check.
JoystickDevice& Joystick::operator[](int id)
{
    auto it = m_devices.find(id);
    return it == m_devices.end() ? m_default : it->second;
}

JoystickDevice& Joystick::GetDeviceByHandle(int handle)
{
    auto it = m_handles.find(handle);
    if (it == m_handles.end()) return m_default;
    return (*this)[it->second];
}

void Joystick::PlatformInitDevice(int deviceIndex)
{
    if (!s_supported) return;
    SDL_Joystick* joystick = SDL_JoystickOpen(deviceIndex);
    if (joystick == nullptr) {
        Log::Warn("Cannot open joystick device %d: %s", deviceIndex, SDL_GetError());
        return;
    }
    const int handle = static_cast<int>(SDL_JoystickInstanceID(joystick));
    // SDL counts openings of the same device, so the close below gives back only the extra one and
    // the first stays usable.
    if (m_handles.count(handle) != 0 || s_openedJoysticks.count(handle) != 0) {
        // Announced twice (devices present at start-up can be): keep the first opening.
        SDL_JoystickClose(joystick);
        return;
    }
    s_openedJoysticks.emplace(handle, joystick);

    // Ids are reused: with 0, 1 and 2 connected, removing 1 gives the next device id 1.
    int id = 0;
    while (m_devices.count(id) != 0) ++id;
    m_handles.emplace(handle, id);

    JoystickDevice device;
    // SDL reports failure as a negative count, which becomes a device without axes.
    const int axisCount = std::max(0, SDL_JoystickNumAxes(joystick));
    device.axes.Resize(axisCount);
    device.connected = true;
    device.handle = handle;
    m_devices.emplace(id, std::move(device));
    Log::Info("Joystick %d Connected!", id);
}

void Joystick::PlatformCloseDevice(int handle)
{
    auto handleIt = m_handles.find(handle);
    if (handleIt == m_handles.end()) return;
    // Copied out because the iterator is invalid once its entry is erased, and the id is still
    // needed after that.
    const int id = handleIt->second;
    // The maps are kept in step, so a missing entry cannot happen; were it to, the removal still
    // completes rather than failing the event processing.
    auto openedIt = s_openedJoysticks.find(handle);
    if (openedIt != s_openedJoysticks.end()) {
        SDL_JoystickClose(openedIt->second);
        s_openedJoysticks.erase(openedIt);
    }
    m_handles.erase(handleIt);
    m_devices.erase(id);
    Log::Info("Joystick %d Disconnected!", id);
}

void Joystick::SetAxisFromPlatform(int handle, int axis, int value)
{
    // An unknown handle gives the default device, which has no axes, so the range check drops the
    // event.
    JoystickDevice& device = GetDeviceByHandle(handle);
    if (axis < 0 || axis >= device.axes.Count()) return;
    // SDL's range is uneven: -32768 / 32767 falls slightly below -1 and is clamped to -1.
    device.axes[axis] = std::clamp(static_cast<float>(value) / 32767.0f, -1.0f, 1.0f);
}

void Joystick::ProcessPlatformEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
        case SDL_JOYAXISMOTION:
            SetAxisFromPlatform(event.jaxis.which, event.jaxis.axis, event.jaxis.value);
            break;
        case SDL_JOYDEVICEADDED:
            // In this event "which" is a device index; in the motion and removal events it is the
            // instance id.
            PlatformInitDevice(event.jdevice.which);
            break;
        case SDL_JOYDEVICEREMOVED:
            PlatformCloseDevice(event.jdevice.which);
            break;
        default:
            break;
        }
    }
}

} // namespace Kelvane
