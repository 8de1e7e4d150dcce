/*
 * Wraps a shared node pointer in a small copyable value whose members forward to the node. Control
 * passes through Get(), which calls EnsureValid() and so throws on an empty handle before the node
 * is used; Ptr(), RawPtr(), Valid() and the draw layer getters skip that check. Lua listeners are
 * added and removed through functions that take the event, and macros generate a named pair per
 * event on top of them. TypedWrapper carries a second pointer, so general calls use m_node and
 * calls of the control's own class use Control().
 */
#pragma once
// NodeWrapper: the handle through which scripts and the Lua API hold a UI node. It shares the
// node's ownership, checks that it holds one before every forwarded call ("UI Node is nullptr.",
// reported to the script host and thrown), and hands out handles of the nodes it finds (empty
// when none). TypedWrapper<X> is the base of each control's handle: it adds a pointer of the
// control's own class, empty when the handle was made from a node of another class; the control's
// own members check that one ("<class> is nullptr.").
#include <memory>

#include "ui/node.h"

namespace Kelvane {

// A declaration is enough here, because a shared_ptr<LuaCallback> can be passed and moved while
// the class is incomplete.
class LuaCallback;

namespace UI {

class NodeWrapper {
public:
    NodeWrapper() = default;
    // Not explicit, so a shared_ptr turns into a handle on its own; a null one gives an empty
    // handle.
    NodeWrapper(std::shared_ptr<Node> node) : m_node(std::move(node)) {}
    // A copy is one more owner of the same node, so a position set through one handle is seen
    // through the other.
    NodeWrapper(const NodeWrapper&) = default;
    NodeWrapper(NodeWrapper&& o) noexcept : m_node(std::move(o.m_node)) {}
    NodeWrapper& operator=(const NodeWrapper&) = default;
    NodeWrapper& operator=(NodeWrapper&& o) noexcept
    {
        m_node = std::move(o.m_node);
        return *this;
    }
    virtual ~NodeWrapper() = default;

    // Empties the handle (a typed handle keeps its typed pointer; the canvas handle empties both).
    virtual void Release() { m_node.reset(); }
    std::shared_ptr<Node> Ptr() const { return m_node; }
    // Adds no owner and may be null. Use Ptr() when the node has to outlive this handle.
    Node* RawPtr() const noexcept { return m_node.get(); }
    void SetPointer(std::shared_ptr<Node> node) { m_node = std::move(node); }
    bool Valid() const { return m_node != nullptr; }
    void EnsureValid() const;
    // Never returns null, since EnsureValid() throws first. The raw pointer is good only while
    // this handle or another owner keeps the node.
    Node* Get() const
    {
        EnsureValid();
        return m_node.get();
    }
    NodeWrapper Clone() const;

    // ---- geometry ----
    void SetAnchorPoint(const Vector2T<float>& v) const { Get()->SetAnchorPoint(v); }
    // The const on the setters speaks of the handle, whose pointer stays the same; the node itself
    // is changed. A function given a const NodeWrapper& can therefore still move the node.
    void SetAnchorPoint(float x, float y) const { Get()->SetAnchorPoint(x, y); }
    void SetAnchorPointX(float x) const { Get()->SetAnchorPointX(x); }
    void SetAnchorPointY(float y) const { Get()->SetAnchorPointY(y); }
    Vector2T<float> GetAnchorPoint() const { return Get()->GetAnchorPoint(); }
    float GetAnchorPointX() const { return Get()->GetAnchorPoint().x; }
    float GetAnchorPointY() const { return Get()->GetAnchorPoint().y; }
    void SetPosition(const Vector2T<float>& v) const { Get()->SetPosition(v); }
    void SetPosition(float x, float y) const { Get()->SetPosition(x, y); }
    void SetPositionX(float x) const { Get()->SetPositionX(x); }
    void SetPositionY(float y) const { Get()->SetPositionY(y); }
    Vector2T<float> GetPosition() const { return Get()->GetPosition(); }
    float GetPositionX() const { return Get()->GetPosition().x; }
    float GetPositionY() const { return Get()->GetPosition().y; }
    Vector2T<float> GetPositionInCanvas() const { return Get()->GetPositionInCanvas(); }
    void SetLocation(float x, float y, unsigned int w, unsigned int h) const { Get()->SetLocation(x, y, w, h); }
    void SetLocation(const Rect<float, unsigned int>& r) const { Get()->SetLocation(r); }
    void SetSize(const Size<unsigned int>& s) const { Get()->SetSize(s); }
    // Sizes are unsigned, so a negative argument wraps: with a 32-bit unsigned int, -1 arrives as
    // 4294967295. Clamp computed sizes before calling.
    void SetSize(unsigned int w, unsigned int h) const { Get()->SetSize(w, h); }
    void SetWidth(unsigned int w) const { Get()->SetWidth(w); }
    void SetHeight(unsigned int h) const { Get()->SetHeight(h); }
    Size<unsigned int> GetSize() const { return Get()->GetSize(); }
    unsigned int GetWidth() const { return Get()->GetSize().width; }
    unsigned int GetHeight() const { return Get()->GetSize().height; }
    void ApplyMargin(bool withChildren) const { Get()->ApplyMargin(withChildren); }

