#pragma once
// The connection to the display the window is on. Xlib ends the process from inside whatever call
// finds the connection broken (the X server ended, the desktop session closed): exit handlers run
// under live threads and the save that closing the window makes never happens. Watched, a broken
// connection is recorded as a stop request instead, and the loop leaves through its normal exit
// path, as it does for a closed window or a stop signal.
namespace Kelvane {
namespace Platform {

// Watches the X display the window library opened; false (and nothing watched) when there is
// none or this Xlib cannot keep the process alive past a broken connection.
bool WatchDisplayConnection();
// Whether the display connection broke since the program started.
bool IsDisplayLost();

} // namespace Platform
} // namespace Kelvane
