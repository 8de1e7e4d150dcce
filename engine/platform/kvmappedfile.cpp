#include "platform/kvmappedfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace Kelvane {
namespace Platform {

std::shared_ptr<const MappedFile> MappedFile::Open(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    void* mapped = MAP_FAILED;
    size_t size = 0;
    // A pipe or device has no size to map; an empty file maps nothing.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        static_cast<uintmax_t>(info.st_size) <= SIZE_MAX) {
        size = static_cast<size_t>(info.st_size);
        // Pages mapped by other processes, or dirty, stay cached: only clean, unused ones go.
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd); // the mapping keeps the file
    if (mapped == MAP_FAILED) return nullptr;
    // Hints only: the bytes read are the same without them.
    ::madvise(mapped, size, MADV_RANDOM);
    ::madvise(mapped, size, MADV_NOHUGEPAGE);
    return std::shared_ptr<const MappedFile>(new MappedFile(static_cast<const unsigned char*>(mapped), size));
}

MappedFile::~MappedFile() { ::munmap(const_cast<unsigned char*>(m_data), m_size); }

} // namespace Platform
} // namespace Kelvane