    // ---- flags ----
    bool IsVisible() const { return Get()->IsVisible(); }
    void SetVisible(bool v) const { Get()->SetVisible(v); }
    bool GetTouchable() const { return Get()->GetTouchable(); }
    // With onlyTouchable set, the hit test passes over an untouchable leaf but still tries the
    // children of an untouchable parent.
    void SetTouchable(bool v) const { Get()->SetTouchable(v); }
    bool GetIsContainer() const { return Get()->GetIsContainer(); }
    // The hit test drops a container's whole subtree when the point is outside its rectangle. With
    // a container covering 0 to 100 on both axes, a child drawn at x 150 is not found at (150,
    // 50); without the flag the child is still tested.
    void SetIsContainer(bool v) const { Get()->SetIsContainer(v); }
    bool GetAllowDoubleClick() const { return Get()->GetAllowDoubleClick(); }
    void SetAllowDoubleClick(bool v) const { Get()->SetAllowDoubleClick(v); }
    bool GetTextBatchRendering() const { return Get()->GetTextBatchRendering(); }
    void SetTextBatchRendering(bool v) const { Get()->SetTextBatchRendering(v); }
    bool GetEnableRenderTarget() const { return Get()->GetEnableRenderTarget(); }
    void SetEnableRenderTarget(bool v) const { Get()->SetEnableRenderTarget(v); }
    void FlushRender() const { Get()->FlushRender(); }
    bool IsTouching() const { return Get()->IsTouching(); }

    // ---- margins ----
    void SetLeftMargin(float o) const { Get()->SetLeftMargin(o); }
    void SetLeftMargin(float o, bool e) const { Get()->SetLeftMargin(o, e); }
    float GetLeftMargin() const { return Get()->GetLeftMargin(); }
    void SetLeftMarginEnabled(bool e) const { Get()->SetLeftMarginEnabled(e); }
    bool GetLeftMarginEnabled() const { return Get()->GetLeftMarginEnabled(); }
    void SetRightMargin(float o) const { Get()->SetRightMargin(o); }
    void SetRightMargin(float o, bool e) const { Get()->SetRightMargin(o, e); }
    float GetRightMargin() const { return Get()->GetRightMargin(); }
    void SetRightMarginEnabled(bool e) const { Get()->SetRightMarginEnabled(e); }
    bool GetRightMarginEnabled() const { return Get()->GetRightMarginEnabled(); }
    void SetTopMargin(float o) const { Get()->SetTopMargin(o); }
    void SetTopMargin(float o, bool e) const { Get()->SetTopMargin(o, e); }
    float GetTopMargin() const { return Get()->GetTopMargin(); }
    void SetTopMarginEnabled(bool e) const { Get()->SetTopMarginEnabled(e); }
    bool GetTopMarginEnabled() const { return Get()->GetTopMarginEnabled(); }
    void SetBottomMargin(float o) const { Get()->SetBottomMargin(o); }
    void SetBottomMargin(float o, bool e) const { Get()->SetBottomMargin(o, e); }
    float GetBottomMargin() const { return Get()->GetBottomMargin(); }
    void SetBottomMarginEnabled(bool e) const { Get()->SetBottomMarginEnabled(e); }
    bool GetBottomMarginEnabled() const { return Get()->GetBottomMarginEnabled(); }
    // The flags go in the order l, t, r, b, while the setters above are listed left, right, top,
    // bottom, so bare booleans are easy to swap.
    void SetMarginEnabled(bool l, bool t, bool r, bool b) const { Get()->SetMarginEnabled(l, t, r, b); }
    void SetAutoStretch(bool w, bool h) const { Get()->SetAutoStretch(w, h); }
    void SetAutoStretchWidth(bool v) const { Get()->SetAutoStretchWidth(v); }
    void SetAutoStretchHeight(bool v) const { Get()->SetAutoStretchHeight(v); }
    bool GetAutoStretchWidth() const { return Get()->GetAutoStretchWidth(); }
    bool GetAutoStretchHeight() const { return Get()->GetAutoStretchHeight(); }

