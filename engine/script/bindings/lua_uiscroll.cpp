// UIScrollView, UIInputField and UIJoystick: the scroll view's content area and scrolling, the
// one-field text editor with its style and text-changed listeners, and the on-screen stick with
// its placement and readings.
#include "script/bindings/luauicatalogue.h"
#include "script/bindings/lualisteners.h"
#include "script/bindings/luauivalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

using UI::InputFieldWrapper;
using UI::JoystickWrapper;
using UI::ScrollViewWrapper;
using UI::UISpriteInfo;
using V2 = Vector2T<double>;

// ---- scroll view ----

UISpriteInfo& ScrollSprite(const ScrollViewWrapper& w) { return ControlOf(w).GetSpriteInfo(); }
// The scroll actions share one path: ControlOf turns the script's wrapper into the control behind
// it, and the call goes straight to that control. The wrapper can be const because it is just the
// handle; the control it leads to is still changed.
void ScrollToTop(const ScrollViewWrapper& w) { ControlOf(w).ScrollToTop(); }
void ScrollToBottom(const ScrollViewWrapper& w) { ControlOf(w).ScrollToBottom(); }
void ScrollToLeft(const ScrollViewWrapper& w) { ControlOf(w).ScrollToLeft(); }
void ScrollToRight(const ScrollViewWrapper& w) { ControlOf(w).ScrollToRight(); }
void StopScrolling(const ScrollViewWrapper& w) { ControlOf(w).StopScrolling(); }
// The size goes out by value, so changing a field of it in a script leaves the view alone. To
// resize the view, the script assigns a whole size to viewSize, which runs SetViewSize.
Size<unsigned int> ViewSize(const ScrollViewWrapper& w) { return ControlOf(w).GetViewSize(); }
void SetViewSize(const ScrollViewWrapper& w, Size<unsigned int>& s) { ControlOf(w).SetViewSize(s); }
bool IsScrollVertical(const ScrollViewWrapper& w) { return ControlOf(w).IsScrollVertical(); }
void SetIsScrollVertical(const ScrollViewWrapper& w, LooseBool v) { ControlOf(w).SetIsScrollVertical(v); }
bool IsScrollHorizontal(const ScrollViewWrapper& w) { return ControlOf(w).IsScrollHorizontal(); }
void SetIsScrollHorizontal(const ScrollViewWrapper& w, LooseBool v) { ControlOf(w).SetIsScrollHorizontal(v); }
// This reading and IsScrolling are bound without a setter in UIScrollViewExtension, unlike the two
// direction flags above.
bool IsScrollable(const ScrollViewWrapper& w) { return ControlOf(w).IsScrollable(); }
bool IsScrolling(const ScrollViewWrapper& w) { return ControlOf(w).IsScrolling(); }

// ---- input field ----

UI::InputField& FieldOf(const InputFieldWrapper& w) { return ControlOf(w); }
// The listener is named by its EntityID and not by the Lua function, so a script needs the id to
// detach it. The list is the same one that AddTextChanged adds to.
void RemoveTextChanged(const InputFieldWrapper& w, const EntityID& id)
{
    FieldOf(w).GetTextChangedScriptListeners().Remove(id);
}
int HorizontalAlignment(const InputFieldWrapper& w) { return FieldOf(w).GetHorizontalAlignment(); }
void SetHorizontalAlignment(const InputFieldWrapper& w, LooseNumber<int> a) { FieldOf(w).SetHorizontalAlignment(a); }
int VerticalAlignment(const InputFieldWrapper& w) { return FieldOf(w).GetVerticalAlignment(); }
void SetVerticalAlignment(const InputFieldWrapper& w, LooseNumber<int> a) { FieldOf(w).SetVerticalAlignment(a); }
IString Text(const InputFieldWrapper& w) { return FieldOf(w).GetText(); }
void SetText(const InputFieldWrapper& w, LooseText t) { FieldOf(w).SetText(t.value); }
IString FontName(const InputFieldWrapper& w) { return FieldOf(w).GetFontName(); }
void SetFontName(const InputFieldWrapper& w, LooseText n) { FieldOf(w).SetFontName(n.value); }
unsigned FontSize(const InputFieldWrapper& w) { return FieldOf(w).GetFontSize(); }
void SetFontSize(const InputFieldWrapper& w, LooseNumber<unsigned> s) { FieldOf(w).SetFontSize(s); }
// A copy of the colour goes out, so a script recolours the field by assigning a whole colour, not
// by editing the one it has read.
Color FieldColor(const InputFieldWrapper& w) { return FieldOf(w).GetColor(); }
void SetFieldColor(const InputFieldWrapper& w, Color& c) { FieldOf(w).SetColor(c); }
// The limit belongs to the TextEdit inside the field and not to the field itself, so the getter
// and the setter both take the extra step through GetTextEdit.
unsigned CharacterLimit(const InputFieldWrapper& w) { return FieldOf(w).GetTextEdit().GetCharacterLimit(); }
void SetCharacterLimit(const InputFieldWrapper& w, LooseNumber<unsigned> n)
{
    FieldOf(w).GetTextEdit().SetCharacterLimit(n);
}
int LineType(const InputFieldWrapper& w) { return static_cast<int>(FieldOf(w).GetLineType()); }
// The range test comes before the field is touched, so a refused number leaves the old line type
// in place. With the bounds 0 and 2, the number 2 passes, while 3 and -1 both end in
// ReportAndThrow.
void SetLineType(const InputFieldWrapper& w, LooseNumber<int> t)
{
    // Only the three kinds: any other number would index past their names when the field is saved.
    if (t.value < TextEdit::SingleLine || t.value > TextEdit::MultiLineNextLine)
        ReportAndThrow("UIInputField.lineType must be 0, 1 or 2, not %d.", t.value);
    // The cast checks nothing by itself; it relies on the test above for a number that has an
    // enumerator.
    FieldOf(w).SetLineType(static_cast<TextEdit::LineType>(t.value));
}
// Bound with Raw, so it reads its arguments from the Lua stack itself, and the int it returns is
// the number of results left there for the script.
int AddTextChanged(lua_State* L)
{
    UI::InputField& field =
        FieldOf(AdderSelf<InputFieldWrapper>(L, "addTextChangedListener", "AddTextChangedScriptListener"));
    // Self sits at stack index 1, so the Lua function is looked for at 2. The lambda holds a plain
    // reference to the field and no share in its lifetime, so it must be run during this call and
    // not be stored for later.
    return AddScriptListener(L, 2, [&](const std::shared_ptr<LuaCallback>& callback) {
        // The result of Add travels back through the lambda, so AddScriptListener has to be able
        // to handle whatever type the listener list returns.
        return field.GetTextChangedScriptListeners().Add(callback);
    });
}

