#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <new>
#include <random>
#include <sched.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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
using Kelvane::Platform::ReplaceKeepingSpareAt;
using Kelvane::Platform::SpareFileName;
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

// What lies under a name, told apart down to its file: its kind, what it holds or leads to, its
// inode and its count of names. A fifo is never opened.
std::string Describe(const fs::path& path)
{
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0) return "nothing";
    std::string what;
    if (S_ISLNK(st.st_mode)) {
        what = "link to " + fs::read_symlink(path).string();
    } else if (S_ISDIR(st.st_mode)) {
        what = "folder of";
        for (const std::string& name : Names(path)) what += " " + Describe(path / name);
    } else if (S_ISFIFO(st.st_mode)) {
        what = "fifo";
    } else {
        what = "file '" + ReadAll(path) + "'";
    }
    return what + " #" + std::to_string(st.st_ino) + " x" + std::to_string(st.st_nlink);
}

// Every name of the folder but one, each with what lies under it.
std::vector<std::string> DescribeFolder(const fs::path& dir, const std::string& except)
{
    std::vector<std::string> all;
    for (const std::string& name : Names(dir))
        if (name != except) all.push_back(name + ": " + Describe(dir / name));
    return all;
}

ino_t Inode(const fs::path& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A file's content, read as the engine reads files of an opened folder, or "unreadable: <error>".
std::string ReadAt(int folder, const std::string& name)
{
    uint64_t size = 0;
    const int fd = Kelvane::Platform::OpenFileAt(folder, name, size);
    if (fd < 0) return "unreadable: " + std::string(strerror(-fd));
    std::string text(size, '\0');
    const int err = size ? Kelvane::Platform::ReadExactly(fd, &text[0], size) : 0;
    Kelvane::Platform::CloseFile(fd);
    return err ? "unreadable: " + std::string(strerror(err)) : text;
}

// Forked children that end with the test, however it ends: killed and reaped.
class Children {
public:
    ~Children()
    {
        for (pid_t pid : m_running) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Runs body in a child that dies with the test process; the child's exit code is body's.
    template <class Body>
    void Start(Body body)
    {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            _exit(body());
        }
        m_running.push_back(pid);
    }
    // Whether a child has ended other than by exiting with 0 (with wait, once every child has
    // ended); children that ended are reaped.
    bool AnyFailed(bool wait = false)
    {
        for (auto it = m_running.begin(); it != m_running.end();) {
            int status = 0;
            if (waitpid(*it, &status, wait ? 0 : WNOHANG) != *it) {
                ++it;
                continue;
            }
            m_failed = m_failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
            it = m_running.erase(it);
        }
        return m_failed;
    }

private:
    std::vector<pid_t> m_running;
    bool m_failed = false;
};

// Forks a child that saves over and over (save, given the round) and kills it once it has saved:
// at once, or, in odd rounds, at some moment of a later save.
void KillWhileSaving(const std::function<void(int)>& save, int round, std::mt19937& random)
{
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        for (bool first = true;; first = false) {
            save(round);
            if (first && write(report[1], "s", 1) != 1) _exit(1);
        }
    }
    close(report[1]);
    char c = 0;
    ASSERT_EQ(read(report[0], &c, 1), 1);
    close(report[0]);
    if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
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
        KillWhileSaving(
            [&](int round) {
                const std::string data(4 << 20, static_cast<char>('a' + round % 26));
                ReplaceFileContents(target.string(), data.data(), data.size());
            },
            kill, random);
        ASSERT_FALSE(HasFatalFailure());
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

// A save keeping a spare writes over the spare's file and trades names with the target: the first
// save names its file as the target, each later one leaves the replaced content as the spare, and
// from then on the same two files serve every save. The target keeps its permissions.
TEST(FileIo, ASaveKeepingASpareTradesNamesWithItsSpareAndMakesNoFile)
{
    const fs::path dir = KvTest::TestFolder("fileio");
    const fs::path target = dir / "p.dat";
    const fs::path spare = dir / SpareFileName("p.dat");
    EXPECT_EQ(spare.filename(), ".p.dat.spare");
    const int folder = Kelvane::Platform::OpenFolderBelow(dir.string(), "");
    ASSERT_GE(folder, 0);
    struct Step {
        const char* what;
        std::string content;
        mode_t mode;            // given to the target before the save; 0: left as it is
        const char* spareHolds; // afterwards; nullptr: there is no spare
    } steps[] = {
        {"first save", "first", 0, nullptr},
        {"second save", "second", 0, "first"},
        {"third save", "third", 0, "second"},
        {"a spare larger than the content", "4", 0, "third"},
        {"permissions other than the spare's", "fifth save", 0600, "4"},
        {"an empty content", "", 0640, "fifth save"},
        {"an empty spare", "seventh", 0, ""},
        {"a spare smaller than the content", std::string(100000, 'e'), 0, "seventh"},
    };
    for (const Step& c : steps) {
        SCOPED_TRACE(c.what);
        if (c.mode) fs::permissions(target, fs::perms(c.mode));
        struct stat targetBefore{}, spareBefore{};
        const bool targetWas = lstat(target.c_str(), &targetBefore) == 0;
        const bool spareWas = lstat(spare.c_str(), &spareBefore) == 0;
        std::string flush = "unset";
        ASSERT_EQ(ReplaceKeepingSpareAt(folder, dir.string(), "p.dat", c.content.data(), c.content.size(), &flush), 0);
        EXPECT_EQ(ReadAll(target), c.content);
        // Only a new name needs the folder flushed.
        EXPECT_EQ(flush, targetWas ? "" : dir.string());
        if (c.spareHolds) {
            EXPECT_EQ(ReadAll(spare), c.spareHolds);
            EXPECT_EQ(Names(dir), (std::vector<std::string>{".p.dat.spare", "p.dat"}));
        } else {
            EXPECT_EQ(Names(dir), (std::vector<std::string>{"p.dat"}));
        }
        struct stat after{};
        ASSERT_EQ(lstat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_nlink, 1u);
        // The replaced file is the spare now, and a spare there before is the target: no file made.
        if (targetWas) {
            EXPECT_EQ(Inode(spare), targetBefore.st_ino);
            EXPECT_EQ(after.st_mode & 07777, targetBefore.st_mode & 07777);
        }
        if (spareWas) {
            EXPECT_EQ(after.st_ino, spareBefore.st_ino);
        }
    }

    // Without a caller to flush it, a new name is flushed into its folder at once.
    EXPECT_EQ(ReplaceKeepingSpareAt(folder, dir.string(), "q.dat", "q", 1), 0);
    EXPECT_EQ(ReadAll(dir / "q.dat"), "q");
    EXPECT_EQ(Names(dir), (std::vector<std::string>{".p.dat.spare", "p.dat", "q.dat"}));
    Kelvane::Platform::CloseFolder(folder);
}

// Whatever lies under the spare's name that cannot take the bytes in place is left exactly as it
// is, and the save goes through a new file as a save without a spare does.
TEST(FileIo, ASpareThatCannotServeIsLeftAsItIsAndTheSaveGoesThroughANewFile)
{
    const fs::path root = KvTest::TestFolder("fileio");
    WriteAll(root / "outside", "outside the folder");
    // Puts something under the spare's name; returns a descriptor to close after the save, or -1.
    using Make = int (*)(const fs::path& root, const fs::path& dir, const fs::path& spare);
    struct Case {
        const char* what;
        Make make;
    } cases[] = {
        {"a link to a file outside the folder",
         [](const fs::path& r, const fs::path&, const fs::path& s) {
             fs::create_symlink(r / "outside", s);
             return -1;
         }},
        {"a link to nothing",
         [](const fs::path&, const fs::path& d, const fs::path& s) {
             fs::create_symlink(d / "nothing", s);
             return -1;
         }},
        {"a folder",
         [](const fs::path&, const fs::path&, const fs::path& s) {
             WriteAll(s / "inside", "inside");
             return -1;
         }},
        {"a fifo",
         [](const fs::path&, const fs::path&, const fs::path& s) {
             return mkfifo(s.c_str(), 0600) == 0 ? -1 : -2;
         }},
        {"a file with a second name",
         [](const fs::path&, const fs::path& d, const fs::path& s) {
             WriteAll(d / "other", "the other name's");
             fs::create_hard_link(d / "other", s);
             return -1;
         }},
        {"a file another writer holds",
         [](const fs::path&, const fs::path&, const fs::path& s) {
             WriteAll(s, "being written");
             const int fd = open(s.c_str(), O_RDWR | O_CLOEXEC);
             return fd >= 0 && flock(fd, LOCK_EX) == 0 ? fd : -2;
         }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = root / ("case" + std::to_string(index++));
        const fs::path spare = dir / SpareFileName("t.dat");
        WriteAll(dir / "t.dat", "old");
        const int held = c.make(root, dir, spare);
        ASSERT_NE(held, -2);
        const std::vector<std::string> before = DescribeFolder(dir, "t.dat");
        const int folder = Kelvane::Platform::OpenFolderBelow(dir.string(), "");
        ASSERT_GE(folder, 0);
        for (const char* content : {"new", "newer"}) {
            std::string flush = "unset";
            EXPECT_EQ(ReplaceKeepingSpareAt(folder, dir.string(), "t.dat", content, std::strlen(content), &flush), 0);
            EXPECT_EQ(ReadAll(dir / "t.dat"), content);
            EXPECT_EQ(flush, "");
            EXPECT_EQ(DescribeFolder(dir, "t.dat"), before);
        }
        EXPECT_EQ(ReadAll(root / "outside"), "outside the folder");
        if (held >= 0) {
            // Once its writer is done, the spare serves the next save.
            const ino_t heldFile = Inode(spare);
            close(held);
            EXPECT_EQ(ReplaceKeepingSpareAt(folder, dir.string(), "t.dat", "newest", 6), 0);
            EXPECT_EQ(ReadAll(dir / "t.dat"), "newest");
            EXPECT_EQ(Inode(dir / "t.dat"), heldFile);
            EXPECT_EQ(ReadAll(spare), "newer");
        }
        Kelvane::Platform::CloseFolder(folder);
    }
}

// A target with other names gets the new file while they keep the old one; a link or a folder at
// the target's name is refused, and nothing is written or made for it.
TEST(FileIo, ASaveKeepingASpareLeavesATargetsOtherNamesTheirFileAndRefusesLinksAndFolders)
{
    const fs::path dir = KvTest::TestFolder("fileio");
    const fs::path target = dir / "t.dat";
    const fs::path spare = dir / SpareFileName("t.dat");
    const int folder = Kelvane::Platform::OpenFolderBelow(dir.string(), "");
    ASSERT_GE(folder, 0);
    ASSERT_EQ(ReplaceKeepingSpareAt(folder, dir.string(), "t.dat", "one", 3), 0);
    ASSERT_EQ(ReplaceKeepingSpareAt(folder, dir.string(), "t.dat", "two", 3), 0);
    ASSERT_EQ(ReadAll(spare), "one");
    fs::create_hard_link(target, dir / "other.dat");

    std::string flush = "unset";
    EXPECT_EQ(ReplaceKeepingSpareAt(folder, dir.string(), "t.dat", "three", 5, &flush), 0);
    EXPECT_EQ(flush, "");
    EXPECT_EQ(ReadAll(target), "three");
    EXPECT_EQ(ReadAll(dir / "other.dat"), "two");
    EXPECT_EQ(fs::hard_link_count(target), 1u);
    EXPECT_EQ(fs::hard_link_count(dir / "other.dat"), 1u);
    // The spare took the target's name: the other name's file is nobody's spare.
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"other.dat", "t.dat"}));
    EXPECT_EQ(ReplaceKeepingSpareAt(folder, dir.string(), "t.dat", "four", 4), 0);
    EXPECT_EQ(ReadAll(target), "four");
    EXPECT_EQ(ReadAll(spare), "three");
    EXPECT_EQ(ReadAll(dir / "other.dat"), "two");

    WriteAll(dir / "elsewhere", "kept");
    fs::create_symlink(dir / "elsewhere", dir / "link");
    fs::create_symlink(dir / "nothing", dir / "dangling");
    WriteAll(dir / "sub" / "inside", "inside");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const std::vector<std::string> before = DescribeFolder(dir, "");
    struct Refusal {
        const char* name;
        int error;
    } refusals[] = {
        {"link", ELOOP}, {"dangling", ELOOP}, {"sub", EISDIR},  {"fifo", EINVAL},
        {"..", EISDIR},  {"", EISDIR},        {"sub/inside", EINVAL},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        flush = "unset";
        EXPECT_EQ(ReplaceKeepingSpareAt(folder, dir.string(), r.name, "new", 3, &flush), r.error);
        EXPECT_EQ(flush, "unset");
    }
    EXPECT_EQ(DescribeFolder(dir, ""), before);
    EXPECT_EQ(ReadAll(dir / "elsewhere"), "kept");
    Kelvane::Platform::CloseFolder(folder);
}

