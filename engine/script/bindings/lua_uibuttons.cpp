// UIButton, UISwitch and UISlider: the button's state sprites and selected flag, the switch with its
// fade and select-changed listeners, and the slider's range, step, value and value-changed
// listeners.
#include "script/bindings/luauicatalogue.h"
#include "script/bindings/lualisteners.h"
#include "script/bindings/luauivalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

using UI::ButtonWrapper;
using UI::SliderWrapper;
using UI::SwitchWrapper;
using UI::UISpriteInfo;

// ---- button ----

UISpriteInfo& TargetSprite(const ButtonWrapper& w) { return ControlOf(w).GetTargetSprite(); }
// Like the other sprite getters, this returns the control's own UISpriteInfo by reference, so no
// copy is made at this point.
UISpriteInfo& HighlightedSprite(const ButtonWrapper& w) { return ControlOf(w).GetHighlightedSprite(); }
UISpriteInfo& PressedSprite(const ButtonWrapper& w) { return ControlOf(w).GetPressedSprite(); }
UISpriteInfo& SelectedSprite(const ButtonWrapper& w) { return ControlOf(w).GetSelectedSprite(); }
UISpriteInfo& DisabledSprite(const ButtonWrapper& w) { return ControlOf(w).GetDisabledSprite(); }
bool ButtonSelected(const ButtonWrapper& w) { return ControlOf(w).GetSelected(); }
// The wrapper is const because it is just a handle: the change goes to the control that ControlOf
// finds, not to the wrapper. The same holds for the setters of the switch and the slider.
void SetButtonSelected(const ButtonWrapper& w, LooseBool v) { ControlOf(w).SetSelected(v); }

// ---- switch ----

UISpriteInfo& OffBackgroundSprite(const SwitchWrapper& w) { return ControlOf(w).GetOffBackgroundSprite(); }
UISpriteInfo& OnBackgroundSprite(const SwitchWrapper& w) { return ControlOf(w).GetOnBackgroundSprite(); }
UISpriteInfo& OnSliderSprite(const SwitchWrapper& w) { return ControlOf(w).GetOnSliderSprite(); }
UISpriteInfo& OffSliderSprite(const SwitchWrapper& w) { return ControlOf(w).GetOffSliderSprite(); }
// Works on the same listener list that AddSelectChanged fills, with the entry named by its id.
void RemoveSelectChanged(const SwitchWrapper& w, const EntityID& id)
{
    ControlOf(w).GetSelectChangedScriptListeners().Remove(id);
}
// A script can choose here whether the change is animated, while assigning the selected property
// passes true for it.
void SetSelected(const SwitchWrapper& w, bool selected, Opt<bool, 1> animate) { ControlOf(w).SetSelected(selected, animate); }
// Works on the raw Lua stack: the switch is the call's self, the callback is argument 2, and the
// returned int follows Lua's convention of counting the results left on the stack.
int AddSelectChanged(lua_State* L)
{
    // The control is resolved before the callback is handled, so a call on a wrong self does not
    // get as far as registering anything.
    UI::Switch& control =
        ControlOf(AdderSelf<SwitchWrapper>(L, "addSelectChangedListener", "AddSelectChangedScriptListener"));
    // The lambda captures control by reference, so it must not be kept beyond this call. What
    // stays behind is the callback, held through a shared pointer by whoever copies it.
    return AddScriptListener(L, 2, [&](const std::shared_ptr<LuaCallback>& callback) {
        return control.GetSelectChangedScriptListeners().Add(callback);
    });
}
bool SwitchSelected(const SwitchWrapper& w) { return ControlOf(w).GetSelected(); }
// The knob moves to the new state over the fade time.
void SetSwitchSelected(const SwitchWrapper& w, LooseBool v) { ControlOf(w).SetSelected(v, true); }
float FadeTime(const SwitchWrapper& w) { return ControlOf(w).GetFadeTime(); }
// LooseNumber and LooseBool appear in the property setters, whereas the setSelected method takes a
// plain bool.
void SetFadeTime(const SwitchWrapper& w, LooseNumber<float> t) { ControlOf(w).SetFadeTime(t); }
Size<unsigned int> SwitchSliderSize(const SwitchWrapper& w) { return ControlOf(w).GetSliderSize(); }
// Takes the size by plain reference, so it needs an existing Size value to bind to; the getter
// above returns one by value, and changing that copy does not resize the knob until it is assigned
// back.
void SetSwitchSliderSize(const SwitchWrapper& w, Size<unsigned int>& s) { ControlOf(w).SetSliderSize(s); }

