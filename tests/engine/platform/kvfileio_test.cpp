#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/kvfileio.h"
#include "support/kvtestfiles.h"

namespace fs = std::filesystem;
using Kelvane::Platform::AppendFile;
using Kelvane::Platform::FlushFolder;
using Kelvane::Platform::ReplaceFileContents;
using Kelvane::Platform::TemporaryFileName;
using KvTest::ReadAll;
using KvTest::WriteAll;

namespace {

std::vector<std::string> Names(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Save(const fs::path& path, const std::string& data)
{
    const int err = ReplaceFileContents(path.string(), data.data(), data.size());
    return err ? std::string(strerror(err)) : std::string();
}

// Runs the save in a child that the alarm ends after a few seconds; the child's exit code is the
// save's error number, or 200 + the signal that ended it.
int SaveInChild(const std::string& path)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(5);
        _exit(ReplaceFileContents(path, "x", 1));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

} // namespace

TEST(FileIo, ReplacesRegularFilesAndRefusesEverythingElse)
{
    const fs::path dir = KvTest::TestFolder("fileio");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    WriteAll(dir / "real", "old");
    fs::create_symlink("fifo", dir / "link-to-fifo");
    fs::create_symlink("real", dir / "link-to-real");
    struct Case {
        const char* what;
        std::string path;
        std::string data;
        int error;
    } cases[] = {
        {"new file", (dir / "new").string(), "abc", 0},
        {"empty content", (dir / "empty").string(), "", 0},
        {"relative name in the working folder", "relfile", "rel", 0},
        {"a link to a regular file", (dir / "link-to-real").string(), "via link", 0},
        {"device", "/dev/null", "discarded", EINVAL},
        {"always-full device", "/dev/full", "x", EINVAL},
        {"pipe", (dir / "fifo").string(), "x", EINVAL},
        {"a link to a pipe", (dir / "link-to-fifo").string(), "x", EINVAL},
        {"folder", dir.string(), "x", EISDIR},
        {"missing folder", (dir / "no" / "f").string(), "x", ENOENT},
        {"empty path", "", "x", ENOENT},
    };
    const fs::path oldCwd = fs::current_path();
    fs::current_path(dir);
    for (const auto& c : cases) {
        // A save that blocks on a pipe would never come back: each runs in a child first.
        ASSERT_EQ(SaveInChild(c.path), c.error) << c.what;
        EXPECT_EQ(ReplaceFileContents(c.path, c.data.data(), c.data.size()), c.error) << c.what;
        if (c.error == 0) {
            EXPECT_EQ(ReadAll(c.path), c.data) << c.what;
        }
    }
    fs::current_path(oldCwd);
    EXPECT_TRUE(fs::is_symlink(dir / "link-to-real"));
    EXPECT_EQ(ReadAll(dir / "real"), "via link");
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    struct stat st {};
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"empty", "fifo", "link-to-fifo", "link-to-real", "new", "real",
                                                    "relfile"}));
}

// Saves killed at random moments leave the target whole, old or new. A kill while the file is
// written or flushed leaves nothing behind where the file is written without a name, and whatever
// a kill leaves is removed by the next save of the same target.
TEST(FileIo, KilledSavesLeaveTheTargetWholeAndTheNextSaveCollectsWhatTheyLeft)
{
    const fs::path dir = KvTest::TestFolder("fileio");
    const fs::path target = dir / "world.dat";
    WriteAll(dir / "neighbour.dat", "another target");
    std::mt19937 random(12345);
    for (int kill = 0; kill < 20; ++kill) {
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            close(report[0]);
            const std::string data(4 << 20, static_cast<char>('a' + kill % 26));
            for (bool first = true;; first = false) {
                ReplaceFileContents(target.string(), data.data(), data.size());
                if (first && write(report[1], "s", 1) != 1) _exit(1);
            }
        }
        close(report[1]);
        // Killed once it has saved: at once, or at some moment of a later save.
        char c = 0;
        ASSERT_EQ(read(report[0], &c, 1), 1);
        close(report[0]);
        if (kill % 2) std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        const std::string content = ReadAll(target);
        ASSERT_EQ(content.size(), 4u << 20);
        EXPECT_EQ(std::count(content.begin(), content.end(), content[0]), 4 << 20);
    }
    EXPECT_EQ(Save(target, "final"), "");
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"neighbour.dat", "world.dat"}));
    EXPECT_EQ(ReadAll(target), "final");
}