// ---- joystick ----

UISpriteInfo& FrontSprite(const JoystickWrapper& w) { return ControlOf(w).GetFrontSprite(); }
// Like FrontSprite, this hands out a reference and not a copy, so a change made through it reaches
// the control's own sprite.
UISpriteInfo& BackSprite(const JoystickWrapper& w) { return ControlOf(w).GetBackSprite(); }
void SetControl(const JoystickWrapper& w, float x, float y) { ControlOf(w).SetControl(x, y); }
// Shares the script name setControl with the two-number form above; the arguments decide which one
// runs. The vector's doubles are narrowed first, because the control works in floats.
void SetControlV(const JoystickWrapper& w, const V2& v) { ControlOf(w).SetControl(Vector2T<float>(ToFloat(v.x), ToFloat(v.y))); }
// The four optional arguments are ignored; the results come up, down, left, right.
std::tuple<bool, bool, bool, bool> FourDirection(const JoystickWrapper& w, Opt<bool>, Opt<bool>, Opt<bool>, Opt<bool>)
{
    // The flags start as false so that a direction the control does not write still has a defined
    // value.
    bool up = false, down = false, left = false, right = false;
    // The flags are output parameters of one type, so a swapped pair would still compile. Their
    // order here must match the tuple below: if up alone is set, the script gets true, false,
    // false, false.
    ControlOf(w).GetControlledFourDirection(up, down, left, right);
    return {up, down, left, right};
}
float ActiveDistanceRate(const JoystickWrapper& w) { return ControlOf(w).GetActiveDistanceRate(); }
void SetActiveDistanceRate(const JoystickWrapper& w, LooseNumber<float> r) { ControlOf(w).SetActiveDistanceRate(r); }
float ControlRadius(const JoystickWrapper& w) { return ControlOf(w).GetControlRadius(); }
void SetControlRadius(const JoystickWrapper& w, LooseNumber<float> r) { ControlOf(w).SetControlRadius(r); }
float ControlledDistance(const JoystickWrapper& w) { return ControlOf(w).GetControlledDistance(); }
float ControlledDistanceRate(const JoystickWrapper& w) { return ControlOf(w).GetControlledDistanceRate(); }
float ControlledAngle(const JoystickWrapper& w) { return ControlOf(w).GetControlledAngle(); }
// The control keeps its centre in floats while script vectors hold doubles. Widening loses
// nothing, but the result is a new vector: writing to its x does not move the centre, whereas
// assigning a vector to controlledCenter does.
V2 ControlledCenter(const JoystickWrapper& w)
{
    const Vector2T<float> c = ControlOf(w).GetControlCenter();
    return V2(c.x, c.y);
}
// Narrowing makes a round trip inexact for values a float cannot hold: 0.1 goes in as the nearest
// float, about 0.100000001. Scripts should not compare the centre for exact equality with what
// they assigned.
void SetControlledCenter(const JoystickWrapper& w, V2& c)
{
    ControlOf(w).SetControlCenter(Vector2T<float>(ToFloat(c.x), ToFloat(c.y)));
}

using ScrollForms = ControlForms<ScrollViewWrapper>;
using FieldForms = ControlForms<InputFieldWrapper>;
using JoystickForms = ControlForms<JoystickWrapper>;

} // namespace