// ---- slider ----

UISpriteInfo& BarSprite(const SliderWrapper& w) { return ControlOf(w).GetBarSprite(); }
UISpriteInfo& ActiveBarSprite(const SliderWrapper& w) { return ControlOf(w).GetActiveBarSprite(); }
UISpriteInfo& SliderSprite(const SliderWrapper& w) { return ControlOf(w).GetSliderSprite(); }
// Counterpart of AddValueChanged on the slider's own list; an id from a switch's list has no
// meaning here.
void RemoveValueChanged(const SliderWrapper& w, const EntityID& id)
{
    ControlOf(w).GetValueChangedScriptListeners().Remove(id);
}
// Follows the same steps as AddSelectChanged: resolve self, then take the callback from argument 2
// and add it to the control's list.
int AddValueChanged(lua_State* L)
{
    UI::Slider& control =
        ControlOf(AdderSelf<SliderWrapper>(L, "addValueChangedListener", "AddValueChangedScriptListener"));
    // As in the switch, the captured reference is good for this call alone, so the adding has to
    // happen before AddScriptListener returns.
    return AddScriptListener(L, 2, [&](const std::shared_ptr<LuaCallback>& callback) {
        return control.GetValueChangedScriptListeners().Add(callback);
    });
}
Size<unsigned int> SliderSize(const SliderWrapper& w) { return ControlOf(w).GetSliderSize(); }
void SetSliderSize(const SliderWrapper& w, Size<unsigned int>& s) { ControlOf(w).SetSliderSize(s); }
float MaxValue(const SliderWrapper& w) { return ControlOf(w).GetMaxValue(); }
// The range, step, value and rate setters hand their number straight to the control. No limit or
// order between minimum, maximum and value is applied here, so a rule of that kind belongs in the
// control.
void SetMaxValue(const SliderWrapper& w, LooseNumber<float> v) { ControlOf(w).SetMaxValue(v); }
float MinValue(const SliderWrapper& w) { return ControlOf(w).GetMinValue(); }
void SetMinValue(const SliderWrapper& w, LooseNumber<float> v) { ControlOf(w).SetMinValue(v); }
float ValueStep(const SliderWrapper& w) { return ControlOf(w).GetValueStep(); }
void SetValueStep(const SliderWrapper& w, LooseNumber<float> v) { ControlOf(w).SetValueStep(v); }
float Value(const SliderWrapper& w) { return ControlOf(w).GetValue(); }
void SetValue(const SliderWrapper& w, LooseNumber<float> v) { ControlOf(w).SetValue(v); }
// The rate is asked of the control and not worked out here from value, minimum and maximum, so
// there is no second formula to keep in step.
float Rate(const SliderWrapper& w) { return ControlOf(w).GetRate(); }
void SetRate(const SliderWrapper& w, LooseNumber<float> r) { ControlOf(w).SetRate(r); }
// Scripts see the direction as a plain number: the getter's result is made a SliderDirection first
// and then an int.
int Direction(const SliderWrapper& w)
{
    return static_cast<int>(static_cast<UI::SliderDirection>(ControlOf(w).GetSliderDirection()));
}
// The reverse of Direction. The number is taken out of its LooseNumber and cast as it is, so the
// numeric values of SliderDirection are part of what scripts depend on and renumbering them would
// change existing scripts.
void SetDirection(const SliderWrapper& w, LooseNumber<int> d)
{
    ControlOf(w).SetSliderDirection(static_cast<UI::SliderDirection>(d.value));
}

using ButtonForms = ControlForms<ButtonWrapper>;
using SwitchForms = ControlForms<SwitchWrapper>;
using SliderForms = ControlForms<SliderWrapper>;

} // namespace

