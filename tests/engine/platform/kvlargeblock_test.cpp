// Large blocks from the system: zero-filled, writable to their last byte, refused for sizes that
// cannot be had.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/kvlargeblock.h"

using namespace Kelvane;

namespace {

TEST(LargeBlock, BlocksAreZeroFilledAndWritableToTheirEnd)
{
    for (size_t size : {size_t(1), size_t(4096), size_t(3) << 20, size_t(4) << 20, (size_t(4) << 20) + 1}) {
        unsigned char* block = static_cast<unsigned char*>(Platform::AllocateLargeBlock(size));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(block[0], 0) << size;
        EXPECT_EQ(block[size / 2], 0) << size;
        EXPECT_EQ(block[size - 1], 0) << size;
        std::memset(block, 0x5A, size);
        EXPECT_EQ(block[size - 1], 0x5A) << size;
        Platform::FreeLargeBlock(block, size);
    }
    Platform::FreeLargeBlock(nullptr, 100);
}

TEST(LargeBlock, SizesThatCannotBeHadAreRefused)
{
    for (size_t size : {size_t(0), SIZE_MAX, SIZE_MAX / 2}) EXPECT_EQ(Platform::AllocateLargeBlock(size), nullptr) << size;
}

} // namespace
