#pragma once
// Making written files durable in bulk.
#include <string>

namespace Kelvane {
namespace Platform {

// Writes every file of the file system holding path through to the disk, with their names: one
// call in place of a flush per file. Returns 0, or the system error number (a write-back error
// of any file there included).
int SyncFileSystemOf(const std::string& path);

} // namespace Platform
} // namespace Kelvane
