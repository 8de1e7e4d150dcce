#pragma once
// ScrollView: a container whose children form a content area (viewSize) larger than the view. A
// drag moves the content; after release it glides and slows by a fixed friction; content pulled
// beyond its top or bottom edge is resisted while dragging and springs back to the edge after.
// Scrolling moves the direct children; viewPosition holds the content's offset.
#include <memory>

#include "ui/node.h"
#include "ui/nodewrapper.h"
#include "ui/uisprite.h"

namespace Kelvane {
namespace UI {

class ScrollView : public Node {
public:
    static constexpr const char* kLuaClassName = "UIScrollView";

    ScrollView();
    // The node's settings, the content view, the sprite and the scroll flags; at rest.
    ScrollView(const ScrollView& other);

    std::shared_ptr<Node> Clone() const override;
    Json ToJson() const override;
    void FromJson(const Json& json) override;
    void OnTouchDown(const TouchLocation& touch, const Vector2T<float>& position) override;
    void OnTouchMove(const TouchLocation& touch, const Vector2T<float>& position) override;
    bool OnRender(const Vector2T<float>& drawPosition) override;
    void OnUpdate(const Vector2T<float>& offset) override;

    UISpriteInfo& GetSpriteInfo() { return m_sprite; }
    void SetViewSize(const Size<unsigned int>& size) { m_viewSize = size; }
    const Size<unsigned int>& GetViewSize() const { return m_viewSize; }
    const Vector2T<float>& GetViewPosition() const { return m_viewPosition; }
    bool IsScrollVertical() const { return m_isScrollVertical; }
    void SetIsScrollVertical(bool v) { m_isScrollVertical = v; }
    bool IsScrollHorizontal() const { return m_isScrollHorizontal; }
    void SetIsScrollHorizontal(bool v) { m_isScrollHorizontal = v; }
    bool IsScrollable() const { return IsHorizontallyScrollable() || IsVerticallyScrollable(); }
    bool IsHorizontallyScrollable() const { return m_isScrollHorizontal && m_viewSize.width > m_size.width; }
    bool IsVerticallyScrollable() const { return m_isScrollVertical && m_viewSize.height > m_size.height; }
    bool IsScrolling() const { return m_velocity.x != 0.0f || m_velocity.y != 0.0f; }
    const Vector2T<float>& GetVelocity() const { return m_velocity; }
    float GetSpringBackTarget() const { return m_springTarget; }
    // How far the content lies beyond its top (negative) or bottom (positive) edge.
    float GetVerticalOvershoot() const;

    // Moves the content (and every direct child) by the amount, unclamped.
    void Scroll(float dx, float dy);
    void ScrollToTop();
    void ScrollToBottom();
    void ScrollToLeft();
    void ScrollToRight();
    // Ends a glide; a spring-back goes on.
    void StopScrolling() { m_velocity = Vector2T<float>(0, 0); }

private:
    UISpriteInfo m_sprite;
    bool m_isScrollHorizontal = true;
    bool m_isScrollVertical = true;
    Vector2T<float> m_velocity;
    Vector2T<float> m_lastTouch;
    float m_springTarget = 0.0f;
    float m_springDone = 0.0f;
    float m_springProgress = 0.0f;
};

class ScrollViewWrapper : public TypedWrapper<ScrollView> {
public:
    using TypedWrapper<ScrollView>::TypedWrapper;
    // A scroll view made here starts with a content area as large as itself.
    ScrollViewWrapper() : ScrollViewWrapper("", 0.0f, 0.0f, 32, 32) {}
    explicit ScrollViewWrapper(const char* name) : ScrollViewWrapper(name, 0.0f, 0.0f, 32, 32) {}
    ScrollViewWrapper(const char* name, float x, float y, unsigned int width, unsigned int height)
        : TypedWrapper<ScrollView>(name, x, y, width, height)
    {
        m_typed->SetViewSize(Size<unsigned int>(width, height));
    }
    ScrollViewWrapper Clone() const { return ScrollViewWrapper(NodeWrapper(Control()->Clone())); }
    UISpriteInfo& GetSpriteInfo() const { return Control()->GetSpriteInfo(); }
    void SetViewSize(const Size<unsigned int>& s) const { Control()->SetViewSize(s); }
    Size<unsigned int> GetViewSize() const { return Control()->GetViewSize(); }
    bool IsScrollVertical() const { return Control()->IsScrollVertical(); }
    void SetIsScrollVertical(bool v) const { Control()->SetIsScrollVertical(v); }
    bool IsScrollHorizontal() const { return Control()->IsScrollHorizontal(); }
    void SetIsScrollHorizontal(bool v) const { Control()->SetIsScrollHorizontal(v); }
    bool IsScrollable() const { return Control()->IsScrollable(); }
    bool IsScrolling() const { return Control()->IsScrolling(); }
    void ScrollToTop() const { Control()->ScrollToTop(); }
    void ScrollToBottom() const { Control()->ScrollToBottom(); }
    void ScrollToLeft() const { Control()->ScrollToLeft(); }
    void ScrollToRight() const { Control()->ScrollToRight(); }
    void StopScrolling() const { Control()->StopScrolling(); }
};

} // namespace UI
} // namespace Kelvane