// The table is built on the first call and lives until the program ends. Callers get a pointer to
// that one shared list, so they must neither free it nor expect a fresh copy; the other table
// functions here work the same way.
const MemberList* UIScrollViewMembers()
{
    // Rows joins the groups into one list, which lets the constructor rows from ScrollForms stand
    // between rows written out by hand.
    static const MemberList rows(Rows({
        {SpriteVar<&ScrollSprite>("sprite", "__GetSpriteInfo")},
        ScrollForms::Constructors(),
        {
            ScrollForms::CloneRow(),
            Method<&ScrollToTop>("ScrollToTop", "ScrollToTop"),
            Method<&ScrollToBottom>("ScrollToBottom", "ScrollToBottom"),
            Method<&ScrollToLeft>("ScrollToLeft", "ScrollToLeft"),
            Method<&ScrollToRight>("ScrollToRight", "ScrollToRight"),
            Method<&StopScrolling>("StopScrolling", "StopScrolling"),
        },
    }));
    return &rows;
}
const MemberList* UIScrollViewReopened()
{
    // A single row needs no joining, so the list is made straight from braces without Rows.
    static const MemberList rows{ScrollForms::CastRow()};
    return &rows;
}
const MemberList* UIScrollViewExtension()
{
    static const MemberList rows(Rows({
        ScrollForms::ExtensionNew(),
        {
            Property<&ViewSize, &SetViewSize>("viewSize"),
            Property<&IsScrollVertical, &SetIsScrollVertical>("isScrollVertical"),
            Property<&IsScrollHorizontal, &SetIsScrollHorizontal>("isScrollHorizontal"),
            Property<&IsScrollable>("isScrollable"),
            Property<&IsScrolling>("isScrolling"),
        },
    }));
    return &rows;
}

const MemberList* UIInputFieldMembers()
{
    // The remover is an ordinary Method row here, while its partner addTextChangedListener is a
    // Raw row in UIInputFieldExtension. A change to how listeners are identified has to cover both
    // tables.
    static const MemberList rows(Rows({
        FieldForms::Constructors(),
        {
            FieldForms::CloneRow(),
            Method<&RemoveTextChanged>("removeTextChangedListener", "RemoveTextChangedScriptListener"),
        },
    }));
    return &rows;
}
const MemberList* UIInputFieldReopened()
{
    static const MemberList rows{FieldForms::CastRow()};
    return &rows;
}
const MemberList* UIInputFieldExtension()
{
    // Property pairs a getter with its setter by position, getter first. The numbers, texts and
    // colour pass through typed functions; the listener row alone handles the Lua stack by hand.
    static const MemberList rows(Rows({
        FieldForms::ExtensionNew(),
        {
            Property<&HorizontalAlignment, &SetHorizontalAlignment>("horizontalAlignment"),
            Property<&VerticalAlignment, &SetVerticalAlignment>("verticalAlignment"),
            Property<&Text, &SetText>("text"),
            Property<&FontName, &SetFontName>("fontName"),
            Property<&FontSize, &SetFontSize>("fontSize"),
            Property<&FieldColor, &SetFieldColor>("color"),
            Property<&LineType, &SetLineType>("lineType"),
            Property<&CharacterLimit, &SetCharacterLimit>("characterLimit"),
            Raw<&AddTextChanged>("addTextChangedListener"),
        },
    }));
    return &rows;
}

const MemberList* UIJoystickMembers()
{
    // The two setControl rows are overloads under one name, so neither replaces the other. The
    // sprite rows carry a second, engine-side name next to the one scripts read.
    static const MemberList rows(Rows({
        {
            SpriteVar<&FrontSprite>("frontSprite", "__GetFrontSprite"),
            SpriteVar<&BackSprite>("backSprite", "__GetBackSprite"),
        },
        JoystickForms::Constructors(),
        {
            JoystickForms::CloneRow(),
            Method<&SetControl>("setControl", "SetControl"),
            Method<&SetControlV>("setControl", "SetControl"),
            Method<&FourDirection>("getControlledFourDirection", "GetControlledFourDirection"),
        },
    }));
    return &rows;
}
const MemberList* UIJoystickReopened()
{
    static const MemberList rows{JoystickForms::CastRow()};
    return &rows;
}
const MemberList* UIJoystickExtension()
{
    // The distance, its rate and the angle have no setter because they are readings of the stick.
    // The radius, the active distance rate and the centre are settings and can be assigned.
    static const MemberList rows(Rows({
        JoystickForms::ExtensionNew(),
        {
            Property<&ActiveDistanceRate, &SetActiveDistanceRate>("activeDistanceRate"),
            Property<&ControlRadius, &SetControlRadius>("controlRadius"),
            Property<&ControlledDistance>("controlledDistance"),
            Property<&ControlledDistanceRate>("controlledDistanceRate"),
            Property<&ControlledAngle>("controlledAngle"),
            Property<&ControlledCenter, &SetControlledCenter>("controlledCenter"),
        },
    }));
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
