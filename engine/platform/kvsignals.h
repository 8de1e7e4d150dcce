#pragma once
// Stop requests by signal. SIGINT and SIGTERM only record that a stop was asked for; the main
// loop reads the request once per pass and leaves through its normal exit path, so a signal
// ends the program exactly as closing its window does.
namespace Kelvane {
namespace Platform {

// Handles SIGINT and SIGTERM from now on (main thread, once the program is ready to stop
// cleanly). The handler records the signal and nothing else.
void InstallStopSignalHandlers();
// Gives SIGINT and SIGTERM their default actions back.
void RemoveStopSignalHandlers();

// Whether a stop signal arrived since the last clear. Any thread.
bool IsStopRequested();
// The number of the signal that asked last, 0 when none did.
int StopSignal();
void ClearStopRequest();

} // namespace Platform
} // namespace Kelvane
