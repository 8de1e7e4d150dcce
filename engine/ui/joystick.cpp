/*
 * Keeps a touch-driven knob as two points relative to the node, the control centre and the drag
 * position, and works out its readings from their difference on each call. The touch handlers and
 * SetControl move the points, ClampDrag pulls the knob back to the radius, and OnRender centres
 * one sprite on each point. The readings also depend on the inherited m_touchId, where 0 means
 * that no touch holds the node.
 */
#include "ui/joystick.h"

#include <cmath>

#include "ui/uijson.h"

namespace Kelvane {
namespace UI {

namespace {
// The cosine of 67.5 degrees: a direction is on within that angle of its axis.
const float kDirectionThreshold = static_cast<float>(std::cos(3.0 * 3.14159265358979323846 / 8.0));

Json PointToJson(const Vector2T<float>& v)
{
    Json json = Json::MakeObject();
    json["x"] = Json(static_cast<double>(v.x));
    json["y"] = Json(static_cast<double>(v.y));
    return json;
}

} // namespace

Joystick::Joystick() : Node(UIType::Joystick) {}

Joystick::Joystick(const Joystick& o)
    : Node(o), m_frontSprite(o.m_frontSprite), m_backSprite(o.m_backSprite), m_activeDistanceRate(o.m_activeDistanceRate),
      m_controlRadius(o.m_controlRadius), m_dragPosition(o.m_dragPosition), m_controlCenter(o.m_controlCenter)
{
}

std::shared_ptr<Node> Joystick::Clone() const
{
    std::shared_ptr<Joystick> copy = std::make_shared<Joystick>(*this);
    copy->CloneChildrenFrom(*this);
    return copy;
}

Json Joystick::ToJson() const
{
    Json json = Node::ToJson();
    Json own = Json::MakeObject();
    own["frontSprite"] = m_frontSprite.ToJson();
    own["backSprite"] = m_backSprite.ToJson();
    own["activeDistanceRate"] = Json(static_cast<double>(m_activeDistanceRate));
    own["controlRadius"] = Json(static_cast<double>(m_controlRadius));
    own["dragPosition"] = PointToJson(m_dragPosition);
    own["controlCenter"] = PointToJson(m_controlCenter);
    json["joystick"] = std::move(own);
    return json;
}

// The joystick's own members are read after the base's, and a missing one leaves its field as it
// was. Without a "joystick" object only the base part is loaded.
void Joystick::FromJson(const Json& json)
{
    Node::FromJson(json);
    const Json* own = json.TryGetMember("joystick");
    if (own == nullptr) return;
    if (const Json* v = own->TryGetMember("frontSprite")) m_frontSprite.FromJson(*v);
    if (const Json* v = own->TryGetMember("backSprite")) m_backSprite.FromJson(*v);
    if (const Json* v = own->TryGetMember("activeDistanceRate")) m_activeDistanceRate = JsonFloat(*v);
    if (const Json* v = own->TryGetMember("controlRadius")) m_controlRadius = JsonFloat(*v);
    if (const Json* v = own->TryGetMember("dragPosition")) ReadPoint(*v, m_dragPosition);
    if (const Json* v = own->TryGetMember("controlCenter")) ReadPoint(*v, m_controlCenter);
}

void Joystick::OnResize()
{
    m_controlCenter = Vector2T<float>(static_cast<float>(m_size.width) * 0.5f, static_cast<float>(m_size.height) * 0.5f);
    m_dragPosition = m_controlCenter;
}

void Joystick::SetControlCenter(const Vector2T<float>& center)
{
    m_controlCenter = center;
    FlushRender();
}

// Projects a knob beyond the radius back onto the circle along the same angle; a knob inside it is
// left alone. With centre (50, 50) and radius 32, a knob at (150, 50) becomes (82, 50).
void Joystick::ClampDrag()
{
    const float dx = m_dragPosition.x - m_controlCenter.x;
    const float dy = m_dragPosition.y - m_controlCenter.y;
    if (std::sqrt(dx * dx + dy * dy) > m_controlRadius) {
        const float a = std::atan2(dy, dx);
        m_dragPosition = Vector2T<float>(m_controlCenter.x + m_controlRadius * std::cos(a),
                                         m_controlCenter.y + m_controlRadius * std::sin(a));
    }
}

// Centre and knob start on the same point, so a touch that never moves reads distance 0. The
// centre stays there after the release, until a resize, a new touch, a load or SetControlCenter
// changes it.
void Joystick::OnTouchDown(const TouchLocation& touch, const Vector2T<float>& position)
{
    m_controlCenter = position;
    m_dragPosition = position;
    FlushRender();
    Node::OnTouchDown(touch, position);
}

void Joystick::OnTouchMove(const TouchLocation& touch, const Vector2T<float>& position)
{
    m_dragPosition = position;
    ClampDrag();
    FlushRender();
    Node::OnTouchMove(touch, position);
}

void Joystick::OnTouchUpAfterMove(const TouchLocation& touch, const Vector2T<float>& position)
{
    m_dragPosition = m_controlCenter;
    FlushRender();
    Node::OnTouchUpAfterMove(touch, position);
}

// The result is only visible, since the readings need a holding touch. With centre (50, 50) and
// radius 32, v = (0.5, 0) puts the knob at (66, 50).
void Joystick::SetControl(const Vector2T<float>& v)
{
    if (m_touchId != 0) return;
    m_dragPosition = Vector2T<float>(m_controlCenter.x + v.x * m_controlRadius, m_controlCenter.y + v.y * m_controlRadius);
    ClampDrag();
    FlushRender();
}

float Joystick::GetControlledDistance() const
{
    if (m_touchId == 0) return 0.0f;
    const float dx = m_dragPosition.x - m_controlCenter.x;
    const float dy = m_dragPosition.y - m_controlCenter.y;
    return std::sqrt(dx * dx + dy * dy);
}

float Joystick::GetControlledAngle() const
{
    if (m_touchId == 0) return 0.0f;
    return std::atan2(m_dragPosition.y - m_controlCenter.y, m_dragPosition.x - m_controlCenter.x);
}

float Joystick::GetControlledDistanceRate() const
{
    // Written as a negated comparison so that a NaN radius is turned away together with zero and
    // negative ones before the division.
    if (!(m_controlRadius > 0.0f)) return 0.0f;
    return GetControlledDistance() / m_controlRadius;
}

void Joystick::GetControlledFourDirection(bool& up, bool& down, bool& left, bool& right) const
{
    up = down = left = right = false;
    if (m_touchId == 0) return;
    // The dead zone: with radius 32 and rate 0.5, a distance below 16 reports no direction, while
    // exactly 16 passes.
    if (GetControlledDistance() < m_controlRadius * m_activeDistanceRate) return;
    const float a = GetControlledAngle();
    const float c = std::cos(a);
    const float s = std::sin(a);
    // Each axis is tested by itself, so diagonals turn on two directions. y grows downwards, so a
    // positive sine is down: at 30 degrees the cosine 0.87 and sine 0.5 give right and down, at 20
    // degrees the sine 0.34 stays under the threshold and only right is set.
    if (c > kDirectionThreshold) right = true;
    else if (c < -kDirectionThreshold) left = true;
    if (s > kDirectionThreshold) down = true;
    else if (s < -kDirectionThreshold) up = true;
}

bool Joystick::OnRender(const Vector2T<float>& drawPosition)
{
    const Vector2T<float>& X = m_globalPosition;
    const float halfW = static_cast<float>(m_size.width / 2);
    const float halfH = static_cast<float>(m_size.height / 2);
    const bool back = m_backSprite.OnRender(
        drawPosition,
        Rect<float, unsigned int>(X.x + m_controlCenter.x - halfW, X.y + m_controlCenter.y - halfH, m_size.width, m_size.height));
    // Drawn into its own variable before the results are combined, so the front sprite is drawn
    // even when the back one returns false.
    const bool front = m_frontSprite.OnRender(
        drawPosition,
        Rect<float, unsigned int>(X.x + m_dragPosition.x - halfW, X.y + m_dragPosition.y - halfH, m_size.width, m_size.height));
    return back && front;
}

} // namespace UI
} // namespace Kelvane
