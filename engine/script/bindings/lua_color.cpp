// Color: four byte channels, constructors, product, equality, text and JSON forms, clone, the
// extension's constructor and the named colours.
#include "script/bindings/luacatalogue.h"
#include "script/bindings/luavalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

Color MakeEmpty() { return Color(); }
// The number's 32 bits are the channels, red in the lowest byte (a negative number gives its
// two's complement); nothing is clamped.
Color MakePacked(uint32_t packed) { return Color::FromPacked(packed); }
Color MakeRGB(int r, int g, int b) { return Color(r, g, b); }
Color MakeRGBA(int r, int g, int b, int a) { return Color(r, g, b, a); }

// Channel by channel in single precision: trunc((a/255)*(b/255)*255), then clamped.
Color Multiply(const Color& a, const Color& b)
{
    auto channel = [](uint8_t x, uint8_t y) {
        const float p = (static_cast<float>(x) / 255.0f) * (static_cast<float>(y) / 255.0f);
        return static_cast<int>(p * 255.0f);
    };
    return Color(channel(a.red, b.red), channel(a.green, b.green), channel(a.blue, b.blue),
                 channel(a.alpha, b.alpha));
}
bool Equal(const Color& a, const Color& b) { return a == b; }
IString ToText(const Color& c) { return c.ToString(); }
std::string ToJsonText(const Color& c) { return c.ToJsonString(); }
void FromJsonText(Color& c, const char* text) { c.FromJson(text); }
Color Clone(const Color& c) { return c; }

Color White() { return Color(255, 255, 255, 255); }
Color Black() { return Color(0, 0, 0, 255); }
Color Gray() { return Color(128, 128, 128, 255); }
Color Red() { return Color(255, 0, 0, 255); }
Color Green() { return Color(0, 255, 0, 255); }
Color Blue() { return Color(0, 0, 255, 255); }
Color LightBlue() { return Color(128, 128, 255, 255); }
Color Yellow() { return Color(255, 255, 0, 255); }
Color FrenchGray() { return Color(175, 175, 175, 255); }

} // namespace

const MemberList* ColorMembers()
{
    static const MemberList rows{
        Var<&Color::red>("red"),
        Var<&Color::green>("green"),
        Var<&Color::blue>("blue"),
        Var<&Color::alpha>("alpha"),
        Pure(Ctor<&MakeEmpty>()),
        Pure(Ctor<&MakePacked>()),
        Pure(Ctor<&MakeRGB>()),
        Pure(Ctor<&MakeRGBA>()),
        Pure(Method<&Multiply>(".mul", "operator*")),
        Pure(Method<&Equal>(".eq", "operator==")),
        Pure(Method<&ToText>("__tostring", "ToString")),
        Pure(Method<&ToJsonText>("toJson", "ToJsonString")),
        Pure(Method<&FromJsonText>("fromJson", "FromJson")),
    };
    return &rows;
}

const MemberList* ColorReopened()
{
    static const MemberList rows{Pure(Static<&Clone>("clone"))};
    return &rows;
}

// Tried from the four-number form down to no arguments; there is no packed form.
const MemberList* ColorExtensionNew()
{
    static const MemberList rows{
        Pure(Static<&MakeEmpty>("new")),
        Pure(Static<&MakeRGB>("new")),
        Pure(Static<&MakeRGBA>("new")),
    };
    return &rows;
}

// Each read gives a new collected value.
const MemberList* ColorNamedColors()
{
    static const MemberList rows{
        Pure(StaticVar<&White>("White")),           Pure(StaticVar<&Black>("Black")),   Pure(StaticVar<&Gray>("Gray")),
        Pure(StaticVar<&Red>("Red")),               Pure(StaticVar<&Green>("Green")),   Pure(StaticVar<&Blue>("Blue")),
        Pure(StaticVar<&LightBlue>("LightBlue")),   Pure(StaticVar<&Yellow>("Yellow")), Pure(StaticVar<&FrenchGray>("FrenchGray")),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
