#pragma once
// Node: the base of every element of the engine's UI. A canvas is the root of a tree of nodes;
// every control is a node subclass. A node has a geometry (position of its anchor relative to the
// parent's top-left corner, an anchor point in canvas units, a size, margins against the parent's
// edges with optional stretching), a place in the tree (children in drawing order, found by name
// path, tag and index), the flags of drawing and hit testing, the per-frame update and drawing
// walks (with re-render marks, container clipping, render-target caching of a subtree and
// per-child draw layers), and ten touch and mouse events heard by native and Lua listeners.
//
// Nodes are always owned through std::shared_ptr: parents own their children, a child refers to
// its parent by a plain pointer, which its parent's destruction clears. A node belongs to one
// parent: adding it to another moves it. Cycles and trees deeper than a design string can hold
// are refused. The walks hold each node they visit, so listeners may change the tree at any point.
// Coordinates are canvas units, x to the right and y downward.
#include <bitset>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "input/kvtouchpanel.h"
#include "type/kvrect.h"
#include "type/kvsize.h"
#include "type/kvstring.h"
#include "type/kvvector.h"
#include "ui/hitrows.h"
#include "ui/uitype.h"
#include "utils/kvarraylist.h"
#include "utils/kvjson.h"
#include "utils/kvlisteners.h"

struct lua_State;

namespace Kelvane {

class LuaCallback;

namespace UI {

// Aligned to a cache line: the fields every walk reads (kept together at the front) then sit on
// one line, and a picture's sprite, which follows the node's own fields, on one more.
class alignas(64) Node : public std::enable_shared_from_this<Node> {
public:
    struct MarginInfo {
        float offset = 0.0f;
        bool enabled = false;
        bool operator==(const MarginInfo& o) const { return offset == o.offset && enabled == o.enabled; }
    };

    using TouchCallback = std::function<void(Node*, const TouchLocation&, const Vector2T<float>&)>;
    using MouseCallback = std::function<void(Node*)>;
    using DrawCallback = std::function<void(Node*, const Vector2T<float>&)>;
    using ScriptList = Listeners<std::shared_ptr<LuaCallback>>;

    static constexpr unsigned int MAX_DRAW_LAYER = 4;
    // The tag of a child added without one.
    static constexpr int32_t NO_TAG = INT_MAX;
    // The deepest a node may lie below its root: the design string of a deeper tree would nest
    // beyond what the JSON reader accepts.
    static constexpr unsigned int MAX_TREE_DEPTH = 160;

    // The seven touch events and the three mouse events.
    enum class TouchEvent : int { Down, DoubleDown, Move, UpAfterMove, PointedMove, Up, PointedUp, Count };
    enum class MouseEvent : int { Pointed, PointedEnter, PointedLeave, Count };

    explicit Node(UIType type);
    // Copies the node's own settings (not its tree, listeners, touch, view or render state).
    Node(const Node& other);
    Node& operator=(const Node&) = delete;
    virtual ~Node();

    // ---- virtual operations -----------------------------------------------------------------
    // A deep copy: the node's class and settings, and clones of its children with their tags.
    virtual std::shared_ptr<Node> Clone() const;
    virtual Json ToJson() const;
    // Stores the envelope's fields as given; children are created and added.
    virtual void FromJson(const Json& json);
    virtual void OnTouchDown(const TouchLocation& touch, const Vector2T<float>& position);
    virtual void OnTouchDoubleDown(const TouchLocation& touch, const Vector2T<float>& position);
    virtual void OnTouchMove(const TouchLocation& touch, const Vector2T<float>& position);
    virtual void OnTouchUpAfterMove(const TouchLocation& touch, const Vector2T<float>& position);
    virtual void OnTouchPointedMove(const TouchLocation& touch, const Vector2T<float>& position);
    virtual void OnTouchUp(const TouchLocation& touch, const Vector2T<float>& position);
    virtual void OnTouchPointedUp(const TouchLocation& touch, const Vector2T<float>& position);
    // Draws the node itself at globalPosition + drawPosition; false while its picture is not final.
    virtual bool OnRender(const Vector2T<float>& drawPosition);
    virtual void OnRenderChildrenBegin(const Vector2T<float>& drawPosition, bool& clip, Rect<float, unsigned int>& clipRect);
    virtual void OnRenderChildrenEnd(const Vector2T<float>& drawPosition);
    // The base keeps the mouse-over state.
    virtual void OnUpdate(const Vector2T<float>& offset);
    virtual void OnResize() {}

