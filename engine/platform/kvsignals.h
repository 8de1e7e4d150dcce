#pragma once
// Stop requests by signal. SIGINT and SIGTERM only record that a stop was asked for; the main
// loop reads the request once per pass and leaves through its normal exit path, so a signal
// ends the program exactly as closing its window does.
//
// A stop that cannot finish: a thread stuck in code that nothing can interrupt (a loop that
// LuaJIT compiled into machine code never reaches a check) would keep the process alive for ever.
// The stop deadline gives the process a grace period from the stop request to its orderly end;
// past it a watcher thread reports and ends the process at once.
namespace Kelvane {
namespace Platform {

// Handles SIGINT and SIGTERM from now on (main thread, once the program is ready to stop
// cleanly). The handler records the signal, calls the stop listener and arms the stop deadline.
// A child forked meanwhile gets the default actions back and ends with the process forking it.
void InstallStopSignalHandlers();
// Gives SIGINT and SIGTERM their default actions back.
void RemoveStopSignalHandlers();

// Whether a stop signal arrived since the last clear. Any thread.
bool IsStopRequested();
// The number of the signal that asked last, 0 when none did.
int StopSignal();
void ClearStopRequest();
// Records a stop request as a stop signal would (listener, deadline), for a cause that is not a
// signal but ends the program the same way (the display went away: SIGHUP). Async-signal-safe.
void RequestStop(int signal);

// A function the stop-signal handler calls after recording the signal; it runs inside the
// handler, so it must be async-signal-safe (an atomic store or increment). Null removes it.
void SetStopSignalListener(void (*listener)());

// Starts the watcher: once the deadline is armed (a stop signal, or ArmStopDeadline), the process
// has graceMs to reach EndStopDeadline; past that, the watcher calls onExpired (which may log)
// and ends the process with exitCode, without running exit handlers. One at a time.
void StartStopDeadline(unsigned graceMs, void (*onExpired)(), int exitCode);
// Arms the deadline when it is started and not yet armed; async-signal-safe.
void ArmStopDeadline();
// The process has ended its work: the watcher stops (it is joined), armed or not.
void EndStopDeadline();

} // namespace Platform
} // namespace Kelvane
