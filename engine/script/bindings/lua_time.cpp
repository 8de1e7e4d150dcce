// Time: the frame clock of the main client, as module variables.
#include "integrate/kvtime.h"
#include "script/bindings/luacatalogue.h"

namespace Kelvane {
namespace LuaBind {

namespace {

float DeltaTime() { return Time::GetDeltaTime(); }
float SmoothDeltaTime() { return Time::GetSmoothDeltaTime(); }
unsigned FrameCount() { return Time::GetFrameCount(); }
double RealtimeSinceStartup() { return Time::GetRealtimeSinceStartup(); }

} // namespace

const MemberList* TimeMembers()
{
    static const MemberList rows{
        Pure(StaticVar<&DeltaTime>("deltaTime")),
        Pure(StaticVar<&SmoothDeltaTime>("smoothDeltaTime")),
        Pure(StaticVar<&FrameCount>("frameCount")),
        Pure(StaticVar<&RealtimeSinceStartup>("realtimeSinceStartup")),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
