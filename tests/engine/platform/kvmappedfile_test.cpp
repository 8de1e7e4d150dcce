// Files mapped read-only: the file's bytes as they are, the mapping kept after the file's name is
// gone, and no mapping for what cannot be mapped (the caller then reads the file as usual).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/kvmappedfile.h"
#include "support/kvresidentpages.h"
#include "support/kvtestfiles.h"

using namespace Kelvane;

namespace {

class MappedFileTest : public KvTest::FolderTest {
protected:
    MappedFileTest() : FolderTest("mappedfile") {}
    std::string Path(const std::string& rel) const { return (m_dir / rel).string(); }
};

TEST_F(MappedFileTest, HoldsTheFilesBytesAndOutlivesItsName)
{
    std::string bytes(3 * 4096 + 17, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + 7);
    Write("font.ttc", bytes);
    const std::shared_ptr<const Platform::MappedFile> mapped = Platform::MappedFile::Open(Path("font.ttc"));
    ASSERT_NE(mapped, nullptr);
    ASSERT_EQ(mapped->Size(), bytes.size());
    EXPECT_EQ(std::memcmp(mapped->Data(), bytes.data(), bytes.size()), 0);
    std::filesystem::remove(m_dir / "font.ttc");
    EXPECT_EQ(std::memcmp(mapped->Data(), bytes.data(), bytes.size()), 0) << "the mapping keeps the file";
}

// A file read whole just before (its pages cached) is read again page by page: one byte read
// brings in a few pages, not the file, nor the large block of cache it lay in.
TEST_F(MappedFileTest, PagesComeOneByOneWhenRead)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const std::string bytes(size_t(8) << 20, 'x');
    Write("large.ttc", bytes);
    const int fd = ::open(Path("large.ttc").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::fsync(fd); // written back: the cache may drop its pages
    std::string buffer(bytes.size(), '\0');
    ASSERT_EQ(::pread(fd, &buffer[0], buffer.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(fd);

    const std::shared_ptr<const Platform::MappedFile> mapped = Platform::MappedFile::Open(Path("large.ttc"));
    ASSERT_NE(mapped, nullptr);
    const volatile unsigned char* data = mapped->Data();
    EXPECT_EQ(data[(size_t(5) << 20) + 3], 'x');
    EXPECT_LE(KvTest::ResidentPages(mapped->Data(), mapped->Size()), 16u) << "of " << bytes.size() / page;
}

TEST_F(MappedFileTest, WhatCannotBeMappedGivesNone)
{
    Write("empty.ttf", "");
    std::filesystem::create_directories(m_dir / "folder");
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    for (const char* name : {"missing.ttf", "empty.ttf", "folder", "pipe"})
        EXPECT_EQ(Platform::MappedFile::Open(Path(name)), nullptr) << name;
}

} // namespace
