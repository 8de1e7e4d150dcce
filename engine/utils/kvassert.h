#pragma once
// Assertions state a caller's obligation. A failed one names the condition, the engine
// source (path without extension) and the line, then ends the program.
#include <cstdio>
#include <cstdlib>

namespace Kelvane {
[[noreturn]] inline void AssertFailed(const char* expression, const char* source, int line)
{
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, source, line);
    std::fflush(stderr);
    std::abort();
}
} // namespace Kelvane

#define KV_ASSERT(expr, source) \
    ((expr) ? (void)0 : ::Kelvane::AssertFailed(#expr, source, __LINE__))
