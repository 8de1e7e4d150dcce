// How the log finds and opens its file. Each case runs in a child process that has not logged
// yet, because the file is opened once per process by its first line.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/kvfreshprocess.h"
#include "support/kvtestfiles.h"
#include "utils/kvapplication.h"
#include "utils/kvlog.h"
#include "utils/kvlogconsole.h"

namespace fs = std::filesystem;
using Kelvane::g_application;
using Kelvane::Log;
using KvTest::ReadAll;

namespace {

// The cases need a process whose log has not been touched: an earlier test of this program may
// have opened the log already, and every child would inherit it; asking the log would itself set
// it up. So each case runs alone in a fresh copy of this program.
#define RUN_WHERE_NOTHING_HAS_LOGGED()                                                                                 \
    if (KvTest::RanAloneInAFreshProcess()) return

// Runs the check in a fresh child and returns its exit code; the check reports what went wrong
// on standard error and returns non-zero.
// Each case uses a data folder of its own, emptied first so that repeated runs start clean.
void ForgetDataFolder(const char* appName) { fs::remove_all(KvTest::TempRoot() / "data" / appName); }

template <class Check>
int InChild(Check check)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        int rc = 99;
        try {
            rc = check();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "escaped: %s\n", e.what());
        }
        std::fflush(nullptr);
        _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// The name of a log file begun at t, without the process id that every run adds.
std::string NameFor(time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char name[64];
    std::snprintf(name, sizeof name, "%04d-%02d-%02d-%02d-%02d-%02d.txt", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return name;
}

#define CHILD_CHECK(cond)                                                                                              \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "failed: %s (line %d)\n", #cond, __LINE__);                                           \
            return 1;                                                                                                  \
        }                                                                                                              \
    } while (0)

} // namespace

TEST(LogFile, FirstLineCreatesTheLogsFolderAndAFileNamedAfterItsTime)
{
    RUN_WHERE_NOTHING_HAS_LOGGED();
    ForgetDataFolder("FirstLine");
    EXPECT_EQ(InChild([] {
                  g_application.appName = "FirstLine";
                  const fs::path logs = KvTest::TempRoot() / "data" / "FirstLine" / "logs";
                  CHILD_CHECK(!fs::exists(logs));
                  const time_t before = std::time(nullptr);
                  Log::Debug("first %s", "line");
                  const time_t after = std::time(nullptr);
                  CHILD_CHECK(fs::is_directory(logs));
                  const fs::path file = Log::GetLogFilePath().c_str();
                  CHILD_CHECK(file.parent_path() == logs);
                  const std::string pid = "-" + std::to_string(getpid()) + ".txt";
                  CHILD_CHECK(file.filename() == NameFor(before).replace(19, 4, pid) ||
                              file.filename() == NameFor(after).replace(19, 4, pid));
                  const std::string text = ReadAll(file);
                  CHILD_CHECK(text.size() == 10 + std::string("[DEBUG]first line\n").size());
                  CHILD_CHECK(text.substr(10) == "[DEBUG]first line\n");
                  return 0;
              }),
              0);
}

// A run started with KV_LOG_LEVEL shows that level on its console from the first line; without it
// (or with a name that is no level), Info.
TEST(LogFile, TheEnvironmentNamesTheConsoleLevel)
{
    RUN_WHERE_NOTHING_HAS_LOGGED();
    struct Case {
        const char* value; // null: unset
        Kelvane::EnumLogLevel level;
    };
    const Case cases[] = {{"warn", Kelvane::EnumLogLevel::Warn},
                          {"DEBUG", Kelvane::EnumLogLevel::Debug},
                          {"loud", Kelvane::EnumLogLevel::Info},
                          {nullptr, Kelvane::EnumLogLevel::Info}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        ForgetDataFolder("ConsoleLevel");
        EXPECT_EQ(InChild([&c] {
                      g_application.appName = "ConsoleLevel";
                      if (c.value) setenv("KV_LOG_LEVEL", c.value, 1);
                      else unsetenv("KV_LOG_LEVEL");
                      testing::internal::CaptureStdout();
                      Log::Debug("hidden unless debug");
                      Log::Info("shown unless warn");
                      const std::string out = testing::internal::GetCapturedStdout();
                      CHILD_CHECK(Log::GetConsoleLevel() == c.level);
                      const bool debug = c.level == Kelvane::EnumLogLevel::Debug;
                      const bool info = debug || c.level == Kelvane::EnumLogLevel::Info;
                      CHILD_CHECK((out.find("hidden unless debug") != std::string::npos) == debug);
                      CHILD_CHECK((out.find("shown unless warn") != std::string::npos) == info);
                      const std::string file = ReadAll(Log::GetLogFilePath().c_str());
                      CHILD_CHECK(file.find("hidden unless debug") != std::string::npos);
                      return 0;
                  }),
                  0);
    }
}

