// UIPanel, UIImage, UICanvas and UIText: the plain picture nodes with their sprite, the canvas
// that scripts update and draw themselves, and the laid-out text with its style and text-changed
// listeners.
#include "script/bindings/luauicatalogue.h"
#include "script/bindings/lualisteners.h"
#include "script/bindings/luauivalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

using UI::CanvasWrapper;
using UI::ImageWrapper;
using UI::PanelWrapper;
using UI::TextWrapper;
using V2 = Vector2T<double>;

// Returns a reference to the control's own sprite info, not a copy, so a change made through it
// reaches the panel itself. It has to stay a reference for SpriteVar to expose the live sprite.
UI::UISpriteInfo& PanelSprite(const PanelWrapper& w) { return ControlOf(w).GetSpriteInfo(); }
UI::UISpriteInfo& ImageSprite(const ImageWrapper& w) { return ControlOf(w).GetSpriteInfo(); }

// ---- canvas ----

void Update(const CanvasWrapper& w) { w.Update(); }
void Render(const CanvasWrapper& w) { w.Render(); }
// Screen and canvas points coincide; the point comes back in single precision.
V2 ScreenPointToCanvas(const CanvasWrapper&, const V2& p) { return V2(ToFloat(p.x), ToFloat(p.y)); }
// Same narrowing as the opposite direction, and the canvas argument is not read, so its place and
// size have no part in the result. Single precision holds whole numbers exactly up to 16777216: an
// x of 16777217 comes back as 16777216.
V2 CanvasPointToScreen(const CanvasWrapper&, const V2& p) { return V2(ToFloat(p.x), ToFloat(p.y)); }

// ---- text ----

UI::Text& TextOf(const TextWrapper& w) { return ControlOf(w); }
// Works on the same listener list that AddTextChanged fills, and picks the entry by its id, not by
// the callback.
void RemoveTextChanged(const TextWrapper& w, const EntityID& id) { TextOf(w).GetTextChangedScriptListeners().Remove(id); }
int HorizontalAlignment(const TextWrapper& w) { return TextOf(w).GetHorizontalAlignment(); }
void SetHorizontalAlignment(const TextWrapper& w, LooseNumber<int> a) { TextOf(w).SetHorizontalAlignment(a); }
int VerticalAlignment(const TextWrapper& w) { return TextOf(w).GetVerticalAlignment(); }
void SetVerticalAlignment(const TextWrapper& w, LooseNumber<int> a) { TextOf(w).SetVerticalAlignment(a); }
IString Text(const TextWrapper& w) { return TextOf(w).GetText(); }
// LooseText is unpacked by hand through its value field, here and in SetFontName, while the
// LooseNumber and LooseBool setters lean on implicit conversion.
void SetText(const TextWrapper& w, LooseText t) { TextOf(w).SetText(t.value); }
IString FontName(const TextWrapper& w) { return TextOf(w).GetFontName(); }
void SetFontName(const TextWrapper& w, LooseText n) { TextOf(w).SetFontName(n.value); }
unsigned FontSize(const TextWrapper& w) { return TextOf(w).GetFontSize(); }
void SetFontSize(const TextWrapper& w, LooseNumber<unsigned> s) { TextOf(w).SetFontSize(s); }
bool AutoAdaptSize(const TextWrapper& w) { return TextOf(w).GetAutoAdaptSize(); }
void SetAutoAdaptSize(const TextWrapper& w, LooseBool v) { TextOf(w).SetAutoAdaptSize(v); }
bool IsRichText(const TextWrapper& w) { return TextOf(w).IsRichText(); }
void SetIsRichText(const TextWrapper& w, LooseBool v) { TextOf(w).SetIsRichText(v); }
// The colour comes back by value, so editing the returned object leaves the text as it was; a
// script has to assign the whole colour again.
Color TextColor(const TextWrapper& w) { return TextOf(w).GetColor(); }
void SetTextColor(const TextWrapper& w, Color& c) { TextOf(w).SetColor(c); }
// Has no setter beside it, and its row in UITextExtension names the getter alone, so the property
// is for reading.
Size<unsigned int> DisplayTextSize(const TextWrapper& w) { return TextOf(w).GetDisplayTextSize(); }
int VerticalOverflow(const TextWrapper& w)
{
    // Goes through the enum type and then to int, so that scripts see a plain number, the same
    // form the setter takes.
    return static_cast<int>(static_cast<TextVerticalOverflow>(TextOf(w).GetVerticalOverflow()));
}
void SetVerticalOverflow(const TextWrapper& w, LooseNumber<int> v)
{
    // The cast to the enum needs the bare number, hence v.value. A script's 1 becomes the
    // enumerator whose value is 1, and the getter turns that back into 1.
    TextOf(w).SetVerticalOverflow(static_cast<TextVerticalOverflow>(v.value));
}
int HorizontalOverflow(const TextWrapper& w)
{
    return static_cast<int>(static_cast<TextHorizontalOverflow>(TextOf(w).GetHorizontalOverflow()));
}
void SetHorizontalOverflow(const TextWrapper& w, LooseNumber<int> v)
{
    TextOf(w).SetHorizontalOverflow(static_cast<TextHorizontalOverflow>(v.value));
}
// A copy of the pair. To change one side, a script assigns a whole size or uses the width or
// height property below.
Size<unsigned int> PreferredSize(const TextWrapper& w) { return TextOf(w).GetPreferredSize(); }
void SetPreferredSize(const TextWrapper& w, Size<unsigned int>& s) { TextOf(w).SetPreferredSize(s); }
unsigned PreferredWidth(const TextWrapper& w) { return TextOf(w).GetPreferredWidth(); }
void SetPreferredWidth(const TextWrapper& w, LooseNumber<unsigned> v) { TextOf(w).SetPreferredWidth(v); }
unsigned PreferredHeight(const TextWrapper& w) { return TextOf(w).GetPreferredHeight(); }
void SetPreferredHeight(const TextWrapper& w, LooseNumber<unsigned> v) { TextOf(w).SetPreferredHeight(v); }
Color OutlineColor(const TextWrapper& w) { return TextOf(w).GetOutlineColor(); }
void SetOutlineColor(const TextWrapper& w, Color& c) { TextOf(w).SetOutlineColor(c); }
int OutlineSize(const TextWrapper& w) { return TextOf(w).GetOutlineSize(); }
void SetOutlineSize(const TextWrapper& w, LooseNumber<int> s) { TextOf(w).SetOutlineSize(s); }

