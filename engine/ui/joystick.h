#pragma once
// Joystick: an on-screen thumb-stick. A touch that goes down on it moves the control centre to the
// touch; moving the touch drags the knob, kept within the control radius; releasing it returns the
// knob to the centre. The readings (distance, angle, distance against the radius, four directions
// beyond a dead zone) are zero while no touch holds it.
#include <memory>

#include "ui/node.h"
#include "ui/nodewrapper.h"
#include "ui/uisprite.h"

namespace Kelvane {
namespace UI {

class Joystick : public Node {
public:
    static constexpr const char* kLuaClassName = "UIJoystick";

    Joystick();
    // Every setting, the centre and the knob.
    Joystick(const Joystick& other);

    std::shared_ptr<Node> Clone() const override;
    Json ToJson() const override;
    void FromJson(const Json& json) override;
    void OnTouchDown(const TouchLocation& touch, const Vector2T<float>& position) override;
    void OnTouchMove(const TouchLocation& touch, const Vector2T<float>& position) override;
    void OnTouchUpAfterMove(const TouchLocation& touch, const Vector2T<float>& position) override;
    bool OnRender(const Vector2T<float>& drawPosition) override;
    void OnResize() override;

    UISpriteInfo& GetFrontSprite() { return m_frontSprite; }
    UISpriteInfo& GetBackSprite() { return m_backSprite; }
    float GetActiveDistanceRate() const { return m_activeDistanceRate; }
    void SetActiveDistanceRate(float rate) { m_activeDistanceRate = rate; }
    float GetControlRadius() const { return m_controlRadius; }
    void SetControlRadius(float radius) { m_controlRadius = radius; }
    const Vector2T<float>& GetControlCenter() const { return m_controlCenter; }
    void SetControlCenter(const Vector2T<float>& center);
    const Vector2T<float>& GetDragPosition() const { return m_dragPosition; }
    // Places the knob from code (ignored while a touch holds the joystick): centre + v x radius,
    // kept on the circle.
    void SetControl(const Vector2T<float>& v);
    void SetControl(float x, float y) { SetControl(Vector2T<float>(x, y)); }
    float GetControlledDistance() const;
    float GetControlledAngle() const;
    float GetControlledDistanceRate() const;
    void GetControlledFourDirection(bool& up, bool& down, bool& left, bool& right) const;

private:
    void ClampDrag();

    UISpriteInfo m_frontSprite;
    UISpriteInfo m_backSprite;
    float m_activeDistanceRate = 0.5f;
    float m_controlRadius = 32.0f;
    Vector2T<float> m_dragPosition;
    Vector2T<float> m_controlCenter;
};

class JoystickWrapper : public TypedWrapper<Joystick> {
public:
    using TypedWrapper<Joystick>::TypedWrapper;
    JoystickWrapper Clone() const { return JoystickWrapper(NodeWrapper(Control()->Clone())); }
    UISpriteInfo& GetFrontSprite() const { return Control()->GetFrontSprite(); }
    UISpriteInfo& GetBackSprite() const { return Control()->GetBackSprite(); }
    float GetActiveDistanceRate() const { return Control()->GetActiveDistanceRate(); }
    void SetActiveDistanceRate(float r) const { Control()->SetActiveDistanceRate(r); }
    float GetControlRadius() const { return Control()->GetControlRadius(); }
    void SetControlRadius(float r) const { Control()->SetControlRadius(r); }
    void SetControl(const Vector2T<float>& v) const { Control()->SetControl(v); }
    void SetControl(float x, float y) const { Control()->SetControl(x, y); }
    void GetControlledFourDirection(bool& up, bool& down, bool& left, bool& right) const
    {
        Control()->GetControlledFourDirection(up, down, left, right);
    }
    void GetControlledFourDirection(bool* up, bool* down, bool* left, bool* right) const
    {
        bool u = false, d = false, l = false, r = false;
        Control()->GetControlledFourDirection(u, d, l, r);
        if (up) *up = u;
        if (down) *down = d;
        if (left) *left = l;
        if (right) *right = r;
    }
    float GetControlledDistance() const { return Control()->GetControlledDistance(); }
    float GetControlledAngle() const { return Control()->GetControlledAngle(); }
    float GetControlledDistanceRate() const { return Control()->GetControlledDistanceRate(); }
    Vector2T<float> GetControlCenter() const { return Control()->GetControlCenter(); }
    void SetControlCenter(const Vector2T<float>& c) const { Control()->SetControlCenter(c); }
};

} // namespace UI
} // namespace Kelvane