TEST(LogFile, EveryRunWritesAFileOfItsOwnEvenInTheSameSecond)
{
    RUN_WHERE_NOTHING_HAS_LOGGED();
    ForgetDataFolder("SameSecond");
    const fs::path logs = KvTest::TempRoot() / "data" / "SameSecond" / "logs";
    fs::create_directories(logs);
    // Files of an earlier run for each of the next few seconds, named by the time alone, whose
    // last line a kill cut short.
    const time_t now = std::time(nullptr);
    for (int i = 0; i < 4; ++i) std::ofstream(logs / NameFor(now + i)) << "[00:00:00][INFO]earlier run, cut sh";

    // Two runs one after the other; the first is killed once it has logged.
    pid_t pids[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
        std::fflush(stdout);
        pids[run] = fork();
        if (pids[run] == 0) {
            g_application.appName = "SameSecond";
            Log::Info("run %d", run);
            if (run == 0) kill(getpid(), SIGKILL);
            _exit(0);
        }
        int status = 0;
        waitpid(pids[run], &status, 0);
    }
    for (int run = 0; run < 2; ++run) {
        std::string found;
        for (const auto& e : fs::directory_iterator(logs)) {
            const std::string name = e.path().filename().string();
            if (name.size() > 24 && name.compare(name.size() - 4, 4, ".txt") == 0 &&
                name.compare(19, std::string::npos, "-" + std::to_string(pids[run]) + ".txt") == 0)
                found = name;
        }
        ASSERT_FALSE(found.empty()) << "no file of run " << run;
        const std::string text = ReadAll(logs / found);
        EXPECT_EQ(text.size(), 10 + std::string("[INFO]run 0\n").size()) << text;
        EXPECT_EQ(text.substr(10), "[INFO]run " + std::to_string(run) + "\n");
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ReadAll(logs / NameFor(now + i)), "[00:00:00][INFO]earlier run, cut sh");
}

TEST(LogFile, ConsoleOnlyOpensNoFileAndClosesAnOpenOne)
{
    RUN_WHERE_NOTHING_HAS_LOGGED();
    // Lines before and after the switch, in a data folder where the file can be made: the first
    // line opens it, the switch closes it, and later lines reach the console alone.
    ForgetDataFolder("ConsoleOnly");
    EXPECT_EQ(InChild([] {
                  g_application.appName = "ConsoleOnly";
                  const fs::path console = KvTest::TempRoot() / "console-only.txt";
                  CHILD_CHECK(std::freopen(console.c_str(), "w", stdout) != nullptr);
                  Log::Info("kept");
                  const fs::path file = Log::GetLogFilePath().c_str();
                  CHILD_CHECK(!file.empty());
                  Kelvane::LogToConsoleOnly();
                  CHILD_CHECK(Log::GetLogFilePath().Empty());
                  Log::Warn("console");
                  std::fflush(stdout);
                  CHILD_CHECK(ReadAll(file).substr(10) == "[INFO]kept\n");
                  CHILD_CHECK(ReadAll(console).find("[WARN]console\n") != std::string::npos);
                  int files = 0;
                  for (const auto& e : fs::directory_iterator(file.parent_path())) files += e.is_regular_file();
                  CHILD_CHECK(files == 1);
                  return 0;
              }),
              0);
    // A run that switches before its first line makes no logs folder at all.
    ForgetDataFolder("ConsoleFirst");
    EXPECT_EQ(InChild([] {
                  g_application.appName = "ConsoleFirst";
                  const fs::path console = KvTest::TempRoot() / "console-first.txt";
                  CHILD_CHECK(std::freopen(console.c_str(), "w", stdout) != nullptr);
                  Kelvane::LogToConsoleOnly();
                  Log::Error("only here");
                  std::fflush(stdout);
                  CHILD_CHECK(Log::GetLogFilePath().Empty());
                  CHILD_CHECK(!fs::exists(KvTest::TempRoot() / "data" / "ConsoleFirst" / "logs"));
                  CHILD_CHECK(ReadAll(console).find("[ERROR]only here\n") != std::string::npos);
                  return 0;
              }),
              0);
}

