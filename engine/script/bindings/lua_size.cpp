// Size: an unsigned width and height with equality, text and JSON forms, clone and the
// extension's constructor.
#include "script/bindings/luacatalogue.h"
#include "script/bindings/luavalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

using SizeU = Size<unsigned int>;

SizeU MakeEmpty() { return SizeU(); }
SizeU Make(unsigned int width, unsigned int height) { return SizeU(width, height); }
bool Equal(const SizeU& a, const SizeU& b) { return a == b; }
IString ToText(const SizeU& s) { return IString("{ width:%u height:%u }", s.width, s.height); }
std::string ToJsonText(const SizeU& s) { return s.ToJson().Dump(1, "  "); }
// Only an object changes the size; a text that is no JSON leaves it as it is.
void FromJsonText(SizeU& s, const char* text)
{
    if (text == nullptr) return;
    const Json json = Json::Load(text);
    if (json.IsObject()) s.FromJson(json);
}
SizeU Clone(const SizeU& s) { return s; }

} // namespace

const MemberList* SizeMembers()
{
    static const MemberList rows{
        Var<&SizeU::width>("width"),
        Var<&SizeU::height>("height"),
        Pure(Ctor<&MakeEmpty>()),
        Pure(Ctor<&Make>()),
        Pure(Method<&Equal>(".eq", "operator==")),
        Pure(Method<&ToText>("__tostring", "ToString")),
        Pure(Method<&ToJsonText>("toJson", "ToJsonString")),
        Pure(Method<&FromJsonText>("fromJson", "FromJson")),
    };
    return &rows;
}

const MemberList* SizeReopened()
{
    static const MemberList rows{Pure(Static<&Clone>("clone"))};
    return &rows;
}

const MemberList* SizeExtensionNew()
{
    static const MemberList rows{Pure(Static<&MakeEmpty>("new")), Pure(Static<&Make>("new"))};
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
