#pragma once
// Engine values as the tests build and compare them: byte streams made of given bytes.
#include <cstdint>
#include <vector>

#include "utils/kvbytestream.h"

namespace KvTest {

// A stream holding the bytes, read from the first.
inline Kelvane::ByteStream StreamOf(const std::vector<uint8_t>& bytes)
{
    Kelvane::ByteStream s;
    if (!bytes.empty()) s.AddBatch(bytes.data(), static_cast<unsigned>(bytes.size()));
    return s;
}

} // namespace KvTest
