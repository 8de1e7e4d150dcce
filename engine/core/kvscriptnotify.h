#pragma once
// Script error notification, the part every module uses: the engine's raising pattern (report a
// failure's text, then throw Exception with it), the per-thread notification record and the
// scopes that suspend reports. What a report does beyond recording is up to a per-thread raiser
// that the script host installs while Lua code runs on the thread (it turns the report into a Lua
// error in the running script, so the failure reaches the script's protected call instead of
// unwinding through the scripting runtime); with none installed a report does nothing and the
// exception that follows reaches the native caller. All state here is per thread.
#include "type/kvstring.h"
#include "utils/kvexception.h"

namespace Kelvane {

// The calling thread's notification record.
struct NotifyInfo {
    // While above 0, reports on this thread are ignored.
    int ignoreNotifyScriptExceptionTimes = 0;
    // Texts reported on this thread while a VM ran, each followed by "\n", until the VM's error
    // handler shows and clears them.
    IString notifyText;
};

NotifyInfo& _GetNotifyInfo();

// Takes a report on this thread. A raiser may leave by a non-local exit (a Lua error) and not
// return; when it returns, the reporter goes on to throw.
using ScriptExceptionRaiser = void (*)(const char* text);

namespace ScriptNotifyDetail {
// Set twice on every outermost script call: inline, and the initial-exec model keeps each access
// a plain load (the engine library is always linked, never dlopen'ed). __thread rather than
// thread_local: it is constant-initialised, and other units then check for no initialiser.
extern __thread ScriptExceptionRaiser t_raiser __attribute__((tls_model("initial-exec")));
} // namespace ScriptNotifyDetail

// The raiser of the calling thread (null: none). Setting returns the one it replaces.
inline ScriptExceptionRaiser SetCurrentThreadScriptExceptionRaiser(ScriptExceptionRaiser raiser)
{
    const ScriptExceptionRaiser previous = ScriptNotifyDetail::t_raiser;
    ScriptNotifyDetail::t_raiser = raiser;
    return previous;
}
inline ScriptExceptionRaiser GetCurrentThreadScriptExceptionRaiser() { return ScriptNotifyDetail::t_raiser; }

// Reports a failure: does nothing while the thread's ignore count is above 0 or no raiser is
// installed, otherwise passes the text to the thread's raiser.
void NotifyScriptException(const char* text);

// Suspends reports on this thread for the scope's life, for operations that may fail harmlessly
// (a loader probing paths). Scopes nest.
class IgnoreScriptExceptionScope {
public:
    IgnoreScriptExceptionScope();
    ~IgnoreScriptExceptionScope();
    IgnoreScriptExceptionScope(const IgnoreScriptExceptionScope&) = delete;
    IgnoreScriptExceptionScope& operator=(const IgnoreScriptExceptionScope&) = delete;
};

// The engine's raising pattern: report the message, then throw Exception with the same text.
[[noreturn]] void ReportAndThrow(const IString& message);

// Formats the message printf-style first (a lone C string is taken as it is).
template <class A0, class... Args>
[[noreturn]] void ReportAndThrow(const char* format, A0 a0, Args... args)
{
    ReportAndThrow(IString(format, a0, args...));
}

} // namespace Kelvane
