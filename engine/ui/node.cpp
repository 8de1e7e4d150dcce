/*
 * Keeps a tree of UI nodes in which parents own their children by shared pointer and children
 * point back with a raw pointer. A change of position runs down the tree as new global positions.
 * Beside its child list a parent keeps an array of hit entries at the same positions, plus lookups
 * from name and tag to position, so adding and removing must update them all together. Size,
 * position and flag setters write the node's entry in the parent's array through RefreshHitEntry.
 * Listener stores are created on first request.
 */
#include "ui/node.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/kvscriptnotify.h"
#include "ui/nodeinternal.h"
#include "ui/rttpool.h"

namespace Kelvane {
namespace UI {

// ---- construction ---------------------------------------------------------------------------

Node::Node(UIType type) : m_uiType(type) {}

// Parent link, children, lookups, listeners, draw layers and the tag given by the parent are not
// taken over, so the copy starts as a root without children. The enable_shared_from_this base is
// built fresh because the copy gets an owner of its own.
Node::Node(const Node& o)
    : std::enable_shared_from_this<Node>(), m_uiType(o.m_uiType), m_visible(o.m_visible), m_touchable(o.m_touchable),
      m_isContainer(o.m_isContainer), m_textBatchRendering(o.m_textBatchRendering),
      m_enableRenderTarget(o.m_enableRenderTarget), m_swallowScroll(o.m_swallowScroll),
      m_plainPicture(o.m_plainPicture),
      m_globalPosition(o.m_globalPosition), m_size(o.m_size), m_name(o.m_name), m_position(o.m_position),
      m_anchorPoint(o.m_anchorPoint), m_leftMargin(o.m_leftMargin), m_rightMargin(o.m_rightMargin),
      m_topMargin(o.m_topMargin), m_bottomMargin(o.m_bottomMargin), m_autoStretchWidth(o.m_autoStretchWidth),
      m_autoStretchHeight(o.m_autoStretchHeight), m_allowDoubleClick(o.m_allowDoubleClick), m_tag(o.m_tag)
{
    // A copy keeps what the node's JSON keeps: a container's content view travels with it.
    if (o.m_isContainer) {
        m_viewPosition = o.m_viewPosition;
        m_viewSize = o.m_viewSize;
    }
}

Node::~Node()
{
    RemoveRtt();
    // Children that outlive this node (held elsewhere) become roots.
    for (const std::shared_ptr<Node>& child : m_children.Vector())
        if (child && child->m_parent == this) child->m_parent = nullptr;
}

// Copies this node's own fields, then its subtree: CloneChildrenFrom calls Clone on each child, so
// the recursion ends at the leaves. The result has no parent.
std::shared_ptr<Node> Node::Clone() const
{
    std::shared_ptr<Node> copy = std::make_shared<Node>(*this);
    copy->CloneChildrenFrom(*this);
    return copy;
}

void Node::CloneChildrenFrom(const Node& other)
{
    // A copy of the list: a child's Clone runs no listener, but the source stays untouched.
    const std::vector<std::shared_ptr<Node>> children = other.m_children.Vector();
    // The tag is passed on because it belongs to the link with the parent and the copy constructor
    // leaves it out. AddChild also applies the margins again, now against the new parent's size.
    for (const std::shared_ptr<Node>& child : children) AddChild(child->Clone(), child->m_childTag);
}

// ---- geometry -------------------------------------------------------------------------------

void Node::SetPosition(float x, float y)
{
    m_position = Vector2T<float>(x, y);
    UpdateGlobalPosition();
}

void Node::SetAnchorPoint(float x, float y)
{
    m_anchorPoint = Vector2T<float>(x, y);
    UpdateGlobalPosition();
}

void Node::SetSize(unsigned int width, unsigned int height)
{
    // An unchanged size stops here, so OnResize runs only for a real change.
    if (m_size.width == width && m_size.height == height) return;
    m_size = Size<unsigned int>(width, height);
    RefreshHitEntry();
    OnResize();
    FlushRender();
}

void Node::SetLocation(float x, float y, unsigned int width, unsigned int height)
{
    // Position is stored before OnResize runs, so an override reads the new one; the global
    // position is still the old one until the last line.
    m_position = Vector2T<float>(x, y);
    if (m_size.width != width || m_size.height != height) {
        m_size = Size<unsigned int>(width, height);
        RefreshHitEntry();
        OnResize();
        FlushRender();
    }
    UpdateGlobalPosition();
}

void Node::UpdateGlobalPosition()
{
    if (m_parent != nullptr) {
        // The anchor is an offset in the node's own units: parent at (100, 50), position (30, 20)
        // and anchor (10, 10) give (120, 60).
        m_globalPosition = Vector2T<float>(m_parent->m_globalPosition.x + m_position.x - m_anchorPoint.x,
                                           m_parent->m_globalPosition.y + m_position.y - m_anchorPoint.y);
    } else {
        // For a root the anchor is ignored.
        m_globalPosition = m_position;
    }
    // Must follow the new global position, which the entry's edges are built from; the children
    // below read it too.
    RefreshHitEntry();
    for (const std::shared_ptr<Node>& child : m_children.Vector()) child->UpdateGlobalPosition();
    FlushRender();
}

// Solves one axis; ApplyMargin calls it for left/right and for top/bottom. With a parent of 800, a
// length of 100, near 10 and far 20: near alone gives edge 10, far alone 680. Both with stretch
// give edge 10 and length 770; both without stretch give 345, the middle of the free span. With
// neither enabled, edge and length stay as they came in.
void Node::CalculateMarginInDirection(float& edge, unsigned int& length, unsigned int parentLength,
                                      const MarginInfo& nearMargin, const MarginInfo& farMargin, bool stretch)
{
    const float parent = static_cast<float>(parentLength);
    if (nearMargin.enabled && !farMargin.enabled) {
        edge = nearMargin.offset;
    } else if (!nearMargin.enabled && farMargin.enabled) {
        edge = parent - farMargin.offset - static_cast<float>(length);
    } else if (nearMargin.enabled && farMargin.enabled) {
        if (stretch) {
            edge = nearMargin.offset;
            // The upper limit is compared as 2^32, which a float holds exactly, because converting
            // a float that large to a 32-bit unsigned integer is undefined. Within range the
            // fraction is cut off.
            const float span = parent - farMargin.offset - nearMargin.offset;
            // Never negative, never beyond the unsigned range, NaN as 0.
            if (!(span > 0.0f)) length = 0;
            else if (span >= 4294967296.0f) length = std::numeric_limits<unsigned int>::max();
            else length = static_cast<unsigned int>(span);
        } else {
            edge = (nearMargin.offset + parent - farMargin.offset) * 0.5f - static_cast<float>(length / 2);
        }
    }
}

// A node must settle its own size before its children, whose margins are measured against it. A
// root has nothing to measure against and skips that step, but still passes the call on.
void Node::ApplyMargin(bool withChildren)
{
    if (m_parent != nullptr) {
        // The margin maths works on the node's edge, not its anchor, so the anchor is taken off
        // here and added back when the position is stored.
        float left = m_position.x - m_anchorPoint.x;
        float top = m_position.y - m_anchorPoint.y;
        unsigned int width = m_size.width;
        unsigned int height = m_size.height;
        CalculateMarginInDirection(left, width, m_parent->m_size.width, m_leftMargin, m_rightMargin, m_autoStretchWidth);
        CalculateMarginInDirection(top, height, m_parent->m_size.height, m_topMargin, m_bottomMargin,
                                   m_autoStretchHeight);
        if (width != m_size.width || height != m_size.height) {
            m_size = Size<unsigned int>(width, height);
            RefreshHitEntry();
            OnResize();
        }
        m_position = Vector2T<float>(left + m_anchorPoint.x, top + m_anchorPoint.y);
        UpdateGlobalPosition();
    }
    if (!withChildren) return;
    // The count is read again on each pass and the child is held by a shared pointer, so an
    // OnResize that changes this list cannot leave a dangling iterator or a freed child.
    for (unsigned int i = 0; i < GetChildrenCount(); ++i) {
        const std::shared_ptr<Node> child = m_children.Vector()[i];
        child->ApplyMargin(true);
    }
}

// ---- flags ----------------------------------------------------------------------------------

void Node::SetVisible(bool visible)
{
    if (m_visible == visible) return;
    m_visible = visible;
    RefreshHitEntry();
    FlushRender();
}

void Node::SetIsContainer(bool container)
{
    if (m_isContainer == container) return;
    m_isContainer = container;
    RefreshHitEntry();
    FlushRender();
}

// Touchability does not change what is drawn, so unlike the setters above this one does not flush
// the render.
void Node::SetTouchable(bool touchable)
{
    m_touchable = touchable;
    RefreshHitEntry();
}

// Snapshot of the node in absolute coordinates: global position (120, 60) with size 50 x 20 gives
// right 170 and bottom 80. Since it is a copy, a change to any value used here has to be followed
// by RefreshHitEntry.
Node::HitEntry Node::MakeHitEntry() const
{
    HitEntry e;
    e.left = m_globalPosition.x;
    e.top = m_globalPosition.y;
    e.right = m_globalPosition.x + static_cast<float>(m_size.width);
    e.bottom = m_globalPosition.y + static_cast<float>(m_size.height);
    e.flags = static_cast<uint8_t>((m_visible ? HitEntry::Visible : 0) | (m_touchable ? HitEntry::Touchable : 0) |
                                   (m_isContainer ? HitEntry::Container : 0) |
                                   (m_children.Count() != 0 ? HitEntry::HasChildren : 0));
    return e;
}

void Node::RefreshHitEntry()
{
    // A root has no entry. The index test also covers a parent whose hit array has already been
    // cleared while its children still point to it, as in RemoveAllChildren.
    if (m_parent == nullptr || m_childIndex >= m_parent->m_childHits.Size()) return;
    m_parent->m_childHits.Set(m_childIndex, MakeHitEntry());
}

void Node::SetTextBatchRendering(bool batch)
{
    if (m_textBatchRendering == batch) return;
    m_textBatchRendering = batch;
    FlushRender();
}

void Node::SetEnableRenderTarget(bool enable)
{
    if (m_enableRenderTarget == enable) return;
    m_enableRenderTarget = enable;
    FlushRender();
}

// ---- tree -----------------------------------------------------------------------------------

unsigned int Node::GetDepth() const
{
    unsigned int depth = 0;
    for (const Node* p = m_parent; p != nullptr; p = p->m_parent) ++depth;
    return depth;
}

// A leaf has height 0, a node with only leaves below it height 1.
unsigned int Node::GetSubtreeHeight() const
{
    unsigned int height = 0;
    for (const std::shared_ptr<Node>& child : m_children.Vector()) height = std::max(height, child->GetSubtreeHeight() + 1);
    return height;
}

// Several children may share a name. Their positions are listed in the order they were named, not
// sorted: if child 1 is called "a" first and child 0 later, the list is 1, 0 and a lookup finds
// child 1.
void Node::IndexName(const std::string& name, unsigned int position)
{
    std::vector<unsigned int>& list = m_nameIndex[name];
    if (std::find(list.begin(), list.end(), position) == list.end()) list.push_back(position);
}

void Node::UnindexName(const std::string& name, unsigned int position)
{
    const auto it = m_nameIndex.find(name);
    if (it == m_nameIndex.end()) return;
    std::vector<unsigned int>& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), position), list.end());
    if (list.empty()) m_nameIndex.erase(it);
}

