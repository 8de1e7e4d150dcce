#pragma once
// Files and folders of the tests that write them: whole-file reads and writes, and a folder of
// each test's own below the process's temporary root.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "support/kvtestutil.h"
#include "type/kvstring.h"

namespace KvTest {

// The whole content of a file ("" when it cannot be read).
inline std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces a file's content with bytes, making its folders first.
// Whether name is a chunk file's, "<cx>.<cy>.dat" and nothing more (not its ".bak" or a
// ".damaged" copy).
inline bool ChunkFileName(const std::string& name, int32_t& cx, int32_t& cy)
{
    int used = 0;
    return std::sscanf(name.c_str(), "%d.%d.dat%n", &cx, &cy, &used) == 2 && static_cast<size_t>(used) == name.size();
}

inline void WriteAll(const std::filesystem::path& path, const std::string& bytes)
{
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// TempRoot()/area/<name of the running test>, made empty (a repeated run starts clean).
inline std::filesystem::path TestFolder(const std::filesystem::path& area)
{
    const std::filesystem::path dir = TempRoot() / area / testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A test that works in TestFolder(area).
class FolderTest : public testing::Test {
protected:
    explicit FolderTest(std::filesystem::path area) : m_area(std::move(area)) {}
    void SetUp() override { m_dir = TestFolder(m_area); }

    // Writes a file below the test's folder (or at an absolute path), making its folders.
    void Write(const std::filesystem::path& rel, const std::string& bytes) const { WriteAll(m_dir / rel, bytes); }
    // A path below the test's folder, as the engine takes it.
    Kelvane::IString P(const std::string& rel) const { return Kelvane::IString((m_dir / rel).string()); }

    std::filesystem::path m_dir;

private:
    std::filesystem::path m_area;
};

} // namespace KvTest
