// Mouse and Touch, the two pointers: button states, the normalised and the display position, the
// cursor and the scroll listeners of the mouse, and the id and positions of a touch.
#include "input/kvgamewindow.h"
#include "script/bindings/luacatalogue.h"
#include "script/bindings/luacompiledpaths.h"
#include "script/bindings/lualisteners.h"
#include "script/bindings/luavalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

using V2 = Vector2T<double>;

// The normalised position times the display resolution, in single precision.
V2 ToDisplay(const Vector2T<float>& p)
{
    // The resolution is asked for at each call, so the result follows a change of it. At 1920 by
    // 1080, (0.5, 0.25) becomes (960, 270).
    const Size<unsigned int> display = g_gameWindow.GetDisplayResolution();
    return V2(AsFloat(p.x * static_cast<float>(display.width)), AsFloat(p.y * static_cast<float>(display.height)));
}

V2 NormalizedPosition(const Mouse& m) { return V2(m.GetNormalizedPosition().x, m.GetNormalizedPosition().y); }
// The twelve button functions from here to MiddleDouble share the signature bool(const Mouse&),
// because each serves twice: as the getter of a Lua property and as the template argument of
// ReadState. Changing the signature of one breaks its row in MouseStateReaders.
bool LeftPressed(const Mouse& m) { return m.IsLeftButtonPressed(); }
bool RightPressed(const Mouse& m) { return m.IsRightButtonPressed(); }
bool MiddlePressed(const Mouse& m) { return m.IsMiddleButtonPressed(); }
bool LeftDown(const Mouse& m) { return m.IsLeftButtonInstantDown(); }
bool RightDown(const Mouse& m) { return m.IsRightButtonInstantDown(); }
bool MiddleDown(const Mouse& m) { return m.IsMiddleButtonInstantDown(); }
bool LeftUp(const Mouse& m) { return m.IsLeftButtonInstantUp(); }
bool RightUp(const Mouse& m) { return m.IsRightButtonInstantUp(); }
bool MiddleUp(const Mouse& m) { return m.IsMiddleButtonInstantUp(); }
bool LeftDouble(const Mouse& m) { return m.IsLeftButtonDoubleClick(); }
bool RightDouble(const Mouse& m) { return m.IsRightButtonDoubleClick(); }
bool MiddleDouble(const Mouse& m) { return m.IsMiddleButtonDoubleClick(); }
void RemoveScrollListener(Mouse& m, const EntityID& id) { m.RemoveScriptScrollListener(id); }
void SetCursorVisible(Mouse& m, bool visible) { m.SetCursorVisible(visible); }

// Worked out from the normalised position at each read; no display position is stored here.
V2 DisplayPosition(const Mouse& m) { return ToDisplay(m.GetNormalizedPosition()); }

unsigned TouchId(const TouchLocation& t) { return t.GetID(); }
// Scales a touch just as DisplayPosition scales the mouse, so a touch and a cursor at the same
// normalised place give the same position.
V2 TouchPosition(const TouchLocation& t) { return ToDisplay(t.GetPosition()); }
V2 TouchNormalizedPosition(const TouchLocation& t) { return V2(t.GetPosition().x, t.GetPosition().y); }

// Argument 1 is the mouse and argument 2 the callback. self is a reference, so the listener is
// added to that very Mouse, and the lambda that captures it must run before this function returns.
int AddScrollListener(lua_State* L)
{
    Mouse& self = AdderSelf<Mouse>(L, "addScrollListener", "AddScriptScrollListener");
    return AddScriptListener(L, 2, [&](const std::shared_ptr<LuaCallback>& callback) {
        return self.AddScriptScrollListener(callback);
    });
}

// Turns a getter into a plain function over an untyped pointer, one instance for each G. The
// pointer must be a non-null one to a Mouse, since the cast cannot check it. An exception from G
// would end the program, because the function is noexcept.
template <bool (*G)(const Mouse&)>
bool ReadState(const void* mouse) noexcept
{
    return G(*static_cast<const Mouse*>(mouse));
}

} // namespace