void Node::AddChild(const std::shared_ptr<Node>& childArgument, int32_t tag)
{
    if (!childArgument) ReportAndThrow(IString("Cannot add an empty UI node as a child."));
    // Held: the argument may be an element of the list it is taken out of.
    const std::shared_ptr<Node> child = childArgument;
    // Walking up from this node finds the child if it is an ancestor or the node itself; linking
    // it would close a loop that the recursive walks never leave.
    for (const Node* p = this; p != nullptr; p = p->m_parent)
        if (p == child.get()) ReportAndThrow(IString("Cannot add a UI node to itself or to a node below it."));
    // This is the depth the branch's deepest node would get: under a parent at depth 2, a branch
    // of height 3 reaches 2 + 1 + 3 = 6.
    if (GetDepth() + 1 + child->GetSubtreeHeight() > MAX_TREE_DEPTH)
        ReportAndThrow("Cannot add the UI node: the tree would be deeper than %u levels.", MAX_TREE_DEPTH);
    // Comes after the checks, so a refused child stays where it was. The old parent may be this
    // node; the child then moves to the end, which is why its position is worked out only
    // afterwards.
    if (child->m_parent != nullptr) child->m_parent->RemoveChild(child);

    child->m_parent = this;
    // Room made before anything changes, so that the push below cannot fail; grown
    // geometrically, or a run of additions would copy the array once per child.
    if (m_childHits.Size() == m_childHits.Capacity()) m_childHits.Reserve(std::max<size_t>(8, m_childHits.Size() * 2));
    m_children.Add(child);
    m_hasChildren = true;
    // Counts the direct children that own draw layers. DrawLayers adds to it when a child creates
    // its store while already attached.
    if (child->m_hasDrawLayers) ++m_childrenWithDrawLayers;
    const unsigned int position = GetChildrenCount() - 1;
    child->m_childIndex = position;
    // Still built from the old global position; UpdateGlobalPosition below writes it again.
    m_childHits.PushBack(child->MakeHitEntry());
    if (position == 0) RefreshHitEntry(); // this node has children now
    child->m_childTag = tag;
    if (!child->m_name.Empty()) IndexName(child->m_name.Str(), position);
    // One position per tag: a later child with the same tag replaces the earlier one in the
    // lookup.
    if (tag != NO_TAG) m_tagIndex[tag] = position;
    child->UpdateGlobalPosition();
    // Needs the parent link and the index set above, since it measures the parent and refreshes
    // the entry at that index.
    child->ApplyMargin(true);
}