    // ---- geometry -----------------------------------------------------------------------------
    void SetPosition(float x, float y);
    void SetPosition(const Vector2T<float>& position) { SetPosition(position.x, position.y); }
    void SetPositionX(float x) { SetPosition(x, m_position.y); }
    void SetPositionY(float y) { SetPosition(m_position.x, y); }
    void SetAnchorPoint(float x, float y);
    void SetAnchorPoint(const Vector2T<float>& point) { SetAnchorPoint(point.x, point.y); }
    void SetAnchorPointX(float x) { SetAnchorPoint(x, m_anchorPoint.y); }
    void SetAnchorPointY(float y) { SetAnchorPoint(m_anchorPoint.x, y); }
    void SetSize(unsigned int width, unsigned int height);
    void SetSize(const Size<unsigned int>& size) { SetSize(size.width, size.height); }
    void SetWidth(unsigned int width) { SetSize(width, m_size.height); }
    void SetHeight(unsigned int height) { SetSize(m_size.width, height); }
    void SetLocation(float x, float y, unsigned int width, unsigned int height);
    void SetLocation(const Rect<float, unsigned int>& rect) { SetLocation(rect.x, rect.y, rect.width, rect.height); }

    const Vector2T<float>& GetPosition() const { return m_position; }
    const Vector2T<float>& GetAnchorPoint() const { return m_anchorPoint; }
    const Size<unsigned int>& GetSize() const { return m_size; }
    const Vector2T<float>& GetPositionInCanvas() const { return m_globalPosition; }
    Rect<float, unsigned int> GetRectInCanvas() const
    {
        return Rect<float, unsigned int>(m_globalPosition.x, m_globalPosition.y, m_size.width, m_size.height);
    }
    Rect<float, unsigned int> GetRectInCanvas(const Vector2T<float>& offset) const
    {
        return Rect<float, unsigned int>(m_globalPosition.x + offset.x, m_globalPosition.y + offset.y, m_size.width,
                                         m_size.height);
    }

    // ---- flags --------------------------------------------------------------------------------
    void SetVisible(bool visible);
    void SetIsContainer(bool container);
    void SetTextBatchRendering(bool batch);
    void SetEnableRenderTarget(bool enable);
    void SetTouchable(bool touchable);
    void SetAllowDoubleClick(bool allow) { m_allowDoubleClick = allow; }
    void SetAutoStretch(bool width, bool height)
    {
        m_autoStretchWidth = width;
        m_autoStretchHeight = height;
    }
    void SetAutoStretchWidth(bool v) { m_autoStretchWidth = v; }
    void SetAutoStretchHeight(bool v) { m_autoStretchHeight = v; }
    void SetTag(int32_t tag) { m_tag = tag; }

    bool IsVisible() const { return m_visible; }
    bool GetTouchable() const { return m_touchable; }
    bool GetIsContainer() const { return m_isContainer; }
    bool GetAllowDoubleClick() const { return m_allowDoubleClick; }
    bool GetTextBatchRendering() const { return m_textBatchRendering; }
    bool GetEnableRenderTarget() const { return m_enableRenderTarget; }
    bool GetAutoStretchWidth() const { return m_autoStretchWidth; }
    bool GetAutoStretchHeight() const { return m_autoStretchHeight; }
    int32_t GetTag() const { return m_tag; }
    UIType GetType() const { return m_uiType; }
    const IString& GetName() const { return m_name; }
    bool IsSwallowScroll() const { return m_swallowScroll; }