// Saves keeping a spare, killed at random moments, leave the target whole: only the spare is ever
// written. The next save writes over whatever a killed one left in the spare and trades names
// with it, so the folder holds no more than the target and its spare.
TEST(FileIo, KilledSavesKeepingASpareLeaveTheTargetWholeAndNoOtherFile)
{
    const fs::path dir = KvTest::TestFolder("fileio");
    const fs::path target = dir / "world.dat";
    const std::vector<std::string> names = {".world.dat.spare", "neighbour.dat", "world.dat"};
    WriteAll(dir / "neighbour.dat", "another target");
    WriteAll(target, std::string(4 << 20, '-'));
    std::mt19937 random(54321);
    const int childFolder = Kelvane::Platform::OpenFolderBelow(dir.string(), "");
    ASSERT_GE(childFolder, 0);
    for (int kill = 0; kill < 20; ++kill) {
        SCOPED_TRACE(kill);
        KillWhileSaving(
            [&](int round) {
                const std::string data(4 << 20, static_cast<char>('a' + round % 26));
                if (ReplaceKeepingSpareAt(childFolder, dir.string(), "world.dat", data.data(), data.size()) != 0) _exit(2);
            },
            kill, random);
        ASSERT_FALSE(HasFatalFailure());
        const std::string content = ReadAll(target);
        ASSERT_EQ(content.size(), 4u << 20);
        EXPECT_EQ(std::count(content.begin(), content.end(), content[0]), 4 << 20);
        EXPECT_EQ(Names(dir), names);
    }
    Kelvane::Platform::CloseFolder(childFolder);
    const std::string last = ReadAll(target);
    const int folder = Kelvane::Platform::OpenFolderBelow(dir.string(), "");
    ASSERT_GE(folder, 0);
    EXPECT_EQ(ReplaceKeepingSpareAt(folder, dir.string(), "world.dat", "final", 5), 0);
    Kelvane::Platform::CloseFolder(folder);
    EXPECT_EQ(Names(dir), names);
    EXPECT_EQ(ReadAll(target), "final");
    EXPECT_TRUE(ReadAll(dir / SpareFileName("world.dat")) == last) << "the spare holds the replaced content";
}

