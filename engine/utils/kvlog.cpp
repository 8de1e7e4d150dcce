#include "utils/kvlog.h"
#include "utils/kvlogconsole.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "core/kvscriptnotify.h"
#include "platform/kvcalendar.h"
#include "platform/kvfileio.h"
#include "platform/kvprocess.h"
#include "utils/kvassert.h"
#include "utils/kvfile.h"
#include "utils/kvpath.h"

namespace Kelvane {

namespace {

// Importance: 0 the most important (Fatal) to 4 the least (Debug).
int Rank(EnumLogLevel level)
{
    switch (level) {
    case EnumLogLevel::Fatal: return 0;
    case EnumLogLevel::Error: return 1;
    case EnumLogLevel::Warn: return 2;
    case EnumLogLevel::Info: return 3;
    default: return 4;
    }
}

struct LogState {
    LogState()
    {
        const char* name = std::getenv("KV_LOG_LEVEL");
        EnumLogLevel level = EnumLogLevel::Info;
        if (name && Log::LevelOfName(name, level)) consoleRank.store(Rank(level));
    }
    std::mutex mutex;
    Platform::AppendFile file;
    std::string filePath;
    bool warnedNoFile = false;
    bool closedForExit = false; // after the exit handler ran, lines go to the console only
    // Lines of a rank above this one reach the file only.
    std::atomic<int> consoleRank{Rank(EnumLogLevel::Info)};
    bool consoleOnly = false;   // LogToConsoleOnly
    int batches = 0;            // Log::Batch objects alive
    std::string held;           // Debug lines for the file, held while batches are alive
    std::chrono::steady_clock::time_point heldSince;
};

LogState& State()
{
    // Never destroyed: threads and static destructors may still log while the process ends.
    static LogState* s_state = new LogState();
    return *s_state;
}

// Set while this thread is inside a log call, so that anything reached from it that logs again
// writes to the console instead of waiting on the lock it already holds.
thread_local bool t_insideLog = false;

// Appends the lines held for the file, if any. Runs under the log lock.
void WriteHeld(LogState& s)
{
    if (s.held.empty()) return;
    if (s.file.IsOpen()) (void)s.file.Append(s.held.data(), s.held.size());
    s.held.clear();
}

void CloseLogFileAtExit()
{
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    WriteHeld(s);
    s.file.Close();
    s.closedForExit = true;
}

// Opens this run's file in the "logs" folder. Runs under the log lock. Failures are not thrown
// at the thread that happened to log: the line still reaches the console and the next line tries
// again. The process id in the name gives every run a file of its own: runs that start in the
// same second never append to each other's file, or to a line that a killed run left unfinished.
void TryOpenLogFile(LogState& s)
{
    std::tm tm{};
    if (!Platform::ToLocalTime(Platform::CalendarNowSeconds(), tm)) return;
    const IString name("%04d-%02d-%02d-%02d-%02d-%02d-%d.txt", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, Platform::ProcessId());
    IString path;
    try {
        IgnoreScriptExceptionScope quiet;
        const IString dataPath = File::GetPersistentDataPath();
        const IString logs = Path::Join(dataPath, "logs");
        File::CheckAndMakeFolder(logs);
        // A "logs" link that leads out of the data folder would put the log elsewhere.
        if (File::IsPathBeneath(dataPath, logs)) path = Path::Join(dataPath, "logs", name);
    } catch (const std::exception&) {
        path = IString();
    }
    if (!path.Empty() && s.file.Open(path.Str()) != 0) path = IString();
    if (!path.Empty()) {
        s.filePath = path.Str();
        static std::once_flag s_atExit;
        std::call_once(s_atExit, [] { std::atexit(CloseLogFileAtExit); });
        return;
    }
    if (!s.warnedNoFile) {
        s.warnedNoFile = true;
        std::fputs("Cannot open log file.\n", stderr);
        std::fflush(stderr);
    }
}

void WriteLine(FILE* out, const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
}

// One append of the whole line: it cannot mix with what another writer appends. A failed write
// loses the line.
void WriteLine(Platform::AppendFile& out, const std::string& line) { (void)out.Append(line.data(), line.size()); }

} // namespace

void Log::_Logging(EnumLogLevel level, bool withPrefix, const char* tag, bool withTime, const char* format,
                   va_list arguments)
{
    KV_ASSERT(format != nullptr, "utils/kvlog");

    std::string line;
    if (withPrefix) {
        if (withTime) {
            // The time's text is made once a second on each thread.
            thread_local int64_t t_second = -1;
            thread_local char t_time[32] = {};
            const int64_t now = Platform::CalendarNowSeconds();
            std::tm tm{};
            if (now != t_second && Platform::ToLocalTime(now, tm)) {
                std::snprintf(t_time, sizeof t_time, "[%02d:%02d:%02d]", tm.tm_hour, tm.tm_min, tm.tm_sec);
                t_second = now;
            }
            if (now == t_second) line = t_time;
        }
        line += tag;
    }
    // Most lines fit the stack buffer: they are formatted once.
    char shortText[256];
    va_list measure;
    va_copy(measure, arguments);
    const int len = std::vsnprintf(shortText, sizeof shortText, format, measure);
    va_end(measure);
    if (len > 0 && static_cast<size_t>(len) < sizeof shortText) {
        line.append(shortText, static_cast<size_t>(len));
    } else if (len > 0) {
        const size_t at = line.size();
        line.resize(at + static_cast<size_t>(len) + 1);
        std::vsnprintf(&line[at], static_cast<size_t>(len) + 1, format, arguments);
        line.resize(at + static_cast<size_t>(len));
    }
    line += '\n';

    LogState& s = State();
    const bool console = Rank(level) <= s.consoleRank.load(std::memory_order_relaxed);
    if (t_insideLog) {
        if (console) WriteLine(stdout, line);
        return;
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    struct InsideLog {
        InsideLog() { t_insideLog = true; }
        ~InsideLog() { t_insideLog = false; }
    } inside;
    if (console) WriteLine(stdout, line);
    if (!s.file.IsOpen() && !s.closedForExit && !s.consoleOnly) TryOpenLogFile(s);
    if (!s.file.IsOpen()) return;
    if (s.batches > 0 && level == EnumLogLevel::Debug) {
        const auto now = std::chrono::steady_clock::now();
        if (s.held.empty()) s.heldSince = now;
        s.held += line;
        if (s.held.size() >= BATCH_BYTES || now - s.heldSince >= std::chrono::milliseconds(BATCH_MILLISECONDS))
            WriteHeld(s);
        return;
    }
    if (s.held.empty()) {
        WriteLine(s.file, line);
        return;
    }
    // The lines held go first, with this one, in the same write.
    s.held += line;
    WriteHeld(s);
}

Log::Batch::Batch()
{
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.batches;
}

Log::Batch::~Batch()
{
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (--s.batches == 0) WriteHeld(s);
}

void Log::SetConsoleLevel(EnumLogLevel level) { State().consoleRank.store(Rank(level)); }

EnumLogLevel Log::GetConsoleLevel()
{
    switch (State().consoleRank.load()) {
    case 0: return EnumLogLevel::Fatal;
    case 1: return EnumLogLevel::Error;
    case 2: return EnumLogLevel::Warn;
    case 3: return EnumLogLevel::Info;
    default: return EnumLogLevel::Debug;
    }
}

bool Log::LevelOfName(const char* name, EnumLogLevel& level)
{
    if (name == nullptr) return false;
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::pair<const char*, EnumLogLevel> names[] = {{"fatal", EnumLogLevel::Fatal},
                                                                 {"error", EnumLogLevel::Error},
                                                                 {"warn", EnumLogLevel::Warn},
                                                                 {"info", EnumLogLevel::Info},
                                                                 {"debug", EnumLogLevel::Debug}};
    for (const auto& n : names)
        if (lower == n.first) {
            level = n.second;
            return true;
        }
    return false;
}

void LogToConsoleOnly()
{
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.consoleOnly = true;
    WriteHeld(s);
    s.file.Close();
    s.filePath.clear();
}

IString Log::GetLogFilePath()
{
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.file.IsOpen() ? IString(s.filePath) : IString();
}

#define KV_LOG_OPERATION(name, level, prefix, tag)                                                                    \
    void Log::name(const char* format, ...)                                                                           \
    {                                                                                                                 \
        va_list arguments;                                                                                            \
        va_start(arguments, format);                                                                                  \
        _Logging(EnumLogLevel::level, prefix, tag, true, format, arguments);                                          \
        va_end(arguments);                                                                                            \
    }

KV_LOG_OPERATION(Info, Info, true, "[INFO]")
KV_LOG_OPERATION(Fatal, Fatal, true, "[FATAL]")
KV_LOG_OPERATION(Error, Error, true, "[ERROR]")
KV_LOG_OPERATION(Warn, Warn, true, "[WARN]")
KV_LOG_OPERATION(Debug, Debug, true, "[DEBUG]")
KV_LOG_OPERATION(ScriptInfo, Info, true, "[SCRIPT][INFO]")
KV_LOG_OPERATION(ScriptFatal, Fatal, true, "[SCRIPT][FATAL]")
KV_LOG_OPERATION(ScriptError, Error, true, "[SCRIPT][ERROR]")
KV_LOG_OPERATION(ScriptWarn, Warn, true, "[SCRIPT][WARN]")
KV_LOG_OPERATION(ScriptDebug, Debug, true, "[SCRIPT][DEBUG]")
KV_LOG_OPERATION(ServerInfo, Info, true, "[SERVER][INFO]")
KV_LOG_OPERATION(ServerFatal, Fatal, true, "[SERVER][FATAL]")
KV_LOG_OPERATION(ServerError, Error, true, "[SERVER][ERROR]")
KV_LOG_OPERATION(ServerWarn, Warn, true, "[SERVER][WARN]")
KV_LOG_OPERATION(ServerDebug, Debug, true, "[SERVER][DEBUG]")
KV_LOG_OPERATION(ClientInfo, Info, true, "[CLIENT][INFO]")
KV_LOG_OPERATION(ClientFatal, Fatal, true, "[CLIENT][FATAL]")
KV_LOG_OPERATION(ClientError, Error, true, "[CLIENT][ERROR]")
KV_LOG_OPERATION(ClientWarn, Warn, true, "[CLIENT][WARN]")
KV_LOG_OPERATION(ClientDebug, Debug, true, "[CLIENT][DEBUG]")
KV_LOG_OPERATION(Println, Info, false, "")

#undef KV_LOG_OPERATION

} // namespace Kelvane
