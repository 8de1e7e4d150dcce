/*
 * Checks the lines the log writes to standard output and to its file. The usual path is to note
 * the file's size, capture standard output, log, end the capture, and compare the captured text
 * with what the file gained since that size. This relies on the file only growing and on the
 * process keeping the same one. Clock times cannot be predicted, so the ten characters at the
 * start of a line are matched by shape or cut off. Console level and file are shared by the whole
 * process, so a test that changes the level puts it back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/kvtestfiles.h"
#include "support/kvtestutil.h"
#include "utils/kvlog.h"

using Kelvane::Log;
using KvTest::ReadAll;

namespace {

// A final newline adds no empty line: "a\nb\n" gives a and b. Blank lines inside the text are kept
// as empty strings.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The log file's content from a given byte on.
std::string FileTail(size_t from)
{
    const std::string all = ReadAll(Log::GetLogFilePath().c_str());
    // An offset at or past the end gives an empty string, where substr would throw for one past
    // the end.
    return all.size() > from ? all.substr(from) : std::string();
}

size_t FileSize()
{
    const Kelvane::IString path = Log::GetLogFilePath();
    // An empty path means no file is open. Zero then makes the later tail cover the whole file
    // that the next line creates.
    return path.Empty() ? 0 : ReadAll(path.c_str()).size();
}

// The matched form, such as [23:59:59], is ten characters long, which is where the 10 in the size
// and substr checks below comes from.
const std::regex kTime(R"(^\[([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\])");

} // namespace

TEST(Log, EveryOperationWritesTimeTagAndTextToBothOutputs)
{
    Log::Println("warm-up"); // opens the file, so the sizes below start from an open log
    struct Case {
        // The operations share one variadic signature, so a single table can drive them all.
        void (*log)(const char*, ...);
        const char* tag;
    } cases[] = {
        {Log::Info, "[INFO]"},
        {Log::Fatal, "[FATAL]"},
        {Log::Error, "[ERROR]"},
        {Log::Warn, "[WARN]"},
        {Log::Debug, "[DEBUG]"},
        {Log::ScriptInfo, "[SCRIPT][INFO]"},
        {Log::ScriptFatal, "[SCRIPT][FATAL]"},
        {Log::ScriptError, "[SCRIPT][ERROR]"},
        {Log::ScriptWarn, "[SCRIPT][WARN]"},
        {Log::ScriptDebug, "[SCRIPT][DEBUG]"},
        {Log::ServerInfo, "[SERVER][INFO]"},
        {Log::ServerFatal, "[SERVER][FATAL]"},
        {Log::ServerError, "[SERVER][ERROR]"},
        {Log::ServerWarn, "[SERVER][WARN]"},
        {Log::ServerDebug, "[SERVER][DEBUG]"},
        {Log::ClientInfo, "[CLIENT][INFO]"},
        {Log::ClientFatal, "[CLIENT][FATAL]"},
        {Log::ClientError, "[CLIENT][ERROR]"},
        {Log::ClientWarn, "[CLIENT][WARN]"},
        {Log::ClientDebug, "[CLIENT][DEBUG]"},
    };
    for (const Case& c : cases) {
        const size_t before = FileSize();
        testing::internal::CaptureStdout();
        // The Debug rows reach standard output only while the console level is Debug.
        c.log("a%db", 5);
        const std::string out = testing::internal::GetCapturedStdout();
        SCOPED_TRACE(c.tag);
        // Time, tag, the three characters of "a5b" and the newline: 20 for [INFO]. It is an ASSERT
        // because substr(10) throws on text shorter than ten characters.
        ASSERT_EQ(out.size(), 10 + std::string(c.tag).size() + 3 + 1) << out;
        EXPECT_TRUE(std::regex_search(out, kTime)) << out;
        EXPECT_EQ(out.substr(10), std::string(c.tag) + "a5b\n");
        EXPECT_EQ(FileTail(before), out); // the same line, in the file too
    }
}

// Standard output shows the lines down to the console level; the file shows every line.
TEST(Log, TheConsoleShowsLinesDownToItsLevelAndTheFileShowsThemAll)
{
    Log::Println("warm-up");
    // The level belongs to the process, so it is saved here and restored at the end for the tests
    // that follow.
    const Kelvane::EnumLogLevel before = Log::GetConsoleLevel();
    using Kelvane::EnumLogLevel;
    struct Case {
        EnumLogLevel console;
        const char* shown; // of F, E, W, I, D
    };
    const Case cases[] = {
        {EnumLogLevel::Debug, "FEWID"}, {EnumLogLevel::Info, "FEWI"}, {EnumLogLevel::Warn, "FEW"},
        {EnumLogLevel::Error, "FE"},    {EnumLogLevel::Fatal, "F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Log::SetConsoleLevel(c.console);
        EXPECT_EQ(Log::GetConsoleLevel(), c.console);
        const size_t fileBefore = FileSize();
        testing::internal::CaptureStdout();
        // The five lines come from different families, server, client, script and plain, which
        // shows that the filter goes by severity alone.
        Log::ServerFatal("F");
        Log::ClientError("E");
        Log::Warn("W");
        Log::ScriptInfo("I");
        Log::Debug("D");
        const std::string out = testing::internal::GetCapturedStdout();
        std::string shown;
        // Each message is one letter at the end of its line, so the last characters spell out
        // which lines got through: "FEW" at level Warn.
        for (const std::string& line : Lines(out)) shown += line.back();
        EXPECT_EQ(shown, c.shown) << out;
        std::string filed;
        for (const std::string& line : Lines(FileTail(fileBefore))) filed += line.back();
        EXPECT_EQ(filed, "FEWID");
    }
    Log::SetConsoleLevel(before);
}

TEST(Log, LevelNamesAreReadInAnyCase)
{
    using Kelvane::EnumLogLevel;
    const std::pair<const char*, EnumLogLevel> known[] = {
        {"fatal", EnumLogLevel::Fatal}, {"ERROR", EnumLogLevel::Error}, {"Warn", EnumLogLevel::Warn},
        {"info", EnumLogLevel::Info},   {"debug", EnumLogLevel::Debug},
    };
    for (const auto& k : known) {
        // Starts from a level other than the expected one, so the comparison passes only if the
        // call really wrote its result.
        EnumLogLevel level = k.second == EnumLogLevel::Info ? EnumLogLevel::Debug : EnumLogLevel::Info;
        EXPECT_TRUE(Log::LevelOfName(k.first, level)) << k.first;
        EXPECT_EQ(level, k.second) << k.first;
    }
    // Near misses such as "debug " with its space and "warning" show that the whole name has to
    // match.
    for (const char* unknown : {"", "verbose", "debug ", "3", "warning"}) {
        EnumLogLevel level = EnumLogLevel::Warn;
        EXPECT_FALSE(Log::LevelOfName(unknown, level)) << unknown;
        // A refused name leaves the variable alone, so a caller can put its default there
        // beforehand.
        EXPECT_EQ(level, EnumLogLevel::Warn) << unknown;
    }
    EnumLogLevel level = EnumLogLevel::Warn;
    EXPECT_FALSE(Log::LevelOfName(nullptr, level));
}

TEST(Log, PrintlnHasNoTimeAndNoTag)
{
    // Taken before the capture and the call, so that the tail holds this one line and nothing from
    // earlier tests.
    const size_t before = FileSize();
    testing::internal::CaptureStdout();
    Log::Println("x");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "x\n");
    EXPECT_EQ(FileTail(before), "x\n");
}

TEST(Log, EmptyTextEndsRightAfterTheTag)
{
    testing::internal::CaptureStdout();
    Log::ServerWarn("%s", "");
    const std::string out = testing::internal::GetCapturedStdout();
    // Ten for the time, 14 for [SERVER][WARN] and one for the newline.
    ASSERT_EQ(out.size(), 10u + 14u + 1u);
    EXPECT_EQ(out.substr(10), "[SERVER][WARN]\n");
}

TEST(Log, LongTextIsNeverCut)
{
    const std::string text(100000, 'q');
    const size_t before = FileSize();
    testing::internal::CaptureStdout();
    // The angle brackets mark both ends of the text, so a cut at the end would lose the closing
    // one.
    Log::Info("<%s>", text.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(10), "[INFO]<" + text + ">\n");
    EXPECT_EQ(FileTail(before), out);
}

// A line is formatted in a buffer of its own when it is short and in the string when it is not:
// texts on both sides of that length come out whole.
TEST(Log, TextsOfEveryLengthAroundTheShortBufferAreWhole)
{
    // Lengths 254 to 257 go up one at a time, so a character lost to the terminating zero would
    // show at the exact length where it happens.
    for (const size_t length : {size_t{1}, size_t{254}, size_t{255}, size_t{256}, size_t{257}, size_t{1000}}) {
        const std::string text(length, 'k');
        const size_t before = FileSize();
        testing::internal::CaptureStdout();
        Log::Warn("%s", text.c_str());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.substr(10), "[WARN]" + text + "\n") << length;
        EXPECT_EQ(FileTail(before), out) << length;
    }
}

TEST(Log, FileIsNamedAfterTheTimeAndTheProcessInTheLogsFolder)
{
    // Makes sure a file is open, since the path is empty until then.
    Log::Info("name check");
    const std::string path = Log::GetLogFilePath().c_str();
    // The process id is part of the name, so processes that start within the same second still get
    // different files.
    const std::regex name("/logs/[0-9]{4}-[01][0-9]-[0-3][0-9]-[0-2][0-9]-[0-5][0-9]-[0-6][0-9]-" +
                          std::to_string(getpid()) + "\\.txt$");
    EXPECT_TRUE(std::regex_search(path, name)) << path;
    // Searching backwards from position 0 can match only there, which makes this a test for a
    // leading slash.
    EXPECT_EQ(path.rfind("/", 0), 0u) << "an absolute path: " << path;
}

TEST(Log, FourThreadsNeverInterleaveWithinALine)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 1500;
    // Opens the file before its size is taken, so the threads compete over writing lines, not over
    // opening it.
    Log::Println("start");
    const size_t before = FileSize();
    testing::internal::CaptureStdout();
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &ready] {
            // Letter and length differ by thread, from 200 A's to 311 D's, so a piece of another
            // thread's line cannot pass unnoticed.
            const std::string payload(200 + t * 37, static_cast<char>('A' + t));
            ready.fetch_add(1);
            // Holds every thread until all four have arrived, so that their writing overlaps from
            // the first line.
            while (ready.load() < kThreads) {
            }
            for (int i = 0; i < kLines; ++i) Log::Info("T%d:%d:%s", t, i, payload.c_str());
        });
    }
    // All threads must finish before the capture ends, or late lines would be in the file but not
    // in the captured text.
    for (auto& th : threads) th.join();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string file = FileTail(before);

    // Both outputs hold the same lines in the same order.
    EXPECT_EQ(out, file);
    // The payload group would accept a mix of letters; the exact comparison further down rejects
    // one.
    const std::regex line(R"(^\[[0-9]{2}:[0-9]{2}:[0-9]{2}\]\[INFO\]T([0-3]):([0-9]+):([A-D]+)$)");
    // The index expected next from each thread; a missing key starts at 0. Lines of different
    // threads may alternate freely, but each thread's own lines must keep their order.
    std::map<int, int> next;
    int total = 0;
    for (const std::string& l : Lines(file)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l.substr(0, 80);
        const int t = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), next[t]) << "thread " << t;
        // Continues from the number just read, so one lost line gives one failure instead of one
        // for every line after it.
        next[t] = std::stoi(m[2]) + 1;
        EXPECT_EQ(m[3].str(), std::string(200 + t * 37, static_cast<char>('A' + t)));
        ++total;
    }
    // Catches lines missing at the end of a thread's run, which leave no gap in the numbering: 4 *
    // 1500 = 6000.
    EXPECT_EQ(total, kThreads * kLines);
}

// Tests compare what was logged, never when: the helper that captures the log takes each line's
// clock time away and nothing else.
TEST(Log, CapturedLinesLoseTheirClockTimeOnly)
{
    EXPECT_EQ(KvTest::Logged([] {
                  Log::Warn("a%db", 5);
                  // Println adds no time, so the bracketed time in the text itself stands at the
                  // start of the line and is removed; the space after it stays.
                  Log::Println("[12:34:56] printed, kept");
                  Log::ServerError("c");
              }),
              "[WARN]a5b\n printed, kept\n[SERVER][ERROR]c\n");
    // Removal goes by shape and position. Text with a wrong digit, a one-digit hour, other
    // separators or no closing bracket comes back unchanged, and a last line without a newline
    // does not gain one.
    const struct {
        const char* text;
        const char* kept;
    } cases[] = {
        {"[01:02:03][INFO]x\n[23:59:59][WARN]y\n", "[INFO]x\n[WARN]y\n"},
        {"[01:02:03]", ""},
        {"[01:02:03]\n\n[04:05:06]z", "\n\nz"},
        {"x [01:02:03]\n", "x [01:02:03]\n"}, // not at the start of a line
        {"[01:02:0x][INFO]\n[1:02:03]\n[01-02-03]\n[01:02:03", "[01:02:0x][INFO]\n[1:02:03]\n[01-02-03]\n[01:02:03"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(KvTest::WithoutClockTimes(c.text), c.kept) << c.text;
}
