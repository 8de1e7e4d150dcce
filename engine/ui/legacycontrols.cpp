/*
 * Implements a tree of controls placed by integer rectangles relative to their parents, with a
 * canvas as root, a button and a joystick built on the button. Update and Render walk the tree
 * from parent to child, while numbered events go from a control to its parent through OnEvent.
 * Touches do not come through the tree: each button registers its own callbacks on the touch panel
 * and hit-tests itself in canvas coordinates. The canvas pointer handed down by AddChild gives
 * every control the resolution those tests need.
 */
#include "ui/legacycontrols.h"

#include <cmath>

#include "graphics/graphicsdevice.h"
#include "graphics/sprite.h"
#include "input/kvgamewindow.h"
#include "input/kvinput.h"
#include "integrate/kvintegratedenv.h"

namespace Kelvane {

// ---- the control tree -----------------------------------------------------------------------

UIControl::UIControl(unsigned int id, const Rect<int, unsigned int>& localBound) : m_id(id), m_localBound(localBound) {}

// Children are shared and can outlive this control, so their back pointers are cleared. A child
// since added to another parent points there and must keep that pointer, hence the comparison.
UIControl::~UIControl()
{
    for (const std::shared_ptr<UIControl>& child : m_children.Vector())
        if (child && child->m_parent == this) child->m_parent = nullptr;
}

GameWindowResolution UIControl::GetResolution() const
{
    // A control that is its own canvas must not forward the call, or it would call itself without
    // end. With no canvas, a resolution is fitted to the current window instead.
    if (m_canvas != nullptr && m_canvas != this) return m_canvas->GetResolution();
    GameWindowResolution resolution(1.0f);
    resolution.Fix(g_gameWindow.GetWindowWidth(), g_gameWindow.GetWindowHeight());
    return resolution;
}

void UIControl::OnEvent(int event)
{
    if (m_parent != nullptr) m_parent->OnChildEvent(event, m_id);
}

void UIControl::SetLocalBound(const Rect<int, unsigned int>& bound)
{
    m_localBound = bound;
    OnChangeLocation();
}

void UIControl::SetLocalPosition(int x, int y)
{
    m_localBound.x = x;
    m_localBound.y = y;
    OnChangeLocation();
}

void UIControl::SetLocalCenterPosition(int x, int y)
{
    // The halves are cast to int because subtracting an unsigned width would turn the whole result
    // unsigned. The half rounds down: x = 100 with width 51 gives a left edge of 75.
    m_localBound.x = x - static_cast<int>(m_localBound.width / 2);
    m_localBound.y = y - static_cast<int>(m_localBound.height / 2);
    OnChangeLocation();
}

void UIControl::SetSize(unsigned int width, unsigned int height)
{
    m_localBound.width = width;
    m_localBound.height = height;
    OnChangeLocation();
}

void UIControl::SetCanvas(UIControl* canvas)
{
    m_canvas = canvas;
    for (const std::shared_ptr<UIControl>& child : m_children.Vector()) child->SetCanvas(canvas);
}

void UIControl::AddChild(const std::shared_ptr<UIControl>& child)
{
    if (!child) return;
    m_children.Add(child);
    child->m_parent = this;
    // The whole subtree gets the canvas, so every control can answer its resolution.
    child->SetCanvas(m_canvas);
}

// Looks at direct children only and returns the first match, as a pointer that does not keep the
// child alive.
UIControl* UIControl::TryGetChildByID(unsigned int id) const
{
    for (const std::shared_ptr<UIControl>& child : m_children.Vector())
        if (child->m_id == id) return child.get();
    return nullptr;
}

// Adds up the local positions from this control to the root, the root's own included. A child at
// (10, 5) in a parent at (100, 50) under a canvas at (0, 0) is at (110, 55).
Point<int> UIControl::GetPositionInCanvas() const
{
    Point<int> p(m_localBound.x, m_localBound.y);
    if (m_parent != nullptr) {
        const Point<int> parent = m_parent->GetPositionInCanvas();
        p.x += parent.x;
        p.y += parent.y;
    }
    return p;
}

Rect<int, unsigned int> UIControl::GetBoundInCanvas() const
{
    const Point<int> p = GetPositionInCanvas();
    return Rect<int, unsigned int>(p.x, p.y, m_localBound.width, m_localBound.height);
}

void UIControl::Update()
{
    // A disabled control stops the pass for its whole subtree.
    if (!m_enabled) return;
    OnUpdate();
    // The count is read again on each turn and the child is held by a shared pointer, so an update
    // that changes the list breaks no iterator and cannot destroy the child while it runs.
    for (int i = 0; i < m_children.Count(); ++i) {
        const std::shared_ptr<UIControl> child = m_children[i];
        child->Update();
    }
}

// Being hidden or disabled hides the whole subtree, but a hidden control still updates. A control
// draws before its children, so they are submitted after it.
void UIControl::Render()
{
    if (!m_enabled || !m_visible) return;
    OnRender();
    for (int i = 0; i < m_children.Count(); ++i) {
        const std::shared_ptr<UIControl> child = m_children[i];
        child->Render();
    }
}

// ---- the canvas -----------------------------------------------------------------------------

TCanvas::TCanvas(const GameWindowResolution& resolution)
    : UIControl(1, Rect<int, unsigned int>(0, 0, resolution.width, resolution.height)), m_resolution(resolution)
{
    m_canvas = this;
}

// The canvas pointer must name the copy itself, whatever the base copied, because AddChild hands
// it on to the copy's children.
TCanvas::TCanvas(const TCanvas& other) : UIControl(other), m_resolution(other.m_resolution) { m_canvas = this; }

// Runs before the children's updates, so they already see the resolution fitted to the present
// window size.
void TCanvas::OnUpdate()
{
    m_resolution.Fix(g_gameWindow.GetWindowWidth(), g_gameWindow.GetWindowHeight());
    UIControl::OnUpdate();
}

// ---- the button -----------------------------------------------------------------------------

UITButton::UITButton(unsigned int id, const Rect<int, unsigned int>& localBound, Keys hotKey) : UIControl(id, localBound)
{
    m_hotKey = hotKey;
    UITButton::SetupListener();
}

// The press state is taken over, but the copy registers callbacks of its own, since each callback
// captures the address of the button that registered it.
UITButton::UITButton(const UITButton& o)
    : UIControl(o), m_pressed(o.m_pressed), m_heldTouch(o.m_heldTouch), m_checked(o.m_checked), m_color(o.m_color),
      m_style(o.m_style), m_texture(o.m_texture)
{
    UITButton::SetupListener();
}

// The panel's callbacks hold a raw pointer to this button, so they have to be gone before it is.
UITButton::~UITButton() { UITButton::ClearListener(); }

void UITButton::SetupListener()
{
    // Registers once, and only in client net mode; otherwise m_listening stays false and
    // ClearListener has nothing to remove.
    if (m_listening || IntegratedEnv::GetCurrentNetMode() != NetMode::Client) return;
    TouchPanel& panel = g_input.GetTouchPanel();
    m_touchDownListener = panel.GetTouchDownListeners().Add([this](const TouchLocation&, bool&) { OnTouchDown(); });
    m_touchUpListener = panel.GetTouchUpListeners().Add([this](const TouchLocation&, bool&) { OnTouchUp(); });
    m_touchMovingListener = panel.GetTouchMovingListeners().Add([this](const TouchLocation&, bool&) { OnTouchPressing(); });
    m_listening = true;
}

void UITButton::ClearListener()
{
    if (!m_listening) return;
    TouchPanel& panel = g_input.GetTouchPanel();
    panel.GetTouchDownListeners().Remove(m_touchDownListener);
    panel.GetTouchUpListeners().Remove(m_touchUpListener);
    panel.GetTouchMovingListeners().Remove(m_touchMovingListener);
    m_listening = false;
}

Rect<int, unsigned int> UITButton::CanvasView() const
{
    const GameWindowResolution resolution = GetResolution();
    return Rect<int, unsigned int>(0, 0, resolution.width, resolution.height);
}

// A button already pressed ignores further touches, so the first one keeps it. The id 0 means no
// touch went down inside the bound. The state is set before event 0, so a parent handling it sees
// the button pressed.
void UITButton::OnTouchDown()
{
    if (!m_enabled || !m_visible || m_pressed) return;
    const unsigned int id = g_input.GetTouchDown(CanvasView(), GetBoundInCanvas());
    if (id == 0) return;
    m_heldTouch = id;
    m_pressed = true;
    OnEvent(0);
}

void UITButton::OnTouchUp()
{
    if (!m_pressed) return;
    const TouchLocation* held = g_input.TryGetTouchByID(m_heldTouch);
    // The panel reports the release of any touch, so the button stays pressed while its own touch
    // is still there and not up. A held touch that can no longer be found counts as released.
    if (held != nullptr && held->state != TouchState::Up) return;
    m_pressed = false;
    m_heldTouch = 0;
    // Checked after the press is cleared, so a button disabled or hidden while held does not stay
    // pressed; it just sends no events. Otherwise a check button toggles first, sending 4 and then
    // 5 or 6, before 2 and 3 follow.
    if (!m_enabled || !m_visible) return;
    if (m_style == CheckButton) SetChecked(!m_checked);
    OnEvent(2);
    OnEvent(3);
}

void UITButton::OnTouchPressing()
{
    if (m_enabled && m_visible) OnEvent(1);
}

void UITButton::SetChecked(bool checked)
{
    if (m_checked == checked) return;
    m_checked = checked;
    OnEvent(4);
    OnEvent(m_checked ? 5 : 6);
}

void UITButton::OnRender()
{
    if (m_texture._id == 0 || g_pGraphicsDevice == nullptr) return;
    const Rect<int, unsigned int> area = g_pGraphicsDevice->GetTextureLocationSourceRect(m_texture);
    const unsigned int frames = m_style == CheckButton ? 2u : 1u;
    const unsigned int frameWidth = area.width / (2u * frames);
    // The frames lie side by side: normal, pressed, then for a check button checked and checked
    // pressed. An area 256 wide gives a check button frames of 64, and checked with pressed is
    // index 3, starting at x = 192.
    const unsigned int index = 2u * (m_style == CheckButton && m_checked ? 1u : 0u) + (m_pressed ? 1u : 0u);
    // Summed in 64 bits because mixing the unsigned sizes with a negative position would wrap. The
    // frame's height serves for both axes, which centres a square frame in the bound.
    const int64_t x = int64_t(m_localBound.width / 2) + m_localBound.x - int64_t(area.height / 2);
    const int64_t y = int64_t(m_localBound.height / 2) + m_localBound.y - int64_t(area.height / 2);
    g_pSprite->Draw(m_texture, Vector2T<float>(static_cast<float>(x), static_cast<float>(y)),
                    Rect<int, unsigned int>(static_cast<int>(index * frameWidth), 0, frameWidth, area.height), m_color, 0.0f);
}

// ---- the joystick ---------------------------------------------------------------------------

UITJoystick::UITJoystick(unsigned int id, const Point<int>& center, unsigned int outerRadius, unsigned int controlledRadius)
    : UITJoystick(id, center, outerRadius, controlledRadius, TextureLocation(), TextureLocation())
{
}

// The touch bound is the square around the outer circle: centre (100, 200) with outer radius 40
// gives position (60, 160) and size 80 by 80.
UITJoystick::UITJoystick(unsigned int id, const Point<int>& center, unsigned int outerRadius, unsigned int controlledRadius,
                         const TextureLocation& outerTexture, const TextureLocation& controlledTexture)
    : UITButton(id,
                Rect<int, unsigned int>(center.x - static_cast<int>(outerRadius), center.y - static_cast<int>(outerRadius),
                                        2 * outerRadius, 2 * outerRadius),
                Keys::None),
      m_center(center), m_stick(center), m_outerRadius(outerRadius), m_controlledRadius(controlledRadius),
      m_controlledTexture(controlledTexture), m_outerTexture(outerTexture)
{
}

// The centre starts in the middle of the bound and floats, so each new press moves it to the
// touch.
UITJoystick::UITJoystick(unsigned int id, const Rect<int, unsigned int>& bound, unsigned int outerRadius,
                         unsigned int controlledRadius, const TextureLocation& outerTexture,
                         const TextureLocation& controlledTexture)
    : UITJoystick(id, bound, true,
                  Point<int>(bound.x + static_cast<int>(bound.width / 2), bound.y + static_cast<int>(bound.height / 2)),
                  outerRadius, controlledRadius, outerTexture, controlledTexture)
{
}

UITJoystick::UITJoystick(unsigned int id, const Rect<int, unsigned int>& bound, bool floatingCenter,
                         const Point<int>& center, unsigned int outerRadius, unsigned int controlledRadius,
                         const TextureLocation& outerTexture, const TextureLocation& controlledTexture)
    : UITButton(id, bound, Keys::None), m_center(center), m_stick(center), m_outerRadius(outerRadius),
      m_controlledRadius(controlledRadius), m_floatingCenter(floatingCenter), m_controlledTexture(controlledTexture),
      m_outerTexture(outerTexture)
{
}

void UITJoystick::OnChangeLocation()
{
    m_center = Point<int>(m_localBound.x + static_cast<int>(m_localBound.width / 2),
                          m_localBound.y + static_cast<int>(m_localBound.height / 2));
}

void UITJoystick::OnTouchDown()
{
    // Remembered before the base handler runs, so that only a new press moves a floating centre; a
    // second finger during a press leaves it in place.
    const bool wasPressed = m_pressed;
    UITButton::OnTouchDown();
    if (!wasPressed && m_pressed && m_heldTouch != 0 && m_floatingCenter && g_input.IsTouchValid(m_heldTouch))
        m_center = g_input.GetTouchPosition(CanvasView(), m_heldTouch);
}

void UITJoystick::OnTouchPressing()
{
    UITButton::OnTouchPressing();
    if (!m_enabled || !m_visible || !m_pressed || !g_input.IsTouchValid(m_heldTouch)) return;
    m_stick = g_input.GetTouchPosition(CanvasView(), m_heldTouch);
    const double dx = double(m_stick.x) - m_center.x;
    const double dy = double(m_stick.y) - m_center.y;
    // A stick beyond the radius goes back onto the circle, rounded down to whole units. With
    // centre (100, 100) and radius 50, a touch at (200, 200) gives (135, 135) and one at (0, 0)
    // gives (64, 64), slightly outside the circle; GetControlledDistance cuts its 50.9 to 50.
    if (std::sqrt(dx * dx + dy * dy) > m_controlledRadius) {
        const double a = std::atan2(dy, dx);
        const double r = m_controlledRadius;
        m_stick = Point<int>(static_cast<int>(std::floor(std::cos(a) * r + m_center.x)),
                             static_cast<int>(std::floor(std::sin(a) * r + m_center.y)));
    }
}

void UITJoystick::OnTouchUp()
{
    UITButton::OnTouchUp();
    // The base clears m_pressed only when the held touch has ended, so another finger's release
    // does not send the stick home.
    if (!m_pressed) m_stick = m_center;
}

unsigned int UITJoystick::GetControlledDistance() const
{
    if (!m_pressed) return 0;
    const double dx = double(m_stick.x) - m_center.x;
    const double dy = double(m_stick.y) - m_center.y;
    return static_cast<unsigned int>(std::sqrt(dx * dx + dy * dy));
}

// Measured from the stick towards the centre, the opposite way to the UI Joystick: a stick right
// of the centre reads pi, not 0.
float UITJoystick::GetControlledAngle() const
{
    if (!m_pressed) return 0.0f;
    return static_cast<float>(std::atan2(double(m_center.y) - m_stick.y, double(m_center.x) - m_stick.x));
}

float UITJoystick::GetControlledDistanceRate() const
{
    if (!m_pressed || m_controlledRadius == 0) return 0.0f;
    return static_cast<float>(GetControlledDistance()) / static_cast<float>(m_controlledRadius);
}

void UITJoystick::GetControlledFourDirection(bool& up, bool& down, bool& left, bool& right) const
{
    up = down = left = right = false;
    if (!m_pressed) return;
    // The dead zone limit is cut to a whole number, as the distance is: radius 50 with rate 0.25
    // gives 12, and a distance of 12 already passes.
    if (GetControlledDistance() < static_cast<unsigned int>(static_cast<float>(m_controlledRadius) * m_activeControlledRate))
        return;
    static const float g = 0.38268343f;
    const float a = GetControlledAngle();
    // The signs are mirrored because the angle points back to the centre. With centre (100, 100)
    // and stick (130, 70) the angle is 135 degrees, so the cosine of -0.71 gives right and the
    // sine of 0.71 gives up.
    if (std::cos(a) > g) left = true;
    else if (std::cos(a) < -g) right = true;
    if (std::sin(a) > g) up = true;
    else if (std::sin(a) < -g) down = true;
}

void UITJoystick::OnRender()
{
    if (g_pGraphicsDevice == nullptr) return;
    // Draws a square as wide as the texture is high, taken from its left edge and centred on the
    // point; a texture with id 0 is skipped. The outer texture goes first, so the stick is drawn
    // after it.
    auto draw = [](const TextureLocation& texture, const Point<int>& at, const Color& color) {
        if (texture._id == 0) return;
        const unsigned int s = g_pGraphicsDevice->GetTextureLocationSourceRect(texture).height;
        g_pSprite->Draw(texture,
                        Vector2T<float>(static_cast<float>(at.x - static_cast<int>(s / 2)),
                                        static_cast<float>(at.y - static_cast<int>(s / 2))),
                        Rect<int, unsigned int>(0, 0, s, s), color, 0.0f);
    };
    draw(m_outerTexture, m_center, m_outerColor);
    draw(m_controlledTexture, m_stick, m_controlledColor);
}

} // namespace Kelvane