// Written against the raw Lua stack, unlike the typed functions above, because it takes a script
// callback and leaves the count of its results to AddScriptListener.
int AddTextChanged(lua_State* L)
{
    // Self is resolved before the callback is looked at, so a wrong self is dealt with before
    // anything joins the list.
    UI::Text& text = TextOf(AdderSelf<TextWrapper>(L, "addTextChangedListener", "AddTextChangedScriptListener"));
    // Index 2 is the callback's place, just after self at index 1. The lambda refers to the
    // control without keeping it alive, so it is meant to run within this call and not to be
    // stored.
    return AddScriptListener(L, 2, [&](const std::shared_ptr<LuaCallback>& callback) {
        return text.GetTextChangedScriptListeners().Add(callback);
    });
}

using PanelForms = ControlForms<PanelWrapper>;
using ImageForms = ControlForms<ImageWrapper>;
using CanvasForms = ControlForms<CanvasWrapper>;
using TextForms = ControlForms<TextWrapper>;

} // namespace

// The list is built on the first call and kept in a function static, so later calls return the
// same pointer. Callers may keep that pointer but do not own it.
const MemberList* UIPanelMembers()
{
    // Rows joins the groups in the order written: sprite, constructors, clone. A single row needs
    // its own braces to count as a group, while Constructors already yields one.
    static const MemberList rows(Rows({
        {SpriteVar<&PanelSprite>("sprite", "__GetSpriteInfo")},
        PanelForms::Constructors(),
        {PanelForms::CloneRow()},
    }));
    return &rows;
}
const MemberList* UIPanelReopened()
{
    // Braces list single rows here, so this list holds just the cast row.
    static const MemberList rows{PanelForms::CastRow()};
    return &rows;
}
const MemberList* UIPanelExtensionNew()
{
    // Parentheses, not braces, because ExtensionNew yields a whole group of rows; UITextExtension
    // passes the same kind of group to Rows.
    static const MemberList rows(PanelForms::ExtensionNew());
    return &rows;
}

