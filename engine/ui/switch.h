#pragma once
// Switch: an on/off toggle. A background sprite pair and a knob sprite pair; the knob slides from
// the off end to the on end along an easing curve over a fade time in seconds; a tap toggles it;
// select-changed listeners hear every change of the value.
#include <functional>
#include <memory>

#include "skeleton2d/interpolation.h"
#include "ui/node.h"
#include "ui/nodewrapper.h"
#include "ui/uisprite.h"

namespace Kelvane {
namespace UI {

class Switch : public Node {
public:
    static constexpr const char* kLuaClassName = "UISwitch";
    using SelectChangedCallback = std::function<void(Node*, bool)>;

    Switch();
    // Every setting and the fade progress; no listeners.
    Switch(const Switch& other);

    std::shared_ptr<Node> Clone() const override;
    Json ToJson() const override;
    void FromJson(const Json& json) override;
    void OnTouchUp(const TouchLocation& touch, const Vector2T<float>& position) override;
    bool OnRender(const Vector2T<float>& drawPosition) override;
    void OnUpdate(const Vector2T<float>& offset) override;

    UISpriteInfo& GetOffBackgroundSprite() { return m_offBackground; }
    UISpriteInfo& GetOnBackgroundSprite() { return m_onBackground; }
    UISpriteInfo& GetOnSliderSprite() { return m_onSlider; }
    UISpriteInfo& GetOffSliderSprite() { return m_offSlider; }
    bool GetSelected() const { return m_selected; }
    // Nothing when unchanged; without animate the knob jumps to its end.
    void SetSelected(bool selected, bool animate);
    float GetFadeTime() const { return m_fadeTime; }
    void SetFadeTime(float seconds) { m_fadeTime = seconds; }
    float GetFadeProgress() const { return m_fadeProgress; }
    const Size<unsigned int>& GetSliderSize() const { return m_sliderSize; }
    void SetSliderSize(const Size<unsigned int>& size) { m_sliderSize = size; }
    InterpolationType GetSliderInterpolation() const { return m_sliderInterpolation; }
    void SetSliderInterpolation(InterpolationType curve) { m_sliderInterpolation = curve; }
    Listeners<SelectChangedCallback>& GetSelectChangedListeners() { return m_selectChanged.GetNativeListeners(); }
    ScriptList& GetSelectChangedScriptListeners() { return m_selectChanged.GetScriptListeners(); }

    // The knob's weight: the linear fade (0 off, 1 on).
    float GetWeight() const;
    // The knob's centre in node space at the current weight.
    Vector2T<float> GetKnobCenter() const;

protected:
    void OnSelectChanged();

private:
    UISpriteInfo m_offBackground;
    UISpriteInfo m_onBackground;
    UISpriteInfo m_onSlider;
    UISpriteInfo m_offSlider;
    float m_fadeTime = 0.5f;
    float m_fadeProgress = 0.0f;
    bool m_selected = false;
    Size<unsigned int> m_sliderSize{32, 32};
    InterpolationType m_sliderInterpolation = Interpolation::SineInOut;
    CommonListeners<SelectChangedCallback> m_selectChanged;
};

class SwitchWrapper : public TypedWrapper<Switch> {
public:
    using TypedWrapper<Switch>::TypedWrapper;
    SwitchWrapper Clone() const { return SwitchWrapper(NodeWrapper(Control()->Clone())); }
    UISpriteInfo& GetOffBackgroundSprite() const { return Control()->GetOffBackgroundSprite(); }
    UISpriteInfo& GetOnBackgroundSprite() const { return Control()->GetOnBackgroundSprite(); }
    UISpriteInfo& GetOnSliderSprite() const { return Control()->GetOnSliderSprite(); }
    UISpriteInfo& GetOffSliderSprite() const { return Control()->GetOffSliderSprite(); }
    bool GetSelected() const { return Control()->GetSelected(); }
    void SetSelected(bool v, bool animate) const { Control()->SetSelected(v, animate); }
    float GetFadeTime() const { return Control()->GetFadeTime(); }
    void SetFadeTime(float t) const { Control()->SetFadeTime(t); }
    Size<unsigned int> GetSliderSize() const { return Control()->GetSliderSize(); }
    void SetSliderSize(const Size<unsigned int>& s) const { Control()->SetSliderSize(s); }
    Listeners<Switch::SelectChangedCallback>& GetSelectChangedListeners() const
    {
        return Control()->GetSelectChangedListeners();
    }
    EntityID AddSelectChangedScriptListener(std::shared_ptr<LuaCallback> callback) const
    {
        return Control()->GetSelectChangedScriptListeners().Add(std::move(callback));
    }
    void RemoveSelectChangedScriptListener(const EntityID& id) const
    {
        Control()->GetSelectChangedScriptListeners().Remove(id);
    }
};

} // namespace UI
} // namespace Kelvane