    // ---- name and tags ----
    void SetName(const char* name) const { Get()->SetName(name); }
    void SetName(const IString& name) const { Get()->SetName(name); }
    const IString& GetName() const { return Get()->GetName(); }
    // The pointer comes from the string GetName() yields; copy the text if it must outlast a
    // rename or the node.
    const char* GetNameData() const { return Get()->GetName().c_str(); }
    void SetTag(int32_t tag) const { Get()->SetTag(tag); }
    int32_t GetTag() const { return Get()->GetTag(); }
    int32_t GetChildTag() const { return Get()->GetChildTag(); }
    UIType GetType() const { return Get()->GetType(); }

    // ---- tree ----
    // Both handles are checked.
    void AddChild(const NodeWrapper& child, int32_t tag = Node::NO_TAG) const;
    void RemoveChild(const NodeWrapper& child) const;
    void RemoveAllChildren() const { Get()->RemoveAllChildren(); }
    NodeWrapper GetChild(const char* path) const { return NodeWrapper(Get()->GetChild(path)); }
    // Takes a path only, not an index. In h["a"]["b"] a missing "a" yields an empty handle, and
    // the second lookup then throws.
    NodeWrapper operator[](const char* path) const { return GetChild(path); }
    // Write GetChild(0u) for the first child: a plain literal 0 converts equally well to const
    // char*, and the call is ambiguous.
    NodeWrapper GetChild(unsigned int index) const { return NodeWrapper(Get()->GetChild(index)); }
    NodeWrapper GetChildByTag(int32_t tag) const { return NodeWrapper(Get()->GetChildByTag(tag)); }
    unsigned int GetChildrenCount() const { return Get()->GetChildrenCount(); }
    NodeWrapper GetParent() const { return NodeWrapper(Get()->GetParent()); }
    NodeWrapper GetPointedNode(const Vector2T<float>& point, bool onlyTouchable) const;

    // ---- listeners ----
    Listeners<Node::TouchCallback>& GetTouchDownListeners() const { return Get()->GetTouchDownListeners(); }
    // These getters return references, not copies, so keep the node alive while using one. When an
    // event runs, its native listeners are called before its Lua listeners.
    Listeners<Node::TouchCallback>& GetTouchDoubleDownListeners() const { return Get()->GetTouchDoubleDownListeners(); }
    Listeners<Node::TouchCallback>& GetTouchUpListeners() const { return Get()->GetTouchUpListeners(); }
    // On release this event runs first and runs wherever the touch ends; the plain up event
    // follows only when the touch ended inside the node.
    Listeners<Node::TouchCallback>& GetTouchUpAfterMoveListeners() const { return Get()->GetTouchUpAfterMoveListeners(); }
    Listeners<Node::TouchCallback>& GetTouchMovingListeners() const { return Get()->GetTouchMovingListeners(); }
    Listeners<Node::TouchCallback>& GetTouchPointedMovingListeners() const
    {
        return Get()->GetTouchPointedMovingListeners();
    }
    Listeners<Node::TouchCallback>& GetTouchPointedUpListeners() const { return Get()->GetTouchPointedUpListeners(); }
    // For a node pointed at in updates 2 and 3 but not in 4, update 2 queues enter and pointed,
    // update 3 pointed, and update 4 leave. Within one batch the enter events run first, then
    // pointed, then leave.
    Listeners<Node::MouseCallback>& GetMousePointedListeners() const { return Get()->GetMousePointedListeners(); }
    Listeners<Node::MouseCallback>& GetMousePointedEnterListeners() const { return Get()->GetMousePointedEnterListeners(); }
    Listeners<Node::MouseCallback>& GetMousePointedLeaveListeners() const { return Get()->GetMousePointedLeaveListeners(); }

