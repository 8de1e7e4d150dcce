// Log: one line at a level with the script tag. The text is logged as it is: it is never taken
// as a format, and nil logs an empty line.
#include "script/bindings/luacatalogue.h"
#include "utils/kvlog.h"

namespace Kelvane {
namespace LuaBind {

namespace {

const char* Text(const char* text) { return text ? text : ""; }
void Info(const char* text) { Log::ScriptInfo("%s", Text(text)); }
void Warn(const char* text) { Log::ScriptWarn("%s", Text(text)); }
void Fatal(const char* text) { Log::ScriptFatal("%s", Text(text)); }
void Error(const char* text) { Log::ScriptError("%s", Text(text)); }
void Debug(const char* text) { Log::ScriptDebug("%s", Text(text)); }

} // namespace

const MemberList* LogMembers()
{
    static const MemberList rows{
        Static<&Info>("info"), Static<&Warn>("warn"), Static<&Fatal>("fatal"),
        Static<&Error>("error"), Static<&Debug>("debug"),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
