#include "core/kvscriptnotify.h"

#include "utils/kvassert.h"

namespace Kelvane {

namespace {
// Read on every report and set on every outermost script call: the initial-exec model keeps each
// access a plain load (the engine library is always linked, never dlopen'ed).
thread_local ScriptExceptionRaiser s_raiser __attribute__((tls_model("initial-exec"))) = nullptr;
} // namespace

NotifyInfo& _GetNotifyInfo()
{
    thread_local NotifyInfo info;
    return info;
}

ScriptExceptionRaiser SetCurrentThreadScriptExceptionRaiser(ScriptExceptionRaiser raiser)
{
    const ScriptExceptionRaiser previous = s_raiser;
    s_raiser = raiser;
    return previous;
}

ScriptExceptionRaiser GetCurrentThreadScriptExceptionRaiser() { return s_raiser; }

void NotifyScriptException(const char* text)
{
    const ScriptExceptionRaiser raiser = s_raiser;
    if (raiser != nullptr && _GetNotifyInfo().ignoreNotifyScriptExceptionTimes == 0) raiser(text);
}

IgnoreScriptExceptionScope::IgnoreScriptExceptionScope() { ++_GetNotifyInfo().ignoreNotifyScriptExceptionTimes; }

IgnoreScriptExceptionScope::~IgnoreScriptExceptionScope()
{
    --_GetNotifyInfo().ignoreNotifyScriptExceptionTimes;
    KV_ASSERT(_GetNotifyInfo().ignoreNotifyScriptExceptionTimes >= 0, "script/luavirtualmachine");
}

void ReportAndThrow(const IString& message)
{
    NotifyScriptException(message.c_str());
    throw Exception(message);
}

} // namespace Kelvane