    // Lua listeners of each event: Add returns the entry's id; Remove ignores ids it does not hold.
    EntityID AddTouchScriptListener(Node::TouchEvent event, std::shared_ptr<LuaCallback> callback) const;
    // Pass the event the id was added under: the event picks the list, and the id is looked for
    // only there.
    void RemoveTouchScriptListener(Node::TouchEvent event, const EntityID& id) const;
    EntityID AddMouseScriptListener(Node::MouseEvent event, std::shared_ptr<LuaCallback> callback) const;
    void RemoveMouseScriptListener(Node::MouseEvent event, const EntityID& id) const;
// NAME is pasted into the method names and EVENT is the enumerator: (TouchDown, Down) makes
// AddTouchDownScriptListener and RemoveTouchDownScriptListener, both bound to TouchEvent::Down.
#define KV_UI_TOUCH_SCRIPT_LISTENER_(NAME, EVENT)                                                        \
    EntityID Add##NAME##ScriptListener(std::shared_ptr<LuaCallback> callback) const                   \
    {                                                                                                 \
        return AddTouchScriptListener(Node::TouchEvent::EVENT, std::move(callback));                 \
    }                                                                                                 \
    void Remove##NAME##ScriptListener(const EntityID& id) const { RemoveTouchScriptListener(Node::TouchEvent::EVENT, id); }
#define KV_UI_MOUSE_SCRIPT_LISTENER_(NAME, EVENT)                                                        \
    EntityID Add##NAME##ScriptListener(std::shared_ptr<LuaCallback> callback) const                   \
    {                                                                                                 \
        return AddMouseScriptListener(Node::MouseEvent::EVENT, std::move(callback));                 \
    }                                                                                                 \
    void Remove##NAME##ScriptListener(const EntityID& id) const { RemoveMouseScriptListener(Node::MouseEvent::EVENT, id); }
    // A new event needs its own line here to get a named pair. Some names differ from the native
    // getters above: TouchMove here goes with GetTouchMovingListeners there.
    KV_UI_TOUCH_SCRIPT_LISTENER_(TouchDown, Down)
    KV_UI_TOUCH_SCRIPT_LISTENER_(TouchDoubleDown, DoubleDown)
    KV_UI_TOUCH_SCRIPT_LISTENER_(TouchMove, Move)
    KV_UI_TOUCH_SCRIPT_LISTENER_(TouchPointedMove, PointedMove)
    KV_UI_TOUCH_SCRIPT_LISTENER_(TouchUp, Up)
    KV_UI_TOUCH_SCRIPT_LISTENER_(TouchUpAfterMove, UpAfterMove)
    KV_UI_TOUCH_SCRIPT_LISTENER_(TouchPointedUp, PointedUp)
    KV_UI_MOUSE_SCRIPT_LISTENER_(MousePointed, Pointed)
    KV_UI_MOUSE_SCRIPT_LISTENER_(MousePointedEnter, PointedEnter)
    KV_UI_MOUSE_SCRIPT_LISTENER_(MousePointedLeave, PointedLeave)
#undef KV_UI_TOUCH_SCRIPT_LISTENER_
#undef KV_UI_MOUSE_SCRIPT_LISTENER_