// Two writers in two processes save one target over and over while a reader reads it. A writer
// that finds the other at work on the spare goes through a new file; one that looks at the target
// while the other replaces it still trades names with what took its place. A read that at most
// one save overlapped is whole (a reader that keeps the target open over two saves may see its
// file taken as the spare and written over); between the writers' rounds the target and its spare
// are both whole and the folder's only names.
TEST(FileIo, TwoWritersKeepingASpareLeaveTheTargetWholeForAReader)
{
    const fs::path dir = KvTest::TestFolder("fileio");
    const std::string contents[2] = {std::string(48 << 10, 'a'), std::string(80 << 10, 'b')};
    const auto Whole = [&](const std::string& s) { return s == contents[0] || s == contents[1]; };
    const auto Short = [](const std::string& s) { return s.substr(0, 40) + "... (" + std::to_string(s.size()) + ")"; };
    const std::vector<std::string> names = {".t.dat.spare", "t.dat"};
    WriteAll(dir / "t.dat", contents[0]);
    constexpr int kRounds = 100, kSavesPerRound = 10;

    struct Shared {
        std::atomic<int> round;    // the round the writers may run
        std::atomic<int> finishedRounds[2];
        std::atomic<int> started;  // saves begun
        std::atomic<int> finished; // saves returned
    };
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    Shared* shared = new (memory) Shared{};
    shared->round = -1;
    {
        Children writers;
        for (int w = 0; w < 2; ++w) {
            writers.Start([&, w] {
                const int folder = Kelvane::Platform::OpenFolderBelow(dir.string(), "");
                if (folder < 0) return 3;
                for (int round = 0; round < kRounds; ++round) {
                    while (shared->round.load() < round) sched_yield();
                    for (int i = 0; i < kSavesPerRound; ++i) {
                        ++shared->started;
                        const int err = ReplaceKeepingSpareAt(folder, dir.string(), "t.dat", contents[w].data(),
                                                              contents[w].size());
                        ++shared->finished;
                        if (err) return 4;
                    }
                    shared->finishedRounds[w] = round + 1;
                }
                return 0;
            });
        }
        const int folder = Kelvane::Platform::OpenFolderBelow(dir.string(), "");
        ASSERT_GE(folder, 0);
        int checkedWhileSaving = 0;
        for (int round = 0; round < kRounds; ++round) {
            shared->round = round;
            while (shared->finishedRounds[0] <= round || shared->finishedRounds[1] <= round) {
                ASSERT_FALSE(writers.AnyFailed()) << "a writer failed in round " << round;
                const int finishedBefore = shared->finished;
                const std::string read = ReadAt(folder, "t.dat");
                if (shared->started - finishedBefore > 1) continue;
                ++checkedWhileSaving;
                ASSERT_TRUE(Whole(read)) << "round " << round << ": " << Short(read);
            }
            const std::string read = ReadAt(folder, "t.dat");
            ASSERT_TRUE(Whole(read)) << "after round " << round << ": " << Short(read);
            ASSERT_EQ(Names(dir), names) << "after round " << round;
            ASSERT_TRUE(Whole(ReadAll(dir / ".t.dat.spare"))) << "after round " << round;
        }
        EXPECT_FALSE(writers.AnyFailed(true));
        EXPECT_EQ(shared->finished.load(), 2 * kRounds * kSavesPerRound);
        Kelvane::Platform::CloseFolder(folder);
        RecordProperty("ReadsCheckedWhileSaving", checkedWhileSaving);
    }
    shared->~Shared();
    munmap(memory, sizeof(Shared));
}

