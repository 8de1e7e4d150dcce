// Path: the engine's path functions on texts; nothing here touches the file system.
#include "script/bindings/luacatalogue.h"
#include "utils/kvpath.h"

namespace Kelvane {
namespace LuaBind {

namespace {

IString Fix(IString path) { return Path::Fix(path); }
IString Join2(IString a, IString b) { return Path::Join(a, b); }
IString Join3(IString a, IString b, IString c) { return Path::Join(a, b, c); }
// Four non-empty parts are fixed one by one (a first part that is absolute stays so); otherwise
// the parts are joined two at a time.
IString Join4(IString a, IString b, IString c, IString d)
{
    if (a.Empty() || b.Empty() || c.Empty() || d.Empty()) return Path::Join(Path::Join(Path::Join(a, b), c), d);
    IString joined("%s/%s/%s/%s", Path::Fix(a).c_str(), Path::Fix(b).c_str(), Path::Fix(c).c_str(),
                   Path::Fix(d).c_str());
    if (Path::IsAbsolute(a) && !Path::IsAbsolute(joined)) joined = IString("/" + joined.Str());
    return joined;
}
IString GetExtension(IString path) { return Path::GetExtension(path); }
IString GetFileName(IString path) { return Path::GetFileName(path); }
IString GetFileNameWithoutExtension(IString path) { return Path::GetFileNameWithoutExtension(path); }
IString GetRelativePath(IString base, IString path) { return Path::GetRelativePath(base, path); }
bool IsRelativePath(IString base, IString path) { return Path::IsRelativePath(base, path); }
IString GetParentDirectory(IString path) { return Path::GetParentDirectory(path); }

} // namespace

const MemberList* PathMembers()
{
    static const MemberList rows{
        Pure(Static<&Fix>("fix")),
        Pure(Static<&Join2>("join")),
        Pure(Static<&Join3>("join")),
        Pure(Static<&Join4>("join")),
        Pure(Static<&GetExtension>("getExtension")),
        Pure(Static<&GetFileName>("getFileName")),
        Pure(Static<&GetFileNameWithoutExtension>("getFileNameWithoutExtension")),
        Pure(Static<&GetRelativePath>("getRelativePath")),
        Pure(Static<&IsRelativePath>("isRelativePath")),
        Pure(Static<&GetParentDirectory>("getParentDirectory")),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
