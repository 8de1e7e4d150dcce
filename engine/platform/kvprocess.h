#pragma once
// Facts about the running process, and its console.
#include <cstdint>
#include <string>

namespace Kelvane {
namespace Platform {

// The bytes of the process's memory that are resident now (its working set); 0 when unknown.
uint64_t ProcessWorkingSetBytes();

// The full path of the running program; empty when unknown.
std::string ExecutablePath();

// The id the system gives the running process.
int ProcessId();

// Hides the process's console: every standard stream (input, output, error) that is a terminal
// is pointed at the null device, so nothing more appears on, or is read from, the terminal the
// program was started from; streams that go to files or pipes are left as they are. Buffered
// output is written out first. Returns how many streams were detached, or -1 when the null
// device cannot be opened (nothing is changed then).
int HideConsole();

} // namespace Platform
} // namespace Kelvane