void Node::RemoveChild(const std::shared_ptr<Node>& childArgument)
{
    if (!childArgument || childArgument->m_parent != this) return;
    // Keeps the node alive past the erase below, and the argument may itself be a reference to the
    // element being erased.
    const std::shared_ptr<Node> child = childArgument;
    const unsigned int position = child->m_childIndex;
    child->m_parent = nullptr;
    // The lookups must lose this position before the others are shifted; afterwards the same
    // number would stand for the next sibling.
    if (!child->m_name.Empty()) UnindexName(child->m_name.Str(), position);
    if (child->m_childTag != NO_TAG) m_tagIndex.erase(child->m_childTag);

    std::vector<std::shared_ptr<Node>>& children = m_children.Vector();
    children.erase(children.begin() + position);
    m_childHits.Erase(position);
    m_hasChildren = !children.empty();
    if (child->m_hasDrawLayers) --m_childrenWithDrawLayers;
    if (children.empty()) RefreshHitEntry();
    // Later siblings move down by one: removing child 1 of four turns indices 2 and 3 into 1 and
    // 2. The loops below do the same for the positions stored under names and tags.
    for (size_t i = position; i < children.size(); ++i) --children[i]->m_childIndex;
    for (auto& entry : m_nameIndex)
        for (unsigned int& p : entry.second)
            if (p > position) --p;
    for (auto& entry : m_tagIndex)
        if (entry.second > position) --entry.second;
    // Without a parent, the global position falls back to the node's own position, for its subtree
    // as well.
    child->UpdateGlobalPosition();
    Internal::WalkScope::Keep(child);
}

