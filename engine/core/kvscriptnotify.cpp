/*
 * Carries failure reports to the raiser installed on the calling thread. ReportAndThrow sends the
 * text through NotifyScriptException and throws if that returns, while live
 * IgnoreScriptExceptionScope objects hold a per-thread counter above 0 that silences the report
 * but not the throw.
 */
#include "core/kvscriptnotify.h"

#include "utils/kvassert.h"

namespace Kelvane {

namespace ScriptNotifyDetail {
// Read on every report and set on every outermost script call.
__thread ScriptExceptionRaiser t_raiser __attribute__((tls_model("initial-exec"))) = nullptr;
} // namespace ScriptNotifyDetail

NotifyInfo& _GetNotifyInfo()
{
    thread_local NotifyInfo info;
    return info;
}

void NotifyScriptException(const char* text)
{
    const ScriptExceptionRaiser raiser = ScriptNotifyDetail::t_raiser;
    if (raiser != nullptr && _GetNotifyInfo().ignoreNotifyScriptExceptionTimes == 0) raiser(text);
}

IgnoreScriptExceptionScope::IgnoreScriptExceptionScope() { ++_GetNotifyInfo().ignoreNotifyScriptExceptionTimes; }

IgnoreScriptExceptionScope::~IgnoreScriptExceptionScope()
{
    --_GetNotifyInfo().ignoreNotifyScriptExceptionTimes;
    // Increments and decrements pair up on one thread, so a negative count means a scope ended on
    // a thread other than its own.
    KV_ASSERT(_GetNotifyInfo().ignoreNotifyScriptExceptionTimes >= 0, "script/luavirtualmachine");
}

void ReportAndThrow(const IString& message)
{
    NotifyScriptException(message.c_str());
    throw Exception(message);
}

} // namespace Kelvane