    // The layer of this handle's node (of no node for an empty handle); not checked.
    NodeDrawLayer GetPreDrawLayer(unsigned int index) const { return NodeDrawLayer{m_node, index, true}; }
    // Differs from GetPreDrawLayer only in the false flag, so the same index names a separate
    // layer on each side.
    NodeDrawLayer GetPostDrawLayer(unsigned int index) const { return NodeDrawLayer{m_node, index, false}; }

protected:
    // Empty in a default, released or moved-from handle, so derived code that reads it directly
    // must allow for null.
    std::shared_ptr<Node> m_node;
};

// Reports "<className> is nullptr." and throws it.
[[noreturn]] void ThrowEmptyTypedHandle(const char* className);

// The handle pattern of a control class X; Name is the class's Lua name, used by the failure of
// an empty typed pointer.
template <class X>
class TypedWrapper : public NodeWrapper {
public:
    // Unlike NodeWrapper(), this creates a real control, unnamed, at 0, 0 and 32 by 32. For an
    // empty typed handle, convert an empty NodeWrapper instead.
    TypedWrapper() : TypedWrapper("", 0.0f, 0.0f, 32, 32) {}
    explicit TypedWrapper(const char* name) : TypedWrapper(name, 0.0f, 0.0f, 32, 32) {}
    TypedWrapper(const char* name, float x, float y, unsigned int width, unsigned int height)
    {
        // X needs a default constructor. The control gets its shared owner before any setter runs,
        // as Node uses shared_from_this(), which fails on an object no shared_ptr owns.
        std::shared_ptr<X> control = std::make_shared<X>();
        // Both members share one ownership count: three with the local pointer, two once the
        // constructor ends. Resetting one of them alone does not destroy the control.
        m_node = control;
        m_typed = control;
        control->SetName(name);
        control->SetPosition(x, y);
        control->SetSize(width, height);
    }
    // The typed pointer is empty when the node is not an X.
    TypedWrapper(const NodeWrapper& handle) : NodeWrapper(handle.Ptr()), m_typed(std::dynamic_pointer_cast<X>(handle.Ptr())) {}
    // The base is initialized first and takes a copy, so control is still full when m_typed moves
    // from it. A null argument leaves both pointers empty.
    TypedWrapper(std::shared_ptr<X> control) : NodeWrapper(control), m_typed(std::move(control)) {}
    TypedWrapper(const TypedWrapper&) = default;
    // Moving o into the base takes only its m_node; o.m_typed is untouched until the next
    // initializer moves it.
    TypedWrapper(TypedWrapper&& o) noexcept : NodeWrapper(std::move(o)), m_typed(std::move(o.m_typed)) {}
    TypedWrapper& operator=(const TypedWrapper&) = default;
    TypedWrapper& operator=(TypedWrapper&& o) noexcept
    {
        NodeWrapper::operator=(std::move(o));
        m_typed = std::move(o.m_typed);
        return *this;
    }
    // The typed share goes first and the base's m_node after it, so a control with no other owner
    // normally dies in the base destructor.
    ~TypedWrapper() override { m_typed.reset(); }

    // Hides the base's Ptr(), which is not virtual, so the static type decides: through a
    // NodeWrapper reference the same handle returns m_node.
    std::shared_ptr<X> Ptr() const { return m_typed; }
    // Differs from Valid(), which looks at m_node. A handle made from a node of another class has
    // Valid() true and TypedValid() false: the general calls work, and Control() throws.
    bool TypedValid() const { return m_typed != nullptr; }
    // The control, or the failure "<class> is nullptr.".
    X* Control() const
    {
        // X must provide kLuaClassName, which becomes the start of the message. The function
        // called is noreturn, so the line below sees a non-null pointer.
        if (!m_typed) ThrowEmptyTypedHandle(X::kLuaClassName);
        return m_typed.get();
    }

protected:
    // Set by the constructors together with m_node, and left empty when the dynamic cast fails.
    // Reach it through Control() to get the check.
    std::shared_ptr<X> m_typed;
};

} // namespace UI
} // namespace Kelvane
