// How a node answers touches and the mouse: the hit test, the node holding a touch, the hand-over
// to an enclosing scroll view, the listeners of the ten events, and the mouse-over bookkeeping
// with its per-thread pending lists.
#include <vector>

#include "ui/nodeinternal.h"
#include "ui/scrollview.h"
#include "ui/uiscript.h"

namespace Kelvane {
namespace UI {

namespace {

// A pending mouse event: the node, held when it has an owner.
struct PendingEntry {
    std::shared_ptr<Node> hold;
    Node* node = nullptr;
};

struct PendingLists {
    std::vector<PendingEntry> entered;
    std::vector<PendingEntry> pointed;
    std::vector<PendingEntry> left;
};

thread_local PendingLists t_pending;

PendingEntry EntryOf(Node* node) { return PendingEntry{Internal::Hold(node), node}; }

} // namespace

// ---- hit tests ------------------------------------------------------------------------------

Node* Node::GetPointedNode(const Vector2T<float>& point, bool onlyTouchable)
{
    if (!m_visible) return nullptr;
    if (m_isContainer && !Contains(GetRectInCanvas(), point)) return nullptr;
    // A leaf is tested from its parent's row; only a child with children of its own is entered.
    const std::vector<std::shared_ptr<Node>>& children = m_children.Vector();
    for (size_t i = m_childHits.LastCandidate(m_childHits.Size(), point); i != HitRows::NONE;
         i = m_childHits.LastCandidate(i, point)) {
        const uint8_t flags = m_childHits.Flags(i);
        if (!(flags & HitEntry::Visible)) continue;
        if (flags & HitEntry::HasChildren) {
            if (Node* found = children[i]->GetPointedNode(point, onlyTouchable)) return found;
            continue;
        }
        // A leaf is a candidate only when it holds the point.
        if (onlyTouchable && !(flags & HitEntry::Touchable)) continue;
        return children[i].get();
    }
    if (onlyTouchable && !m_touchable) return nullptr;
    return Contains(GetRectInCanvas(), point) ? this : nullptr;
}

Node* Node::GetTargetTouchedNode(const TouchLocation& location)
{
    if (m_touchId == location.id) return this;
    for (const std::shared_ptr<Node>& child : m_children.Vector())
        if (Node* found = child->GetTargetTouchedNode(location)) return found;
    return nullptr;
}

Node* Node::GetParentScrollableNode() const
{
    for (Node* p = m_parent; p != nullptr; p = p->m_parent) {
        if (p->m_uiType != UIType::ScrollView) continue;
        const ScrollView* view = dynamic_cast<const ScrollView*>(p);
        if (view != nullptr && view->IsScrollable()) return p;
    }
    return nullptr;
}

// ---- touch steps ----------------------------------------------------------------------------

void Node::TouchDown(const TouchLocation& location, const Vector2T<float>& position)
{
    m_touchId = location.id;
    OnTouchDown(location, position);
}

void Node::TouchDoubleDown(const TouchLocation& location, const Vector2T<float>& position)
{
    m_touchId = location.id;
    OnTouchDoubleDown(location, position);
}

void Node::TouchMove(const TouchLocation& location, const Vector2T<float>& position) { OnTouchMove(location, position); }

void Node::TouchPointedMove(const TouchLocation& location, const Vector2T<float>& position)
{
    OnTouchPointedMove(location, position);
}

void Node::TouchPointedUp(const TouchLocation& location, const Vector2T<float>& position)
{
    OnTouchPointedUp(location, position);
}

void Node::TouchUp(const TouchLocation& location, const Vector2T<float>& position, bool inside)
{
    OnTouchUpAfterMove(location, position);
    if (inside) OnTouchUp(location, position);
    m_touchId = 0;
}

void Node::OnTouchDown(const TouchLocation& l, const Vector2T<float>& p) { RunTouchListeners(TouchEvent::Down, l, p); }
void Node::OnTouchDoubleDown(const TouchLocation& l, const Vector2T<float>& p)
{
    RunTouchListeners(TouchEvent::DoubleDown, l, p);
}
void Node::OnTouchMove(const TouchLocation& l, const Vector2T<float>& p) { RunTouchListeners(TouchEvent::Move, l, p); }
void Node::OnTouchUpAfterMove(const TouchLocation& l, const Vector2T<float>& p)
{
    RunTouchListeners(TouchEvent::UpAfterMove, l, p);
}
void Node::OnTouchPointedMove(const TouchLocation& l, const Vector2T<float>& p)
{
    RunTouchListeners(TouchEvent::PointedMove, l, p);
}
void Node::OnTouchUp(const TouchLocation& l, const Vector2T<float>& p) { RunTouchListeners(TouchEvent::Up, l, p); }
void Node::OnTouchPointedUp(const TouchLocation& l, const Vector2T<float>& p)
{
    RunTouchListeners(TouchEvent::PointedUp, l, p);
}

void Node::RunTouchListeners(TouchEvent event, const TouchLocation& location, const Vector2T<float>& position)
{
    if (!m_events) return;
    CommonListeners<TouchCallback>& set = m_events->touch[static_cast<size_t>(event)];
    set.FlushBoth();
    // Copies: a listener may remove the touch's owner or move the node.
    const TouchLocation touch = location;
    const Vector2T<float> point = position;
    if (set.GetNativeListeners().Count() != 0) set.GetNativeListeners().CallAll(this, touch, point);
    ScriptList& scripts = set.GetScriptListeners();
    if (scripts.Count() == 0) return;
    // Held while the listeners run, which keeps the node's lists and so each stored callback: a
    // list releases what is removed or cleared during its walk only at its next flush.
    const std::shared_ptr<Node> self = shared_from_this();
    scripts.Walk([&](std::shared_ptr<LuaCallback>& stored) {
        LuaCallback* callback = stored.get();
        if (callback == nullptr) return;
        callback->CallbackBegin();
        PushScriptTouchEvent(*callback->GetVM(), self, touch, point);
        callback->CallbackEnd(3, 0);
    });
}

void Node::RunMouseListeners(MouseEvent event)
{
    if (!m_events) return;
    CommonListeners<MouseCallback>& set = m_events->mouse[static_cast<size_t>(event)];
    set.FlushBoth();
    set.GetNativeListeners().CallAll(this);
    ScriptList& scripts = set.GetScriptListeners();
    if (scripts.Count() == 0) return;
    const std::shared_ptr<Node> self = GetSharedPtr();
    scripts.Walk([&](std::shared_ptr<LuaCallback>& stored) {
        const std::shared_ptr<LuaCallback> callback = stored;
        if (!callback) return;
        callback->CallbackBegin();
        PushScriptNode(callback->GetLuaState(), self, "UINode");
        callback->CallbackEnd(1, 0);
    });
}

// ---- the mouse ------------------------------------------------------------------------------

void Node::OnUpdate(const Vector2T<float>&)
{
    const bool before = m_mousePointedBefore;
    const bool now = m_mousePointedNow;
    m_mousePointedBefore = now;
    if (before && !now) {
        t_pending.left.push_back(EntryOf(this));
    } else if (before && now) {
        t_pending.pointed.push_back(EntryOf(this));
    } else if (!before && now) {
        t_pending.entered.push_back(EntryOf(this));
        t_pending.pointed.push_back(EntryOf(this));
    }
    m_mousePointedNow = false;
}

void Node::SolveAllPendingEvents()
{
    // Taken out first: the listeners may update nodes, which queues new events.
    PendingLists lists;
    lists.entered.swap(t_pending.entered);
    lists.pointed.swap(t_pending.pointed);
    lists.left.swap(t_pending.left);
    for (const PendingEntry& e : lists.entered) e.node->RunMouseListeners(MouseEvent::PointedEnter);
    for (const PendingEntry& e : lists.pointed) e.node->RunMouseListeners(MouseEvent::Pointed);
    for (const PendingEntry& e : lists.left) e.node->RunMouseListeners(MouseEvent::PointedLeave);
}

void Node::ClearPendingEvents()
{
    t_pending.entered.clear();
    t_pending.pointed.clear();
    t_pending.left.clear();
}

} // namespace UI
} // namespace Kelvane
