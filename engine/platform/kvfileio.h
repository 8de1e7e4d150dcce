#pragma once
// File writes that either fully succeed or leave the old file as it was.
#include <cstddef>
#include <string>

namespace Kelvane {
namespace Platform {

// Makes the file at path hold exactly the given bytes. A regular file (new or existing) is
// written to a temporary file in the same folder, flushed to disk and renamed over the target,
// so a failure at any step leaves the old content intact and no temporary file behind. A
// symbolic link is followed; a device or pipe is written in place (it cannot be replaced).
// Returns 0 on success, otherwise the system error number.
int ReplaceFileContents(const std::string& path, const void* data, size_t count);

} // namespace Platform
} // namespace Kelvane
