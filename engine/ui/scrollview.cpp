/*
 * Moves a content area by touch and lets it glide and settle afterwards. A touch-down clears all
 * motion, and each touch-move turns the finger's step into a damped velocity and scrolls by it.
 * Updates then use up the remaining velocity and run the vertical spring-back, whose state lasts
 * from one update to the next in three fields. Scroll shifts the view position and the direct
 * children by the same amount, which keeps the two in agreement.
 */
#include "ui/scrollview.h"

#include <algorithm>
#include <cmath>

namespace Kelvane {
namespace UI {

ScrollView::ScrollView() : Node(UIType::ScrollView)
{
    m_isContainer = true;
    m_viewSize = Size<unsigned int>(100, 100);
}

ScrollView::ScrollView(const ScrollView& o)
    : Node(o), m_sprite(o.m_sprite), m_isScrollHorizontal(o.m_isScrollHorizontal), m_isScrollVertical(o.m_isScrollVertical)
{
}

std::shared_ptr<Node> ScrollView::Clone() const
{
    std::shared_ptr<ScrollView> copy = std::make_shared<ScrollView>(*this);
    copy->CloneChildrenFrom(*this);
    return copy;
}

Json ScrollView::ToJson() const
{
    Json json = Node::ToJson();
    Json own = Json::MakeObject();
    own["sprite"] = m_sprite.ToJson();
    own["isScrollHorizontal"] = Json(m_isScrollHorizontal);
    own["isScrollVertical"] = Json(m_isScrollVertical);
    json["scrollView"] = std::move(own);
    return json;
}

void ScrollView::FromJson(const Json& json)
{
    Node::FromJson(json);
    const Json* own = json.TryGetMember("scrollView");
    if (own == nullptr) return;
    if (const Json* v = own->TryGetMember("sprite")) m_sprite.FromJson(*v);
    if (const Json* v = own->TryGetMember("isScrollHorizontal")) m_isScrollHorizontal = v->ToBool();
    if (const Json* v = own->TryGetMember("isScrollVertical")) m_isScrollVertical = v->ToBool();
}

bool ScrollView::OnRender(const Vector2T<float>& drawPosition) { return m_sprite.OnRender(drawPosition, GetRectInCanvas()); }

// The result is the shift that would bring the content back to its edge. With a view 100 high and
// content 300 high, y runs from 0 at the top to -200 at the bottom: at 15 the result is -15, and
// at -230 it is 100 - (300 - 230) = 30.
float ScrollView::GetVerticalOvershoot() const
{
    const float vy = m_viewPosition.y;
    if (vy > 0) return -vy;
    const float below = static_cast<float>(m_size.height) - (static_cast<float>(m_viewSize.height) + vy);
    return below > 0 ? below : 0.0f;
}

void ScrollView::Scroll(float dx, float dy)
{
    m_viewPosition = Vector2T<float>(m_viewPosition.x + dx, m_viewPosition.y + dy);
    for (unsigned int i = 0; i < GetChildrenCount(); ++i) {
        const std::shared_ptr<Node> child = GetChildren().Vector()[i];
        child->SetPosition(child->GetPosition().x + dx, child->GetPosition().y + dy);
    }
}

void ScrollView::ScrollToTop() { Scroll(0, -m_viewPosition.y); }

void ScrollView::ScrollToBottom()
{
    Scroll(0, static_cast<float>(m_size.height) - (static_cast<float>(m_viewSize.height) + m_viewPosition.y));
}

void ScrollView::ScrollToLeft() { Scroll(-m_viewPosition.x, 0); }

void ScrollView::ScrollToRight()
{
    Scroll(static_cast<float>(m_size.width) - (static_cast<float>(m_viewSize.width) + m_viewPosition.x), 0);
}

void ScrollView::OnTouchDown(const TouchLocation&, const Vector2T<float>& position)
{
    m_lastTouch = position;
    m_velocity = Vector2T<float>(0, 0);
    m_springTarget = 0.0f;
    m_springDone = 0.0f;
    m_springProgress = 0.0f;
}

void ScrollView::OnTouchMove(const TouchLocation&, const Vector2T<float>& position)
{
    float dx = position.x - m_lastTouch.x;
    float dy = position.y - m_lastTouch.y;
    m_lastTouch = position;
    if (!IsHorizontallyScrollable()) dx = 0;
    if (!IsVerticallyScrollable()) dy = 0;
    // One event moves the content by at most 20 per axis. The last touch has already been updated,
    // so the excess of a fast drag is dropped and not caught up later.
    dx = std::max(-20.0f, std::min(20.0f, dx));
    dy = std::max(-20.0f, std::min(20.0f, dy));
    float fy = 1.0f;
    // Resistance grows with the overshoot present before this move: at 0 the factor is 1, at 50 it
    // is 50 / 100, so a drag of 10 moves the content by 5.
    if (m_isScrollVertical) fy = 50.0f / (50.0f + std::fabs(GetVerticalOvershoot()));
    float fx = 1.0f;
    if (m_isScrollHorizontal) {
        const float vx = m_viewPosition.x;
        const float right = static_cast<float>(m_size.width) - (static_cast<float>(m_viewSize.width) + vx);
        // The horizontal overshoot is taken as a magnitude and only resists the drag; the spring
        // in OnUpdate is vertical.
        const float ox = vx > 0 ? vx : (right > 0 ? right : 0.0f);
        fx = 50.0f / (50.0f + ox);
    }
    m_velocity = Vector2T<float>(dx * fx, dy * fy);
    Scroll(m_velocity.x, m_velocity.y);
}

void ScrollView::OnUpdate(const Vector2T<float>& offset)
{
    Node::OnUpdate(offset);
    // While a touch is held OnTouchMove does the scrolling, so glide and spring wait.
    if (m_touchId != 0) return;
    // Takes 0.3 off the speed at each update and ends at zero without changing direction: 1.0
    // becomes 0.7, 0.4, 0.1 and then 0.
    auto friction = [](float v) {
        if (std::fabs(v) < 0.3f) return 0.0f;
        return v > 0 ? v - 0.3f : v + 0.3f;
    };
    m_velocity = Vector2T<float>(friction(m_velocity.x), friction(m_velocity.y));
    const float dx = m_velocity.x;
    float dy = m_velocity.y;
    const float s = GetVerticalOvershoot();
    if (s != 0.0f) {
        if (m_springTarget == 0.0f) {
            // Content still gliding outwards is braked by a further 1.0 per update; the spring
            // starts only when it no longer moves away from the edge.
            if (s < 0 && m_velocity.y > 0) {
                m_velocity.y -= 1.0f;
                dy = m_velocity.y;
            } else if (s > 0 && m_velocity.y < 0) {
                m_velocity.y += 1.0f;
                dy = m_velocity.y;
            } else {
                // The overshoot of this moment is fixed as the whole distance to travel, and the
                // first step back comes with the next update.
                m_springTarget = s;
                m_springProgress = 0.0f;
                m_springDone = 0.0f;
                m_velocity.y = 0.0f;
                dy = 0.0f;
            }
        } else if (m_springProgress < 1.0f) {
            m_springProgress += 0.1f;
            const float position = m_springProgress < 1.0f ? m_springProgress * m_springTarget : m_springTarget;
            // Only the part not yet travelled is scrolled. For a target of -30 the positions are
            // -3, -6 and so on, so each step is -3, and the cap above makes the steps add up to
            // the target.
            dy = position - m_springDone;
            m_springDone = position;
        } else {
            // The full distance is covered but some overshoot is left, for example from rounding,
            // so the content is put straight onto its edge.
            if (m_springTarget < 0) Scroll(0, -m_viewPosition.y);
            else ScrollToBottom();
            m_springTarget = 0.0f;
            m_springDone = 0.0f;
            m_springProgress = 0.0f;
            dy = m_velocity.y;
        }
    } else if (m_springTarget != 0.0f) {
        // The content reached its edge: the spring-back is over.
        m_springTarget = 0.0f;
        m_springDone = 0.0f;
        m_springProgress = 0.0f;
    }
    if (dx != 0.0f || dy != 0.0f) Scroll(dx, dy);
}

} // namespace UI
} // namespace Kelvane
