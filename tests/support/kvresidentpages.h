#pragma once
// How much of a range of memory the system holds in memory, page by page.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace KvTest {

// How many of the pages of [start, start + size) are in memory; 0 when the system cannot tell.
inline size_t ResidentPages(const void* start, size_t size)
{
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(start) / page * page;
    const size_t count = (reinterpret_cast<uintptr_t>(start) + size - first + page - 1) / page;
    std::vector<unsigned char> flags(count);
    if (mincore(reinterpret_cast<void*>(first), count * page, flags.data()) != 0) return 0;
    size_t resident = 0;
    for (unsigned char f : flags) resident += f & 1;
    return resident;
}

} // namespace KvTest
