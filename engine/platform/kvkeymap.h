#pragma once
// Translation of the window library's key codes and mouse buttons to the engine's values.
#include "core/kvkeys.h"

namespace Kelvane {

// The engine key of a window-library key code; Keys::None for keys the engine does not name
// (those produce no key events).
Keys KeyFromGlfwKey(int glfwKey);

// The pointer index of a window-library mouse button: 0 for the left button, 1 for the right
// one, -1 for every other button (ignored by the engine).
int TouchIndexFromGlfwMouseButton(int glfwButton);

} // namespace Kelvane
