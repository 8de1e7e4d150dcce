#pragma once
// The older native control set the library still offers: UIControl (a tree of integer-rectangle
// controls that tell their parent of events), TCanvas (its root, which follows the window size),
// UITButton (a push or check button drawn from a strip of frames) and UITJoystick (a two-circle
// virtual joystick). They have no JSON form, no Lua binding and no layout; buttons read touches
// straight from the touch panel through listeners they register (on the client's thread) for
// their own life, a copy registering its own.
//
// Events sent to the parent: 0 a touch went down inside a button; 1 a touch moved; 2 then 3 the
// held touch was released; 4 then 5 (checked) or 6 (unchecked) a check button changed.
#include <cstdint>
#include <memory>

#include "core/kvkeys.h"
#include "graphics/texture.h"
#include "input/kvgamewindowresolution.h"
#include "input/kvpoint.h"
#include "type/kvcolor.h"
#include "type/kvrect.h"
#include "type/kvstring.h"
#include "utils/kvarraylist.h"
#include "utils/kventitymanager.h"

namespace Kelvane {

class UIControl {
public:
    UIControl(unsigned int id, const Rect<int, unsigned int>& localBound);
    // Every field; the children are shared.
    UIControl(const UIControl& other) = default;
    UIControl& operator=(const UIControl& other) = default;
    // Children that outlive their parent become roots.
    virtual ~UIControl();

    // The canvas's resolution; a control outside any canvas answers the window's size.
    virtual GameWindowResolution GetResolution() const;
    virtual void HandleTouch() {}
    virtual void OnChangeLocation() {}
    // Tells the parent (OnChildEvent with this control's id).
    virtual void OnEvent(int event);
    virtual void OnChildEvent(int, unsigned int) {}
    virtual void OnUpdate() { HandleTouch(); }
    virtual void OnRender() {}
    virtual void SetupListener() {}
    virtual void ClearListener() {}

    unsigned int GetID() const { return m_id; }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    const Rect<int, unsigned int>& GetLocalBound() const { return m_localBound; }
    void SetLocalBound(const Rect<int, unsigned int>& bound);
    void SetLocalPosition(int x, int y);
    // The bound's x := x - width / 2, y := y - height / 2.
    void SetLocalCenterPosition(int x, int y);
    void SetSize(unsigned int width, unsigned int height);
    const IString& GetText() const { return m_text; }
    void SetText(const IString& text) { m_text = text; }
    Keys GetHotKey() const { return m_hotKey; }
    void SetHotKey(Keys key) { m_hotKey = key; }

    // Appends the child and gives it (and its subtree) this control's canvas.
    void AddChild(const std::shared_ptr<UIControl>& child);
    UIControl* TryGetChildByID(unsigned int id) const;
    const ArrayList<std::shared_ptr<UIControl>>& Childs() const { return m_children; }
    UIControl* GetParent() const { return m_parent; }
    Point<int> GetPositionInCanvas() const;
    Rect<int, unsigned int> GetBoundInCanvas() const;
    // When enabled: OnUpdate, then the children.
    void Update();
    // When enabled and visible: OnRender, then the children.
    void Render();

protected:
    void SetCanvas(UIControl* canvas);

    unsigned int m_id;
    Rect<int, unsigned int> m_localBound;
    bool m_enabled = true;
    bool m_visible = true;
    Keys m_hotKey = Keys::None;
    IString m_text;
    ArrayList<std::shared_ptr<UIControl>> m_children;
    UIControl* m_parent = nullptr;
    UIControl* m_canvas = nullptr;
};

class TCanvas : public UIControl {
public:
    explicit TCanvas(const GameWindowResolution& resolution);
    TCanvas(const TCanvas& other);
    GameWindowResolution GetResolution() const override { return m_resolution; }
    void SetResolution(const GameWindowResolution& resolution) { m_resolution = resolution; }
    // The resolution follows the window: its size times the scale.
    void OnUpdate() override;

private:
    GameWindowResolution m_resolution;
};

class UITButton : public UIControl {
public:
    enum Style : int { PushButton = 0, CheckButton = 1 };