const MemberList* UIImageMembers()
{
    // Same layout as the panel's list, but the sprite row is bound to ImageSprite, since the
    // accessor has to match the wrapper type.
    static const MemberList rows(Rows({
        {SpriteVar<&ImageSprite>("sprite", "__GetSpriteInfo")},
        ImageForms::Constructors(),
        {ImageForms::CloneRow()},
    }));
    return &rows;
}
const MemberList* UIImageReopened()
{
    static const MemberList rows{ImageForms::CastRow()};
    return &rows;
}
const MemberList* UIImageExtensionNew()
{
    static const MemberList rows(ImageForms::ExtensionNew());
    return &rows;
}

const MemberList* UICanvasMembers()
{
    // Pure wraps just the two point conversions, which compute from their argument and change
    // nothing. Update and Render act on the canvas, so they stay plain; keep any new method with
    // an effect out of Pure.
    static const MemberList rows(Rows({
        CanvasForms::Constructors(),
        {
            CanvasForms::CloneRow(),
            Method<&Update>("update", "Update"),
            Method<&Render>("render", "Render"),
            Pure(Method<&ScreenPointToCanvas>("screenPointToCanvasPoint", "ScreenPointToCanvas")),
            Pure(Method<&CanvasPointToScreen>("canvasPointToScreenPoint", "CanvasPointToScreen")),
        },
    }));
    return &rows;
}
const MemberList* UICanvasReopened()
{
    static const MemberList rows{CanvasForms::CastRow()};
    return &rows;
}
const MemberList* UICanvasExtensionNew()
{
    static const MemberList rows(CanvasForms::ExtensionNew());
    return &rows;
}

const MemberList* UITextMembers()
{
    // The remover is an ordinary typed method and sits here, while its adder is a raw function
    // listed in UITextExtension. A change to the listener pair touches both lists.
    static const MemberList rows(Rows({
        TextForms::Constructors(),
        {
            TextForms::CloneRow(),
            Method<&RemoveTextChanged>("removeTextChangedListener", "RemoveTextChangedScriptListener"),
        },
    }));
    return &rows;
}
const MemberList* UITextReopened()
{
    static const MemberList rows{TextForms::CastRow()};
    return &rows;
}
const MemberList* UITextExtension()
{
    // In each Property the getter comes first and the setter second; leaving the setter out, as
    // displayTextSize does, gives scripts nothing to write through. The adder goes in as Raw
    // because it takes the lua_State itself.
    static const MemberList rows(Rows({
        TextForms::ExtensionNew(),
        {
            Property<&HorizontalAlignment, &SetHorizontalAlignment>("horizontalAlignment"),
            Property<&VerticalAlignment, &SetVerticalAlignment>("verticalAlignment"),
            Property<&Text, &SetText>("text"),
            Property<&FontName, &SetFontName>("fontName"),
            Property<&FontSize, &SetFontSize>("fontSize"),
            Property<&AutoAdaptSize, &SetAutoAdaptSize>("autoAdaptSize"),
            Property<&IsRichText, &SetIsRichText>("isRichText"),
            Property<&TextColor, &SetTextColor>("color"),
            Property<&DisplayTextSize>("displayTextSize"),
            Property<&VerticalOverflow, &SetVerticalOverflow>("verticalOverflow"),
            Property<&HorizontalOverflow, &SetHorizontalOverflow>("horizontalOverflow"),
            Raw<&AddTextChanged>("addTextChangedListener"),
            Property<&PreferredSize, &SetPreferredSize>("preferredSize"),
            Property<&PreferredWidth, &SetPreferredWidth>("preferredWidth"),
            Property<&PreferredHeight, &SetPreferredHeight>("preferredHeight"),
            Property<&OutlineColor, &SetOutlineColor>("outlineColor"),
            Property<&OutlineSize, &SetOutlineSize>("outlineSize"),
        },
    }));
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
