#pragma once
// Canvas: the root of a UI tree. It takes the actual resolution as its size (canvas units are
// screen pixels), listens to the engine's touch panel from its construction to its destruction
// (only when made on the client's thread) and routes every touch to the node under it or holding
// it. CanvasWrapper drives it once per update (mouse-over, update walk, pending mouse events,
// double-click timing) and once per frame (drawing walk); a failure of either is reported as
// "UICanvas update error: %s" or "UICanvas render error: %s" and leaves the device's state, the
// sprite and text batches as they were.
#include <memory>
#include <utility>
#include <vector>

#include "ui/node.h"
#include "ui/nodewrapper.h"

namespace Kelvane {
namespace UI {

class Canvas : public Node {
public:
    static constexpr const char* kLuaClassName = "UICanvas";

    Canvas();
    // The node's settings and the design resolution; registers its own listeners.
    Canvas(const Canvas& other);
    ~Canvas() override;

    std::shared_ptr<Node> Clone() const override;
    Json ToJson() const override;
    void FromJson(const Json& json) override;

    void SetDesignResolution(const Size<unsigned int>& resolution) { m_designResolution = resolution; }
    const Size<unsigned int>& GetDesignResolution() const { return m_designResolution; }
    // Takes the resolution as the canvas's size, re-laying the tree out; nothing when unchanged.
    void UpdateByActualResolution(const Size<unsigned int>& resolution);
    Vector2T<float> ScreenPointToCanvas(const Vector2T<float>& point) const { return point; }
    Vector2T<float> CanvasPointToScreen(const Vector2T<float>& point) const { return point; }
    // Whether the canvas listens to the touch panel.
    bool IsListening() const { return m_listening; }

    // The routing the touch-panel listeners run.
    void RouteTouchDown(const TouchLocation& location, bool& handled);
    void RouteTouchMove(const TouchLocation& location);
    void RouteTouchUp(const TouchLocation& location);
    void FinishTouchDownCheck(const TouchLocation& location);
    // The canvas point of a touch: the canvas size times the normalised position.
    Vector2T<float> CanvasPointOf(const Vector2T<float>& normalized) const;

    // The calling thread's double-click record.
    struct DoubleClickRecord {
        bool pending = false;
        float timer = 0.0f;
        Vector2T<float> point;
    };
    static DoubleClickRecord& GetDoubleClickRecord();

private:
    void SetupListener();
    void ClearListener();
    // The node holding a touch: the one the routing gave it when it still holds it and is still
    // in this tree, else found by a walk of the tree.
    Node* FindHolder(const TouchLocation& location);
    void RememberHolder(uint32_t touchId, Node* node);

    EntityID m_finishCheckListener;
    EntityID m_touchDownListener;
    EntityID m_touchUpListener;
    EntityID m_touchMovingListener;
    bool m_listening = false;
    Size<unsigned int> m_designResolution{800, 600};
    std::vector<std::pair<uint32_t, std::weak_ptr<Node>>> m_holders;
};

class CanvasWrapper : public TypedWrapper<Canvas> {
public:
    using TypedWrapper<Canvas>::TypedWrapper;
    CanvasWrapper Clone() const { return CanvasWrapper(NodeWrapper(Control()->Clone())); }
    // Empties both pointers.
    void Release() override
    {
        m_node.reset();
        m_typed.reset();
    }

    void UpdateByActualResolution(const Size<unsigned int>& resolution) const
    {
        Control()->UpdateByActualResolution(resolution);
    }
    Vector2T<float> ScreenPointToCanvas(const Vector2T<float>& point) const { return point; }
    Vector2T<float> CanvasPointToScreen(const Vector2T<float>& point) const { return point; }
    void SetDesignResolution(const Size<unsigned int>& r) const { Control()->SetDesignResolution(r); }
    Size<unsigned int> GetDesignResolution() const { return Control()->GetDesignResolution(); }
    // The per-update entry.
    void Update() const;
    // The per-frame entry, inside an open sprite batch: the tree is drawn blending by alpha, then
    // the program's blending is back. Refused without a graphics device.
    void Render() const;
};

} // namespace UI
} // namespace Kelvane
