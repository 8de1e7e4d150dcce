#pragma once
// The OpenGL driver a window's context loaded.

namespace Kelvane {
namespace Platform {

// In an AddressSanitizer build, keeps the DRI driver the new context loaded (Mesa's "*_dri.so")
// in memory until the process ends. Mesa unloads it when the display connection closes, before
// the leak check at exit: the blocks the driver keeps for the whole process (set up once, from its
// own globals) then look leaked, in a library that is no longer there to be named. Does nothing in
// other builds.
void KeepGraphicsDriverLoaded();

} // namespace Platform
} // namespace Kelvane