TEST(LogFile, AnUnopenableFileLeavesLoggingOnTheConsoleAndIsTriedAgain)
{
    RUN_WHERE_NOTHING_HAS_LOGGED();
    fs::remove_all(KvTest::TempRoot() / "good");
    EXPECT_EQ(InChild([] {
                  // The data folder's base lies below a regular file, so nothing can be made there.
                  const fs::path blocker = KvTest::TempRoot() / "blocker";
                  std::ofstream(blocker) << "a file, not a folder";
                  setenv("XDG_DATA_HOME", (blocker / "data").c_str(), 1);
                  setenv("HOME", (blocker / "home").c_str(), 1);
                  g_application.appName = "NoFile";

                  const fs::path console = KvTest::TempRoot() / "console.txt";
                  const fs::path errors = KvTest::TempRoot() / "errors.txt";
                  CHILD_CHECK(std::freopen(console.c_str(), "w", stdout) != nullptr);
                  CHILD_CHECK(std::freopen(errors.c_str(), "w", stderr) != nullptr);

                  // Logged from threads other than the main one: an exception would end the process.
                  std::thread([] { Log::Error("one"); }).join();
                  std::thread([] { Log::Warn("two"); }).join();
                  CHILD_CHECK(Log::GetLogFilePath().Empty());

                  // Once the data folder can be made, the next line opens the file.
                  const fs::path good = KvTest::TempRoot() / "good";
                  setenv("XDG_DATA_HOME", good.c_str(), 1);
                  Log::Info("three");
                  std::fflush(stdout);
                  std::fflush(stderr);
                  const fs::path file = Log::GetLogFilePath().c_str();
                  CHILD_CHECK(!file.empty());
                  CHILD_CHECK(file.parent_path() == good / "NoFile" / "logs");
                  CHILD_CHECK(ReadAll(file).substr(10) == "[INFO]three\n");

                  const std::string out = ReadAll(console);
                  CHILD_CHECK(out.find("[ERROR]one\n") != std::string::npos);
                  CHILD_CHECK(out.find("[WARN]two\n") != std::string::npos);
                  CHILD_CHECK(out.find("[INFO]three\n") != std::string::npos);
                  // Said once, not for every line.
                  CHILD_CHECK(ReadAll(errors) == "Cannot open log file.\n");
                  return 0;
              }),
              0);
}

namespace {
void LogWhileTheProcessEnds() { Log::Info("late"); }
} // namespace

TEST(LogFile, LinesAfterTheFileIsClosedAtExitStillReachTheConsole)
{
    RUN_WHERE_NOTHING_HAS_LOGGED();
    ForgetDataFolder("AtExit");
    const fs::path console = KvTest::TempRoot() / "atexit-console.txt";
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        g_application.appName = "AtExit";
        if (!std::freopen(console.c_str(), "w", stdout)) _exit(3);
        // Registered before the log opens its file, so it runs after the log has closed it.
        std::atexit(LogWhileTheProcessEnds);
        Log::Info("early");
        std::exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string out = ReadAll(console);
    EXPECT_NE(out.find("[INFO]early\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[INFO]late\n"), std::string::npos) << out;
    int files = 0;
    for (const auto& e : fs::directory_iterator(KvTest::TempRoot() / "data" / "AtExit" / "logs")) {
        ++files;
        EXPECT_EQ(ReadAll(e.path()).substr(10), "[INFO]early\n");
    }
    EXPECT_EQ(files, 1);
}