    UITButton(unsigned int id, const Rect<int, unsigned int>& localBound, Keys hotKey);
    // Every field; the copy registers listeners of its own.
    UITButton(const UITButton& other);
    UITButton& operator=(const UITButton&) = delete;
    // Removes the registrations.
    ~UITButton() override;

    virtual void OnTouchDown();
    virtual void OnTouchUp();
    virtual void OnTouchPressing();
    void OnRender() override;
    void SetupListener() override;
    void ClearListener() override;

    void SetStyle(Style style) { m_style = style; }
    Style GetStyle() const { return m_style; }
    bool IsPressed() const { return m_pressed; }
    unsigned int GetHeldTouchID() const { return m_heldTouch; }
    bool IsChecked() const { return m_checked; }
    void SetChecked(bool checked);
    void SetTextureName(const TextureLocation& texture) { m_texture = texture; }
    const TextureLocation& GetTexture() const { return m_texture; }
    void SetColor(const Color& color) { m_color = color; }
    const Color& GetColor() const { return m_color; }
    bool IsListening() const { return m_listening; }

protected:
    Rect<int, unsigned int> CanvasView() const;

    bool m_pressed = false;
    unsigned int m_heldTouch = 0;
    bool m_checked = false;
    Color m_color = Color(255, 255, 255, 255);
    Style m_style = PushButton;
    EntityID m_touchDownListener;
    EntityID m_touchUpListener;
    EntityID m_touchMovingListener;
    bool m_listening = false;
    TextureLocation m_texture;
};

class UITJoystick : public UITButton {
public:
    UITJoystick(unsigned int id, const Point<int>& center, unsigned int outerRadius, unsigned int controlledRadius);
    UITJoystick(unsigned int id, const Point<int>& center, unsigned int outerRadius, unsigned int controlledRadius,
                const TextureLocation& outerTexture, const TextureLocation& controlledTexture);
    UITJoystick(unsigned int id, const Rect<int, unsigned int>& bound, unsigned int outerRadius,
                unsigned int controlledRadius, const TextureLocation& outerTexture,
                const TextureLocation& controlledTexture);
    UITJoystick(unsigned int id, const Rect<int, unsigned int>& bound, bool floatingCenter, const Point<int>& center,
                unsigned int outerRadius, unsigned int controlledRadius, const TextureLocation& outerTexture,
                const TextureLocation& controlledTexture);
    UITJoystick(const UITJoystick& other) = default;

    void OnTouchDown() override;
    void OnTouchUp() override;
    void OnTouchPressing() override;
    void OnRender() override;
    // The centre follows the bound; the stick stays.
    void OnChangeLocation() override;

    void SetOuterCircleTexture(const TextureLocation& t) { m_outerTexture = t; }
    void SetControlledCircleTexture(const TextureLocation& t) { m_controlledTexture = t; }
    void SetOuterCircleColor(const Color& c) { m_outerColor = c; }
    const Color& GetOuterCircleColor() const { return m_outerColor; }
    void SetControlledCircleColor(const Color& c) { m_controlledColor = c; }
    const Color& GetControlledCircleColor() const { return m_controlledColor; }
    void SetControlledRadius(unsigned int r) { m_controlledRadius = r; }
    unsigned int GetControlledRadius() const { return m_controlledRadius; }
    unsigned int GetOuterRadius() const { return m_outerRadius; }
    void SetActiveControlledRate(float rate) { m_activeControlledRate = rate; }
    float GetActiveControlledRate() const { return m_activeControlledRate; }
    const Point<int>& GetCenter() const { return m_center; }
    const Point<int>& GetStick() const { return m_stick; }

    unsigned int GetControlledDistance() const;
    // From the stick to the centre.
    float GetControlledAngle() const;
    float GetControlledDistanceRate() const;
    void GetControlledFourDirection(bool& up, bool& down, bool& left, bool& right) const;

private:
    Point<int> m_center;
    Point<int> m_stick;
    unsigned int m_outerRadius = 0;
    unsigned int m_controlledRadius = 0;
    bool m_floatingCenter = false;
    float m_activeControlledRate = 0.5f;
    Color m_outerColor = Color(255, 255, 255, 155);
    Color m_controlledColor = Color(255, 255, 255, 155);
    TextureLocation m_controlledTexture;
    TextureLocation m_outerTexture;
};

} // namespace Kelvane