// The button states once more, for callers that hold a bare pointer instead of a Lua value. The
// names equal those of the properties in MouseMembers, so a state that is added, renamed or
// dropped there needs the same change here. Only bool states fit; the positions are not in the
// table.
const std::vector<StateReader>& MouseStateReaders()
{
    static const std::vector<StateReader> readers{
        {"isLeftButtonPressed", &ReadState<&LeftPressed>},       {"isRightButtonPressed", &ReadState<&RightPressed>},
        {"isMiddleButtonPressed", &ReadState<&MiddlePressed>},   {"isLeftButtonInstantDown", &ReadState<&LeftDown>},
        {"isRightButtonInstantDown", &ReadState<&RightDown>},    {"isMiddleButtonInstantDown", &ReadState<&MiddleDown>},
        {"isLeftButtonInstantUp", &ReadState<&LeftUp>},          {"isRightButtonInstantUp", &ReadState<&RightUp>},
        {"isMiddleButtonInstantUp", &ReadState<&MiddleUp>},      {"isLeftButtonDoubleClick", &ReadState<&LeftDouble>},
        {"isRightButtonDoubleClick", &ReadState<&RightDouble>},  {"isMiddleButtonDoubleClick", &ReadState<&MiddleDouble>},
    };
    return readers;
}

// The position and the button states are given a getter and no setter. What a script can change
// here goes through the two Method rows at the end.
const MemberList* MouseMembers()
{
    static const MemberList rows{
        Pure(Property<&NormalizedPosition>("normalizedPosition", "__Mouse_normalizedPosition")),
        Pure(Property<&LeftPressed>("isLeftButtonPressed", "__Mouse_isLeftButtonPressed")),
        Pure(Property<&RightPressed>("isRightButtonPressed", "__Mouse_isRightButtonPressed")),
        Pure(Property<&MiddlePressed>("isMiddleButtonPressed", "__Mouse_isMiddleButtonPressed")),
        Pure(Property<&LeftDown>("isLeftButtonInstantDown", "__Mouse_isLeftButtonInstantDown")),
        Pure(Property<&RightDown>("isRightButtonInstantDown", "__Mouse_isRightButtonInstantDown")),
        Pure(Property<&MiddleDown>("isMiddleButtonInstantDown", "__Mouse_isMiddleButtonInstantDown")),
        Pure(Property<&LeftUp>("isLeftButtonInstantUp", "__Mouse_isLeftButtonInstantUp")),
        Pure(Property<&RightUp>("isRightButtonInstantUp", "__Mouse_isRightButtonInstantUp")),
        Pure(Property<&MiddleUp>("isMiddleButtonInstantUp", "__Mouse_isMiddleButtonInstantUp")),
        Pure(Property<&LeftDouble>("isLeftButtonDoubleClick", "__Mouse_isLeftButtonDoubleClick")),
        Pure(Property<&RightDouble>("isRightButtonDoubleClick", "__Mouse_isRightButtonDoubleClick")),
        Pure(Property<&MiddleDouble>("isMiddleButtonDoubleClick", "__Mouse_isMiddleButtonDoubleClick")),
        Method<&RemoveScrollListener>("removeScrollListener", "RemoveScriptScrollListener"),
        Method<&SetCursorVisible>("setCursorVisible", "SetCursorVisible"),
    };
    return &rows;
}

// position stands beside normalizedPosition from MouseMembers: the first is in display units, the
// second independent of the resolution.
const MemberList* MouseExtension()
{
    static const MemberList rows{
        Pure(Property<&DisplayPosition>("position")),
        Raw<&AddScrollListener>("addScrollListener"),
    };
    return &rows;
}

// Holds just the id; both positions of a touch come with TouchExtension.
const MemberList* TouchMembers()
{
    static const MemberList rows{Pure(Property<&TouchId>("id", "__Touch_id"))};
    return &rows;
}

// Both rows read the same GetPosition value, the first scaled by the display resolution and the
// second as it is.
const MemberList* TouchExtension()
{
    static const MemberList rows{
        Pure(Property<&TouchPosition>("position")),
        Pure(Property<&TouchNormalizedPosition>("normalizedPosition")),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
