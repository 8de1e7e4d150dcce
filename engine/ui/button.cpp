/*
 * Turns a button's flags into one visual state at every update and draws the blend between two
 * state sprites. The update picks the state, starts or reverses a fade when it differs from the
 * fade's goal, and advances a counter; drawing then reads that counter as the blend weight.
 * Sprites, fade time and the selected flag are copied and saved, while the running fade is not.
 */
#include "ui/button.h"

#include <algorithm>

namespace Kelvane {
namespace UI {

Button::Button() : Node(UIType::Button) {}

// The state and fade members are left out on purpose and take their defaults, so a copy starts in
// the Target state.
Button::Button(const Button& o)
    : Node(o), m_targetSprite(o.m_targetSprite), m_highlightedSprite(o.m_highlightedSprite),
      m_pressedSprite(o.m_pressedSprite), m_selectedSprite(o.m_selectedSprite), m_disabledSprite(o.m_disabledSprite),
      m_totalFadeTime(o.m_totalFadeTime), m_selected(o.m_selected)
{
}

std::shared_ptr<Node> Button::Clone() const
{
    // Builds exactly a Button: a class derived from it must override Clone, or its clones lose the
    // derived part.
    std::shared_ptr<Button> copy = std::make_shared<Button>(*this);
    copy->CloneChildrenFrom(*this);
    return copy;
}

Json Button::ToJson() const
{
    Json json = Node::ToJson();
    Json own = Json::MakeObject();
    own["targetSprite"] = m_targetSprite.ToJson();
    own["highlightedSprite"] = m_highlightedSprite.ToJson();
    own["pressedSprite"] = m_pressedSprite.ToJson();
    own["selectedSprite"] = m_selectedSprite.ToJson();
    own["disabledSprite"] = m_disabledSprite.ToJson();
    // Goes through a signed int: a value of 2^31 or more is written as negative, and the cast in
    // FromJson turns it back.
    own["totalFadeTime"] = Json(static_cast<int>(m_totalFadeTime));
    own["selected"] = Json(m_selected);
    json["button"] = std::move(own);
    return json;
}

void Button::FromJson(const Json& json)
{
    Node::FromJson(json);
    const Json* own = json.TryGetMember("button");
    if (own == nullptr) return;
    if (const Json* v = own->TryGetMember("targetSprite")) m_targetSprite.FromJson(*v);
    if (const Json* v = own->TryGetMember("highlightedSprite")) m_highlightedSprite.FromJson(*v);
    if (const Json* v = own->TryGetMember("pressedSprite")) m_pressedSprite.FromJson(*v);
    if (const Json* v = own->TryGetMember("selectedSprite")) m_selectedSprite.FromJson(*v);
    if (const Json* v = own->TryGetMember("disabledSprite")) m_disabledSprite.FromJson(*v);
    if (const Json* v = own->TryGetMember("totalFadeTime")) m_totalFadeTime = static_cast<uint32_t>(v->ToInt());
    // Sets the flag directly, so loading does not call OnSelectChange as SetSelected would.
    if (const Json* v = own->TryGetMember("selected")) m_selected = v->ToBool();
}

void Button::SetSelected(bool selected)
{
    // Setting the same value again does not reach the hook. On a change the flag is stored first,
    // so OnSelectChange already sees the new value; the look follows at the next update.
    if (m_selected == selected) return;
    m_selected = selected;
    OnSelectChange();
}

const UISpriteInfo& Button::GetSprite(SpriteState state) const
{
    switch (state) {
    case Highlighted: return m_highlightedSprite.Avaliable() ? m_highlightedSprite : m_targetSprite;
    // Pressed has the longest fall-back: its own sprite, then the highlighted one, then the
    // target.
    case Pressed:
        if (m_pressedSprite.Avaliable()) return m_pressedSprite;
        return m_highlightedSprite.Avaliable() ? m_highlightedSprite : m_targetSprite;
    case Selected: return m_selectedSprite.Avaliable() ? m_selectedSprite : m_targetSprite;
    case Disabled: return m_disabledSprite.Avaliable() ? m_disabledSprite : m_targetSprite;
    default: return m_targetSprite;
    }
}

void Button::OnUpdate(const Vector2T<float>& offset)
{
    Node::OnUpdate(offset);
    const SpriteState oldCurrent = m_currentState, oldFrom = m_stateFadedFrom, oldTo = m_stateFadedTo;
    const uint32_t oldProgress = m_fadeProgress;
    // Later tests override earlier ones, so the order of these lines is the priority: selected,
    // then mouse over, then touched.
    SpriteState state = Target;
    if (m_selected) state = Selected;
    if (m_mousePointedBefore) state = Highlighted;
    if (m_touchId != 0) state = Pressed;
    // A button no touch can reach is not to be used: that wins over everything else.
    if (!m_touchable) state = Disabled;
    m_currentState = state;
    if (state != m_stateFadedTo) {
        // A fade is recognised by its two ends differing, not by the counter.
        const bool fading = m_stateFadedFrom != m_stateFadedTo;
        m_stateFadedFrom = m_stateFadedTo;
        m_stateFadedTo = state;
        // A full counter makes the test below finish the fade in this same update. An interrupted
        // fade is mirrored instead: leaving at 4 of 16 continues from 12, so turning back causes
        // no jump. The min keeps the unsigned subtraction from wrapping if the fade time was
        // lowered meanwhile.
        if (state == Pressed) m_fadeProgress = m_totalFadeTime;
        else if (!fading) m_fadeProgress = 0;
        else m_fadeProgress = m_totalFadeTime - std::min(m_fadeProgress, m_totalFadeTime);
    }
    if (m_fadeProgress < m_totalFadeTime) ++m_fadeProgress;
    if (m_fadeProgress == m_totalFadeTime) {
        // Both ends become the current state, so the sprites drawn are the same whatever the
        // weight.
        m_stateFadedFrom = m_currentState;
        m_stateFadedTo = m_currentState;
        m_fadeProgress = 0;
    }
    // A changed look is drawn again (a render target above the button caches it).
    if (oldCurrent != m_currentState || oldFrom != m_stateFadedFrom || oldTo != m_stateFadedTo ||
        oldProgress != m_fadeProgress)
        FlushRender();
}

bool Button::OnRender(const Vector2T<float>& drawPosition)
{
    const UISpriteInfo& from = GetSprite(m_stateFadedFrom);
    const UISpriteInfo& to = GetSprite(m_currentState);
    // A fade time of 0 would divide by zero; weight 1 shows the new sprite alone. The offsets are
    // blended alike: from 0 to 8 at weight 0.25 gives 2.
    const float w = m_totalFadeTime == 0 ? 1.0f : static_cast<float>(m_fadeProgress) / static_cast<float>(m_totalFadeTime);
    const Vector2T<float>& a = from.GetPositionOffset();
    const Vector2T<float>& b = to.GetPositionOffset();
    const Vector2T<float> offset(drawPosition.x + a.x + (b.x - a.x) * w, drawPosition.y + a.y + (b.y - a.y) * w);
    return UISpriteInfo::OnRenderMix(from, to, offset, GetRectInCanvas(), w);
}

} // namespace UI
} // namespace Kelvane
