#pragma once
// Log: the one log of the whole system. Every line goes to standard output and is appended to
// a file created once per run in the "logs" folder of the per-user data folder, named
// "%04d-%02d-%02d-%02d-%02d-%02d-%d.txt" after the time of the first line and the process id.
// A line is "[hh:mm:ss]" (local time), the level tag, then the text; Println writes the text
// alone. Any thread may log; whole lines never interleave, and each line reaches the file in one
// append.
//
// The file gets every line. Standard output shows the lines down to the console level (Fatal,
// Error, Warn, Info, Debug, from the most to the least important): Info unless the environment's
// KV_LOG_LEVEL names another ("fatal", "error", "warn", "info" or "debug", read at the first line),
// so that a player's terminal does not show what only a developer reads.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "type/kvstring.h"

#define KV_LOG_FORMAT __attribute__((format(printf, 1, 2)))

namespace Kelvane {

enum class EnumLogLevel : int32_t {
    Info = 0,
    Fatal = 1,
    Error = 2,
    Warn = 3,
    Debug = 4,
};

class Log {
public:
    Log& operator=(const Log&) { return *this; }
    Log& operator=(Log&&) { return *this; }

    static void Info(const char* format, ...) KV_LOG_FORMAT;
    static void Fatal(const char* format, ...) KV_LOG_FORMAT;
    static void Error(const char* format, ...) KV_LOG_FORMAT;
    static void Warn(const char* format, ...) KV_LOG_FORMAT;
    static void Debug(const char* format, ...) KV_LOG_FORMAT;

    static void ScriptInfo(const char* format, ...) KV_LOG_FORMAT;
    static void ScriptFatal(const char* format, ...) KV_LOG_FORMAT;
    static void ScriptError(const char* format, ...) KV_LOG_FORMAT;
    static void ScriptWarn(const char* format, ...) KV_LOG_FORMAT;
    static void ScriptDebug(const char* format, ...) KV_LOG_FORMAT;

    static void ServerInfo(const char* format, ...) KV_LOG_FORMAT;
    static void ServerFatal(const char* format, ...) KV_LOG_FORMAT;
    static void ServerError(const char* format, ...) KV_LOG_FORMAT;
    static void ServerWarn(const char* format, ...) KV_LOG_FORMAT;
    static void ServerDebug(const char* format, ...) KV_LOG_FORMAT;

    static void ClientInfo(const char* format, ...) KV_LOG_FORMAT;
    static void ClientFatal(const char* format, ...) KV_LOG_FORMAT;
    static void ClientError(const char* format, ...) KV_LOG_FORMAT;
    static void ClientWarn(const char* format, ...) KV_LOG_FORMAT;
    static void ClientDebug(const char* format, ...) KV_LOG_FORMAT;

    // The text alone: no time, no tag.
    static void Println(const char* format, ...) KV_LOG_FORMAT;

    // While one lives (on any thread), Debug lines bound for the file are held and appended
    // together, in one write, with the next line of another level, once BATCH_BYTES are held or
    // BATCH_MILLISECONDS have passed since the first was held, and when the last batch ends or the
    // file is closed: a run of them (two a mod while mods load) costs one write instead of one
    // each. The order of the lines in the file does not change, the file only ever gets whole
    // lines, and standard output gets each line at once as before. A kill loses the lines held.
    class Batch {
    public:
        Batch();
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
    };
    static constexpr size_t BATCH_BYTES = 16384;
    static constexpr int BATCH_MILLISECONDS = 100;

    // The path of this run's log file; empty while none is open.
    static IString GetLogFilePath();

    // The least important level standard output shows (the file shows every level).
    static void SetConsoleLevel(EnumLogLevel level);
    static EnumLogLevel GetConsoleLevel();
    // The level a name gives ("fatal", "error", "warn", "info", "debug", in any case); false, with
    // level left alone, for any other text.
    static bool LevelOfName(const char* name, EnumLogLevel& level);

private:
    static void _Logging(EnumLogLevel level, bool withPrefix, const char* tag, bool withTime, const char* format,
                         va_list arguments);
};

} // namespace Kelvane

#undef KV_LOG_FORMAT
