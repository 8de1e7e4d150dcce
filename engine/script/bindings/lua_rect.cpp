// RectFloatEx, RectFloat and Rect: a position and a size typed per class, the derived right,
// bottom and centre, text and JSON forms, and the extension's constructor. One template serves
// the three; only the arithmetic of the derived values differs.
#include <cstdint>
#include <type_traits>

#include "script/bindings/luacatalogue.h"
#include "script/bindings/luaforms.h"
#include "script/bindings/luavalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

template <class P, class S>
struct RectBinding {
    using R = Rect<P, S>;

    static R MakeEmpty() { return R(); }
    static R Make(P x, P y, S width, S height) { return R(x, y, width, height); }

    // The far edge and the centre: in single precision for the float rectangles (an unsigned size
    // converted first, its integer half for the centre), in wrapping 32-bit arithmetic for the
    // integer one.
    static P Sum(P position, S size)
    {
        if constexpr (std::is_floating_point<P>::value) return AsFloat(position + static_cast<float>(size));
        else return static_cast<int32_t>(static_cast<uint32_t>(position) + size);
    }
    static P Half(P position, S size)
    {
        if constexpr (std::is_floating_point<S>::value) return AsFloat(position + size * 0.5f);
        else return Sum(position, size >> 1);
    }
    static P Right(const R& r) { return Sum(r.x, r.width); }
    static P Bottom(const R& r) { return Sum(r.y, r.height); }
    static P CenterX(const R& r) { return Half(r.x, r.width); }
    static P CenterY(const R& r) { return Half(r.y, r.height); }

    static IString ToText(const R& r) { return r.ToString(); }
    static std::string ToJsonText(const R& r) { return JsonText(r.ToJson()); }
    static void FromJsonText(R& r, const char* text)
    {
        ReadJsonObject(text, [&](const Json& json) {
            ReadJsonField(json, "x", r.x);
            ReadJsonField(json, "y", r.y);
            ReadJsonField(json, "width", r.width);
            ReadJsonField(json, "height", r.height);
        });
    }

    static const MemberList* Members()
    {
        static const MemberList rows{
            Var<&R::x>("x"),
            Var<&R::y>("y"),
            Var<&R::width>("width"),
            Var<&R::height>("height"),
            Pure(Ctor<&MakeEmpty>()),
            Pure(Ctor<&Make>()),
            Pure(Property<&Right>("rightX", "__GetRight")),
            Pure(Property<&Bottom>("bottomY", "__GetBottom")),
            Pure(Property<&CenterX>("centerX", "__GetCenterX")),
            Pure(Property<&CenterY>("centerY", "__GetCenterY")),
            Pure(Method<&ToText>("__tostring", "ToString")),
            Pure(Method<&ToJsonText>("toJson", "ToJsonString")),
            Pure(Method<&FromJsonText>("fromJson", "FromJson")),
        };
        return &rows;
    }

    // Four numbers, else none.
    static const MemberList* ExtensionNew()
    {
        static const MemberList rows{Pure(Static<&MakeEmpty>("new")), Pure(Static<&Make>("new"))};
        return &rows;
    }
};

} // namespace

const MemberList* RectFloatExMembers() { return RectBinding<float, float>::Members(); }
const MemberList* RectFloatExExtensionNew() { return RectBinding<float, float>::ExtensionNew(); }
const MemberList* RectFloatMembers() { return RectBinding<float, unsigned int>::Members(); }
const MemberList* RectFloatExtensionNew() { return RectBinding<float, unsigned int>::ExtensionNew(); }
const MemberList* RectMembers() { return RectBinding<int, unsigned int>::Members(); }
const MemberList* RectExtensionNew() { return RectBinding<int, unsigned int>::ExtensionNew(); }

} // namespace LuaBind
} // namespace Kelvane
