/*
 * Exercises the File functions, FileSaveBatch and OpenedFolder against real files, links, fifos
 * and devices on Linux. The fixture gives the tests a scratch folder, m_dir, and a few scoped
 * helpers swap process-wide state (the working folder, environment variables, the cached
 * application paths) and put it back when they go. Many tests walk a table of cases: they prepare
 * files with plain stream helpers, call the engine inside Logged to capture its log, then compare
 * return value, content and log text. Output arguments often start with stale content, so a call
 * that fails without emptying them is noticed. Several tests run the same checks in the scratch
 * folder and below the persistent data folder, because paths in the latter may not lead out
 * through links.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/kvtestfiles.h"
#include "support/kvtestvalues.h"
#include "utils/kvapplication.h"
#include "utils/kvbytestream.h"
#include "utils/kvexception.h"
#include "utils/kvfile.h"

namespace fs = std::filesystem;
using namespace Kelvane;
using KvTest::Logged;
using KvTest::ReadAll;
using KvTest::WriteAll;

namespace {

// Copies by count rather than up to a terminator, so zero bytes inside the data take part in the
// comparisons.
std::string ToString(const Bytes& b) { return std::string(b.Data(), static_cast<size_t>(b.Count())); }

// Folder enumeration has no fixed order, so listings are sorted before they are compared. The sort
// goes by byte value: "." comes before capitals and capitals before small letters, and expected
// lists have to be written in that order, for example ".txt", "UPPER.TXT", "noext".
std::vector<std::string> Sorted(const ArrayList<IString>& list)
{
    std::vector<std::string> out = KvTest::Names(list);
    std::sort(out.begin(), out.end());
    return out;
}

// Every test gets its own folder below the process's temporary root.
class FileTest : public KvTest::FolderTest {
protected:
    FileTest() : FolderTest("files") {}
};

// A folder of the test inside the per-user data folder, where reads check that no link leads out,
// removed again at the end.
class DataFolderOfTest {
public:
    // Asking for the persistent data path may create that folder and stores it in g_application.
    // Whatever an aborted earlier run left under this name is removed first, so a test starts with
    // an empty folder. Two tests that are alive at once must not share a name, since each would
    // delete the other's files.
    explicit DataFolderOfTest(const std::string& name)
        : m_path(fs::path(File::GetPersistentDataPath().Str()) / name)
    {
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~DataFolderOfTest() { fs::remove_all(m_path); }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// Changes the working folder for one test, so relative paths name the test's folder.
class WorkingFolder {
public:
    // The old folder is stored by the member initializer, which runs before the body changes it.
    // The working folder belongs to the whole process, so relative paths used anywhere else are
    // affected too while this object lives.
    explicit WorkingFolder(const fs::path& dir) : m_old(fs::current_path()) { fs::current_path(dir); }
    ~WorkingFolder() { fs::current_path(m_old); }

private:
    fs::path m_old;
};

} // namespace

// Outside the data folders and inside one, where the path is checked for links leading out too.
TEST_F(FileTest, OpenWholeAndPartialRanges)
{
    const DataFolderOfTest data("RangeTest");
    for (const fs::path& dir : {m_dir, data.Path()}) {
        SCOPED_TRACE(dir.string());
        WriteAll(dir / "ten", "0123456789");
        struct Case {
            bool partial;
            unsigned offset;
            unsigned count;
            bool ok;
            const char* bytes;
        } cases[] = {
            {false, 0, 0, true, "0123456789"},
            {false, 5, 1, true, "0123456789"}, // the range is ignored without partial
            {true, 8, 2, true, "89"},
            {true, 8, 3, false, ""},
            {true, 0, 10, true, "0123456789"},
            {true, 10, 0, true, ""},
            {true, 11, 0, false, ""},
            {true, 0, 11, false, ""},
            {true, 0xFFFFFFFFu, 2, false, ""}, // offset + count wraps in 32 bits
            {true, 2, 0xFFFFFFFFu, false, ""},
        };
        // The file has 10 bytes, and a range is good when offset plus count is at most 10. So 8
        // and 2 end exactly at 10 and give "89", while 8 and 3 end at 11 and are refused. An empty
        // range may start at 10 but not at 11. With 0xFFFFFFFF and 2 a 32-bit sum would be 1 and
        // look valid, so the check has to hold without wrapping.
        for (const auto& c : cases) {
            // The three stale bytes must be gone after a refusal as well: the failing cases expect
            // an empty result, not the old content.
            Bytes out(3); // whatever was there goes
            bool ok = false;
            const IString path((dir / "ten").string());
            const std::string log = Logged([&] { ok = File::Open(path, out, c.partial, c.offset, c.count); });
            SCOPED_TRACE(::testing::Message() << c.partial << " " << c.offset << " " << c.count);
            EXPECT_EQ(ok, c.ok);
            EXPECT_EQ(ToString(out), c.bytes);
            const std::string message = "[ERROR]Cannot open file path: " + (dir / "ten").string() + "\n";
            // A success has to be silent, while for a failure it is enough that the line with the
            // full path occurs somewhere in the log.
            if (c.ok) EXPECT_EQ(log, "");
            else EXPECT_NE(log.find(message), std::string::npos) << log;
        }
    }
}

TEST_F(FileTest, OpenRefusesWhatIsNotARegularFile)
{
    const DataFolderOfTest data("RefusalTest");
    for (const fs::path& dir : {m_dir, data.Path()}) {
        SCOPED_TRACE(dir.string());
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
        fs::create_directories(dir / "folder");
        // A link to the fifo: it is followed, and what it leads to is refused the same.
        fs::create_symlink(dir / "fifo", dir / "fifo-link");
        const auto At = [&dir](const char* name) { return IString((dir / name).string()); };
        // Besides the fifo and the folder, the names cover a link to the fifo, a folder written
        // with a trailing separator and a file whose parent does not exist. All of them have to
        // end the same way in each reading function: false or an exception, with the output
        // emptied.
        for (const char* name : {"missing", "folder", "fifo", "fifo-link", "folder/", "missing/x"}) {
            Bytes bytes;
            IString text("old");
            // A fifo with no writer would block an open for reading: it must be refused at once.
            const auto start = std::chrono::steady_clock::now();
            const std::string log = Logged([&] {
                EXPECT_FALSE(File::Open(At(name), bytes)) << name;
                EXPECT_FALSE(File::Open(At(name), text)) << name;
            });
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
            EXPECT_EQ(bytes.Count(), 0);
            EXPECT_TRUE(text.Empty());
            EXPECT_NE(log.find("Cannot open file path: "), std::string::npos) << log;
            EXPECT_THROW(File::ReadAsBytes(At(name)), Exception);
            // The quiet read refuses the same, and leaves the log line to the caller's Open.
            std::string quiet = "old";
            EXPECT_EQ(Logged([&] { EXPECT_FALSE(File::ReadQuietly(At(name), quiet)) << name; }), "");
            EXPECT_TRUE(quiet.empty()) << name;
            // So does the read of a file of a known size, whatever size it expects, at once.
            for (const size_t expected : {size_t{1}, size_t{10}, size_t{4096}}) {
                // Starts at a value that is not zero, so the later check shows that the refused
                // call itself reset it.
                size_t size = 7;
                std::string buffer;
                const auto at = std::chrono::steady_clock::now();
                EXPECT_EQ(Logged([&] { EXPECT_FALSE(File::ReadQuietlyIntoSized(At(name), expected, buffer, size)); }),
                          "")
                    << name;
                EXPECT_LT(std::chrono::steady_clock::now() - at, std::chrono::seconds(5));
                EXPECT_EQ(size, 0u) << name;
            }
        }
        WriteAll(dir / "ten", "0123456789");
        fs::create_symlink(dir / "ten", dir / "ten-link");
        // All four names reach the same ten bytes: directly, through a link, through ".." and
        // through ".". The folder named in "folder/../ten" was made above, so that path resolves
        // when the system walks it step by step too.
        for (const char* name : {"ten", "ten-link", "folder/../ten", "./ten"}) {
            std::string quiet;
            EXPECT_TRUE(File::ReadQuietly(At(name), quiet)) << name;
            EXPECT_EQ(quiet, "0123456789") << name;
            // Read at the size it has; any other size expected is refused, as is nothing.
            std::string buffer(40, 'x');
            size_t size = 0;
            EXPECT_TRUE(File::ReadQuietlyIntoSized(At(name), 10, buffer, size)) << name;
            // The buffer began with 40 characters and may stay longer than the file. The content
            // is therefore the first size bytes, and a caller must not take the buffer's own
            // length for it.
            EXPECT_EQ(buffer.substr(0, size), "0123456789") << name;
            // The expected size has to match exactly. 9 and 11 are one off on either side of the
            // true 10, so neither a truncated read nor a short read may pass for success.
            for (const size_t other : {size_t{0}, size_t{1}, size_t{9}, size_t{11}, size_t{4096}}) {
                EXPECT_FALSE(File::ReadQuietlyIntoSized(At(name), other, buffer, size)) << name << " " << other;
                EXPECT_EQ(size, 0u);
            }
        }
    }
}

TEST_F(FileTest, PathsAreNormalisedBeforeUse)
{
    WriteAll(m_dir / "n.txt", "norm");
    // On Linux a backslash is an ordinary character in a file name. Without the conversion this
    // would name a file in the parent folder whose name contains a backslash, and the open would
    // fail.
    const std::string withBackslashes = m_dir.string() + "\\n.txt";
    IString text;
    EXPECT_TRUE(File::Open(IString(withBackslashes), text));
    EXPECT_STREQ(text.c_str(), "norm");
    EXPECT_TRUE(File::IsPathExist(IString(m_dir.string() + "/")));
    EXPECT_TRUE(File::Save(IString(m_dir.string() + "\\m.txt"), IString("x")));
    EXPECT_EQ(ReadAll(m_dir / "m.txt"), "x");
}

TEST_F(FileTest, StringRoundTripKeepsZeroBytesAndAddsNoTerminator)
{
    // The first text is built with an explicit length of 6, since a constructor taking only the
    // literal would stop at the first zero byte and leave just "a". The others cover an empty
    // file, a single zero byte and text outside ASCII.
    struct Case {
        std::string text;
    } cases[] = {{std::string("a\0b\0\0c", 6)}, {""}, {"plain text"}, {std::string(1, '\0')}, {"\xe4\xb8\xad\xe6\x96\x87"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(File::Save(P("s.bin"), IString(c.text)));
        // The size on disk is checked apart from the round trip: a terminator that Save added and
        // Open stripped again would go unnoticed below, but here it makes the file one byte too
        // long.
        EXPECT_EQ(fs::file_size(m_dir / "s.bin"), c.text.size());
        IString back("stale");
        ASSERT_TRUE(File::Open(P("s.bin"), back));
        EXPECT_EQ(back.Str(), c.text);
        EXPECT_EQ(File::ReadAsString(P("s.bin")).Str(), c.text);
    }
}

TEST_F(FileTest, ByteStreamReadsStartAtZeroAndSavesWriteTheWholeBuffer)
{
    WriteAll(m_dir / "empty", "");
    ByteStream stream;
    // Leaves the stream with 4 bytes and its read position at 2. Opening an empty file must reset
    // both; a position kept at 2 would lie beyond the end of the new content.
    stream.Write<int32_t>(7);
    stream.Read<int16_t>();
    ASSERT_TRUE(File::Open(P("empty"), stream));
    EXPECT_EQ(stream.Count(), 0u);
    EXPECT_EQ(stream.GetReadPosition(), 0u);

    ByteStream out;
    // The low byte is stored first, so the two numbers become the bytes 01 to 08 in order. The
    // range of 4 bytes from offset 2 read back below is then 03 04 05 06, which gives 0x06050403.
    out.Write<uint32_t>(0x04030201u);
    out.Write<uint32_t>(0x08070605u);
    out.Read<uint32_t>(); // the read position is in the middle
    ASSERT_TRUE(File::Save(P("stream.bin"), out));
    EXPECT_EQ(ReadAll(m_dir / "stream.bin"), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));

    ByteStream in;
    in.Write<uint8_t>(9);
    ASSERT_TRUE(File::Open(P("stream.bin"), in, true, 2, 4));
    EXPECT_EQ(in.Count(), 4u);
    EXPECT_EQ(in.GetReadPosition(), 0u);
    EXPECT_EQ(in.Read<uint32_t>(), 0x06050403u);
    // Offset 6 plus 4 is 10, past the 8 bytes in the file. The refusal also has to drop the four
    // bytes left by the read before it.
    EXPECT_FALSE(File::Open(P("stream.bin"), in, true, 6, 4));
    EXPECT_EQ(in.Count(), 0u);
}

TEST_F(FileTest, SaveFormsAndRanges)
{
    const unsigned char raw[] = {'a', 'b', 'c', 'd', 'e'};
    Bytes bytes(reinterpret_cast<const char*>(raw), 5);
    struct Case {
        const char* what;
        // A plain function pointer lets one table hold calls to different overloads of Save.
        // Lambdas convert to it only without captures, which is why path, bytes and raw data are
        // handed in as parameters.
        bool (*save)(const IString&, const Bytes&, const unsigned char*);
        bool ok;
        const char* content;
    } cases[] = {
        {"raw range", [](const IString& p, const Bytes&, const unsigned char* r) { return File::Save(p, r, 1, 3); },
         true, "bcd"},
        {"raw empty", [](const IString& p, const Bytes&, const unsigned char* r) { return File::Save(p, r, 0, 0); },
         true, ""},
        {"raw null with count",
         [](const IString& p, const Bytes&, const unsigned char*) { return File::Save(p, nullptr, 0, 3); }, false,
         "old"},
        {"bytes whole", [](const IString& p, const Bytes& b, const unsigned char*) { return File::Save(p, b); }, true,
         "abcde"},
        {"bytes range", [](const IString& p, const Bytes& b, const unsigned char*) { return File::Save(p, b, 3, 2); },
         true, "de"},
        {"bytes range past the end",
         [](const IString& p, const Bytes& b, const unsigned char*) { return File::Save(p, b, 3, 3); }, false, "old"},
        {"bytes range that wraps",
         [](const IString& p, const Bytes& b, const unsigned char*) { return File::Save(p, b, 0xFFFFFFFFu, 2); },
         false, "old"},
    };
    // For Bytes the range is checked against the 5 bytes held: 3 and 2 give "de", 3 and 3 would
    // end at 6, and 0xFFFFFFFF with 2 would wrap to 1. A raw pointer carries no length, so for it
    // the caller answers for the range, and the refusal tested here is a null pointer with a
    // count.
    for (const auto& c : cases) {
        // The target is reset for each case, so a refused save can be told from one that emptied
        // or cut the file: "old" must still be there.
        WriteAll(m_dir / "out", "old");
        bool ok = false;
        const std::string log = Logged([&] { ok = c.save(P("out"), bytes, raw); });
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(ReadAll(m_dir / "out"), c.content) << c.what;
        if (!c.ok) {
            EXPECT_NE(log.find("[ERROR]Cannot save file path: " + (m_dir / "out").string()), std::string::npos);
        }
    }
}

TEST_F(FileTest, SaveReplacesThroughATemporaryFileAndKeepsPermissionsAndLinks)
{
    WriteAll(m_dir / "keep.txt", "old");
    // A save that puts a new file in the old one's place has to carry the permissions over, or the
    // file would come out with those of a newly created one.
    fs::permissions(m_dir / "keep.txt", fs::perms(0640));
    ASSERT_TRUE(File::Save(P("keep.txt"), IString("new content")));
    EXPECT_EQ(ReadAll(m_dir / "keep.txt"), "new content");
    EXPECT_EQ(fs::status(m_dir / "keep.txt").permissions() & fs::perms::mask, fs::perms(0640));

    // Saving through a link writes the file it names and leaves the link a link.
    WriteAll(m_dir / "real.txt", "old");
    // The link's target is relative and is resolved from the folder holding the link, not from the
    // working folder. Replacing the link's own name would turn it into a regular file and leave
    // real.txt with its old content.
    fs::create_symlink("real.txt", m_dir / "link.txt");
    ASSERT_TRUE(File::Save(P("link.txt"), IString("via link")));
    EXPECT_TRUE(fs::is_symlink(m_dir / "link.txt"));
    EXPECT_EQ(ReadAll(m_dir / "real.txt"), "via link");

    // A name at the file system's length limit still saves (the temporary name stays short enough).
    const std::string longName(255, 'n');
    ASSERT_TRUE(File::Save(P(longName), IString("long")));
    EXPECT_EQ(ReadAll(m_dir / longName), "long");

    // No temporary file is left behind.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"keep.txt", "link.txt", longName, "real.txt"}));
}

TEST_F(FileTest, FailedSavesReturnFalseAndLeaveTheOldFile)
{
    fs::create_directories(m_dir / "folder");
    WriteAll(m_dir / "folder" / "inside", "x");
    // Each target fails at a different point. /dev/full can be opened but refuses data as if the
    // disk were full, a missing folder leaves no place to create a file, a folder cannot be
    // replaced by a file, and /proc takes no new files.
    struct Case {
        const char* what;
        std::string path;
    } cases[] = {
        {"a device that is always full", "/dev/full"},
        {"a missing folder", (m_dir / "missing" / "f.txt").string()},
        {"a folder as the target", (m_dir / "folder").string()},
        {"a read-only file system", "/proc/version"},
    };
    const std::string procVersion = ReadAll("/proc/version");
    for (const auto& c : cases) {
        bool ok = true;
        const std::string log = Logged([&] { ok = File::Save(IString(c.path), IString(std::string(4096, 'z'))); });
        EXPECT_FALSE(ok) << c.what;
        EXPECT_NE(log.find("[ERROR]Cannot save file path: " + c.path + "\n"), std::string::npos) << c.what << log;
    }
    // With enough rights, renaming a finished temporary file over /dev/full would succeed and put
    // a plain file where the device was. Looking at the kind of the node catches that, even if the
    // save reported failure.
    struct stat st {};
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device must never be replaced by a file";
    EXPECT_EQ(ReadAll(m_dir / "folder" / "inside"), "x");
    EXPECT_EQ(ReadAll("/proc/version"), procVersion);
}

TEST_F(FileTest, AWriteThatFailsHalfwayLeavesTheOldFileAndNoTemporaryFile)
{
    WriteAll(m_dir / "world.dat", "the old world");
    // In a child, a file size limit makes the write fail after 64 bytes, like a full disk.
    const pid_t pid = fork();
    if (pid == 0) {
        // Going over the file size limit raises SIGXFSZ, which by default ends the process. When
        // it is ignored the write returns an error instead, and that is the path under test.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        const bool ok = File::Save(IString((m_dir / "world.dat").string()), IString(std::string(100000, 'n')));
        // _exit skips the flushing of streams, so buffered log text is written out first. It also
        // skips exit handlers and the test's teardown, which belong to the parent; the child must
        // not remove the folder that the parent is about to inspect. Exit code 0 stands for the
        // expected result, a save that returned false.
        std::fflush(nullptr);
        _exit(ok ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // If the child was ended by a signal there is no exit code to look at, so this has to hold
    // before the code is compared.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed save must return false";
    EXPECT_EQ(ReadAll(m_dir / "world.dat"), "the old world");
    int entries = 0;
    for (const auto& e : fs::directory_iterator(m_dir)) entries += e.path().filename() != "world.dat" ? 1 : 0;
    EXPECT_EQ(entries, 0);
}

// Saves inside a batch replace their files at once; the folders' flush waits for Finish, which
// reports a folder it cannot flush. Batches nest, each flushing its own folders, in any order.
TEST_F(FileTest, ABatchOfSavesFlushesEachFolderOnceAtItsEnd)
{
    for (const char* sub : {"a", "b", "c", "d"}) fs::create_directories(m_dir / sub);
    // Returns what Finish logged and hands its result back through ok, so both can be checked
    // after one call. A second call would not do, because Finish has then already dealt with the
    // folders.
    const auto Flushed = [](FileSaveBatch& batch, bool& ok) { return Logged([&] { ok = batch.Finish(); }); };
    bool ok = false;
    std::string log;
    {
        FileSaveBatch batch;
        EXPECT_TRUE(File::Save(P("a/1.dat"), IString("one")));
        EXPECT_TRUE(File::Save(P("a/2.dat"), IString("two")));
        // Content is visible before Finish, so code inside a batch can read back what it has just
        // saved. Only the guarantee that the folder entry reached the disk is put off.
        EXPECT_EQ(ReadAll(m_dir / "a" / "1.dat"), "one");
        EXPECT_EQ(ReadAll(m_dir / "a" / "2.dat"), "two");
        log = Flushed(batch, ok);
        EXPECT_TRUE(ok) << log;
        // Finishing again with no save in between has nothing left to flush and reports success.
        EXPECT_TRUE(batch.Finish());
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_dir / "a")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"1.dat", "2.dat"}));

    // A folder gone before the flush: its saves are reported unsure, not silently accepted.
    {
        // Saves are recorded with the innermost unfinished batch. Here "b" goes to outer, "c" to
        // inner, and "d" to outer again once inner has finished, although the inner object still
        // exists at that point. Each Finish therefore may name only its own lost folder: inner
        // reports "c", and outer reports "d" but neither "c" nor the intact "b".
        FileSaveBatch outer;
        EXPECT_TRUE(File::Save(P("b/x.dat"), IString("x")));
        // Held by pointer so that it can be destroyed at a chosen moment, between the last save of
        // the outer batch and that batch's Finish. The outer batch must keep its list across that.
        auto inner = std::make_unique<FileSaveBatch>();
        EXPECT_TRUE(File::Save(P("c/y.dat"), IString("y")));
        fs::remove_all(m_dir / "c");
        log = Flushed(*inner, ok);
        EXPECT_FALSE(ok);
        EXPECT_NE(log.find("[ERROR]Cannot flush folder path: " + (m_dir / "c").string() + "\n"), std::string::npos)
            << log;
        // Back in the outer batch, which never saw "c".
        EXPECT_TRUE(File::Save(P("d/z.dat"), IString("z")));
        inner.reset();
        fs::remove_all(m_dir / "d");
        log = Flushed(outer, ok);
        EXPECT_FALSE(ok);
        EXPECT_NE(log.find((m_dir / "d").string()), std::string::npos) << log;
        EXPECT_EQ(log.find((m_dir / "c").string()), std::string::npos) << log;
        EXPECT_EQ(log.find((m_dir / "b").string()), std::string::npos) << log;
    }

    // The outer batch finished first: the inner one's end leaves no batch behind it.
    {
        // The order of ending is turned round: outer is finished and destroyed while inner is
        // still current. The following save must go to inner, which must not go back to the
        // destroyed outer batch when it ends.
        auto outer = std::make_unique<FileSaveBatch>();
        FileSaveBatch inner;
        EXPECT_TRUE(outer->Finish());
        outer.reset();
        EXPECT_TRUE(File::Save(P("b/w.dat"), IString("w")));
        EXPECT_TRUE(inner.Finish());
    }
    // Both batches are gone, so this save must work with no batch at all. A leftover reference to
    // either would show up here.
    EXPECT_TRUE(File::Save(P("b/v.dat"), IString("v")));
    EXPECT_EQ(ReadAll(m_dir / "b" / "v.dat"), "v");

    // A file saved through its opened folder leaves the folder's flush to the batch alike.
    {
        fs::create_directories(m_dir / "e");
        FileSaveBatch batch;
        const OpenedFolder e(P("e"));
        // The folder is deleted after this save and before Finish. The reported failure proves
        // that the save was entered in the batch under the folder's path, as one through
        // File::Save would be.
        EXPECT_TRUE(e.Save("n.dat", "n", 1));
        fs::remove_all(m_dir / "e");
        log = Flushed(batch, ok);
        EXPECT_FALSE(ok);
        EXPECT_NE(log.find("Cannot flush folder path: " + (m_dir / "e").string()), std::string::npos) << log;
    }
}

// A folder opened once reads, compares and saves its files as the path functions do.
TEST_F(FileTest, AnOpenedFolderReadsComparesAndSavesItsFilesAsThePathFunctionsDo)
{
    using Result = OpenedFolder::ReadResult;
    Write("f/a.dat", "alpha");
    Write("f/sub/inner.dat", "inner");
    Write("elsewhere.dat", "kept");
    fs::create_symlink(m_dir / "f" / "a.dat", m_dir / "f" / "link.dat");
    fs::create_symlink(m_dir / "gone.dat", m_dir / "f" / "dangling.dat");
    ASSERT_EQ(mkfifo((m_dir / "f" / "fifo").c_str(), 0600), 0);
    const OpenedFolder f(P("f"));
    EXPECT_TRUE(f.Exists());
    EXPECT_EQ(f.PathOf("a.dat").Str(), (m_dir / "f" / "a.dat").string());

    // Reading and existence are separate answers. The fifo and the subfolder exist, so Has is
    // true, yet they are no regular files and Read gives FAILED. The dangling link counts as
    // missing for both, because its target decides.
    struct Case {
        const char* name;
        Result read;
        std::string content;
        bool has;
    } cases[] = {
        {"a.dat", Result::READ, "alpha", true},
        {"none.dat", Result::MISSING, "", false},
        // Outside the data folders links are the caller's own, followed as the path functions do.
        {"link.dat", Result::READ, "alpha", true},
        {"dangling.dat", Result::MISSING, "", false},
        {"fifo", Result::FAILED, "", true},
        {"sub", Result::FAILED, "", true},
        {"sub/inner.dat", Result::READ, "inner", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteStream out;
        // Leaves four stale bytes in the stream, which must be gone whether the read succeeds,
        // finds nothing or fails.
        out.WriteInt32(7);
        const std::string log = Logged([&] { EXPECT_EQ(f.Read(c.name, out), c.read); });
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), out.Count()), c.content);
        EXPECT_EQ(out.GetReadPosition(), 0u);
        // A missing file is an ordinary answer and logs nothing; only FAILED leaves a line in the
        // log.
        EXPECT_EQ(log.empty(), c.read != Result::FAILED) << log;
        EXPECT_EQ(f.Has(c.name), c.has);
        // For the missing names this asks whether the file holds zero bytes. The answer must be
        // no: an absent file is not the same as an empty one.
        EXPECT_EQ(f.Holds(c.name, c.content.data(), c.content.size()), c.read == Result::READ);
        // Bounded: a file of the bound reads as above; one byte more than the bound is refused
        // unread and unlogged, through the folder and through the path alike.
        EXPECT_EQ(Logged([&] { EXPECT_EQ(f.Read(c.name, out, c.content.size()), c.read); }).empty(), c.read != Result::FAILED);
        // The names that cannot be read have empty content, and taking 1 from their size of 0
        // would wrap to the largest size_t and bound nothing. The readable ones have 5 bytes, so
        // the bound below is 4 and the read must give TOO_LARGE with an empty stream.
        if (c.read != Result::READ) continue;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), out.Count()), c.content);
        bool tooLarge = false;
        EXPECT_EQ(Logged([&] { EXPECT_EQ(f.Read(c.name, out, c.content.size() - 1), Result::TOO_LARGE); }), "");
        EXPECT_EQ(out.Count(), 0u);
        EXPECT_EQ(Logged([&] { EXPECT_FALSE(File::OpenAtMost(f.PathOf(c.name), out, c.content.size() - 1, tooLarge)); }),
                  "");
        EXPECT_TRUE(tooLarge);
        EXPECT_EQ(out.Count(), 0u);
        EXPECT_TRUE(File::OpenAtMost(f.PathOf(c.name), out, c.content.size(), tooLarge));
        EXPECT_FALSE(tooLarge);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), out.Count()), c.content);
    }
    // Together these two show that neither the size alone nor a matching start is enough: "alphb"
    // has the right length, and "alph" is a true prefix of "alpha".
    EXPECT_FALSE(f.Holds("a.dat", "alphb", 5)) << "same size, other bytes";
    EXPECT_FALSE(f.Holds("a.dat", "alph", 4));

    struct Save {
        const char* name;
        bool saved;
        const char* spareHolds = nullptr; // saved keeping a spare, which then holds the replaced content
    } saves[] = {{"a.dat", true, "alpha"}, {"a.dat", true}, {"new.dat", true}, {"link.dat", true}, {"sub", false},
                 {"fifo", false}, {"sub/inner.dat", true}};
    // The entries build on each other and have to run in this order. The first replaces "alpha",
    // which must then be found in ".a.dat.spare"; the second saves over "saved" without asking for
    // a spare. Saving link.dat writes to a.dat again, so the link is still a link afterwards.
    for (const Save& c : saves) {
        SCOPED_TRACE(c.name);
        const std::string log = Logged([&] {
            EXPECT_EQ(c.spareHolds ? f.SaveKeepingSpare(c.name, "saved", 5) : f.Save(c.name, "saved", 5), c.saved);
        });
        if (c.spareHolds) {
            EXPECT_EQ(ReadAll(m_dir / "f" / ("." + std::string(c.name) + ".spare")), c.spareHolds);
        }
        if (c.saved) {
            EXPECT_EQ(ReadAll(m_dir / "f" / c.name), "saved");
        } else {
            EXPECT_NE(log.find("Cannot save file path: " + (m_dir / "f" / c.name).string()), std::string::npos)
                << log;
        }
    }
    EXPECT_TRUE(fs::is_symlink(m_dir / "f" / "link.dat")) << "a save through a link keeps the link";
    EXPECT_EQ(ReadAll(m_dir / "elsewhere.dat"), "kept");

    // A folder that does not exist holds nothing, and nothing can be saved into it.
    const OpenedFolder none(P("none"));
    EXPECT_FALSE(none.Exists());
    ByteStream out;
    EXPECT_EQ(none.Read("a.dat", out), Result::MISSING);
    EXPECT_FALSE(none.Has("a.dat"));
    // Saving must not create the folder on the way, which the next line checks on disk.
    Logged([&] { EXPECT_FALSE(none.Save("a.dat", "x", 1)); });
    EXPECT_FALSE(fs::exists(m_dir / "none"));
}

TEST_F(FileTest, ReadOnlyFolderRefusesTheSave)
{
    fs::create_directories(m_dir / "ro");
    WriteAll(m_dir / "ro" / "f.txt", "old");
    // Replacing a file by a rename needs the right to write to its folder, not to the file, so the
    // folder is what is made read-only.
    fs::permissions(m_dir / "ro", fs::perms(0555));
    // Privileged users write to read-only folders anyway; then there is nothing to test.
    const bool bypass = access((m_dir / "ro").c_str(), W_OK) == 0;
    bool ok = true;
    if (!bypass) {
        Logged([&] { ok = File::Save(P("ro/f.txt"), IString("new")); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(ReadAll(m_dir / "ro" / "f.txt"), "old");
    }
    // The write permission is given back before anything can leave the test, since GTEST_SKIP
    // returns at once and a folder without it could not be emptied at cleanup.
    fs::permissions(m_dir / "ro", fs::perms(0755));
    if (bypass) GTEST_SKIP() << "running with the right to write to read-only folders";
}

TEST_F(FileTest, FilesOver4GiBAreNeverMistakenForSmallOnes)
{
    const fs::path big = m_dir / "big.bin";
    const uint64_t size = (uint64_t(1) << 32) + 10; // 4 GiB + 10: a 32-bit size would say 10
    {
        std::ofstream(big, std::ios::binary) << "";
        std::error_code ec;
        // Growing the file this way normally leaves a hole that takes hardly any disk space and
        // reads as zero bytes, so the test need not write 4 GiB.
        fs::resize_file(big, size, ec);
        if (ec) GTEST_SKIP() << "the file system refuses a sparse 4 GiB file: " << ec.message();
    }
    {
        // Opened for reading and writing, because opening for output alone would cut the file back
        // to nothing. The marks go to offset 8 and to 0xFFFFFFF0, which is 16 bytes below 4 GiB.
        std::fstream f(big, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(8);
        f.write("MK", 2);
        f.seekp(std::streamoff(0xFFFFFFF0u));
        f.write("EDGE", 4);
    }
    Bytes out;
    // Cut to 32 bits, the size would be 10 and the read would succeed with just the first ten
    // bytes. The whole read has to be refused, while the partial reads below work because only
    // their range must fit.
    std::string log = Logged([&] { EXPECT_FALSE(File::Open(IString(big.string()), out)); });
    EXPECT_EQ(out.Count(), 0);
    EXPECT_NE(log.find("Cannot open file path"), std::string::npos);
    EXPECT_THROW(File::ReadAsBytes(IString(big.string())), Exception);
    IString text;
    Logged([&] { EXPECT_FALSE(File::Open(IString(big.string()), text)); });

    ASSERT_TRUE(File::Open(IString(big.string()), out, true, 8, 2));
    EXPECT_EQ(ToString(out), "MK");
    // The four bytes of "EDGE" are followed by two from the hole, which read as zero.
    ASSERT_TRUE(File::Open(IString(big.string()), out, true, 0xFFFFFFF0u, 6));
    EXPECT_EQ(ToString(out), std::string("EDGE\0\0", 6));
    // The last bytes of the 32-bit offset range are inside this file.
    ASSERT_TRUE(File::Open(IString(big.string()), out, true, 0xFFFFFFFFu, 11));
    EXPECT_EQ(out.Count(), 11);
    fs::remove(big);
}

TEST_F(FileTest, CloneFile)
{
    // The length is given explicitly because of the zero byte in the middle: 5 letters, the zero
    // and 2 more make 8. A copy that treated the content as text would end after "clone".
    WriteAll(m_dir / "src", std::string("clone\0me", 8));
    EXPECT_TRUE(File::CloneFile(P("src"), P("dst")));
    EXPECT_EQ(ReadAll(m_dir / "dst"), std::string("clone\0me", 8));
    Logged([&] {
        EXPECT_FALSE(File::CloneFile(P("nothing"), P("dst2")));
        EXPECT_FALSE(File::CloneFile(P("src"), P("no/such/folder")));
    });
    EXPECT_FALSE(fs::exists(m_dir / "dst2"));
}

TEST_F(FileTest, ExistenceAndFolders)
{
    WriteAll(m_dir / "file", "f");
    EXPECT_TRUE(File::IsPathExist(P("file")));
    EXPECT_TRUE(File::IsPathExist(IString(m_dir.string())));
    EXPECT_FALSE(File::IsPathExist(P("none")));
    EXPECT_FALSE(File::IsPathExist(""));

    File::MakeFolder(P("one"));
    EXPECT_TRUE(fs::is_directory(m_dir / "one"));
    // The path in the message is the normalised one, so for the trailing separator it differs from
    // what was passed in: "one/" is reported as "one".
    struct Case {
        const char* what;
        std::string path;
        std::string named;
    } failing[] = {
        {"exists already", (m_dir / "one").string(), (m_dir / "one").string()},
        {"missing parent", (m_dir / "a" / "b").string(), (m_dir / "a" / "b").string()},
        {"parent is a file", (m_dir / "file" / "x").string(), (m_dir / "file" / "x").string()},
        {"trailing separator", (m_dir / "one").string() + "/", (m_dir / "one").string()},
    };
    for (const auto& c : failing) {
        try {
            File::MakeFolder(IString(c.path));
            // Reached only when no exception came. It records the failure without ending the test,
            // so the remaining cases still run.
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot make folder path: " + c.named) << c.what;
        }
    }

    // Only the last level is made: a missing parent throws naming the whole path.
    try {
        File::CheckAndMakeFolder(P("a/b"));
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot make folder path: " + (m_dir / "a" / "b").string());
    }
    EXPECT_FALSE(fs::exists(m_dir / "a"));
    EXPECT_NO_THROW(File::CheckAndMakeFolder(P("one")));
    EXPECT_NO_THROW(File::CheckAndMakeFolder(P("file"))); // exists, although not a folder
    File::CheckAndMakeFolder(P("two"));
    EXPECT_TRUE(fs::is_directory(m_dir / "two"));
}

TEST_F(FileTest, Removal)
{
    fs::create_directories(m_dir / "tree" / "x" / "y");
    WriteAll(m_dir / "tree" / "x" / "y" / "f", "1");
    WriteAll(m_dir / "tree" / "g", "2");
    WriteAll(m_dir / "single", "3");

    // An empty path and a missing one are answered with false rather than an exception, and an
    // empty path must not be taken for the working folder.
    EXPECT_FALSE(File::RemoveFolder(""));
    EXPECT_FALSE(File::RemoveFolder(P("does-not-exist")));
    EXPECT_TRUE(File::RemoveFolder(P("tree")));
    EXPECT_FALSE(fs::exists(m_dir / "tree"));

    EXPECT_FALSE(File::RemoveFile(""));
    EXPECT_FALSE(File::RemoveFile(P("does-not-exist")));
    EXPECT_TRUE(File::RemoveFile(P("single")));
    EXPECT_FALSE(fs::exists(m_dir / "single"));

    fs::create_directories(m_dir / "full" / "inner");
    // RemoveFile does not descend into folders, so a folder with content makes it throw, unlike a
    // missing path, which gives false. The check after it makes sure that nothing inside was
    // removed before the error.
    EXPECT_THROW(File::RemoveFile(P("full")), fs::filesystem_error); // not empty
    EXPECT_TRUE(fs::exists(m_dir / "full" / "inner"));
}

TEST_F(FileTest, SubFoldersSkipDotNamesAndFiles)
{
    // Only a dot at the start hides a folder: ".git" and ".hidden" are left out, "c.d" is kept.
    // The nested folder must not appear either, since the listing covers one level.
    for (const char* d : {"a", "b", ".git", ".hidden", "c.d"}) fs::create_directories(m_dir / "root" / d);
    WriteAll(m_dir / "root" / "file.txt", "");
    fs::create_directories(m_dir / "root" / "a" / "nested");

    EXPECT_EQ(Sorted(File::GetAllSubFolders(P("root"), false)), (std::vector<std::string>{"a", "b", "c.d"}));
    const std::string root = (m_dir / "root").string();
    // The trailing backslash must neither stay in the results nor double the separator; they read
    // root + "/a".
    EXPECT_EQ(Sorted(File::GetAllSubFolders(IString(root + "\\"), true)),
              (std::vector<std::string>{root + "/a", root + "/b", root + "/c.d"}));
    EXPECT_EQ(File::GetAllSubFolders(P("missing"), true).Count(), 0);
    EXPECT_EQ(File::GetAllSubFolders(P("root/file.txt"), true).Count(), 0);

    // From here on relative paths are resolved in m_dir, whose only entry is "root". A relative
    // folder must give relative results, not absolute ones.
    WorkingFolder here(m_dir);
    EXPECT_EQ(Sorted(File::GetAllSubFolders("root", true)),
              (std::vector<std::string>{"root/a", "root/b", "root/c.d"}));
    // The working folder itself: bare names, never "/name".
    EXPECT_EQ(Sorted(File::GetAllSubFolders("", true)), (std::vector<std::string>{"root"}));
}

TEST_F(FileTest, AllFilesFilterFlagsAndRecursion)
{
    fs::create_directories(m_dir / "a" / "sub");
    fs::create_directories(m_dir / "a" / ".git");
    WriteAll(m_dir / "a" / "x.txt", "");
    WriteAll(m_dir / "a" / "y.png", "");
    WriteAll(m_dir / "a" / "sub" / "z.txt", "");
    WriteAll(m_dir / "a" / ".git" / "hidden.txt", "");
    WriteAll(m_dir / "a" / "noext", "");
    WriteAll(m_dir / "a" / ".txt", "");
    WriteAll(m_dir / "a" / "UPPER.TXT", "");
    WriteAll(m_dir / "a" / "two.dots.txt", "");
    WorkingFolder here(m_dir);

    using V = std::vector<std::string>;
    // The filter works with or without its dot and respects case, so "UPPER.TXT" matches ".TXT"
    // but not ".txt". A file named just ".txt" counts as all extension: without it the name is
    // empty, or "a/" with the folder path. Files below a subfolder keep the part relative to the
    // listed folder, so z.txt becomes "sub/z" or "a/sub/z". What lies in ".git" appears in no
    // case, not even with an empty filter.
    struct Case {
        const char* filter;
        bool withoutExtension, withFolderPath, recursive;
        V expect;
    } cases[] = {
        {".txt", true, false, true, V{"", "sub/z", "two.dots", "x"}},
        {"txt", true, true, true, V{"a/", "a/sub/z", "a/two.dots", "a/x"}},
        {".txt", false, false, false, V{".txt", "two.dots.txt", "x.txt"}},
        {".txt", false, true, false, V{"a/.txt", "a/two.dots.txt", "a/x.txt"}},
        {"", false, false, false, V{".txt", "UPPER.TXT", "noext", "two.dots.txt", "x.txt", "y.png"}},
        {"", true, false, true, V{"", "UPPER", "noext", "sub/z", "two.dots", "x", "y"}},
        {".png", false, true, true, V{"a/y.png"}},
        {".TXT", false, false, true, V{"UPPER.TXT"}},
        {".zip", false, false, true, V{}},
    };
    for (const auto& c : cases) {
        const V got = Sorted(File::GetAllFiles("a", c.filter, c.withoutExtension, c.withFolderPath, c.recursive));
        EXPECT_EQ(got, c.expect) << c.filter << " " << c.withoutExtension << c.withFolderPath << c.recursive;
    }
    EXPECT_EQ(File::GetAllFiles("missing", "", false, false, true).Count(), 0);
}

TEST_F(FileTest, AllFilesListsDepthFirstAtTheFolderPlace)
{
    fs::create_directories(m_dir / "d" / "s");
    WriteAll(m_dir / "d" / "s" / "1.txt", "");
    WriteAll(m_dir / "d" / "s" / "2.txt", "");
    WriteAll(m_dir / "d" / "top.txt", "");
    const auto list = File::GetAllFiles(P("d"), ".txt", false, false, true);
    ASSERT_EQ(list.Count(), 3);
    // The two files of s stay together wherever the folder came in the enumeration.
    std::vector<std::string> v;
    for (const auto& s : list.Vector()) v.push_back(s.Str());
    const auto first = std::find(v.begin(), v.end(), "s/1.txt");
    const auto second = std::find(v.begin(), v.end(), "s/2.txt");
    ASSERT_NE(first, v.end());
    ASSERT_NE(second, v.end());
    // The system may return top.txt before or after the folder, and the two files of s in either
    // order, so only the distance is fixed. Had top.txt come between them the distance would be 2.
    EXPECT_EQ(std::abs(int(first - second)), 1);
}

TEST_F(FileTest, AllFilesFollowsLinkedFoldersButNeverLoops)
{
    fs::create_directories(m_dir / "m" / "inner");
    fs::create_directories(m_dir / "elsewhere");
    WriteAll(m_dir / "m" / "inner" / "a.lua", "");
    WriteAll(m_dir / "elsewhere" / "b.lua", "");
    fs::create_directory_symlink("..", m_dir / "m" / "inner" / "up");      // back to m: a loop
    fs::create_directory_symlink("../elsewhere", m_dir / "m" / "linked"); // a real folder elsewhere
    // The link "up" leads back to m, which is already being listed, so it must not be entered;
    // otherwise a.lua would come again as "inner/up/inner/a.lua" and so on. The link "linked"
    // leads to a folder that is not on the way there and is listed under the link's name.
    const auto list = File::GetAllFiles(P("m"), "lua", false, false, true);
    EXPECT_EQ(Sorted(list), (std::vector<std::string>{"inner/a.lua", "linked/b.lua"}));
}

// Data folders may hold links that someone else made (a downloaded world, a mod): a path inside
// one never reaches a file outside it through a link or "..".
TEST_F(FileTest, PathsInsideTheDataFoldersNeverLeadOutOfThem)
{
    const fs::path data = fs::path(File::GetPersistentDataPath().Str()) / "LinkTest";
    fs::remove_all(data);
    fs::create_directories(data / "real");
    fs::create_directories(m_dir / "outside");
    WriteAll(m_dir / "outside" / "secret.txt", "secret");
    fs::create_directory_symlink(m_dir / "outside", data / "linked-folder");
    fs::create_symlink(m_dir / "outside" / "secret.txt", data / "linked-file");
    fs::create_directory_symlink("real", data / "inner-link");
    fs::create_directories(data / "real" / "deep");
    fs::create_directory_symlink(m_dir / "outside", data / "real" / "deep" / "out");
    // Builds the path as plain text without resolving anything, so links and ".." reach the engine
    // exactly as written in the table.
    const auto D = [&](const std::string& rel) { return IString((data / rel).string()); };

    // The escapes differ in where they leave: at a linked folder, at the file itself, through ".."
    // and at a link two folders down. In "real/../../../escape.txt" the first ".." only returns to
    // LinkTest, the second reaches the data folder and the third its parent. The allowed ones
    // include a link that stays inside and a harmless ".".
    struct Case {
        const char* path;
        bool allowed;
    } cases[] = {
        {"linked-folder/new.txt", false}, {"linked-folder/secret.txt", false}, {"linked-file", false},
        {"real/../../../escape.txt", false}, {"real/x.txt", true},           {"inner-link/y.txt", true},
        {"real/deep/out/new.txt", false},    {"real/./deep/z.txt", true},
    };
    for (const auto& c : cases) {
        const std::string log = Logged([&] {
            // The save has to come before the open, because the allowed files do not exist until
            // it has written them.
            EXPECT_EQ(File::Save(D(c.path), IString("written")), c.allowed) << c.path;
            IString text;
            EXPECT_EQ(File::Open(D(c.path), text), c.allowed) << c.path;
            EXPECT_EQ(text.Str(), c.allowed ? "written" : "") << c.path;
        });
        // A read of a known size stays inside as well, "secret" being 6 bytes.
        for (const size_t expected : {size_t{6}, size_t{7}}) {
            std::string buffer;
            size_t size = 0;
            const bool read = File::ReadQuietlyIntoSized(D(c.path), expected, buffer, size);
            // "written" has 7 bytes, so only an allowed path at 7 may succeed. Expecting 6 would
            // fit secret.txt, so a read that slipped out through a link would succeed there and be
            // noticed.
            EXPECT_EQ(read, c.allowed && expected == 7) << c.path << " " << expected;
            EXPECT_EQ(buffer.substr(0, size), read ? "written" : "") << c.path;
        }
        if (!c.allowed) {
            EXPECT_NE(log.find("Cannot save file path: " + (data / c.path).string()), std::string::npos) << log;
        }
        // The same through the file's folder opened once.
        const fs::path file = data / c.path;
        // The folder opened here may itself be the link that leads out, as with "linked-folder",
        // or lie inside while the file name is the link, as with "linked-file". Both have to be
        // refused for saving and reading.
        const OpenedFolder folder(IString(file.parent_path().string()));
        const std::string name = file.filename().string();
        Logged([&] {
            EXPECT_EQ(folder.Save(name, "again", 5), c.allowed) << c.path;
            ByteStream got;
            EXPECT_EQ(folder.Read(name, got) == OpenedFolder::ReadResult::READ, c.allowed) << c.path;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.Data()), got.Count()), c.allowed ? "again" : "")
                << c.path;
            // Must be false for the paths that do lead to the secret as well. A true answer would
            // reveal the content of a file outside, even though no byte of it is returned.
            EXPECT_EQ(folder.Holds(name, "secret", 6), false) << c.path;
        });
    }
    EXPECT_THROW(File::MakeFolder(D("linked-folder/made")), Exception);
    // Following a link is allowed as long as it ends inside, so the new folder appears in "real".
    File::MakeFolder(D("inner-link/made"));
    EXPECT_TRUE(fs::is_directory(data / "real" / "made"));
    // Removing through a linked folder is refused; removing the link itself is not.
    EXPECT_THROW(File::RemoveFile(D("linked-folder/secret.txt")), fs::filesystem_error);
    // The system follows the link first and only then goes up, which ends in the test's folder
    // outside. Shortening the text to the folder holding the link would hide that.
    EXPECT_THROW(File::RemoveFolder(D("linked-folder/..")), fs::filesystem_error);
    EXPECT_TRUE(File::RemoveFile(D("inner-link/x.txt")));
    // Removes the link, not the file it names; the secret is read again below to prove it.
    EXPECT_TRUE(File::RemoveFolder(D("linked-file")));
    EXPECT_TRUE(fs::exists(m_dir / "outside"));

    EXPECT_EQ(ReadAll(m_dir / "outside" / "secret.txt"), "secret");
    // The refused saves must not have left so much as an empty new.txt in the outside folder.
    EXPECT_EQ(Sorted(File::GetAllFiles(P("outside"), "", false, false, true)),
              (std::vector<std::string>{"secret.txt"}));
    EXPECT_FALSE(fs::exists(data.parent_path().parent_path() / "escape.txt"));
    // Outside the data folders a path is the caller's own: links are followed as given.
    EXPECT_TRUE(File::Save(IString((m_dir / "link-out").string()), IString("")));
    // The same kind of link that was refused inside the data folder is followed here, so the
    // restriction depends on where the path lies.
    fs::create_directory_symlink(m_dir / "outside", m_dir / "mine");
    EXPECT_TRUE(File::Save(P("mine/own.txt"), IString("own")));
    EXPECT_EQ(ReadAll(m_dir / "outside" / "own.txt"), "own");
    fs::remove_all(data);
}

TEST_F(FileTest, ListingsAndTestsBeneathARootStayInside)
{
    const fs::path root = m_dir / "root";
    fs::create_directories(root / "sub");
    fs::create_directories(m_dir / "outside" / "deep");
    WriteAll(root / "a.txt", "a");
    WriteAll(root / "sub" / "b.txt", "b");
    WriteAll(m_dir / "outside" / "c.txt", "c");
    WriteAll(m_dir / "outside" / "deep" / "d.txt", "d");
    // The relative targets count from the folder holding the link. "up" in sub leads to the root
    // itself and still counts as beneath it, while "up2" goes one level higher, to m_dir, and is
    // out. "in-link" and "file-in" stay inside; "out-link" and "file-out" do not.
    fs::create_directory_symlink("sub", root / "in-link");
    fs::create_directory_symlink(m_dir / "outside", root / "out-link");
    fs::create_directory_symlink("..", root / "sub" / "up");
    fs::create_directory_symlink("../..", root / "sub" / "up2");
    fs::create_symlink(m_dir / "outside" / "c.txt", root / "file-out");
    fs::create_symlink("a.txt", root / "file-in");
    const IString R(root.string());

    // b.txt is listed twice, under "in-link" and under "sub": reaching a folder by two names is no
    // loop. Only "up", which returns to a folder being listed, is not entered, and the links
    // leading out are dropped.
    EXPECT_EQ(Sorted(File::GetAllFilesBeneath(R, R, "", false, false, true)),
              (std::vector<std::string>{"a.txt", "file-in", "in-link/b.txt", "sub/b.txt"}));
    // "file-in" leads to a.txt but is left out, since the filter looks at the link's own name,
    // which has no extension.
    EXPECT_EQ(Sorted(File::GetAllFilesBeneath(R, R, "txt", true, false, false)), (std::vector<std::string>{"a"}));
    EXPECT_EQ(Sorted(File::GetAllSubFoldersBeneath(R, R, false)), (std::vector<std::string>{"in-link", "sub"}));
    EXPECT_EQ(Sorted(File::GetAllSubFoldersBeneath(R, IString((root / "sub").string()), true)),
              (std::vector<std::string>{(root / "sub" / "up").string()}));
    // A folder that itself leads out lists nothing; the plain listings follow every link.
    EXPECT_EQ(File::GetAllFilesBeneath(R, IString((root / "out-link").string()), "", false, false, true).Count(), 0);
    EXPECT_EQ(File::GetAllSubFoldersBeneath(R, IString((root / "out-link").string()), false).Count(), 0);
    EXPECT_EQ(Sorted(File::GetAllSubFolders(R, false)), (std::vector<std::string>{"in-link", "out-link", "sub"}));
    const std::vector<std::string> all = Sorted(File::GetAllFiles(R, "txt", false, false, true));
    EXPECT_NE(std::find(all.begin(), all.end(), "out-link/deep/d.txt"), all.end());

    // The root counts as beneath itself, as the empty path and "sub/up/a.txt" show. A path need
    // not exist: "missing/new" is accepted because its existing part is inside, whereas
    // "out-link/missing" is refused because that part already leads out.
    struct Case {
        const char* path;
        bool beneath;
    } cases[] = {
        {"", true},          {"a.txt", true},          {"in-link/b.txt", true}, {"sub/up/a.txt", true},
        {"missing/new", true}, {"file-in", true},      {"out-link", false},     {"out-link/c.txt", false},
        {"file-out", false}, {"sub/up2", false},        {"sub/../..", false},    {"out-link/missing", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(File::IsPathBeneath(R, IString((root / c.path).string())), c.beneath) << c.path;
    // Without an existing root there is nothing to be beneath, even though the text of the path
    // starts with it.
    EXPECT_FALSE(File::IsPathBeneath(P("no-such-root"), P("no-such-root/x")));
    EXPECT_FALSE(File::IsPathBeneath(IString(), R));
}

TEST(FileFolderPath, KeepsTheSeparatorAsWritten)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"models\\tree.obj", "models\\"}, {"tree.obj", ""},  {"", ""},          {"a/b/c.obj", "a/b/"},
        {"a/b\\c.obj", "a/b\\"},          {"/abs.obj", "/"}, {"dir/", "dir/"},
    };
    // The cut is made after the last separator of either kind, and nothing is converted:
    // "a/b\\c.obj" gives "a/b\\" with its mixed separators. Without a separator the result is
    // empty, not ".".
    for (const auto& c : cases) EXPECT_STREQ(File::GetFolderPath(c.in).c_str(), c.out) << c.in;
}

TEST(FileDataPaths, DataPathIsAssets)
{
    EXPECT_STREQ(File::GetDataPath().c_str(), "assets");
    EXPECT_STREQ(g_application.dataPath.c_str(), "assets");
    EXPECT_STREQ(File::GetDataPath().c_str(), "assets");
}

namespace {
// Replaces environment variables and the computed data folder for one test.
class DataFolderScope {
public:
    DataFolderScope(const char* xdg, const char* home, const char* appName)
        : m_xdg(std::getenv("XDG_DATA_HOME")), m_home(std::getenv("HOME")), m_app(g_application.appName),
          m_path(g_application.persistentDataPath)
    {
        Set("XDG_DATA_HOME", xdg);
        Set("HOME", home);
        g_application.appName = appName;
        // An empty path makes the next GetPersistentDataPath work the folder out again. Without
        // this it would return the path stored earlier and ignore the variables set above.
        g_application.persistentDataPath = IString();
    }
    ~DataFolderScope()
    {
        setenv("XDG_DATA_HOME", m_xdg.c_str(), 1);
        setenv("HOME", m_home.c_str(), 1);
        g_application.appName = m_app;
        g_application.persistentDataPath = m_path;
    }

private:
    // Null removes the variable, while an empty string sets it to nothing. The tests need both,
    // because an unset and an empty XDG_DATA_HOME are separate cases.
    static void Set(const char* name, const char* value)
    {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    std::string m_xdg, m_home;
    IString m_app, m_path;
};
} // namespace

TEST(FileDataPaths, PersistentDataFolderLiesUnderTheUsersDataBase)
{
    const fs::path root = KvTest::TempRoot() / "persist";
    fs::create_directories(root / "home");
    std::ofstream(root / "plainfile") << "x";
    struct Case {
        const char* what;
        std::string xdg; // "-" leaves it unset
        std::string home;
        std::string expect;
    } cases[] = {
        {"absolute XDG_DATA_HOME", (root / "xdg").string(), (root / "home").string(), (root / "xdg" / "Grov").string()},
        {"XDG_DATA_HOME with a trailing slash", (root / "xdg2/").string(), (root / "home").string(),
         (root / "xdg2" / "Grov").string()},
        {"relative XDG_DATA_HOME is ignored", "relative/dir", (root / "home").string(),
         (root / "home" / ".local" / "share" / "Grov").string()},
        {"empty XDG_DATA_HOME", "", (root / "home").string(), (root / "home" / ".local" / "share" / "Grov").string()},
        {"unset XDG_DATA_HOME", "-", (root / "home2").string(),
         (root / "home2" / ".local" / "share" / "Grov").string()},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so the path stored by the case before is dropped and each one
        // is computed from its own variables.
        DataFolderScope scope(c.xdg == "-" ? nullptr : c.xdg.c_str(), c.home.c_str(), "Grov");
        const IString path = File::GetPersistentDataPath();
        EXPECT_EQ(path.Str(), c.expect) << c.what;
        EXPECT_EQ(g_application.persistentDataPath.Str(), c.expect) << c.what;
        // The folders under root such as "xdg" or "home2/.local/share" were not made beforehand,
        // so the call has to create the missing levels as well.
        EXPECT_TRUE(fs::is_directory(c.expect)) << c.what;
        // Kept: a later change of the environment does not move it.
        setenv("XDG_DATA_HOME", (root / "moved").c_str(), 1);
        EXPECT_EQ(File::GetPersistentDataPath().Str(), c.expect) << c.what;
    }
    EXPECT_FALSE(fs::exists(root / "moved"));
    EXPECT_FALSE(fs::exists(root / "relative"));
}

TEST(FileDataPaths, MissingBaseFolderThrowsAndIsTriedAgain)
{
    const fs::path root = KvTest::TempRoot() / "nobase";
    fs::create_directories(root);
    std::ofstream(root / "plainfile") << "x";
    // Both candidates lie at or below a regular file, so whichever is chosen, making a folder
    // there fails with ENOTDIR, the number expected in the message.
    DataFolderScope scope((root / "plainfile" / "xdg").c_str(), (root / "plainfile").c_str(), "Grov");
    try {
        File::GetPersistentDataPath();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot found MY DOCUMENT path, error: " + std::to_string(ENOTDIR));
    }
    // A failure must not be stored. The next call looks at the environment again and succeeds once
    // the variable names a usable place.
    EXPECT_TRUE(g_application.persistentDataPath.Empty());
    setenv("XDG_DATA_HOME", (root / "fine").c_str(), 1);
    EXPECT_EQ(File::GetPersistentDataPath().Str(), (root / "fine" / "Grov").string());
}

TEST_F(FileTest, LastWriteTime)
{
    WriteAll(m_dir / "stamped", "s");
    // 2001-09-09 01:46:40 UTC and 123456700 ns.
    const timespec times[2] = {{1000000000, 123456700}, {1000000000, 123456700}};
    ASSERT_EQ(utimensat(AT_FDCWD, (m_dir / "stamped").c_str(), times, 0), 0);
    const FileTimeType t = File::GetLastWriteTime(P("stamped"));
    // A tick is 100 ns, so a second has 10,000,000 of them and the 123456700 ns become 1234567
    // ticks. The digits below a second are there to show that they survive; the conversion to
    // DateTime then keeps only the whole seconds.
    EXPECT_EQ(t.GetTicks(), FileTimeType::UNIX_EPOCH_TICKS + 1000000000LL * 10000000LL + 1234567);
    EXPECT_EQ(t.ToDateTime(), DateTime(1000000000));

    File::SetLastWriteTime(P("stamped"), FileTimeType(0)); // has no effect
    EXPECT_EQ(File::GetLastWriteTime(P("stamped")), t);

    try {
        File::GetLastWriteTime(P("missing"));
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        const std::string prefix = "Cannot get last write time from: " + (m_dir / "missing").string() + " err: ";
        // Searching backwards from position 0 can match only at the very start, so this tests that
        // the message begins with the prefix. The text after it depends on the system, and only
        // its presence is checked.
        EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
        EXPECT_GT(std::string(e.what()).size(), prefix.size());
    }
}

TEST_F(FileTest, OpenFolderWindowAsksTheDesktopWithoutWaiting)
{
    // A stand-in opener on the search path records what it was asked to show.
    const fs::path bin = m_dir / "bin";
    fs::create_directories(bin);
    const fs::path record = m_dir / "opened.txt";
    {
        std::ofstream script(bin / "xdg-open");
        // The pause of one second exceeds the 800 ms allowed below, so a call that waited for the
        // opener would be caught. sleep is named by its full path because PATH will hold only the
        // test's own folder. The inner block closes the script before it is run, since the system
        // refuses to execute a file still open for writing.
        script << "#!/bin/sh\n/bin/sleep 1\nprintf '%s' \"$1\" > '" << record.string() << "'\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms(0755));
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", bin.c_str(), 1);

    File::OpenFolderWindow(P("not-there"));
    fs::create_directories(m_dir / "shown");
    const auto start = std::chrono::steady_clock::now();
    // The opener must receive the path without the trailing separator, as the recorded text shows.
    File::OpenFolderWindow(IString((m_dir / "shown").string() + "/"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800)) << "must not wait";
    setenv("PATH", oldPath.c_str(), 1);

    // The opener runs on its own, so its record is polled for, up to 100 times 50 ms or about 5
    // seconds. The shell creates the file before printf fills it, hence the short extra wait
    // before it is read.
    for (int i = 0; i < 100 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ReadAll(record), (m_dir / "shown").string());

    // Without any opener on the search path nothing breaks; the failure is logged.
    setenv("PATH", (m_dir / "empty-bin").c_str(), 1);
    const std::string log = Logged([&] { File::OpenFolderWindow(P("shown")); });
    // Put back before the check, so the tests that follow find their programs whatever the result
    // here.
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_NE(log.find("[WARN]Cannot open folder window: " + (m_dir / "shown").string()), std::string::npos) << log;
}
