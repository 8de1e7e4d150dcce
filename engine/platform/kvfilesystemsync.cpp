/*
 * Flushes a whole file system through a short-lived read-only descriptor on any path inside it.
 */
#include "platform/kvfilesystemsync.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Kelvane {
namespace Platform {

int SyncFileSystemOf(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    // Saved before close, which may overwrite errno.
    const int err = ::syncfs(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

} // namespace Platform
} // namespace Kelvane
