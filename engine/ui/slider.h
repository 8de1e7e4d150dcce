#pragma once
// Slider: a value between a minimum and a maximum, optionally snapped to a step (always within
// the bounds), set by dragging along a bar laid out in one of four directions. It draws a bar, an
// active bar from the minimum end to the knob, and the knob; value-changed listeners hear every
// change. A drag that starts on a slider is never handed to an enclosing scroll view.
#include <functional>
#include <memory>

#include "ui/node.h"
#include "ui/nodewrapper.h"
#include "ui/uisprite.h"
#include "utils/kvenumtype.h"

namespace Kelvane {
namespace UI {

#define KV_SLIDER_DIRECTION_NAMES(X) X(LeftRight) X(RightLeft) X(TopBottom) X(BottomTop)
KV_ENUM_TYPE(SliderDirection, KV_SLIDER_DIRECTION_NAMES);

class Slider : public Node {
public:
    static constexpr const char* kLuaClassName = "UISlider";
    using ValueChangedCallback = std::function<void(Node*, float)>;

    Slider();
    // Every setting; no listeners.
    Slider(const Slider& other);

    std::shared_ptr<Node> Clone() const override;
    Json ToJson() const override;
    void FromJson(const Json& json) override;
    void OnTouchMove(const TouchLocation& touch, const Vector2T<float>& position) override;
    bool OnRender(const Vector2T<float>& drawPosition) override;

    UISpriteInfo& GetBarSprite() { return m_barSprite; }
    UISpriteInfo& GetActiveBarSprite() { return m_activeBarSprite; }
    UISpriteInfo& GetSliderSprite() { return m_sliderSprite; }
    float GetMaxValue() const { return m_maxValue; }
    float GetMinValue() const { return m_minValue; }
    float GetValueStep() const { return m_valueStep; }
    float GetValue() const { return m_value; }
    void SetMaxValue(float v) { m_maxValue = v; }
    void SetMinValue(float v) { m_minValue = v; }
    void SetValueStep(float v) { m_valueStep = v; }
    // Snapped; the listeners run when the snapped value differs.
    void SetValue(float value);
    float GetRate() const;
    void SetRate(float rate);
    SliderDirection GetSliderDirection() const { return m_sliderDirection; }
    void SetSliderDirection(SliderDirection direction);
    const Size<unsigned int>& GetSliderSize() const { return m_sliderSize; }
    void SetSliderSize(const Size<unsigned int>& size);
    Listeners<ValueChangedCallback>& GetValueChangedListeners() { return m_valueChanged.GetNativeListeners(); }
    ScriptList& GetValueChangedScriptListeners() { return m_valueChanged.GetScriptListeners(); }

    // The snapped value of x: within [min, max], the nearest step from min that lies inside.
    float FixValue(float x) const;
    void GetTwoEndPoints(Vector2T<float>& minEnd, Vector2T<float>& maxEnd) const;
    // The knob's centre in node space.
    Vector2T<float> GetSliderPos() const;

protected:
    void OnValueChanged();

private:
    UISpriteInfo m_barSprite;
    UISpriteInfo m_activeBarSprite;
    UISpriteInfo m_sliderSprite;
    float m_maxValue = 1.0f;
    float m_minValue = 0.0f;
    float m_value = 0.0f;
    float m_valueStep = 0.0f;
    SliderDirectionType m_sliderDirection = SliderDirection::LeftRight;
    Size<unsigned int> m_sliderSize{32, 32};
    CommonListeners<ValueChangedCallback> m_valueChanged;
};

class SliderWrapper : public TypedWrapper<Slider> {
public:
    using TypedWrapper<Slider>::TypedWrapper;
    SliderWrapper Clone() const { return SliderWrapper(NodeWrapper(Control()->Clone())); }
    UISpriteInfo& GetBarSprite() const { return Control()->GetBarSprite(); }
    UISpriteInfo& GetActiveBarSprite() const { return Control()->GetActiveBarSprite(); }
    UISpriteInfo& GetSliderSprite() const { return Control()->GetSliderSprite(); }
    float GetMaxValue() const { return Control()->GetMaxValue(); }
    void SetMaxValue(float v) const { Control()->SetMaxValue(v); }
    float GetMinValue() const { return Control()->GetMinValue(); }
    void SetMinValue(float v) const { Control()->SetMinValue(v); }
    float GetValueStep() const { return Control()->GetValueStep(); }
    void SetValueStep(float v) const { Control()->SetValueStep(v); }
    float GetValue() const { return Control()->GetValue(); }
    void SetValue(float v) const { Control()->SetValue(v); }
    float GetRate() const { return Control()->GetRate(); }
    void SetRate(float r) const { Control()->SetRate(r); }
    SliderDirection GetSliderDirection() const { return Control()->GetSliderDirection(); }
    void SetSliderDirection(SliderDirection d) const { Control()->SetSliderDirection(d); }
    Size<unsigned int> GetSliderSize() const { return Control()->GetSliderSize(); }
    void SetSliderSize(const Size<unsigned int>& s) const { Control()->SetSliderSize(s); }
    Listeners<Slider::ValueChangedCallback>& GetValueChangedListeners() const { return Control()->GetValueChangedListeners(); }
    EntityID AddValueChangedScriptListener(std::shared_ptr<LuaCallback> callback) const
    {
        return Control()->GetValueChangedScriptListeners().Add(std::move(callback));
    }
    void RemoveValueChangedScriptListener(const EntityID& id) const { Control()->GetValueChangedScriptListeners().Remove(id); }
};

} // namespace UI
} // namespace Kelvane
