/*
 * Implements the failures of empty handles, the tree edits that take two handles, the hit test and
 * the Lua listener calls, whose list is picked by event. Members that reach the node go through
 * Get() first, so an empty handle throws before anything is changed.
 */
#include "ui/nodewrapper.h"

#include "core/kvscriptnotify.h"
#include "script/luacallback.h"

namespace Kelvane {
namespace UI {

void NodeWrapper::EnsureValid() const
{
    if (!m_node) ReportAndThrow(IString("UI Node is nullptr."));
}

void ThrowEmptyTypedHandle(const char* className) { ReportAndThrow("%s is nullptr.", className); }

NodeWrapper NodeWrapper::Clone() const { return NodeWrapper(Get()->Clone()); }

void NodeWrapper::AddChild(const NodeWrapper& child, int32_t tag) const
{
    // Both handles are checked before the tree is touched, so if either is empty the children stay
    // as they were.
    Node* node = Get();
    child.EnsureValid();
    node->AddChild(child.m_node, tag);
}

void NodeWrapper::RemoveChild(const NodeWrapper& child) const
{
    Node* node = Get();
    child.EnsureValid();
    node->RemoveChild(child.m_node);
}

NodeWrapper NodeWrapper::GetPointedNode(const Vector2T<float>& point, bool onlyTouchable) const
{
    Node* found = Get()->GetPointedNode(point, onlyTouchable);
    // A miss gives an empty handle; a hit is turned into a shared pointer, so the handle co-owns
    // the node.
    return NodeWrapper(found ? found->GetSharedPtr() : nullptr);
}

EntityID NodeWrapper::AddTouchScriptListener(Node::TouchEvent event, std::shared_ptr<LuaCallback> callback) const
{
    return Get()->GetTouchScriptListeners(event).Add(std::move(callback));
}

void NodeWrapper::RemoveTouchScriptListener(Node::TouchEvent event, const EntityID& id) const
{
    Get()->GetTouchScriptListeners(event).Remove(id);
}

EntityID NodeWrapper::AddMouseScriptListener(Node::MouseEvent event, std::shared_ptr<LuaCallback> callback) const
{
    return Get()->GetMouseScriptListeners(event).Add(std::move(callback));
}

void NodeWrapper::RemoveMouseScriptListener(Node::MouseEvent event, const EntityID& id) const
{
    Get()->GetMouseScriptListeners(event).Remove(id);
}

} // namespace UI
} // namespace Kelvane
