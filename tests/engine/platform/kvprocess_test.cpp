#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/kvprocess.h"

using namespace Kelvane::Platform;

TEST(Process, WorkingSetGrowsWithTouchedMemory)
{
    const uint64_t before = ProcessWorkingSetBytes();
    EXPECT_GT(before, 0u);
    constexpr size_t kSize = 64u << 20;
    std::unique_ptr<char[]> block(new char[kSize]);
    std::memset(block.get(), 1, kSize); // touch every page
    const uint64_t after = ProcessWorkingSetBytes();
    EXPECT_GE(after, before + kSize / 2) << before << " -> " << after;
    EXPECT_EQ(block[kSize - 1], 1);
}

TEST(Process, ExecutablePathNamesThisProgram)
{
    const std::string path = ExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    EXPECT_NE(path.find("kvprocess"), std::string::npos) << path;
}
