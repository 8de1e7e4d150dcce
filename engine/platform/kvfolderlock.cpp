#include "platform/kvfolderlock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Kelvane {
namespace Platform {

FolderLock::FolderLock(const std::string& folder)
{
    // A lock on the folder itself: no lock file is left behind.
    m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        m_error = errno;
        ::close(m_fd);
        m_fd = -1;
        return;
    }
}

FolderLock::~FolderLock()
{
    if (m_fd >= 0) ::close(m_fd); // closing the last descriptor releases the lock
}

} // namespace Platform
} // namespace Kelvane