// A save whose write into the spare fails halfway (a full disk, here a file size limit) reports
// the error and leaves the target as it was; the spare it tore is written whole by the next save.
TEST(FileIo, ASaveKeepingASpareThatFailsHalfwayLeavesTheTargetAndReportsTheError)
{
    const fs::path dir = KvTest::TestFolder("fileio");
    WriteAll(dir / "world.dat", "the old world");
    WriteAll(dir / SpareFileName("world.dat"), "an older world");
    const int folder = Kelvane::Platform::OpenFolderBelow(dir.string(), "");
    ASSERT_GE(folder, 0);
    const std::string big(100000, 'n');
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(ReplaceKeepingSpareAt(folder, dir.string(), "world.dat", big.data(), big.size()));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), EFBIG);
    EXPECT_EQ(ReadAll(dir / "world.dat"), "the old world");
    EXPECT_EQ(Names(dir), (std::vector<std::string>{".world.dat.spare", "world.dat"}));

    EXPECT_EQ(ReplaceKeepingSpareAt(folder, dir.string(), "world.dat", big.data(), big.size()), 0);
    EXPECT_EQ(ReadAll(dir / "world.dat"), big);
    EXPECT_EQ(ReadAll(dir / SpareFileName("world.dat")), "the old world");
    Kelvane::Platform::CloseFolder(folder);
}
