/*
 * Keeps the on/off value apart from the fade that shows it. SetSelected and OnTouchUp change the
 * value at once and tell the listeners; OnUpdate then moves the fade progress, in seconds, towards
 * the matching end. GetWeight turns that progress into 0 to 1, by which OnRender blends the
 * sprites and GetKnobCenter places the knob.
 */
#include "ui/switch.h"

#include <algorithm>

#include "integrate/kvtime.h"
#include "script/luacallback.h"
#include "ui/uijson.h"
#include "ui/uiscript.h"

namespace Kelvane {
namespace UI {

Switch::Switch() : Node(UIType::Switch) {}

// A member left out of this list starts at its default, as m_selectChanged does. Copying the fade
// progress lets a copy made in mid-slide go on from the same point.
Switch::Switch(const Switch& o)
    : Node(o), m_offBackground(o.m_offBackground), m_onBackground(o.m_onBackground), m_onSlider(o.m_onSlider),
      m_offSlider(o.m_offSlider), m_fadeTime(o.m_fadeTime), m_fadeProgress(o.m_fadeProgress), m_selected(o.m_selected),
      m_sliderSize(o.m_sliderSize), m_sliderInterpolation(o.m_sliderInterpolation)
{
}

std::shared_ptr<Node> Switch::Clone() const
{
    std::shared_ptr<Switch> copy = std::make_shared<Switch>(*this);
    copy->CloneChildrenFrom(*this);
    return copy;
}

Json Switch::ToJson() const
{
    Json json = Node::ToJson();
    Json own = Json::MakeObject();
    own["offBackgroundSprite"] = m_offBackground.ToJson();
    own["onBackgroundSprite"] = m_onBackground.ToJson();
    own["onSliderSprite"] = m_onSlider.ToJson();
    own["offSliderSprite"] = m_offSlider.ToJson();
    own["totalFadeTime"] = Json(static_cast<double>(m_fadeTime));
    own["selected"] = Json(m_selected);
    own["sliderSize"] = m_sliderSize.ToJson();
    own["sliderInterpolation"] = m_sliderInterpolation.ToJson();
    json["switch"] = std::move(own);
    return json;
}

// An absent key leaves its member as it was. Listeners are not told, and the fade progress is not
// read, so a switch loaded as on slides there through OnUpdate.
void Switch::FromJson(const Json& json)
{
    Node::FromJson(json);
    const Json* own = json.TryGetMember("switch");
    if (own == nullptr) return;
    if (const Json* v = own->TryGetMember("offBackgroundSprite")) m_offBackground.FromJson(*v);
    if (const Json* v = own->TryGetMember("onBackgroundSprite")) m_onBackground.FromJson(*v);
    if (const Json* v = own->TryGetMember("onSliderSprite")) m_onSlider.FromJson(*v);
    if (const Json* v = own->TryGetMember("offSliderSprite")) m_offSlider.FromJson(*v);
    if (const Json* v = own->TryGetMember("totalFadeTime")) m_fadeTime = JsonFloat(*v);
    if (const Json* v = own->TryGetMember("selected")) m_selected = v->ToBool();
    if (const Json* v = own->TryGetMember("sliderSize")) m_sliderSize.FromJson(*v);
    if (const Json* v = own->TryGetMember("sliderInterpolation")) m_sliderInterpolation.FromJson(*v);
}

void Switch::SetSelected(bool selected, bool animate)
{
    if (m_selected == selected) return;
    m_selected = selected;
    // With animate the progress stays put, so a change in mid-fade turns back from there: switched
    // off at 0.2 s, the knob needs 0.2 s to return.
    if (!animate) m_fadeProgress = selected ? m_fadeTime : 0.0f;
    FlushRender();
    OnSelectChanged();
}

void Switch::OnTouchUp(const TouchLocation& touch, const Vector2T<float>& position)
{
    m_selected = !m_selected;
    FlushRender();
    OnSelectChanged();
    Node::OnTouchUp(touch, position);
}

void Switch::OnUpdate(const Vector2T<float>&)
{
    const float dt = Time::GetDeltaTime();
    const float before = m_fadeProgress;
    // Clamping keeps a long frame from overshooting: 0.45 + 0.1 stops at a fade time of 0.5. A
    // progress above a shortened fade time drops to it.
    if (m_selected) m_fadeProgress = m_fadeProgress < m_fadeTime ? std::min(m_fadeProgress + dt, m_fadeTime) : m_fadeTime;
    else m_fadeProgress = m_fadeProgress > 0.0f ? std::max(m_fadeProgress - dt, 0.0f) : 0.0f;
    if (m_fadeProgress != before) FlushRender();
}

void Switch::OnSelectChanged()
{
    m_selectChanged.FlushBoth();
    // A copy, so a listener that toggles the switch again does not alter what the remaining ones
    // are told.
    const bool selected = m_selected;
    m_selectChanged.GetNativeListeners().CallAll(this, selected);
    ScriptList& scripts = m_selectChanged.GetScriptListeners();
    if (scripts.Count() == 0) return;
    const std::shared_ptr<Node> self = GetSharedPtr();
    scripts.Walk([&](std::shared_ptr<LuaCallback>& stored) {
        // This reference keeps the callback alive while it runs, even if it removes itself from
        // the list.
        const std::shared_ptr<LuaCallback> callback = stored;
        if (!callback) return;
        callback->CallbackBegin();
        PushScriptNode(callback->GetLuaState(), self, "UINode");
        callback->Push(selected);
        callback->CallbackEnd(2, 0);
    });
}

float Switch::GetWeight() const
{
    // Without a fade time the switch shows where it is, on or off.
    if (!(m_fadeTime > 0.0f)) return m_selected ? 1.0f : 0.0f;
    const float w = m_fadeProgress / m_fadeTime;
    return w < 0.0f ? 0.0f : (w > 1.0f ? 1.0f : w);
}

// The centre stays half the shorter side away from the edges. A 100 by 40 switch has r = 20 and h
// = 20, so the knob goes from (20, 20) to (80, 20); a 40 by 100 one moves down instead, to (20,
// 80).
Vector2T<float> Switch::GetKnobCenter() const
{
    const int64_t W = m_size.width;
    const int64_t H = m_size.height;
    const int64_t m = std::min(W, H);
    const float r = static_cast<float>(m) * 0.5f;
    const int64_t h = m / 2;
    const float e = Interpolate(m_sliderInterpolation, 0.0f, 1.0f, GetWeight());
    return Vector2T<float>(r + (static_cast<float>(W - h) - r) * e, r + (static_cast<float>(H - h) - r) * e);
}

bool Switch::OnRender(const Vector2T<float>& drawPosition)
{
    const float w = GetWeight();
    const Rect<float, unsigned int> rect = GetRectInCanvas();
    UISpriteInfo::OnRenderMix(m_offBackground, m_onBackground.Avaliable() ? m_onBackground : m_offBackground, drawPosition,
                              rect, w);
    // With only one knob sprite present, both references name it and the blend shows it
    // throughout; with neither, first is unavailable and no knob is drawn.
    const UISpriteInfo& first = (m_offSlider.Avaliable() || !m_onSlider.Avaliable()) ? m_offSlider : m_onSlider;
    const UISpriteInfo& second = m_onSlider.Avaliable() ? m_onSlider : m_offSlider;
    if (!first.Avaliable()) return true;
    const Vector2T<float> c = GetKnobCenter();
    const Vector2T<float> offset(drawPosition.x + c.x - static_cast<float>(m_sliderSize.width) * 0.5f,
                                 drawPosition.y + c.y - static_cast<float>(m_sliderSize.height) * 0.5f);
    return UISpriteInfo::OnRenderMix(first, second, offset,
                                     Rect<float, unsigned int>(rect.x, rect.y, m_sliderSize.width, m_sliderSize.height), w);
}

} // namespace UI
} // namespace Kelvane