// While a batch lives, Debug lines for the file are held and written together with the next line
// of another level, when the last batch ends, or when the file closes; the file keeps the order of
// the lines and gets only whole ones, and standard output gets every line at once. A kill loses
// only the lines still held.
TEST(LogFile, ABatchHoldsDebugLinesForTheFileAndKeepsTheirOrder)
{
    RUN_WHERE_NOTHING_HAS_LOGGED();
    ForgetDataFolder("Batch");
    EXPECT_EQ(InChild([] {
                  g_application.appName = "Batch";
                  setenv("KV_LOG_LEVEL", "debug", 1);
                  const fs::path console = KvTest::TempRoot() / "batch-console.txt";
                  CHILD_CHECK(std::freopen(console.c_str(), "w", stdout) != nullptr);
                  Log::Debug("before");
                  const fs::path file = Log::GetLogFilePath().c_str();
                  CHILD_CHECK(!file.empty());
                  // The file's lines without their times; "<cut>" for a last line without its end.
                  const auto lines = [&file] {
                      const std::string text = ReadAll(file);
                      std::string out;
                      for (size_t at = 0; at < text.size();) {
                          const size_t end = text.find('\n', at);
                          if (end == std::string::npos) return out + "<cut>";
                          const size_t from = text[at] == '[' && text.compare(at + 9, 2, "][") == 0 ? at + 10 : at;
                          out += text.substr(from, end + 1 - from);
                          at = end + 1;
                      }
                      return out;
                  };
                  const auto endsWith = [](const std::string& text, const std::string& end) {
                      return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
                  };
                  {
                      Log::Batch outer;
                      Log::Debug("one");
                      {
                          Log::Batch inner;
                          Log::Debug("two");
                      }
                      CHILD_CHECK(lines() == "[DEBUG]before\n");
                      std::thread([] { Log::Debug("three"); }).join();
                      Log::Info("four");
                      CHILD_CHECK(lines() == "[DEBUG]before\n[DEBUG]one\n[DEBUG]two\n[DEBUG]three\n[INFO]four\n");
                      Log::Debug("five");
                      Log::Println("six");
                      Log::Debug("seven");
                      std::fflush(stdout);
                      CHILD_CHECK(ReadAll(console).find("[DEBUG]seven\n") != std::string::npos);
                      CHILD_CHECK(lines().find("seven") == std::string::npos);
                  }
                  CHILD_CHECK(lines() == "[DEBUG]before\n[DEBUG]one\n[DEBUG]two\n[DEBUG]three\n[INFO]four\n"
                                         "[DEBUG]five\nsix\n[DEBUG]seven\n");
                  Log::Debug("after");
                  CHILD_CHECK(endsWith(lines(), "[DEBUG]seven\n[DEBUG]after\n"));
                  // Enough lines held go without waiting for the batch's end.
                  {
                      Log::Batch batch;
                      const std::string wide(200, 'w');
                      const size_t each = 10 + std::string("[DEBUG]").size() + wide.size() + 1;
                      for (size_t held = 0; held < Log::BATCH_BYTES; held += each) Log::Debug("%s", wide.c_str());
                      CHILD_CHECK(endsWith(lines(), wide + "\n"));
                  }
                  // So do lines held long enough, with the next line.
                  {
                      Log::Batch batch;
                      Log::Debug("late");
                      std::this_thread::sleep_for(std::chrono::milliseconds(Log::BATCH_MILLISECONDS + 20));
                      CHILD_CHECK(lines().find("late") == std::string::npos);
                      Log::Debug("later");
                      CHILD_CHECK(endsWith(lines(), "[DEBUG]late\n[DEBUG]later\n"));
                  }
                  // A line held when the process is killed is lost; the file keeps whole lines.
                  std::fflush(stdout);
                  const pid_t pid = fork();
                  if (pid == 0) {
                      Log::Batch batch;
                      Log::Debug("held");
                      kill(getpid(), SIGKILL);
                      _exit(0);
                  }
                  int status = 0;
                  waitpid(pid, &status, 0);
                  CHILD_CHECK(WIFSIGNALED(status));
                  CHILD_CHECK(endsWith(lines(), "[DEBUG]later\n"));
                  // A line held when the process exits reaches the file as the file closes.
                  new Log::Batch();
                  Log::Debug("at exit");
                  CHILD_CHECK(lines().find("at exit") == std::string::npos);
                  std::exit(0);
              }),
              0);
    int files = 0;
    for (const auto& e : fs::directory_iterator(KvTest::TempRoot() / "data" / "Batch" / "logs")) {
        ++files;
        const std::string text = ReadAll(e.path());
        const std::string last = "[DEBUG]at exit\n";
        ASSERT_GE(text.size(), last.size());
        EXPECT_EQ(text.substr(text.size() - last.size()), last);
    }
    EXPECT_EQ(files, 1);
}