    // ---- margins ------------------------------------------------------------------------------
    void SetLeftMargin(float offset) { m_leftMargin.offset = offset; }
    void SetLeftMargin(float offset, bool enabled) { m_leftMargin = MarginInfo{offset, enabled}; }
    void SetRightMargin(float offset) { m_rightMargin.offset = offset; }
    void SetRightMargin(float offset, bool enabled) { m_rightMargin = MarginInfo{offset, enabled}; }
    void SetTopMargin(float offset) { m_topMargin.offset = offset; }
    void SetTopMargin(float offset, bool enabled) { m_topMargin = MarginInfo{offset, enabled}; }
    void SetBottomMargin(float offset) { m_bottomMargin.offset = offset; }
    void SetBottomMargin(float offset, bool enabled) { m_bottomMargin = MarginInfo{offset, enabled}; }
    void SetLeftMarginEnabled(bool v) { m_leftMargin.enabled = v; }
    void SetRightMarginEnabled(bool v) { m_rightMargin.enabled = v; }
    void SetTopMarginEnabled(bool v) { m_topMargin.enabled = v; }
    void SetBottomMarginEnabled(bool v) { m_bottomMargin.enabled = v; }
    // Note the order: left, top, right, bottom.
    void SetMarginEnabled(bool left, bool top, bool right, bool bottom)
    {
        m_leftMargin.enabled = left;
        m_topMargin.enabled = top;
        m_rightMargin.enabled = right;
        m_bottomMargin.enabled = bottom;
    }
    float GetLeftMargin() const { return m_leftMargin.offset; }
    float GetRightMargin() const { return m_rightMargin.offset; }
    float GetTopMargin() const { return m_topMargin.offset; }
    float GetBottomMargin() const { return m_bottomMargin.offset; }
    bool GetLeftMarginEnabled() const { return m_leftMargin.enabled; }
    bool GetRightMarginEnabled() const { return m_rightMargin.enabled; }
    bool GetTopMarginEnabled() const { return m_topMargin.enabled; }
    bool GetBottomMarginEnabled() const { return m_bottomMargin.enabled; }
    // Places the node between its parent's edges by its margins; with true its subtree follows.
    void ApplyMargin(bool withChildren);

    // ---- tree ---------------------------------------------------------------------------------
    // Appends the child (taking it from its old parent first). Adding the node itself or one of
    // its ancestors, or a subtree that would lie deeper than MAX_TREE_DEPTH, throws Exception and
    // changes nothing; so does an empty pointer.
    void AddChild(const std::shared_ptr<Node>& child, int32_t tag = NO_TAG);
    // Nothing unless the child's parent is this node.
    void RemoveChild(const std::shared_ptr<Node>& child);
    void RemoveAllChildren();
    // A null name counts as the empty one.
    void SetName(const char* name);
    void SetName(const IString& name) { SetName(name.c_str()); }
    // By a path of names joined by full stops; empty when not found.
    std::shared_ptr<Node> GetChild(const char* path) const;
    std::shared_ptr<Node> operator[](const char* path) const { return GetChild(path); }
    std::shared_ptr<Node> GetChildByTag(int32_t tag) const;
    // Beyond the children throws std::out_of_range "invalid vector<T> subscript".
    std::shared_ptr<Node> GetChild(unsigned int index) const;
    unsigned int GetChildrenCount() const { return static_cast<unsigned int>(m_children.Count()); }
    int32_t GetChildTag() const { return m_childTag; }
    unsigned int GetChildIndex() const { return m_childIndex; }
    Node* GetParentNode() const { return m_parent; }
    // Empty at a root; std::bad_weak_ptr when the parent is not owned by a shared pointer.
    std::shared_ptr<Node> GetParent() const;
    // std::bad_weak_ptr when the node is not owned by a shared pointer.
    std::shared_ptr<Node> GetSharedPtr();
    std::shared_ptr<const Node> GetSharedPtr() const;
    const ArrayList<std::shared_ptr<Node>>& GetChildren() const { return m_children; }
    // How many levels lie below this node (0 for a leaf).
    unsigned int GetSubtreeHeight() const;

