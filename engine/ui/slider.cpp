/*
 * Keeps a number within a range, on an optional step, and shows it as a knob on a bar. SetRate and
 * touch moves turn a fraction into a value, FixValue limits and rounds it, and listeners are told
 * only when the result differs from the present value. Drawing goes the other way, from value to
 * rate to a point between two ends. Touch and drawing take those ends from the same method, so
 * they agree on where a value lies.
 */
#include "ui/slider.h"

#include <algorithm>
#include <cmath>

#include "script/luacallback.h"
#include "ui/uijson.h"
#include "ui/uiscript.h"

namespace Kelvane {
namespace UI {

Slider::Slider() : Node(UIType::Slider) { m_swallowScroll = true; }

Slider::Slider(const Slider& o)
    : Node(o), m_barSprite(o.m_barSprite), m_activeBarSprite(o.m_activeBarSprite), m_sliderSprite(o.m_sliderSprite),
      m_maxValue(o.m_maxValue), m_minValue(o.m_minValue), m_value(o.m_value), m_valueStep(o.m_valueStep),
      m_sliderDirection(o.m_sliderDirection), m_sliderSize(o.m_sliderSize)
{
}

std::shared_ptr<Node> Slider::Clone() const
{
    std::shared_ptr<Slider> copy = std::make_shared<Slider>(*this);
    copy->CloneChildrenFrom(*this);
    return copy;
}

Json Slider::ToJson() const
{
    Json json = Node::ToJson();
    Json own = Json::MakeObject();
    own["barSprite"] = m_barSprite.ToJson();
    own["activeBarSprite"] = m_activeBarSprite.ToJson();
    own["sliderSprite"] = m_sliderSprite.ToJson();
    own["maxValue"] = Json(static_cast<double>(m_maxValue));
    own["minValue"] = Json(static_cast<double>(m_minValue));
    own["value"] = Json(static_cast<double>(m_value));
    own["valueStep"] = Json(static_cast<double>(m_valueStep));
    own["sliderDirection"] = m_sliderDirection.ToJson();
    own["sliderSize"] = m_sliderSize.ToJson();
    json["slider"] = std::move(own);
    return json;
}

void Slider::FromJson(const Json& json)
{
    Node::FromJson(json);
    const Json* own = json.TryGetMember("slider");
    if (own == nullptr) return;
    if (const Json* v = own->TryGetMember("barSprite")) m_barSprite.FromJson(*v);
    if (const Json* v = own->TryGetMember("activeBarSprite")) m_activeBarSprite.FromJson(*v);
    if (const Json* v = own->TryGetMember("sliderSprite")) m_sliderSprite.FromJson(*v);
    if (const Json* v = own->TryGetMember("maxValue")) m_maxValue = JsonFloat(*v);
    if (const Json* v = own->TryGetMember("minValue")) m_minValue = JsonFloat(*v);
    // Loading stores the number as read and tells no listeners; FixValue comes into play with the
    // next SetValue, SetRate or touch move.
    if (const Json* v = own->TryGetMember("value")) m_value = JsonFloat(*v);
    if (const Json* v = own->TryGetMember("valueStep")) m_valueStep = JsonFloat(*v);
    if (const Json* v = own->TryGetMember("sliderDirection")) m_sliderDirection.FromJson(*v);
    if (const Json* v = own->TryGetMember("sliderSize")) m_sliderSize.FromJson(*v);
}

// ---- value ----------------------------------------------------------------------------------

float Slider::FixValue(float x) const
{
    // Written as a negated test so that a NaN limit ends here too, along with an empty or reversed
    // range.
    if (!(m_maxValue > m_minValue)) return m_minValue;
    if (!(x >= m_minValue)) x = m_minValue; // NaN as the minimum
    if (x > m_maxValue) x = m_maxValue;
    // A step of zero, below zero or NaN leaves the value continuous within the range.
    if (!(m_valueStep > 0.0f)) return x;
    const float d = x - m_minValue;
    // The step count is kept in 64 bits: a small step over a wide range does not saturate it.
    const double quotient = std::floor(static_cast<double>(d / m_valueStep));
    // The cap keeps the conversion inside the range of int64_t, beyond which it is undefined. A
    // NaN quotient becomes 0, because max keeps its first argument when the comparison fails.
    int64_t n = quotient >= 4.0e18 ? INT64_C(4000000000000000000) : static_cast<int64_t>(std::max(0.0, quotient));
    const float remainder = d - static_cast<float>(n) * m_valueStep;
    // Rounds to the nearest step, with a tie going up. From a minimum of 0 with step 10, 14 leaves
    // 4 and gives 10, while 15 leaves 5 and gives 20.
    if (static_cast<double>(remainder) >= static_cast<double>(m_valueStep) * 0.5) ++n;
    float result = m_minValue + static_cast<float>(n) * m_valueStep;
    // The nearest step may lie beyond the maximum: the last step inside is taken.
    while (result > m_maxValue && n > 0) {
        // With a range of 0 to 25 and step 10, 25 is first rounded up to 30 and comes back to 20,
        // so the maximum itself is not reached there.
        --n;
        result = m_minValue + static_cast<float>(n) * m_valueStep;
    }
    return std::min(result, m_maxValue);
}

void Slider::SetValue(float value)
{
    const float fixed = FixValue(value);
    // Compared after rounding, so a request that lands on the present step causes no redraw and no
    // event.
    if (fixed == m_value) return;
    // Stored before the listeners run: one that reads the slider sees the new value, and one that
    // sets the same value again ends at the check above.
    m_value = fixed;
    FlushRender();
    OnValueChanged();
}

float Slider::GetRate() const
{
    // With equal limits the division below would be by zero; the knob then rests at its minimum
    // end.
    if (m_maxValue == m_minValue) return 0.0f;
    return (m_value - m_minValue) / (m_maxValue - m_minValue);
}

void Slider::SetRate(float rate)
{
    if (!(rate >= 0.0f)) rate = 0.0f;
    if (rate > 1.0f) rate = 1.0f;
    SetValue(m_minValue + (m_maxValue - m_minValue) * rate);
}

void Slider::SetSliderDirection(SliderDirection direction)
{
    if (m_sliderDirection.value == direction) return;
    m_sliderDirection = direction;
    FlushRender();
}

void Slider::SetSliderSize(const Size<unsigned int>& size)
{
    if (m_sliderSize == size) return;
    m_sliderSize = size;
    FlushRender();
}

void Slider::OnValueChanged()
{
    m_valueChanged.FlushBoth();
    // The local copy gives later listeners the value of this event even if an earlier one changes
    // the slider.
    const float value = m_value;
    m_valueChanged.GetNativeListeners().CallAll(this, value);
    ScriptList& scripts = m_valueChanged.GetScriptListeners();
    if (scripts.Count() == 0) return;
    // Keeps the node alive through the walk, even if a script lets go of the last other reference.
    const std::shared_ptr<Node> self = GetSharedPtr();
    scripts.Walk([&](std::shared_ptr<LuaCallback>& stored) {
        // The copied pointer keeps the callback alive while it runs, whatever happens to the
        // stored one.
        const std::shared_ptr<LuaCallback> callback = stored;
        if (!callback) return;
        callback->CallbackBegin();
        PushScriptNode(callback->GetLuaState(), self, "UINode");
        callback->Push(value);
        // The 2 matches the node and the value pushed above, so it has to change with them.
        callback->CallbackEnd(2, 0);
    });
}

// ---- geometry -------------------------------------------------------------------------------

void Slider::GetTwoEndPoints(Vector2T<float>& minEnd, Vector2T<float>& maxEnd) const
{
    const float W = static_cast<float>(m_size.width);
    const float H = static_cast<float>(m_size.height);
    const bool horizontal =
        m_sliderDirection.value == SliderDirection::LeftRight || m_sliderDirection.value == SliderDirection::RightLeft;
    // The ends lie half the bar's thickness in from its edges. A slider of 200 by 20 runs from
    // (10, 10) to (190, 10) for left to right, and the other way for right to left.
    const float half = horizontal ? H * 0.5f : W * 0.5f;
    switch (m_sliderDirection.value) {
    case SliderDirection::RightLeft:
        minEnd = Vector2T<float>(W - half, half);
        maxEnd = Vector2T<float>(half, half);
        break;
    case SliderDirection::TopBottom:
        minEnd = Vector2T<float>(half, half);
        maxEnd = Vector2T<float>(half, H - half);
        break;
    case SliderDirection::BottomTop:
        minEnd = Vector2T<float>(half, H - half);
        maxEnd = Vector2T<float>(half, half);
        break;
    default:
        minEnd = Vector2T<float>(half, half);
        maxEnd = Vector2T<float>(W - half, half);
        break;
    }
}

Vector2T<float> Slider::GetSliderPos() const
{
    Vector2T<float> a, b;
    GetTwoEndPoints(a, b);
    const float rate = GetRate();
    return Vector2T<float>(a.x + (b.x - a.x) * rate, a.y + (b.y - a.y) * rate);
}

void Slider::OnTouchMove(const TouchLocation&, const Vector2T<float>& position)
{
    Vector2T<float> a, b;
    GetTwoEndPoints(a, b);
    const bool horizontal =
        m_sliderDirection.value == SliderDirection::LeftRight || m_sliderDirection.value == SliderDirection::RightLeft;
    const float from = horizontal ? a.x : a.y;
    const float to = horizontal ? b.x : b.y;
    const float p = horizontal ? position.x : position.y;
    // The signs cancel when the ends run backwards: for right to left at 200 by 20, a touch at 55
    // gives (55 - 190) / (10 - 190) = 0.75. A square slider has both ends at one point and takes
    // rate 0.
    float rate = to == from ? 0.0f : (p - from) / (to - from);
    if (!(rate >= 0.0f)) rate = 0.0f;
    if (rate > 1.0f) rate = 1.0f;
    const float v = FixValue(m_minValue + (m_maxValue - m_minValue) * rate);
    if (v == m_value) return;
    m_value = v;
    FlushRender();
    OnValueChanged();
}

bool Slider::OnRender(const Vector2T<float>& drawPosition)
{
    const Rect<float, unsigned int> R = GetRectInCanvas();
    const float rate = GetRate();
    bool result = true;
    // An unavailable sprite is passed over without counting as a failure. A failed draw makes the
    // result false, but the remaining parts are still drawn.
    if (m_barSprite.Avaliable() && !m_barSprite.OnRender(drawPosition, R)) result = false;
    const Vector2T<float> p = GetSliderPos();
    // Converting a negative, NaN or too large float to unsigned is undefined, so these are
    // replaced by 0 or the largest value first.
    auto toSize = [](float v) {
        if (!(v > 0.0f)) return 0u;
        return v >= 4294967296.0f ? 4294967295u : static_cast<unsigned int>(v);
    };
    // At rate 0 the fill would still be as long as the bar is thick, so it is left out altogether.
    if (rate > 0 && m_activeBarSprite.Avaliable()) {
        const float W = static_cast<float>(R.width);
        const float H = static_cast<float>(R.height);
        const bool horizontal =
            m_sliderDirection.value == SliderDirection::LeftRight || m_sliderDirection.value == SliderDirection::RightLeft;
        // The fill reaches this far past the knob's centre, so that it covers the whole bar at
        // rate 1. At 200 by 20 from left to right, a centre at 100 gives a width of 110, and one
        // at 190 gives 200.
        const float half = horizontal ? H * 0.5f : W * 0.5f;
        Rect<float, unsigned int> active = R;
        switch (m_sliderDirection.value) {
        case SliderDirection::RightLeft:
            // The fill stays attached to the right edge, so its left side moves with the knob: a
            // centre at 55 starts it at 45 with a width of 200 - 55 + 10 = 155.
            active.x = R.x + p.x - half;
            active.width = toSize(W - p.x + half);
            break;
        case SliderDirection::TopBottom:
            active.height = toSize(half + p.y);
            break;
        case SliderDirection::BottomTop:
            active.y = R.y + p.y - half;
            active.height = toSize(H - p.y + half);
            break;
        default:
            active.width = toSize(half + p.x);
            break;
        }
        if (!m_activeBarSprite.OnRender(drawPosition, active)) result = false;
    }
    if (m_sliderSprite.Avaliable()) {
        // The knob is drawn last, over both bars, and centred on the point. The halving is in
        // whole units: a width of 15 shifts it by 7.
        const Rect<float, unsigned int> knob(R.x + p.x - static_cast<float>(m_sliderSize.width / 2),
                                             R.y + p.y - static_cast<float>(m_sliderSize.height / 2), m_sliderSize.width,
                                             m_sliderSize.height);
        if (!m_sliderSprite.OnRender(drawPosition, knob)) result = false;
    }
    return result;
}

} // namespace UI
} // namespace Kelvane
