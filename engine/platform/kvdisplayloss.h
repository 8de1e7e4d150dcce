#pragma once
// The connection to the display the window is on. Xlib ends the process from inside whatever call
// finds the connection broken (the X server ended, the desktop session closed): exit handlers run
// under live threads and the save that closing the window makes never happens. Watched, a broken
// connection is recorded as a stop request instead, and the loop leaves through its normal exit
// path, as it does for a closed window or a stop signal.
struct GLFWwindow;

namespace Kelvane {
namespace Platform {

// Watches the X display the window library opened; false (and nothing watched) when there is
// none or this Xlib cannot keep the process alive past a broken connection.
bool WatchDisplayConnection();
// Whether the display connection broke since the program started.
bool IsDisplayLost();
// Whether another program destroyed the window watched (a stop was asked for then).
bool IsWindowLost();
// Puts the engine's protocol error handler in place for the given window (null keeps the window
// already watched). The window library sets Xlib's default handler back after some of its own
// calls, and that handler ends the process on any error, so the window calls this after every
// event poll.
void KeepProtocolErrorHandler(GLFWwindow* window);

// The GL driver asks the display for the window's size (XGetGeometry) at the first drawing of
// every frame. When the connection breaks inside that question, Xlib fails the call and leaves
// its answers unwritten, and the driver takes whatever they held as the new size of the window's
// buffers: the rasterizer then writes outside the buffers it was given, and the program dies
// before it can save. The engine answers that question in front of Xlib: a failed call answers
// with what the last successful one said of the same drawable (zeros for one never answered), so
// the frame that finds the display gone finishes into the buffers it had, and the loop then
// leaves as for a closed window. Whether the process's calls to XGetGeometry reach the engine's
// answer (the engine's library is found before Xlib's).
bool GuardsDrawableGeometry();

} // namespace Platform
} // namespace Kelvane
