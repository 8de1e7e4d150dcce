/*
 * Connects a UI tree to the touch panel, the mouse and the graphics device. A listening canvas
 * turns normalised touch positions into canvas points, finds the node there and remembers which
 * node holds each touch, so that later moves and the release reach it even when the finger has
 * left it. Drags may be handed over to an enclosing scroll view. The wrapper drives the rest: its
 * update marks the hovered node, updates the tree, solves pending events and ages the double-click
 * record, and its drawing sets the UI's blending and puts device state back afterwards.
 */
#include "ui/canvas.h"

#include <cmath>

#include "core/kvscriptnotify.h"
#include "graphics/graphicsdevice.h"
#include "graphics/sprite.h"
#include "input/kvinput.h"
#include "integrate/kvintegratedenv.h"
#include "integrate/kvtime.h"
#include "ui/inputfield.h"
#include "ui/nodeinternal.h"
#include "ui/scrollview.h"
#include "ui/text.h"
#include "utils/kvapplication.h"

namespace Kelvane {
namespace UI {

namespace {
// One record per thread, shared by the canvases on it: a touch routed by one of them can complete
// a pair begun in another.
thread_local Canvas::DoubleClickRecord t_doubleClick;
// How long a first touch waits for its second; CanvasWrapper::Update enforces it, not the touch
// routing.
constexpr float kDoubleClickSeconds = 0.7f;
// Measured in canvas points, not normalised units, and exclusive.
constexpr float kDoubleClickDistance = 10.0f;
} // namespace

Canvas::DoubleClickRecord& Canvas::GetDoubleClickRecord() { return t_doubleClick; }

// The listeners capture this, so the canvas must stay at its address and the destructor has to
// remove them.
Canvas::Canvas() : Node(UIType::Canvas) { SetupListener(); }

// The copy registers listeners of its own; the source's handles and remembered touches are not
// taken over.
Canvas::Canvas(const Canvas& o) : Node(o), m_designResolution(o.m_designResolution) { SetupListener(); }

Canvas::~Canvas() { ClearListener(); }

std::shared_ptr<Node> Canvas::Clone() const
{
    std::shared_ptr<Canvas> copy = std::make_shared<Canvas>(*this);
    copy->CloneChildrenFrom(*this);
    return copy;
}

Json Canvas::ToJson() const
{
    Json json = Node::ToJson();
    Json own = Json::MakeObject();
    own["designResolution"] = m_designResolution.ToJson();
    json["canvas"] = std::move(own);
    return json;
}

void Canvas::FromJson(const Json& json)
{
    Node::FromJson(json);
    const Json* own = json.TryGetMember("canvas");
    if (own == nullptr) return;
    if (const Json* v = own->TryGetMember("designResolution")) m_designResolution.FromJson(*v);
}

void Canvas::UpdateByActualResolution(const Size<unsigned int>& resolution)
{
    // An unchanged size costs only this comparison, so the call can be repeated freely without
    // another OnResize or margin pass.
    if (resolution == m_size) return;
    m_size = resolution;
    RefreshHitEntry();
    OnResize();
    FlushRender();
    ApplyMargin(true);
}

Vector2T<float> Canvas::CanvasPointOf(const Vector2T<float>& normalized) const
{
    // Scales each axis by its own size: (0.5, 0.25) on a 1920 by 1080 canvas is (960, 270).
    return Vector2T<float>(static_cast<float>(m_size.width) * normalized.x, static_cast<float>(m_size.height) * normalized.y);
}

// ---- touch panel ----------------------------------------------------------------------------

void Canvas::SetupListener()
{
    // The touch panel belongs to the client's thread: a canvas made elsewhere (a mod loading its
    // UI) listens to nothing.
    if (IntegratedEnv::GetCurrentNetMode() != NetMode::Client) return;
    TouchPanel& panel = g_input.GetTouchPanel();
    // The returned handles are kept because ClearListener needs them to remove exactly these
    // entries.
    m_finishCheckListener =
        panel.GetTouchDownFinishCheckingListeners().Add([this](const TouchLocation& l) { FinishTouchDownCheck(l); });
    m_touchDownListener =
        panel.GetTouchDownListeners().Add([this](const TouchLocation& l, bool& handled) { RouteTouchDown(l, handled); });
    // Only the touch-down listener passes the handled flag on; moves and releases ignore it.
    m_touchMovingListener = panel.GetTouchMovingListeners().Add([this](const TouchLocation& l, bool&) { RouteTouchMove(l); });
    m_touchUpListener = panel.GetTouchUpListeners().Add([this](const TouchLocation& l, bool&) { RouteTouchUp(l); });
    m_listening = true;
}

void Canvas::ClearListener()
{
    // Tests what was really registered, not the present net mode, so a canvas that never listened
    // does not touch the panel, and a second call does nothing.
    if (!m_listening) return;
    TouchPanel& panel = g_input.GetTouchPanel();
    panel.GetTouchDownFinishCheckingListeners().Remove(m_finishCheckListener);
    panel.GetTouchDownListeners().Remove(m_touchDownListener);
    panel.GetTouchMovingListeners().Remove(m_touchMovingListener);
    panel.GetTouchUpListeners().Remove(m_touchUpListener);
    m_listening = false;
}

void Canvas::RouteTouchDown(const TouchLocation& location, bool& handled)
{
    if (!m_touchable) return;
    // Held for the whole step: listeners may drop the canvas or the node.
    const std::shared_ptr<Node> self = Internal::Hold(this);
    // Opens the input fields' pass before a node is looked up, so it also happens when the touch
    // hits nothing. OnTouchDownRouted reports a touched field, and FinishTouchDownCheck closes the
    // pass.
    InputField::BeginTouchDownPass();
    const Vector2T<float> point = CanvasPointOf(location.position);
    Node* node = GetPointedNode(point, true);
    if (node == nullptr) return;
    const std::shared_ptr<Node> held = Internal::Hold(node);
    if (Node* scrollable = node->GetParentScrollableNode()) {
        // The unchecked cast relies on GetParentScrollableNode returning nothing but ScrollView
        // nodes.
        ScrollView* view = static_cast<ScrollView*>(scrollable);
        if (view->IsScrolling()) view->StopScrolling();
    }
    DoubleClickRecord& record = t_doubleClick;
    const float dx = record.point.x - point.x;
    const float dy = record.point.y - point.y;
    // Time is not tested here, since an expired record is no longer pending. After a first touch
    // at (100, 100), one at (103, 104) is 5 away and counts as double; one at (106, 108) is
    // exactly 10 away and does not.
    const bool isDouble =
        record.pending && node->GetAllowDoubleClick() && std::sqrt(dx * dx + dy * dy) < kDoubleClickDistance;
    // A second touch uses up the record whether or not it made a double click, so a third touch
    // starts a new pair.
    if (record.pending) {
        record.pending = false;
        record.timer = 0.0f;
    } else {
        record.point = point;
        record.pending = true;
        record.timer = 0.0f;
    }
    const Vector2T<float> local(point.x - node->GetPositionInCanvas().x, point.y - node->GetPositionInCanvas().y);
    // Set before the node's listeners run; when no node was hit, the flag keeps the value it came
    // with.
    handled = true;
    RememberHolder(location.id, node);
    if (isDouble) node->TouchDoubleDown(location, local);
    else node->TouchDown(location, local);
    // The node may have been removed by its own listeners, but the pointer held above keeps it
    // valid here.
    if (node->GetType() == UIType::InputField)
        if (InputField* field = dynamic_cast<InputField*>(node)) InputField::OnTouchDownRouted(*field);
}

void Canvas::RouteTouchMove(const TouchLocation& location)
{
    const std::shared_ptr<Node> self = Internal::Hold(this);
    const Vector2T<float> point = CanvasPointOf(location.position);
    auto local = [&point](const Node& n) {
        return Vector2T<float>(point.x - n.GetPositionInCanvas().x, point.y - n.GetPositionInCanvas().y);
    };
    // The node under the finger hears the move whether or not it holds the touch; the holder is
    // served separately below.
    if (Node* pointed = GetPointedNode(point, true)) {
        const std::shared_ptr<Node> held = Internal::Hold(pointed);
        pointed->TouchPointedMove(location, local(*pointed));
    }
    // Looked up only now, because the listeners just called may have changed the tree or the
    // touch.
    Node* holder = FindHolder(location);
    if (holder == nullptr) return;
    std::shared_ptr<Node> held = Internal::Hold(holder);
    const ScrollView* own = holder->GetType() == UIType::ScrollView ? dynamic_cast<const ScrollView*>(holder) : nullptr;
    // A scroll view that can scroll keeps its own drag, so an outer view does not take it from a
    // nested one.
    const bool scrollsItself = own != nullptr && own->IsScrollable();
    if (!scrollsItself && !holder->IsSwallowScroll()) {
        if (Node* scrollable = holder->GetParentScrollableNode()) {
            // The drag goes to the scroll view; the node that lost the touch hears no up.
            holder->CancelTouch();
            // Replaces the old hold, so the scroll view stays alive through the calls that follow.
            held = Internal::Hold(scrollable);
            holder = scrollable;
            // Later moves and the release with this id now go to the scroll view. It gets a touch
            // down first and then, below, the move that caused the handover.
            RememberHolder(location.id, holder);
            holder->TouchDown(location, local(*holder));
        }
    }
    holder->TouchMove(location, local(*holder));
}

void Canvas::RouteTouchUp(const TouchLocation& location)
{
    const std::shared_ptr<Node> self = Internal::Hold(this);
    const Vector2T<float> point = CanvasPointOf(location.position);
    auto local = [&point](const Node& n) {
        return Vector2T<float>(point.x - n.GetPositionInCanvas().x, point.y - n.GetPositionInCanvas().y);
    };
    if (Node* pointed = GetPointedNode(point, true)) {
        const std::shared_ptr<Node> held = Internal::Hold(pointed);
        pointed->TouchPointedUp(location, local(*pointed));
    }
    Node* holder = FindHolder(location);
    if (holder == nullptr) return;
    const std::shared_ptr<Node> held = Internal::Hold(holder);
    // Worked out before TouchUp, whose listeners may move or resize the node. It tells the holder
    // whether the finger was released over it.
    const bool inside = Contains(holder->GetRectInCanvas(), point);
    holder->TouchUp(location, local(*holder), inside);
    // Searches by id after the listeners have run instead of keeping an index, since they may have
    // changed the list. RememberHolder keeps one entry per id, so the first match is enough.
    for (size_t i = 0; i < m_holders.size(); ++i)
        if (m_holders[i].first == location.id) {
            m_holders.erase(m_holders.begin() + static_cast<long>(i));
            break;
        }
}

void Canvas::RememberHolder(uint32_t touchId, Node* node)
{
    // A weak reference lets a removed node die while its touch is still down. A node not owned by
    // a shared_ptr gives an empty one, and FindHolder then uses its fallback.
    std::weak_ptr<Node> weak = node->weak_from_this();
    for (auto& entry : m_holders)
        if (entry.first == touchId) {
            // A known id is overwritten in place, which is how a drag changes hands without a
            // second entry.
            entry.second = std::move(weak);
            return;
        }
    // Touches that ended while the canvas did not hear them are not kept forever.
    if (m_holders.size() >= 16) m_holders.erase(m_holders.begin());
    m_holders.emplace_back(touchId, std::move(weak));
}

Node* Canvas::FindHolder(const TouchLocation& location)
{
    for (const auto& entry : m_holders) {
        if (entry.first != location.id) continue;
        // An entry counts only if the node is alive, still claims this touch and still hangs below
        // this canvas. Otherwise the tree is asked instead. The result is a raw pointer, so
        // callers hold it before calling any listener.
        const std::shared_ptr<Node> node = entry.second.lock();
        if (!node || node->GetTouchId() != location.id) break;
        for (const Node* p = node.get(); p != nullptr; p = p->GetParentNode())
            if (p == this) return node.get();
        break;
    }
    return GetTargetTouchedNode(location);
}

void Canvas::FinishTouchDownCheck(const TouchLocation&) { InputField::FinishTouchDownPass(); }

// ---- the handle -----------------------------------------------------------------------------

void CanvasWrapper::Update() const
{
    Canvas* canvas = Control();
    // Keeps the canvas alive if a script drops the last other reference during the update.
    const std::shared_ptr<Canvas> held = m_typed;
    try {
        if (g_application.IsPCPlatform()) {
            // Marks the hovered node before the tree is updated, so that this update can already
            // show it; this happens only on PC platforms.
            const Vector2T<float> point = canvas->CanvasPointOf(g_input.GetMouse().GetNormalizedPosition());
            if (Node* pointed = canvas->GetPointedNode(point, true)) pointed->SetCurrentPcMousePointedOn();
        }
        canvas->ClearMarksAndUpdate(Vector2T<float>(0, 0));
        canvas->SolveAllPendingEvents();
        Canvas::DoubleClickRecord& record = Canvas::GetDoubleClickRecord();
        if (record.pending) {
            // The time limit for double clicks is applied here. With a single canvas updated every
            // 0.25 s, the third update brings the timer to 0.75, past 0.7, and the next touch
            // counts as a first one.
            record.timer += Time::GetDeltaTime();
            if (record.timer > kDoubleClickSeconds) {
                record.pending = false;
                record.timer = 0.0f;
            }
        }
    } catch (const std::exception& e) {
        // Events queued by the failed update are dropped, so they do not run in a later one.
        Node::ClearPendingEvents();
        ReportAndThrow("UICanvas update error: %s", e.what());
    }
}

namespace {

// What the drawing of a canvas may change on the device and in the batches; put back when the
// drawing fails half-way.
struct RenderState {
    // Not owned; the state object lives only for the length of one Render call.
    GraphicsDevice* device;
    bool spriteRunning;
    size_t targetDepth;
    // A copy by value: Render changes the device's blend object in place, so a pointer would not
    // preserve the old settings.
    BlendState blend;
    CompareFunctionType depthFunction;
    bool scissorTest;
    Rect<int, unsigned int> scissor;
    MatrixT<float> transform;
    size_t textEntries = 0;
    size_t textStarts = 0;
    int uiTargetDepth;
    size_t uiTargetFrames;

