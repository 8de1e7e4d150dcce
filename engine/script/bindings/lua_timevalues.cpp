// DateTime, FileTimeType and TimeDiff: calendar seconds, file-clock ticks and a millisecond
// stopwatch, with their comparisons and texts, and the extension's constructors.
#include "script/bindings/luacatalogue.h"
#include "script/bindings/luavalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

// Turns the operators of a value type into plain static functions, because the row templates need
// a function's address. T must offer ==, <, <= and a const ToString. Lua has no events of its own
// for the other comparisons: a > b is run as b < a, and a >= b as b <= a.
template <class T>
struct Compared {
    static bool Equal(const T& a, const T& b) { return a == b; }
    static bool Less(const T& a, const T& b) { return a < b; }
    static bool LessOrEqual(const T& a, const T& b) { return a <= b; }
    static IString ToText(const T& value) { return value.ToString(); }
};

DateTime MakeDateTime() { return DateTime(); }
FileTimeType MakeFileTime() { return FileTimeType(); }
DateTime ToDateTime(const FileTimeType& t) { return t.ToDateTime(); }
TimeDiff MakeTimeDiff() { return TimeDiff(); }
// Takes the stopwatch by plain reference, unlike the comparisons, so the call may change the value
// it is made on.
int Diff(TimeDiff& t) { return t.Diff(); }

} // namespace

// C is a local short name, and the FileTimeType table below uses the same one for another type, so
// rows copied between the two tables change meaning.
const MemberList* DateTimeMembers()
{
    using C = Compared<DateTime>;
    static const MemberList rows{
        Pure(Ctor<&MakeDateTime>()),
        Pure(Method<&C::Equal>(".eq", "operator==")),
        Pure(Method<&C::Less>(".lt", "operator<")),
        Pure(Method<&C::LessOrEqual>(".le", "operator<=")),
        Pure(Method<&C::ToText>("__tostring", "ToString")),
    };
    return &rows;
}

const MemberList* DateTimeExtensionNew()
{
    static const MemberList rows{Pure(Static<&MakeDateTime>("new"))};
    return &rows;
}

// Has the same comparison rows as DateTime, each for two values of this one type; a script
// converts with toDateTime before comparing a file time with a date.
const MemberList* FileTimeTypeMembers()
{
    using C = Compared<FileTimeType>;
    static const MemberList rows{
        Pure(Ctor<&MakeFileTime>()),
        Pure(Method<&C::Equal>(".eq", "operator==")),
        Pure(Method<&C::Less>(".lt", "operator<")),
        Pure(Method<&C::LessOrEqual>(".le", "operator<=")),
        Pure(Method<&C::ToText>("__tostring", "ToString")),
        Pure(Method<&ToDateTime>("toDateTime", "ToDateTime")),
    };
    return &rows;
}

const MemberList* TimeDiffMembers()
{
    static const MemberList rows{
        Pure(Ctor<&MakeTimeDiff>()),
        Pure(Method<&Diff>("diff", "Diff")),
    };
    return &rows;
}

// Uses the same maker as the constructor row, so a stopwatch starts in the same state either way.
const MemberList* TimeDiffExtensionNew()
{
    static const MemberList rows{Pure(Static<&MakeTimeDiff>("new"))};
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
