#pragma once
// Counts the bytes requested through the global operator new, for tests that show how much a run
// of operations allocates (a list that regrows on every append allocates in proportion to the
// square of its length). kvallocationcount.cpp replaces the global operator new and delete; a
// program that calls NewBytes() links it in from the test support library.

#include <cstddef>

namespace KvTest {
// Bytes requested through operator new so far, by every thread.
unsigned long long NewBytes();

// The largest single request through operator new since the last call of ResetLargestNew().
void ResetLargestNew();
std::size_t LargestNew();
} // namespace KvTest
