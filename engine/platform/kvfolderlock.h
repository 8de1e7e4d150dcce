#pragma once
// Exclusive use of a folder among processes.
#include <string>

namespace Kelvane {
namespace Platform {

// Held from construction until destruction; a second holder, in this process or another, waits
// in its constructor. The system releases the lock when its process dies, however it dies.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // 0 when the lock is held, otherwise the system error number (the folder is then unlocked).
    int Error() const { return m_error; }

private:
    int m_fd = -1;
    int m_error = 0;
};

} // namespace Platform
} // namespace Kelvane