    // ---- update and drawing (noderender.cpp) --------------------------------------------------
    void Update(const Vector2T<float>& offset);
    // Marks this node and its ancestors for re-rendering.
    void FlushRender();
    void ClearFlushRenderState();
    // ClearFlushRenderState and Update in one walk (what a canvas does every update): a mark of 2
    // is cleared on every visible node the update reaches.
    void ClearMarksAndUpdate(const Vector2T<float>& offset);
    void Render(const Vector2T<float>& offset, bool clip, const Rect<float, unsigned int>& clipRect,
                const Vector2T<float>& extraOffset, bool& complete);
    // Gives the node's render target back to the pool.
    void RemoveRtt();
    int32_t GetRenderMark() const { return m_renderMark; }
    uint32_t GetRenderTargetId() const;

    Listeners<DrawCallback>& GetPreDrawListeners(unsigned int index);
    ScriptList& GetPreDrawScriptListeners(unsigned int index);
    Listeners<DrawCallback>& GetPostDrawListeners(unsigned int index);
    ScriptList& GetPostDrawScriptListeners(unsigned int index);

    // ---- touches and the mouse (nodetouch.cpp) ------------------------------------------------
    Node* GetPointedNode(const Vector2T<float>& point, bool onlyTouchable);
    Node* GetTouchedNode(const Vector2T<float>& point) { return GetPointedNode(point, true); }
    Node* GetTargetTouchedNode(const TouchLocation& location);
    Node* GetParentScrollableNode() const;
    void TouchDown(const TouchLocation& location, const Vector2T<float>& position);
    void TouchDoubleDown(const TouchLocation& location, const Vector2T<float>& position);
    void TouchMove(const TouchLocation& location, const Vector2T<float>& position);
    void TouchPointedMove(const TouchLocation& location, const Vector2T<float>& position);
    void TouchPointedUp(const TouchLocation& location, const Vector2T<float>& position);
    void TouchUp(const TouchLocation& location, const Vector2T<float>& position, bool inside);
    void CancelTouch() { m_touchId = 0; }
    bool IsTouching() const { return m_touchId != 0; }
    uint32_t GetTouchId() const { return m_touchId; }
    void SetTouchId(uint32_t id) { m_touchId = id; }
    void SetCurrentPcMousePointedOn() { m_mousePointedNow = true; }
    bool IsMousePointed() const { return m_mousePointedBefore; }
    // Dispatches the calling thread's pending mouse events.
    void SolveAllPendingEvents();
    // Drops the calling thread's pending mouse events without dispatching them.
    static void ClearPendingEvents();

    Listeners<TouchCallback>& GetTouchListeners(TouchEvent event);
    ScriptList& GetTouchScriptListeners(TouchEvent event);
    Listeners<MouseCallback>& GetMouseListeners(MouseEvent event);
    ScriptList& GetMouseScriptListeners(MouseEvent event);
    Listeners<TouchCallback>& GetTouchDownListeners() { return GetTouchListeners(TouchEvent::Down); }
    Listeners<TouchCallback>& GetTouchDoubleDownListeners() { return GetTouchListeners(TouchEvent::DoubleDown); }
    Listeners<TouchCallback>& GetTouchMovingListeners() { return GetTouchListeners(TouchEvent::Move); }
    Listeners<TouchCallback>& GetTouchUpAfterMoveListeners() { return GetTouchListeners(TouchEvent::UpAfterMove); }
    Listeners<TouchCallback>& GetTouchPointedMovingListeners() { return GetTouchListeners(TouchEvent::PointedMove); }
    Listeners<TouchCallback>& GetTouchUpListeners() { return GetTouchListeners(TouchEvent::Up); }
    Listeners<TouchCallback>& GetTouchPointedUpListeners() { return GetTouchListeners(TouchEvent::PointedUp); }
    Listeners<MouseCallback>& GetMousePointedListeners() { return GetMouseListeners(MouseEvent::Pointed); }
    Listeners<MouseCallback>& GetMousePointedEnterListeners() { return GetMouseListeners(MouseEvent::PointedEnter); }
    Listeners<MouseCallback>& GetMousePointedLeaveListeners() { return GetMouseListeners(MouseEvent::PointedLeave); }
    ScriptList& GetTouchDownScriptListeners() { return GetTouchScriptListeners(TouchEvent::Down); }
    ScriptList& GetTouchDoubleDownScriptListeners() { return GetTouchScriptListeners(TouchEvent::DoubleDown); }
    ScriptList& GetTouchMovingScriptListeners() { return GetTouchScriptListeners(TouchEvent::Move); }
    ScriptList& GetTouchUpAfterMoveScriptListeners() { return GetTouchScriptListeners(TouchEvent::UpAfterMove); }
    ScriptList& GetTouchPointedMovingScriptListeners() { return GetTouchScriptListeners(TouchEvent::PointedMove); }
    ScriptList& GetTouchUpScriptListeners() { return GetTouchScriptListeners(TouchEvent::Up); }
    ScriptList& GetTouchPointedUpScriptListeners() { return GetTouchScriptListeners(TouchEvent::PointedUp); }
    ScriptList& GetMousePointedScriptListeners() { return GetMouseScriptListeners(MouseEvent::Pointed); }
    ScriptList& GetMousePointedEnterScriptListeners() { return GetMouseScriptListeners(MouseEvent::PointedEnter); }
    ScriptList& GetMousePointedLeaveScriptListeners() { return GetMouseScriptListeners(MouseEvent::PointedLeave); }