void Node::RemoveAllChildren()
{
    std::vector<std::shared_ptr<Node>> removed;
    // With the list swapped out, this node already counts as empty while the children are
    // detached, and the local vector keeps them alive until the end.
    removed.swap(m_children.Vector());
    m_hasChildren = false;
    m_childrenWithDrawLayers = 0;
    for (const std::shared_ptr<Node>& child : removed) Internal::WalkScope::Keep(child);
    m_childHits.Clear();
    m_nameIndex.clear();
    m_tagIndex.clear();
    RefreshHitEntry();
    for (const std::shared_ptr<Node>& child : removed) {
        child->m_parent = nullptr;
        child->UpdateGlobalPosition();
    }
    FlushRender();
}

void Node::SetName(const char* nameArgument)
{
    // Copied first, since the argument may point into the current name, which is replaced below.
    // Null counts as an empty name, and empty names are not indexed.
    const std::string name = nameArgument ? nameArgument : "";
    if (!m_name.Empty() && m_parent != nullptr) m_parent->UnindexName(m_name.Str(), m_childIndex);
    m_name = IString(name);
    if (!m_name.Empty() && m_parent != nullptr) m_parent->IndexName(name, m_childIndex);
}

int Node::GetChildIndexByName(const std::string& name) const
{
    const auto it = m_nameIndex.find(name);
    if (it == m_nameIndex.end() || it->second.empty()) return -1;
    return static_cast<int>(it->second.front());
}

// Follows a dotted path one level per part: "panel.ok" finds the child "panel", then "ok" among
// its children. Null comes back for a part that is not found and for empty parts, as in "panel."
// or "a..b". A child whose own name contains a dot cannot be reached this way.
std::shared_ptr<Node> Node::GetChild(const char* path) const
{
    if (path == nullptr) return nullptr;
    const Node* node = this;
    const char* part = path;
    for (;;) {
        const char* dot = std::strchr(part, '.');
        const std::string name = dot ? std::string(part, static_cast<size_t>(dot - part)) : std::string(part);
        if (name.empty()) return nullptr;
        const int index = node->GetChildIndexByName(name);
        if (index < 0) return nullptr;
        const std::shared_ptr<Node>& child = node->m_children.Vector()[static_cast<size_t>(index)];
        if (dot == nullptr) return child;
        part = dot + 1;
        if (*part == '\0') return nullptr;
        node = child.get();
    }
}