// Leftover slots anywhere in the range are found, whether the folder is small enough to be listed
// or so large that each slot's name is asked for; a slot a live writer holds stays.
TEST(FileIo, LeftoverSlotsAreCollectedInSmallAndLargeFolders)
{
    for (const bool large : {false, true}) {
        const fs::path dir = KvTest::TestFolder("fileio") / (large ? "large" : "small");
        fs::create_directories(dir);
        std::vector<std::string> expected = {"t.dat"};
        if (large) {
            // Enough long names to take the folder past a few blocks.
            struct stat st{};
            for (int i = 0; i < 5000 && stat(dir.c_str(), &st) == 0 && st.st_size <= 65536; ++i) {
                const std::string name = "neighbour-with-a-rather-long-name-" + std::to_string(i);
                WriteAll(dir / name, "");
                expected.push_back(name);
            }
            ASSERT_GT(st.st_size, 65536);
        }
        for (int slot : {0, 1, 7, 15}) WriteAll(dir / TemporaryFileName("t.dat", slot), "left by a killed save");
        const fs::path held = dir / TemporaryFileName("t.dat", 9);
        WriteAll(held, "being written");
        const int fd = open(held.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX), 0);
        expected.push_back(held.filename().string());
        std::sort(expected.begin(), expected.end());

        EXPECT_EQ(Save(dir / "t.dat", "new"), "") << large;
        EXPECT_EQ(ReadAll(dir / "t.dat"), "new") << large;
        EXPECT_EQ(Names(dir), expected) << large;
        EXPECT_EQ(ReadAll(held), "being written") << large;
        close(fd);
    }
}

TEST(FileIo, ATemporaryFileInUseOrNotOursIsNeverTouched)
{
    const fs::path dir = KvTest::TestFolder("fileio");
    const fs::path target = dir / "t.dat";
    const fs::path slot0 = dir / TemporaryFileName("t.dat", 0);
    const fs::path slot1 = dir / TemporaryFileName("t.dat", 1);
    EXPECT_EQ(slot0.filename(), ".t.dat.tmp.0");

    // A live writer holds slot 0: the save takes another slot and leaves slot 0 alone.
    WriteAll(slot0, "being written");
    const int held = open(slot0.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    EXPECT_EQ(Save(target, "one"), "");
    EXPECT_EQ(ReadAll(slot0), "being written");
    EXPECT_EQ(ReadAll(target), "one");
    EXPECT_FALSE(fs::exists(slot1));
    // Once its writer is gone, the next save collects it.
    close(held);
    EXPECT_EQ(Save(target, "two"), "");
    EXPECT_FALSE(fs::exists(slot0));

    // Names at a slot that are links or have other names are neither written nor removed.
    WriteAll(dir / "outside", "precious");
    fs::create_symlink(dir / "outside", slot0);
    fs::create_hard_link(dir / "outside", slot1);
    EXPECT_EQ(Save(target, "three"), "");
    EXPECT_EQ(ReadAll(target), "three");
    EXPECT_EQ(ReadAll(dir / "outside"), "precious");
    EXPECT_TRUE(fs::is_symlink(slot0));
    EXPECT_EQ(ReadAll(slot1), "precious");
}

// A caller saving several files of a folder flushes the folder once itself: a new file names the
// folder, a replaced one names none; each still leaves the file replaced and no temporary behind, and names nothing
// when it fails.
TEST(FileIo, AReplacementCanLeaveItsFolderFlushToTheCaller)
{
    const fs::path dir = KvTest::TestFolder("fileio");
    WriteAll(dir / "a.dat", "old");
    fs::create_symlink(dir / "sub" / "real.dat", dir / "link.dat");
    fs::create_directories(dir / "sub");
    WriteAll(dir / "sub" / "real.dat", "old");
    struct Case {
        const char* what;
        std::string path;
        int error;
        std::string folder;
    } cases[] = {
        // A replaced name leaves nothing to flush: a power loss can only bring back the old file.
        {"a file replaced", (dir / "a.dat").string(), 0, ""},
        {"a new file", (dir / "b.dat").string(), 0, dir.string()},
        {"through a link, a file replaced", (dir / "link.dat").string(), 0, ""},
        {"a missing folder", (dir / "missing" / "c.dat").string(), ENOENT, "unset"},
    };
    for (const auto& c : cases) {
        std::string folder = "unset";
        EXPECT_EQ(ReplaceFileContents(c.path, "new", 3, &folder), c.error) << c.what;
        EXPECT_EQ(folder, c.folder) << c.what;
        if (c.error == 0) {
            EXPECT_EQ(ReadAll(c.path), "new") << c.what;
        }
    }
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"a.dat", "b.dat", "link.dat", "sub"}));
    EXPECT_EQ(Names(dir / "sub"), (std::vector<std::string>{"real.dat"}));

    const fs::path oldCwd = fs::current_path();
    fs::current_path(dir);
    std::string folder;
    EXPECT_EQ(ReplaceFileContents("rel.dat", "r", 1, &folder), 0);
    EXPECT_EQ(folder, ".");
    EXPECT_EQ(FlushFolder(folder), 0);
    fs::current_path(oldCwd);

    struct Flush {
        const char* what;
        std::string path;
        int error;
    } flushes[] = {
        {"a folder", dir.string(), 0},
        {"a missing folder", (dir / "missing").string(), ENOENT},
        {"a file", (dir / "a.dat").string(), ENOTDIR},
    };
    for (const auto& f : flushes) EXPECT_EQ(FlushFolder(f.path), f.error) << f.what;
}