    // The point is inside the rectangle: left and top edges included, right and bottom excluded.
    static bool Contains(const Rect<float, unsigned int>& rect, const Vector2T<float>& point);
    // Each left edge strictly left of the other's right edge, and likewise vertically.
    static bool Overlaps(const Rect<float, unsigned int>& a, const Rect<float, unsigned int>& b);

protected:
    void RunTouchListeners(TouchEvent event, const TouchLocation& location, const Vector2T<float>& position);
    void RunMouseListeners(MouseEvent event);
    void RunOnTouchDownListeners(const TouchLocation& l, const Vector2T<float>& p) { RunTouchListeners(TouchEvent::Down, l, p); }
    void RunOnTouchDoubleDownListeners(const TouchLocation& l, const Vector2T<float>& p)
    {
        RunTouchListeners(TouchEvent::DoubleDown, l, p);
    }
    void RunOnTouchMoveListeners(const TouchLocation& l, const Vector2T<float>& p) { RunTouchListeners(TouchEvent::Move, l, p); }
    void RunOnTouchUpAfterMoveListeners(const TouchLocation& l, const Vector2T<float>& p)
    {
        RunTouchListeners(TouchEvent::UpAfterMove, l, p);
    }
    void RunOnTouchPointedMoveListeners(const TouchLocation& l, const Vector2T<float>& p)
    {
        RunTouchListeners(TouchEvent::PointedMove, l, p);
    }
    void RunOnTouchUpListeners(const TouchLocation& l, const Vector2T<float>& p) { RunTouchListeners(TouchEvent::Up, l, p); }
    void RunOnTouchPointedUpListeners(const TouchLocation& l, const Vector2T<float>& p)
    {
        RunTouchListeners(TouchEvent::PointedUp, l, p);
    }

    // Attaches the clones of other's children (for the subclasses' Clone).
    void CloneChildrenFrom(const Node& other);
    // Tells the parent the node's rectangle or flags changed (subclasses that write m_size or
    // the flags directly call it).
    void RefreshHitEntry();