std::shared_ptr<Node> Node::GetChildByTag(int32_t tag) const
{
    const auto it = m_tagIndex.find(tag);
    if (it == m_tagIndex.end() || it->second >= GetChildrenCount()) return nullptr;
    return m_children.Vector()[it->second];
}

std::shared_ptr<Node> Node::GetChild(unsigned int index) const
{
    if (index >= GetChildrenCount()) throw std::out_of_range("invalid vector<T> subscript");
    return m_children.Vector()[index];
}

std::shared_ptr<Node> Node::GetParent() const
{
    if (m_parent == nullptr) return nullptr;
    // Works only if the parent itself is owned by a shared pointer; from C++17 on,
    // std::bad_weak_ptr is thrown otherwise.
    return m_parent->shared_from_this();
}

std::shared_ptr<Node> Node::GetSharedPtr() { return shared_from_this(); }
std::shared_ptr<const Node> Node::GetSharedPtr() const { return shared_from_this(); }

// ---- listener stores ------------------------------------------------------------------------

Node::EventStores& Node::Events()
{
    // Merely asking for a listener list creates the stores, so nodes nobody asks carry just an
    // empty pointer.
    if (!m_events) m_events = std::make_unique<EventStores>();
    return *m_events;
}

Node::DrawLayerStores& Node::DrawLayers()
{
    // The parent's count must rise once per child, so it is raised only on creation. For a node
    // without a parent, AddChild counts it later from the flag.
    if (!m_drawLayers) {
        m_drawLayers = std::make_unique<DrawLayerStores>();
        m_hasDrawLayers = true;
        if (m_parent != nullptr) ++m_parent->m_childrenWithDrawLayers;
    }
    return *m_drawLayers;
}

namespace {
unsigned int CheckedLayer(unsigned int index)
{
    // Valid layers run from 0 to MAX_DRAW_LAYER - 1.
    if (index >= Node::MAX_DRAW_LAYER) throw std::out_of_range("invalid array<T, N> subscript");
    return index;
}
} // namespace

Listeners<Node::DrawCallback>& Node::GetPreDrawListeners(unsigned int index)
{
    return DrawLayers().pre[CheckedLayer(index)].GetNativeListeners();
}
Node::ScriptList& Node::GetPreDrawScriptListeners(unsigned int index)
{
    return DrawLayers().pre[CheckedLayer(index)].GetScriptListeners();
}
Listeners<Node::DrawCallback>& Node::GetPostDrawListeners(unsigned int index)
{
    return DrawLayers().post[CheckedLayer(index)].GetNativeListeners();
}
Node::ScriptList& Node::GetPostDrawScriptListeners(unsigned int index)
{
    return DrawLayers().post[CheckedLayer(index)].GetScriptListeners();
}

Listeners<Node::TouchCallback>& Node::GetTouchListeners(TouchEvent event)
{
    // The enum's numeric value is the slot in the store, so the two must stay in step.
    return Events().touch[static_cast<size_t>(event)].GetNativeListeners();
}
Node::ScriptList& Node::GetTouchScriptListeners(TouchEvent event)
{
    return Events().touch[static_cast<size_t>(event)].GetScriptListeners();
}
Listeners<Node::MouseCallback>& Node::GetMouseListeners(MouseEvent event)
{
    return Events().mouse[static_cast<size_t>(event)].GetNativeListeners();
}
Node::ScriptList& Node::GetMouseScriptListeners(MouseEvent event)
{
    return Events().mouse[static_cast<size_t>(event)].GetScriptListeners();
}

// ---- rectangles -----------------------------------------------------------------------------

bool Node::Contains(const Rect<float, unsigned int>& r, const Vector2T<float>& p)
{
    // Left and top edges belong to the rectangle, right and bottom do not: x 10 with width 5 holds
    // 10 up to but not including 15. Adjacent rectangles thus never share a point, and one of zero
    // size holds none.
    return p.x >= r.x && p.x < r.x + static_cast<float>(r.width) && p.y >= r.y && p.y < r.y + static_cast<float>(r.height);
}

bool Node::Overlaps(const Rect<float, unsigned int>& a, const Rect<float, unsigned int>& b)
{
    // Rectangles that only touch do not overlap: 0 to 10 and 10 to 20 fail on 10 < 10. One of zero
    // width lying strictly inside another still counts as overlapping.
    return a.x < b.x + static_cast<float>(b.width) && b.x < a.x + static_cast<float>(a.width) &&
           a.y < b.y + static_cast<float>(b.height) && b.y < a.y + static_cast<float>(a.height);
}

} // namespace UI
} // namespace Kelvane