// Rows joins the groups into one list: the sprite rows written here, the constructors and the
// clone row. The last two come from ControlForms, so a change there reaches the button, the switch
// and the slider alike.
const MemberList* UIButtonMembers()
{
    static const MemberList rows(Rows({
        {
            SpriteVar<&TargetSprite>("targetSprite", "__GetTargetSprite"),
            SpriteVar<&HighlightedSprite>("highlightedSprite", "__GetHighlightedSprite"),
            SpriteVar<&PressedSprite>("pressedSprite", "__GetPressedSprite"),
            SpriteVar<&SelectedSprite>("selectedSprite", "__GetSelectedSprite"),
            SpriteVar<&DisabledSprite>("disabledSprite", "__GetDisabledSprite"),
        },
        ButtonForms::Constructors(),
        {ButtonForms::CloneRow()},
    }));
    return &rows;
}
// The cast row has a table of its own, apart from the members, and the switch and slider are laid
// out the same way.
const MemberList* UIButtonReopened()
{
    static const MemberList rows{ButtonForms::CastRow()};
    return &rows;
}
// selected is a property with a getter and a setter, added after the constructors that
// ControlForms supplies.
const MemberList* UIButtonExtension()
{
    static const MemberList rows(Rows({
        ButtonForms::ExtensionNew(),
        {Property<&ButtonSelected, &SetButtonSelected>("selected")},
    }));
    return &rows;
}

// Removing a listener is an ordinary Method row, while adding one is a Raw row in the extension
// table, because the adder reads the Lua stack itself.
const MemberList* UISwitchMembers()
{
    static const MemberList rows(Rows({
        {
            SpriteVar<&OffBackgroundSprite>("offBackgroundSprite", "__GetOffBackgroundSprite"),
            SpriteVar<&OnBackgroundSprite>("onBackgroundSprite", "__GetOnBackgroundSprite"),
            SpriteVar<&OnSliderSprite>("onSliderSprite", "__GetOnSliderSprite"),
            SpriteVar<&OffSliderSprite>("offSliderSprite", "__GetOffSliderSprite"),
        },
        SwitchForms::Constructors(),
        {
            SwitchForms::CloneRow(),
            Method<&RemoveSelectChanged>("removeSelectChangedListener", "RemoveSelectChangedScriptListener"),
            Method<&SetSelected>("setSelected", "SetSelected"),
        },
    }));
    return &rows;
}
const MemberList* UISwitchReopened()
{
    static const MemberList rows{SwitchForms::CastRow()};
    return &rows;
}
// The selected property and the setSelected method change the same state; a script that wants the
// switch to jump without the fade has to use the method.
const MemberList* UISwitchExtension()
{
    static const MemberList rows(Rows({
        SwitchForms::ExtensionNew(),
        {
            Raw<&AddSelectChanged>("addSelectChangedListener"),
            Property<&SwitchSelected, &SetSwitchSelected>("selected"),
            Property<&FadeTime, &SetFadeTime>("fadeTime"),
            Property<&SwitchSliderSize, &SetSwitchSliderSize>("sliderSize"),
        },
    }));
    return &rows;
}

// Holds the three sprite rows and the listener removal; the numeric settings are in the extension
// table below.
const MemberList* UISliderMembers()
{
    static const MemberList rows(Rows({
        {
            SpriteVar<&BarSprite>("barSprite", "__GetBarSprite"),
            SpriteVar<&ActiveBarSprite>("activeBarSprite", "__GetActiveBarSprite"),
            SpriteVar<&SliderSprite>("sliderSprite", "__GetSliderSprite"),
        },
        SliderForms::Constructors(),
        {
            SliderForms::CloneRow(),
            Method<&RemoveValueChanged>("removeValueChangedListener", "RemoveValueChangedScriptListener"),
        },
    }));
    return &rows;
}
const MemberList* UISliderReopened()
{
    static const MemberList rows{SliderForms::CastRow()};
    return &rows;
}
// value and rate are separate properties of the same control, each with its own getter and setter,
// and sliderDirection is exchanged as an int.
const MemberList* UISliderExtension()
{
    static const MemberList rows(Rows({
        SliderForms::ExtensionNew(),
        {
            Raw<&AddValueChanged>("addValueChangedListener"),
            Property<&SliderSize, &SetSliderSize>("sliderSize"),
            Property<&MaxValue, &SetMaxValue>("maxValue"),
            Property<&MinValue, &SetMinValue>("minValue"),
            Property<&ValueStep, &SetValueStep>("valueStep"),
            Property<&Value, &SetValue>("value"),
            Property<&Rate, &SetRate>("rate"),
            Property<&Direction, &SetDirection>("sliderDirection"),
        },
    }));
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
