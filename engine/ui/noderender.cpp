// The node's update and drawing walks: re-render marks, container clipping, render-target caching
// of a subtree, draw layers and the hooks of text batching.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "graphics/graphicsdevice.h"
#include "graphics/rendertarget.h"
#include "graphics/sprite.h"
#include "ui/nodeinternal.h"
#include "ui/panel.h"
#include "ui/rttpool.h"
#include "ui/text.h"
#include "ui/uiscript.h"

namespace Kelvane {
namespace UI {

namespace {

// A render target taller or wider than this, or larger in area, is not made: the subtree is drawn
// directly (a hostile size would cost the device's memory).
constexpr uint64_t kMaxRenderTargetArea = 4096ull * 4096ull;

// What a node that draws into its render target changed, put back when it ends.
struct RenderTargetFrame {
    bool drawn = false;          // the subtree is drawn into the target this frame
    bool spriteWasRunning = false;
    BlendState blend{nullptr};
    CompareFunctionType depthFunction;
    MatrixT<float> transform;
};

// Read for every node drawn: the initial-exec model keeps each access a plain load instead of a
// call into the dynamic loader (the engine library is linked at start, never loaded with dlopen).
thread_local int t_renderTargetDepth __attribute__((tls_model("initial-exec"))) = 0;
thread_local int t_walkDepth __attribute__((tls_model("initial-exec"))) = 0;
thread_local std::vector<std::shared_ptr<Node>> t_kept;
thread_local std::vector<RenderTargetFrame> t_renderTargetFrames;

// A float coordinate as an int: truncated, saturated at the int range, NaN as 0.
int ToPixel(float value)
{
    if (!(value == value)) return 0;
    if (value >= 2147483647.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int>(value);
}

// The overlap of two rectangles; the zero rectangle when they do not overlap.
Rect<int, unsigned int> Intersect(const Rect<int, unsigned int>& a, const Rect<int, unsigned int>& b)
{
    const int64_t left = std::max<int64_t>(a.x, b.x);
    const int64_t top = std::max<int64_t>(a.y, b.y);
    const int64_t right = std::min<int64_t>(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t bottom = std::min<int64_t>(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    if (left >= right || top >= bottom) return Rect<int, unsigned int>(0, 0, 0, 0);
    return Rect<int, unsigned int>(static_cast<int>(left), static_cast<int>(top), static_cast<unsigned int>(right - left),
                                   static_cast<unsigned int>(bottom - top));
}

// Asks for a child some places ahead in a walk of the children: its first line (what the walks
// read) and, for drawing, the first line of its own class's fields (a picture's sprite). Nodes
// are large and lie apart, so a walk over many leaves otherwise waits on memory at every one.
// The update passes a leaf in a few instructions: it looks further ahead than the drawing.
constexpr size_t kUpdateAhead = 16;
constexpr size_t kRenderAhead = 6;
// Always inlined: as a call, the compiler finds the helper free of effects and drops it.
__attribute__((always_inline)) inline void Prefetch(const std::vector<std::shared_ptr<Node>>& children, size_t i,
                                                    size_t ahead, bool ownFields)
{
    if (i + ahead >= children.size()) return;
    const char* node = reinterpret_cast<const char*>(children[i + ahead].get());
    __builtin_prefetch(node);
    if (ownFields) __builtin_prefetch(node + sizeof(Node));
}

} // namespace

namespace Internal {
WalkScope::WalkScope() { ++t_walkDepth; }
WalkScope::~WalkScope()
{
    if (--t_walkDepth != 0) return;
    // Released outside any walk; a destructor that starts a walk keeps what it removes in a list
    // of its own.
    std::vector<std::shared_ptr<Node>> kept;
    kept.swap(t_kept);
}
bool WalkScope::Active() { return t_walkDepth != 0; }
void WalkScope::Keep(std::shared_ptr<Node> node)
{
    if (t_walkDepth != 0 && node) t_kept.push_back(std::move(node));
}
int& RenderTargetDepth() { return t_renderTargetDepth; }
size_t RenderTargetFrameCount() { return t_renderTargetFrames.size(); }
void TrimRenderTargetFrames(size_t count)
{
    if (t_renderTargetFrames.size() > count) t_renderTargetFrames.resize(count);
}
} // namespace Internal

// ---- update ---------------------------------------------------------------------------------

void Node::Update(const Vector2T<float>& offset)
{
    const Internal::WalkScope walk;
    UpdateWalk(offset, false);
}

void Node::ClearMarksAndUpdate(const Vector2T<float>& offset)
{
    const Internal::WalkScope walk;
    UpdateWalk(offset, true);
}

void Node::UpdateWalk(const Vector2T<float>& offset, bool clearMarks)
{
    if (!m_visible) return;
    if (clearMarks && m_renderMark == 2) m_renderMark = 0;
    OnUpdate(offset);
    // By index: the update may change the list (what it removes stays alive, see WalkScope).
    const std::vector<std::shared_ptr<Node>>& children = m_children.Vector();
    for (size_t i = 0; i < children.size(); ++i) {
        Prefetch(children, i, kUpdateAhead, false);
        Node* child = children[i].get();
        if (child->IsPlainPictureLeaf()) {
            // The base update, which has nothing to do unless the mouse is or was over the node.
            if (!child->m_visible) continue;
            if (clearMarks && child->m_renderMark == 2) child->m_renderMark = 0;
            if (child->m_mousePointedBefore || child->m_mousePointedNow) child->Node::OnUpdate(offset);
            continue;
        }
        child->UpdateWalk(offset, clearMarks);
    }
}

void Node::FlushRender()
{
    // A mark of 2 (drawn this frame) is passed like 0: a change made after the frame was drawn
    // must reach the render targets above it at the next frame.
    for (Node* node = this; node != nullptr; node = node->m_parent) {
        if (node->m_visible) {
            if (node->m_renderMark == 1) return;
            node->m_renderMark = 1;
        } else {
            node->m_renderMark = 0;
        }
    }
}

void Node::ClearFlushRenderState()
{
    if (!m_visible || m_renderMark != 2) return;
    m_renderMark = 0;
    for (const std::shared_ptr<Node>& child : m_children.Vector()) child->ClearFlushRenderState();
}

// ---- drawing --------------------------------------------------------------------------------

void Node::Render(const Vector2T<float>& offset, bool clip, const Rect<float, unsigned int>& clipRect,
                  const Vector2T<float>& extraOffset, bool& complete)
{
    const Internal::WalkScope walk;
    RenderWalk(offset, clip, clipRect, extraOffset, complete);
}

void Node::RenderWalk(const Vector2T<float>& offset, bool clip, const Rect<float, unsigned int>& clipRect,
                      const Vector2T<float>& extraOffset, bool& complete, bool clipTested)
{
    if (!m_visible) return;
    if (clip && !clipTested && !Overlaps(GetRectInCanvas(), clipRect)) return;

    const bool usesTarget = BeginRenderTargetCheck();
    Vector2T<float> childExtra = extraOffset;
    int& depth = t_renderTargetDepth;
    if (usesTarget) {
        childExtra = Vector2T<float>(-m_globalPosition.x, -m_globalPosition.y);
        ++depth;
    }
    bool nodeComplete = true;
    if (!usesTarget || m_renderMark == 1) {
        const Vector2T<float> drawPosition(offset.x + childExtra.x, offset.y + childExtra.y);
        Text::SetRttState(depth != 0);
        nodeComplete = OnRender(drawPosition);
        bool childClip = clip;
        Rect<float, unsigned int> childRect = clipRect;
        OnRenderChildrenBegin(drawPosition, childClip, childRect);
        if (m_hasChildren && !(childClip && (childRect.width == 0 || childRect.height == 0))) {
            auto visibleChild = [&](const Node& child) { return !childClip || Overlaps(child.GetRectInCanvas(), childRect); };
            // By index and plain pointer: listeners may change the list (what they remove stays
            // alive, see WalkScope).
            const std::vector<std::shared_ptr<Node>>& children = m_children.Vector();
            std::bitset<4> preBits;
            std::bitset<4> postBits;
            if (m_childrenWithDrawLayers != 0)
                for (const std::shared_ptr<Node>& child : children)
                    if (child->m_hasDrawLayers && visibleChild(*child)) child->GetDrawLayerInfo(preBits, postBits);
            for (unsigned int layer = 0; layer < MAX_DRAW_LAYER; ++layer) {
                if (!preBits.test(layer)) continue;
                for (size_t i = 0; i < children.size(); ++i)
                    if (visibleChild(*children[i])) children[i]->OnDrawLayerListener(true, layer, drawPosition);
            }
            const Vector2T<float> childDrawPosition(offset.x + childExtra.x, offset.y + childExtra.y);
            for (size_t i = 0; i < children.size(); ++i) {
                Prefetch(children, i, kRenderAhead, true);
                Node* child = children[i].get();
                if (!child->m_visible || !visibleChild(*child)) continue;
                bool childComplete = true;
                if (child->IsPlainPictureLeaf()) {
                    // What the walk does for it (no target, no hooks, no children), without the
                    // virtual calls.
                    childComplete = static_cast<const SpriteNode*>(child)->GetSpriteInfo().OnRender(
                        childDrawPosition, child->GetRectInCanvas());
                    if (childComplete && child->m_renderMark == 1) child->m_renderMark = 2;
                } else {
                    child->RenderWalk(offset, childClip, childRect, childExtra, childComplete, true);
                }
                nodeComplete = nodeComplete && childComplete;
            }
            for (unsigned int layer = 0; layer < MAX_DRAW_LAYER; ++layer) {
                if (!postBits.test(layer)) continue;
                for (size_t i = 0; i < children.size(); ++i)
                    if (visibleChild(*children[i])) children[i]->OnDrawLayerListener(false, layer, drawPosition);
            }
        }
        OnRenderChildrenEnd(drawPosition);
        if (m_uiType == UIType::Canvas) Text::FlushAllBatchRender();
    }
    if (usesTarget) EndRenderTargetCheck(Vector2T<float>(offset.x + extraOffset.x, offset.y + extraOffset.y));
    if (nodeComplete && m_renderMark == 1) m_renderMark = 2;
    if (usesTarget) --depth;
    if (!nodeComplete) complete = false;
}

bool Node::OnRender(const Vector2T<float>&) { return true; }

void Node::OnRenderChildrenBegin(const Vector2T<float>& drawPosition, bool& clip, Rect<float, unsigned int>& clipRect)
{
    GraphicsDevice* device = g_pGraphicsDevice;
    if (m_isContainer && device != nullptr) {
        device->GetSprite()->Flush();
        RasterizerState& rasterizer = *device->GetRasterizerState();
        m_savedScissorTest = rasterizer.GetScissorTestEnabled();
        m_savedScissorRect = device->GetScissorRect();
        rasterizer.SetScissorTestEnabled(true);
        Rect<int, unsigned int> scissor(ToPixel(drawPosition.x + m_globalPosition.x),
                                        ToPixel(drawPosition.y + m_globalPosition.y), m_size.width, m_size.height);
        if (m_savedScissorTest) {
            scissor = Intersect(scissor, m_savedScissorRect);
            device->SetScissorRect(scissor);
            clipRect = Rect<float, unsigned int>(static_cast<float>(scissor.x) - drawPosition.x,
                                                 static_cast<float>(scissor.y) - drawPosition.y, scissor.width,
                                                 scissor.height);
        } else {
            // Kept within what is drawn into, so that a huge node never asks the device for a
            // rectangle beyond its range; the picture is the same.
            const Viewport& viewport = device->GetViewport();
            device->SetScissorRect(Intersect(
                scissor, Rect<int, unsigned int>(0, 0, viewport.bound.width, viewport.bound.height)));
            clipRect = GetRectInCanvas();
        }
        clip = true;
    }
    if ((m_isContainer || m_textBatchRendering) && t_renderTargetDepth == 0) Text::BeginBatchRender();
}

void Node::OnRenderChildrenEnd(const Vector2T<float>&)
{
    if ((m_isContainer || m_textBatchRendering) && t_renderTargetDepth == 0) Text::EndBatchRender();
    GraphicsDevice* device = g_pGraphicsDevice;
    if (m_isContainer && device != nullptr) {
        device->GetSprite()->Flush();
        if (!(device->GetScissorRect() == m_savedScissorRect)) device->SetScissorRect(m_savedScissorRect);
        device->GetRasterizerState()->SetScissorTestEnabled(m_savedScissorTest);
        m_savedScissorTest = false;
    }
}

uint32_t Node::GetRenderTargetId() const
{
    return m_renderTargetGeneration == UIRttPool::Instance().GetGeneration() ? m_renderTargetId : 0;
}

bool Node::BeginRenderTargetCheck()
{
    if (!m_enableRenderTarget) return false;
    GraphicsDevice* device = g_pGraphicsDevice;
    if (device == nullptr) return false;
    const unsigned int limit = device->GetMaxRenderTargetSize();
    if (m_size.width == 0 || m_size.height == 0 || m_size.width > limit || m_size.height > limit ||
        uint64_t(m_size.width) * m_size.height > kMaxRenderTargetArea)
        return false;

    UIRttPool& pool = UIRttPool::Instance();
    if (m_renderTargetId != 0 && m_renderTargetGeneration != pool.GetGeneration()) m_renderTargetId = 0;
    bool fresh = false;
    if (m_renderTargetId == 0) {
        m_renderTargetId = pool.Acquire(m_size.width, m_size.height);
        m_renderTargetGeneration = pool.GetGeneration();
        fresh = true;
    }
    const std::shared_ptr<RenderTarget> target = device->GetRenderTargetManager()->Get(m_renderTargetId);
    if (target->GetWidth() != m_size.width || target->GetHeight() != m_size.height) {
        target->SetSize(m_size.width, m_size.height);
        fresh = true;
    }
    // A target whose contents are not this node's picture is drawn before it is shown.
    if (fresh) m_renderMark = 1;

    Sprite& sprite = *device->GetSprite();
    RenderTargetFrame frame;
    frame.spriteWasRunning = sprite.IsRunning();
    frame.drawn = m_renderMark == 1;
    if (frame.drawn) {
        if (sprite.IsRunning()) sprite.End();
        frame.blend = *device->GetBlendState();
        frame.depthFunction = device->GetDepthStencilState()->GetDepthBufferFunction();
        frame.transform = sprite.GetSpritePass().GetTransformMatrix();
        t_renderTargetFrames.push_back(frame);
        target->Bind();
        device->Clear(Color(0, 0, 0, 0));
        device->GetDepthStencilState()->SetDepthBufferFunction(CompareFunction::Always);
        // The target holds premultiplied colour: blended over what lies under the node later,
        // it gives the pixels a direct draw gives.
        BlendState& blend = *device->GetBlendState();
        blend.SetColorSourceBlend(Blend::SourceAlpha);
        blend.SetColorDestinationBlend(Blend::InverseSourceAlpha);
        blend.SetAlphaSourceBlend(Blend::One);
        blend.SetAlphaDestinationBlend(Blend::InverseSourceAlpha);
        // Drawn in the target's own pixels, whatever transform places the canvas.
        sprite.GetSpritePass().ResetTransformMatrix();
        sprite.Begin(Sprite::Unsorted);
    } else {
        t_renderTargetFrames.push_back(frame);
    }
    return true;
}

void Node::EndRenderTargetCheck(const Vector2T<float>& position)
{
    GraphicsDevice* device = g_pGraphicsDevice;
    Sprite& sprite = *device->GetSprite();
    const RenderTargetFrame frame = t_renderTargetFrames.back();
    t_renderTargetFrames.pop_back();
    const std::shared_ptr<RenderTarget> target = device->GetRenderTargetManager()->Get(m_renderTargetId);
    if (sprite.IsRunning()) sprite.End();
    if (frame.drawn) {
        target->UnBind();
        *device->GetBlendState() = frame.blend;
        device->GetDepthStencilState()->SetDepthBufferFunction(frame.depthFunction);
        sprite.GetSpritePass().SetTransformMatrix(frame.transform);
    }
    BlendState& blend = *device->GetBlendState();
    const BlendState before = blend;
    blend.SetBlend(Blend::One, Blend::InverseSourceAlpha);
    sprite.Begin(Sprite::Unsorted);
    sprite.Draw(TextureLocation(target->GetTextureID(), false, 1),
                Vector2T<float>(m_globalPosition.x + position.x, m_globalPosition.y + position.y),
                Rect<int, unsigned int>(0, 0, target->GetWidth(), target->GetHeight()), Color(255, 255, 255, 255), 0.0f);
    sprite.End();
    blend = before;
    if (frame.spriteWasRunning) sprite.Begin(Sprite::Unsorted);
}

void Node::RemoveRtt()
{
    if (m_renderTargetId == 0) return;
    UIRttPool& pool = UIRttPool::Instance();
    if (m_renderTargetGeneration == pool.GetGeneration()) pool.Release(m_renderTargetId);
    m_renderTargetId = 0;
}

// ---- draw layers ----------------------------------------------------------------------------

void Node::GetDrawLayerInfo(std::bitset<4>& preBits, std::bitset<4>& postBits) const
{
    if (!m_drawLayers) return;
    for (unsigned int i = 0; i < MAX_DRAW_LAYER; ++i) {
        const CommonListeners<DrawCallback>& pre = m_drawLayers->pre[i];
        const CommonListeners<DrawCallback>& post = m_drawLayers->post[i];
        if (pre.GetNativeListeners().Count() != 0 || pre.GetScriptListeners().Count() != 0) preBits.set(i);
        if (post.GetNativeListeners().Count() != 0 || post.GetScriptListeners().Count() != 0) postBits.set(i);
    }
}

void Node::OnDrawLayerListener(bool pre, unsigned int index, const Vector2T<float>& drawPosition)
{
    if (!m_drawLayers) return;
    CommonListeners<DrawCallback>& layer = pre ? m_drawLayers->pre[index] : m_drawLayers->post[index];
    if (layer.GetNativeListeners().Count() == 0 && layer.GetScriptListeners().Count() == 0) return;
    layer.FlushBoth();
    layer.GetNativeListeners().CallAll(this, drawPosition);
    ScriptList& scripts = layer.GetScriptListeners();
    if (scripts.Count() == 0) return;
    const std::shared_ptr<Node> self = GetSharedPtr();
    scripts.Walk([&](std::shared_ptr<LuaCallback>& stored) {
        const std::shared_ptr<LuaCallback> callback = stored;
        if (!callback) return;
        callback->CallbackBegin();
        lua_State* L = callback->GetLuaState();
        PushScriptNode(L, self, "UINode");
        PushScriptVector2(L, drawPosition);
        callback->CallbackEnd(2, 0);
    });
}

} // namespace UI
} // namespace Kelvane