// A save alone on slot 0 looks for leftovers only where a killed writer's file shows itself: slot
// 0 there before it, a slot above 0 taken, or slot 1 there. A leftover higher up with both lower
// slots free stays until a save meets another writer.
TEST(FileIo, ASaveLooksForLeftoversOnlyWhenItMeetsASignOfOne)
{
    struct Case {
        const char* what;
        std::vector<int> leftovers; // slots a killed writer left
        int held;                   // slot a live writer holds, or -1
        bool collected;             // whether the save removes the leftovers it may
    } cases[] = {
        {"slot 0 left with bytes", {0, 5}, -1, true},
        {"slot 0 left empty (killed right after making it)", {0, 5}, -1, true},
        {"slot 1 left", {1}, -1, true},
        {"slot 1 and 9 left", {1, 9}, -1, true},
        {"another writer on slot 0", {5}, 0, true},
        {"slot 5 alone, no other writer", {5}, -1, false},
        {"nothing left", {}, -1, true},
        // No free slot to name a file after: the save writes through slot 0's name.
        {"every slot left", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = KvTest::TestFolder("fileio");
        WriteAll(dir / "t.dat", "old");
        const bool empty = std::string(c.what).find("empty") != std::string::npos;
        for (int slot : c.leftovers) WriteAll(dir / TemporaryFileName("t.dat", slot), empty && slot == 0 ? "" : "left");
        int held = -1;
        if (c.held >= 0) {
            WriteAll(dir / TemporaryFileName("t.dat", c.held), "being written");
            held = open((dir / TemporaryFileName("t.dat", c.held)).c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(held, 0);
            ASSERT_EQ(flock(held, LOCK_EX), 0);
        }
        ASSERT_EQ(Save(dir / "t.dat", "new"), "");
        EXPECT_EQ(ReadAll(dir / "t.dat"), "new");
        std::vector<std::string> expected = {"t.dat"};
        if (c.held >= 0) expected.push_back(TemporaryFileName("t.dat", c.held));
        if (!c.collected)
            for (int slot : c.leftovers) expected.push_back(TemporaryFileName("t.dat", slot));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(dir), expected);
        if (held >= 0) close(held);
    }
}

// A folder opened below a base reaches only what lies plainly below it: no part of the way below
// the base may be a link or "..", whether the kernel resolves the path at once or part by part.
TEST(FileIo, AFolderOpensBelowItsBaseOnlyAlongPartsThatAreNoLinks)
{
    const fs::path dir = KvTest::TestFolder("fileio");
    fs::create_directories(dir / "real" / "base" / "a" / "b");
    fs::create_directories(dir / "outside");
    WriteAll(dir / "outside" / "mark", "outside");
    WriteAll(dir / "real" / "base" / "a" / "b" / "mark", "inside");
    WriteAll(dir / "real" / "base" / "file", "");
    fs::create_directory_symlink(dir / "real" / "base", dir / "linked-base");
    fs::create_directory_symlink(dir / "outside", dir / "real" / "base" / "a" / "out");
    fs::create_directory_symlink("b", dir / "real" / "base" / "a" / "inner");
    struct Case {
        const char* base;
        const char* relative;
        int error; // 0: opened, and "mark" in it reads "inside"
    } cases[] = {
        {"real/base", "a/b", 0},
        {"real/base", "a//./b", 0},
        {"linked-base", "a/b", 0}, // the base is what it is
        {"real/base", "a/out", ELOOP},
        {"real/base", "a/inner", ELOOP},
        {"real/base", "a/b/../../a/b", EXDEV},
        {"real/base", "..", EXDEV},
        {"real/base", "a/missing", ENOENT},
        {"missing", "a/b", ENOENT},
        {"real/base", "file", ENOTDIR},
    };
    for (const bool walk : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.base) + " / " + c.relative + (walk ? " part by part" : ""));
            const int fd = Kelvane::Platform::OpenFolderBelow((dir / c.base).string(), c.relative, walk);
            if (c.error != 0) {
                // A link may also show as a part that is no folder, as the kernel words it.
                if (c.error == ELOOP) {
                    EXPECT_TRUE(fd == -ELOOP || fd == -ENOTDIR) << fd;
                } else {
                    EXPECT_EQ(fd, -c.error);
                }
                continue;
            }
            ASSERT_GE(fd, 0);
            uint64_t size = 0;
            const int file = Kelvane::Platform::OpenFileAt(fd, "mark", size);
            ASSERT_GE(file, 0);
            std::string text(size, '\0');
            EXPECT_EQ(Kelvane::Platform::ReadExactly(file, &text[0], size), 0);
            EXPECT_EQ(text, "inside");
            Kelvane::Platform::CloseFile(file);
            Kelvane::Platform::CloseFolder(fd);
        }
    }
    const int base = Kelvane::Platform::OpenFolderBelow((dir / "real").string(), "");
    ASSERT_GE(base, 0);
    EXPECT_TRUE(Kelvane::Platform::ExistsAt(base, "base"));
    EXPECT_FALSE(Kelvane::Platform::ExistsAt(base, "none"));
    Kelvane::Platform::CloseFolder(base);
}

