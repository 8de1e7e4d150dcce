#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "platform/kvfileio.h"
#include "support/kvtestfiles.h"

namespace fs = std::filesystem;
using Kelvane::Platform::ReplaceFileContents;
using KvTest::ReadAll;

TEST(FileIo, ReplacesRegularFilesAndWritesDevicesInPlace)
{
    const fs::path dir = KvTest::TempRoot() / "fileio";
    fs::create_directories(dir);
    struct Case {
        const char* what;
        std::string path;
        std::string data;
        int error;
    } cases[] = {
        {"new file", (dir / "new").string(), "abc", 0},
        {"empty content", (dir / "empty").string(), "", 0},
        {"relative name in the working folder", "", "rel", 0},
        {"device written in place", "/dev/null", "discarded", 0},
        {"always-full device", "/dev/full", "x", ENOSPC},
        {"folder", dir.string(), "x", EISDIR},
        {"missing folder", (dir / "no" / "f").string(), "x", ENOENT},
        {"empty path", "", "x", ENOENT},
    };
    const fs::path oldCwd = fs::current_path();
    fs::current_path(dir);
    for (const auto& c : cases) {
        const std::string path = std::string(c.what) == "relative name in the working folder" ? "relfile" : c.path;
        EXPECT_EQ(ReplaceFileContents(path, c.data.data(), c.data.size()), c.error) << c.what;
        if (c.error == 0 && path.rfind("/dev/", 0) != 0) {
            EXPECT_EQ(ReadAll(path), c.data) << c.what;
        }
    }
    fs::current_path(oldCwd);
    struct stat st {};
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(ReadAll(dir / "relfile"), "rel");
}
