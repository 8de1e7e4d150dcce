#pragma once
// A file's bytes mapped read-only into memory. The system brings in the pages that are read, when
// they are read, and keeps them as the file's own (shared with the page cache, given back under
// pressure and read again), where a copy read into the heap holds every byte for the whole run:
// for a large file read in small parts over a long time (a font collection's glyphs).
//
// The pages come one by one, without read-ahead. The system's cache of the file is dropped first
// where it can be: a file read or written whole before sits there in blocks of up to 2 MB, and a
// read of one byte would map the whole block it lies in (4.5 MB of a 5 MB font for a menu's
// glyphs). A page read once stays cached in its own small block for the runs that follow.
#include <cstddef>
#include <memory>
#include <string>

namespace Kelvane {
namespace Platform {

class MappedFile {
public:
    // The regular file at path mapped whole; nullptr when it cannot be opened, is not a regular
    // file, is empty or cannot be mapped (the caller reads it as usual then).
    static std::shared_ptr<const MappedFile> Open(const std::string& path);

    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const unsigned char* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    MappedFile(const unsigned char* data, size_t size) : m_data(data), m_size(size) {}

    const unsigned char* m_data;
    size_t m_size;
};

} // namespace Platform
} // namespace Kelvane