// Files of an opened folder: only regular files are read, links are never followed, and a
// replacement refuses a link at its name, leaving where it leads to the caller.
TEST(FileIo, FilesOfAnOpenedFolderAreReadAndReplacedWithoutFollowingLinks)
{
    const fs::path dir = KvTest::TestFolder("fileio");
    WriteAll(dir / "plain", "plain bytes");
    WriteAll(dir / "empty", "");
    WriteAll(dir / "elsewhere", "kept");
    fs::create_symlink(dir / "elsewhere", dir / "link");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "sub");
    const int folder = Kelvane::Platform::OpenFolderBelow(dir.string(), "");
    ASSERT_GE(folder, 0);

    struct Read {
        const char* name;
        int error;
        std::string content;
    } reads[] = {
        {"plain", 0, "plain bytes"}, {"empty", 0, ""},       {"link", ELOOP, ""},
        {"fifo", EINVAL, ""},        {"sub", EINVAL, ""},    {"none", ENOENT, ""},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.name);
        uint64_t size = 0;
        const int fd = Kelvane::Platform::OpenFileAt(folder, r.name, size);
        if (r.error != 0) {
            EXPECT_EQ(fd, -r.error);
            continue;
        }
        ASSERT_GE(fd, 0);
        std::string text(size, '\0');
        EXPECT_EQ(Kelvane::Platform::ReadExactly(fd, &text[0], size), 0);
        EXPECT_EQ(text, r.content);
        char more = 0;
        EXPECT_EQ(Kelvane::Platform::ReadExactly(fd, &more, 1), EIO) << "the file ends";
        Kelvane::Platform::CloseFile(fd);
    }

    struct Replace {
        const char* name;
        int error;
        std::string folderToFlush;
    } replaces[] = {
        {"plain", 0, ""},
        {"new", 0, dir.string()},
        {"link", ELOOP, "unset"},
        {"fifo", EINVAL, "unset"},
        {"sub", EISDIR, "unset"},
        {"..", EISDIR, "unset"},
        {"sub/x", EINVAL, "unset"},
    };
    for (const Replace& r : replaces) {
        SCOPED_TRACE(r.name);
        std::string flush = "unset";
        EXPECT_EQ(Kelvane::Platform::ReplaceFileContentsAt(folder, dir.string(), r.name, "new", 3, &flush), r.error);
        EXPECT_EQ(flush, r.folderToFlush);
        if (r.error == 0) {
            EXPECT_EQ(ReadAll(dir / r.name), "new");
        }
    }
    // Without a caller to flush it, a new name is flushed into its folder at once.
    EXPECT_EQ(Kelvane::Platform::ReplaceFileContentsAt(folder, dir.string(), "newer", "x", 1), 0);
    Kelvane::Platform::CloseFolder(folder);
    EXPECT_EQ(ReadAll(dir / "elsewhere"), "kept");
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"elsewhere", "empty", "fifo", "link", "new", "newer", "plain",
                                                    "sub"}));
}

TEST(FileIo, AppendFileAddsWholeRecordsAtTheEndAndNeverFollowsALink)
{
    const fs::path dir = KvTest::TestFolder("fileio");
    AppendFile first, second;
    ASSERT_EQ(first.Open((dir / "log").string()), 0);
    ASSERT_EQ(second.Open((dir / "log").string()), 0);
    EXPECT_EQ(first.Append("one\n", 4), 0);
    EXPECT_EQ(second.Append("two\n", 4), 0);
    EXPECT_EQ(first.Append("three\n", 6), 0);
    EXPECT_EQ(ReadAll(dir / "log"), "one\ntwo\nthree\n");

    WriteAll(dir / "elsewhere", "kept");
    fs::create_symlink(dir / "elsewhere", dir / "link");
    AppendFile linked;
    EXPECT_EQ(linked.Open((dir / "link").string()), ELOOP);
    EXPECT_FALSE(linked.IsOpen());
    EXPECT_EQ(linked.Append("x", 1), EBADF);
    EXPECT_EQ(ReadAll(dir / "elsewhere"), "kept");
}