    // Read by every walk of the tree: kept together at the front of the node.
    UIType m_uiType;
    int32_t m_renderMark = 0;
    bool m_visible = true;
    bool m_touchable = true;
    bool m_isContainer = false;
    bool m_textBatchRendering = false;
    bool m_enableRenderTarget = false;
    bool m_mousePointedBefore = false;
    bool m_mousePointedNow = false;
    bool m_swallowScroll = false;
    // Set by the final picture classes, which draw one sprite through SpriteNode::OnRender and
    // keep the base update and child hooks: the walks handle such a leaf without virtual calls.
    bool m_plainPicture = false;
    // Mirrors of !m_children.empty() and m_drawLayers, on the line the walks read anyway.
    bool m_hasChildren = false;
    bool m_hasDrawLayers = false;
    Vector2T<float> m_globalPosition;
    Size<unsigned int> m_size;
    uint32_t m_touchId = 0;

private:
    struct EventStores;
    struct DrawLayerStores;
    // What the hit test needs of a child, kept by the parent beside its children (hitrows.h).
    using HitEntry = HitRows::Entry;

    ArrayList<std::shared_ptr<Node>> m_children;
    HitRows m_childHits;
    std::unique_ptr<DrawLayerStores> m_drawLayers;
    // How many children have draw-layer stores: without any, the drawing does not look for them.
    uint32_t m_childrenWithDrawLayers = 0;

protected:
    IString m_name;
    Vector2T<float> m_position;
    Vector2T<float> m_anchorPoint;
    MarginInfo m_leftMargin;
    MarginInfo m_rightMargin;
    MarginInfo m_topMargin;
    MarginInfo m_bottomMargin;
    bool m_autoStretchWidth = false;
    bool m_autoStretchHeight = false;
    bool m_allowDoubleClick = false;
    Vector2T<float> m_viewPosition;
    Size<unsigned int> m_viewSize;
    int32_t m_tag = 0;
    uint32_t m_renderTargetId = 0;

private:
    HitEntry MakeHitEntry() const;
    // A picture node the walks may update and draw in place (see m_plainPicture): nothing below
    // it and nothing that changes how it is drawn.
    bool IsPlainPictureLeaf() const
    {
        return m_plainPicture && !m_enableRenderTarget && !m_isContainer && !m_textBatchRendering && !m_hasChildren;
    }

    void UpdateGlobalPosition();
    static void CalculateMarginInDirection(float& edge, unsigned int& length, unsigned int parentLength,
                                           const MarginInfo& nearMargin, const MarginInfo& farMargin, bool stretch);
    // The first position the name index holds for a name, or -1.
    int GetChildIndexByName(const std::string& name) const;
    void IndexName(const std::string& name, unsigned int position);
    void UnindexName(const std::string& name, unsigned int position);
    unsigned int GetDepth() const;

    // The walks below their entry points (which open the walk's scope once).
    void UpdateWalk(const Vector2T<float>& offset, bool clearMarks);
    // clipTested: the parent's walk has already found the node's rectangle meeting clipRect.
    void RenderWalk(const Vector2T<float>& offset, bool clip, const Rect<float, unsigned int>& clipRect,
                    const Vector2T<float>& extraOffset, bool& complete, bool clipTested = false);
    bool BeginRenderTargetCheck();
    void EndRenderTargetCheck(const Vector2T<float>& position);
    void OnDrawLayerListener(bool pre, unsigned int index, const Vector2T<float>& drawPosition);
    void GetDrawLayerInfo(std::bitset<4>& preBits, std::bitset<4>& postBits) const;
    EventStores& Events();
    DrawLayerStores& DrawLayers();

    Node* m_parent = nullptr;
    uint32_t m_childIndex = 0;
    int32_t m_childTag = NO_TAG;
    std::unordered_map<std::string, std::vector<unsigned int>> m_nameIndex;
    std::unordered_map<int32_t, unsigned int> m_tagIndex;
    Rect<int, unsigned int> m_savedScissorRect;
    bool m_savedScissorTest = false;
    // The pool generation m_renderTargetId belongs to: a target of an ended device is forgotten.
    uint32_t m_renderTargetGeneration = 0;
    // Made on first use: most nodes never get a listener.
    std::unique_ptr<EventStores> m_events;

    friend class Canvas;
};

// Names one draw layer of one node; the node handle hands them out, the Lua API adds listeners
// through them.
struct NodeDrawLayer {
    std::shared_ptr<Node> node;
    uint32_t index = 0;
    bool pre = true;
};

} // namespace UI
} // namespace Kelvane