    // Reads everything in its constructor, so it has to be created before the first change to the
    // device. The text counters come through reference parameters and are therefore filled in the
    // body.
    explicit RenderState(GraphicsDevice* d)
        : device(d), spriteRunning(d->GetSprite()->IsRunning()), targetDepth(d->GetRenderTargetDepth()),
          blend(*d->GetBlendState()), depthFunction(d->GetDepthStencilState()->GetDepthBufferFunction()),
          scissorTest(d->GetRasterizerState()->GetScissorTestEnabled()), scissor(d->GetScissorRect()),
          transform(d->GetSprite()->GetSpritePass().GetTransformMatrix()), uiTargetDepth(Internal::RenderTargetDepth()),
          uiTargetFrames(Internal::RenderTargetFrameCount())
    {
        Text::GetBatchState(textEntries, textStarts);
    }

    void Restore() const
    {
        Sprite& sprite = *device->GetSprite();
        // The quads queued by the failed drawing are dropped with the batch they were in.
        try {
            // Ending the batch may fail as well; the error is swallowed so that the remaining
            // steps still run and the first error is the one reported.
            if (sprite.IsRunning()) sprite.End();
        } catch (const std::exception&) {
        }
        while (device->GetRenderTargetDepth() > targetDepth) device->PlatformUnBindRenderTarget();
        *device->GetBlendState() = blend;
        // Written after the render targets are unbound, so the saved values have the last word
        // over anything the unbinding changed.
        device->GetDepthStencilState()->SetDepthBufferFunction(depthFunction);
        device->GetRasterizerState()->SetScissorTestEnabled(scissorTest);
        device->SetScissorRect(scissor);
        sprite.GetSpritePass().SetTransformMatrix(transform);
        Text::RestoreBatchState(textEntries, textStarts);
        Internal::RenderTargetDepth() = uiTargetDepth;
        Internal::TrimRenderTargetFrames(uiTargetFrames);
        // Restarted last, on the restored state, and only if a batch was running at the start, so
        // the caller's own End still finds one. The restart uses unsorted mode, as the earlier
        // mode is not recorded.
        if (spriteRunning && !sprite.IsRunning()) sprite.Begin(Sprite::Unsorted);
    }
};

} // namespace

void CanvasWrapper::Render() const
{
    Canvas* canvas = Control();
    const std::shared_ptr<Canvas> held = m_typed;
    GraphicsDevice* device = g_pGraphicsDevice;
    // The lines below use the device without another test, so this call must not return.
    if (device == nullptr) ReportAndThrow(IString("UICanvas render error: there is no graphics device."));
    const RenderState state(device);
    Sprite& sprite = *device->GetSprite();
    try {
        // The UI blends by its pictures' alpha whatever the program draws with: what was queued
        // before goes out with the program's blending, the UI's quads with the UI's.
        if (sprite.IsRunning()) sprite.Flush();
        BlendState& blend = *device->GetBlendState();
        // With additive blending, a picture of alpha 0.25 contributes a quarter of its colour and
        // keeps three quarters of what lies beneath.
        blend.SetColorSourceBlend(Blend::SourceAlpha);
        blend.SetColorDestinationBlend(Blend::InverseSourceAlpha);
        // Alpha is added unscaled, since SourceAlpha would multiply it by itself: 0.25 over 0.5
        // gives 0.25 + 0.5 * 0.75 = 0.625.
        blend.SetAlphaSourceBlend(Blend::One);
        blend.SetAlphaDestinationBlend(Blend::InverseSourceAlpha);
        bool complete = true;
        canvas->Render(Vector2T<float>(0, 0), false, Rect<float, unsigned int>(0, 0, 0, 0), Vector2T<float>(0, 0), complete);
        // Must come before the blend state is put back, or the queued UI quads would be drawn with
        // the program's blending.
        if (sprite.IsRunning()) sprite.Flush();
        *device->GetBlendState() = state.blend;
    } catch (const std::exception& e) {
        // A failure can leave targets bound or a batch half filled, so the whole saved state is
        // put back here, where the normal path resets only the blending.
        state.Restore();
        ReportAndThrow("UICanvas render error: %s", e.what());
    }
}

} // namespace UI
} // namespace Kelvane
