#pragma once
// Facts about the running process.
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

} // namespace Platform
} // namespace Kelvane
