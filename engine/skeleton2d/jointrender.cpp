// Drawing joints: textured quads through the sprite batcher, debug outlines through the device,
// and whole collections through an ECS camera of the running game framework.
#include <stdexcept>

#include "core/kvscriptnotify.h"
#include "ecs/kvcamera.h"
#include "ecs/kvgameframework.h"
#include "graphics/graphicsdevice.h"
#include "graphics/sprite.h"
#include "skeleton2d/joint.h"

namespace Kelvane {
namespace Skeleton2D {

namespace {

// One level of the explicit stack. The child list is scanned once for the back children and once
// for the front ones, and next is the place reached in the current scan.
struct Frame {
    const Joint* joint;
    int stage; // 0 back children, 1 own part, 2 front children
    size_t next;
};

// A walk of the visible subtree in drawing order: the back children, the joint itself, the front
// children. visit(joint) draws one joint's own part.
template <class Visit>
void WalkInDrawingOrder(const Joint& top, Visit&& visit)
{
    // Children are tested before they are pushed, so this is needed for the top alone.
    if (!top.Visible()) return;

    // Scratch kept per thread: drawing runs no code of anyone else, so walks never nest.
    static thread_local std::vector<Frame> stack __attribute__((tls_model("initial-exec")));
    // An exception thrown by visit leaves its frames behind in the thread's stack, so each walk
    // starts by emptying it.
    stack.clear();
    stack.push_back(Frame{&top, 0, 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        const auto& children = f.joint->GetChildren();
        // Comes between the two scans: the joint's own part is drawn once, then the child list is
        // read again from the start. With children A (back), B (front) and C (back), the order is
        // A, C, the joint, B.
        if (f.stage == 1) {
            visit(*f.joint);
            f.stage = 2;
            f.next = 0;
            continue;
        }
        const bool front = f.stage == 2;
        // The children are read twice here and once more when drawn: ask for all their memory at
        // once, so that the waits overlap.
        if (f.stage == 0 && f.next == 0) {
            // Hints to the processor; they have no effect on the order or the result.
            for (const auto& child : children) __builtin_prefetch(child.get());
            __builtin_prefetch(f.joint->GetTextures().data());
        }
        while (f.next < children.size() &&
               (children[f.next]->IsFrontOfParent() != front || !children[f.next]->Visible()))
            ++f.next;
        if (f.next >= children.size()) {
            if (front) {
                stack.pop_back();
            } else {
                f.stage = 1;
            }
            continue;
        }
        // The index is advanced before the push, which may reallocate the stack and leave f
        // dangling; f is not used after it.
        const Joint* child = children[f.next++].get();
        stack.push_back(Frame{child, 0, 0});
    }
}

// The sum is made in double precision and narrowed once at the end.
Vector2T<float> Moved(const Transform2D& t, double x, double y, const Vector2T<float>& offset)
{
    const Vector2T<double> p = t.ToWorld(x, y);
    return Vector2T<float>(static_cast<float>(p.x + offset.x), static_cast<float>(p.y + offset.y));
}

// The source counts as empty only if all four numbers are zero. One of (0, 0, 0, 16) still passes,
// though its quad has no width.
bool Drawable(const Joint::TextureInfo& slot)
{
    const Rect<int, unsigned int>& s = slot.source;
    return slot.location._id != 0 && !(s.x == 0 && s.y == 0 && s.width == 0 && s.height == 0);
}

} // namespace

// The four corners are placed one by one, since a rotated or sheared quad is no longer aligned to
// the axes. A shape from (0, 0) to (8, 4) under a plain move by (10, 20) gives the corners (10,
// 20), (18, 20), (10, 24), (18, 24).
void Joint::DrawShape::Place(const Transform2D::Affine& w, DrawItem& item) const
{
    const double x[4] = {left, right, left, right};
    const double y[4] = {top, top, bottom, bottom};
    for (int i = 0; i < 4; ++i) {
        item.corners[2 * i] = static_cast<float>(x[i] * w.m11 + y[i] * w.m21 + w.m41);
        item.corners[2 * i + 1] = static_cast<float>(x[i] * w.m12 + y[i] * w.m22 + w.m42);
    }
}

// One source pixel covers one unit of joint space; any scaling comes from the world matrix. Offset
// (-4, 2) with an 8 by 6 source gives left -4, top 2, right 4, bottom 8.
Joint::DrawShape Joint::ShapeOf(const TextureInfo& slot)
{
    const Rect<int, unsigned int>& s = slot.source;
    return DrawShape{slot.offset.x, slot.offset.y, slot.offset.x + static_cast<float>(s.width),
                     slot.offset.y + static_cast<float>(s.height)};
}

Joint::DrawItem Joint::MakeDrawItem(const Transform2D::Affine& world, const TextureInfo& slot, const DrawShape& shape)
{
    const Rect<int, unsigned int>& s = slot.source;
    DrawItem d;
    d.location = slot.location;
    d.sourceLeft = s.x;
    d.sourceTop = s.y;
    // The right and bottom edges lie one past the last pixel: x 16 with width 8 gives 24.
    d.sourceRight = s.x + static_cast<int>(s.width);
    d.sourceBottom = s.y + static_cast<int>(s.height);
    shape.Place(world, d);
    return d;
}

// Called by a joint's transform with its new world matrix; mirror is the pointer handed over in
// Cache. Rewriting the corners is enough, because a change of image or source stales the whole
// cache.
void Joint::PlaceItems(void* mirror, const Transform2D::Affine& world)
{
    const TreeCache::Mirror& m = *static_cast<const TreeCache::Mirror*>(mirror);
    for (size_t i = 0; i < m.count; ++i) m.shapes[i].Place(world, m.items[i]);
}

// Returns at once while valid. Otherwise it refills the lists, connects the transforms to their
// entries, then marks the joints, and sets the valid flag last. It is meant for a top joint: the
// lists start at this joint and TreeChanged stales only the top one's cache.
const Joint::TreeCache& Joint::Cache() const
{
    if (!m_cache) m_cache = std::make_unique<TreeCache>();
    TreeCache& cache = *m_cache;
    if (m_cacheValid) return cache;
    // Clearing a vector keeps its capacity, so remaking the cache of a tree of similar size needs
    // few allocations.
    cache.all.clear();
    cache.visible.clear();
    cache.draws.clear();
    cache.shapes.clear();
    cache.mirrored.clear();
    // Parents first, children in order (the order of Transform2D::UpdateMatrix and Update).
    std::vector<Joint*> walk{const_cast<Joint*>(this)};
    while (!walk.empty()) {
        Joint* j = walk.back();
        walk.pop_back();
        cache.all.push_back(j);
        for (auto it = j->m_children.rbegin(); it != j->m_children.rend(); ++it) walk.push_back(it->get());
    }
    // A hidden top joint leaves the visible and draw lists empty, but the full list is still
    // filled, because matrices are updated for hidden joints too.
    if (m_visible) {
        walk.push_back(const_cast<Joint*>(this));
        while (!walk.empty()) {
            Joint* j = walk.back();
            walk.pop_back();
            cache.visible.push_back(j);
            for (auto it = j->m_children.rbegin(); it != j->m_children.rend(); ++it) {
                if ((*it)->m_visible) walk.push_back(it->get());
            }
        }
    }
    WalkInDrawingOrder(*this, [&cache](const Joint& joint) {
        // Entries are remembered by index while the lists grow, since growing may move them. Slots
        // of one joint are added in a row, so a first index and a count describe them.
        const size_t first = cache.draws.size();
        for (const TextureInfo& slot : joint.m_textures) {
            if (!Drawable(slot)) continue;
            cache.shapes.push_back(ShapeOf(slot));
            cache.draws.push_back(MakeDrawItem(joint.m_transform.GetWorldAffine(), slot, cache.shapes.back()));
        }
        if (cache.draws.size() != first)
            cache.mirrored.push_back(
                TreeCache::Mirror{const_cast<Joint*>(&joint), first, cache.draws.size() - first, nullptr, nullptr});
    });
    // The lists grow no more: the joints may point into them.
    for (TreeCache::Mirror& m : cache.mirrored) {
        m.items = &cache.draws[m.first];
        m.shapes = &cache.shapes[m.first];
        // The transform keeps the address of this element, so the mirror list must not change
        // until StaleCache has taken the listener off.
        m.joint->m_transform.SetWorldListener(&PlaceItems, &m);
    }
    m_draws = cache.draws.data();
    m_drawCount = cache.draws.size();
    // The marks let TreeChanged on any of these joints know that there is a valid cache above to
    // stale.
    for (Joint* j : cache.all) j->m_inValidCache = true;
    m_cacheValid = true;
    return cache;
}

// A top joint draws from its list, whose corners follow the matrices through the listeners. A
// lower joint has no list and works each quad out during the walk. Both use the same order and the
// same item layout.
void Joint::Render(const Vector2T<float>& offset) const
{
    // The corners in world space moved by the offset, as single-precision vertices.
    const float dx = offset.x, dy = offset.y;
    const auto draw = [dx, dy](Sprite& sprite, const DrawItem& d) {
        // Corners and source edges must be paired in the order Place writes them: top-left,
        // top-right, bottom-left, bottom-right.
        const float* c = d.corners;
        const Sprite::VertexInfo a{Vector2T<float>(c[0] + dx, c[1] + dy), Point<int>(d.sourceLeft, d.sourceTop)};
        const Sprite::VertexInfo b{Vector2T<float>(c[2] + dx, c[3] + dy), Point<int>(d.sourceRight, d.sourceTop)};
        const Sprite::VertexInfo e{Vector2T<float>(c[4] + dx, c[5] + dy), Point<int>(d.sourceLeft, d.sourceBottom)};
        const Sprite::VertexInfo f{Vector2T<float>(c[6] + dx, c[7] + dy), Point<int>(d.sourceRight, d.sourceBottom)};
        sprite.Draw(d.location, a, b, e, f, Color::FromPacked(0xFFFFFFFFu), 0.0f);
    };
    if (m_parent == nullptr) {
        // A top joint draws from its tree's list.
        if (!m_cacheValid) Cache();
        const DrawItem* const items = m_draws;
        const size_t count = m_drawCount;
        // Tested before the batcher, so a tree with nothing to draw needs none.
        if (count == 0) return;
        if (g_pSprite == nullptr) throw std::runtime_error("The sprite batcher is not started.");
        Sprite& sprite = *g_pSprite;
        // Every line of the list is asked for at once, so that the waits overlap.
        const auto* bytes = reinterpret_cast<const char*>(items);
        for (size_t at = 0; at < count * sizeof(DrawItem); at += 64) __builtin_prefetch(bytes + at);
        for (size_t i = 0; i < count; ++i) draw(sprite, items[i]);
        return;
    }
    WalkInDrawingOrder(*this, [&](const Joint& joint) {
        for (const TextureInfo& slot : joint.m_textures) {
            if (!Drawable(slot)) continue;
            if (g_pSprite == nullptr) throw std::runtime_error("The sprite batcher is not started.");
            draw(*g_pSprite, MakeDrawItem(joint.m_transform.GetWorldAffine(), slot, ShapeOf(slot)));
        }
    });
}

// The box comes from the last Update, while the pivot cross and the corner marks use the transform
// as it is now. After a move without an Update they are drawn apart.
void Joint::RenderDebug(const Vector2T<float>& offset) const
{
    WalkInDrawingOrder(*this, [&](const Joint& joint) {
        if (g_pGraphicsDevice == nullptr) throw std::runtime_error("The graphics device is not started.");
        GraphicsDevice& device = *g_pGraphicsDevice;
        const Color white = Color::FromPacked(0xFFFFFFFFu);
        // A copy, because it is moved by the offset and the joint's own box must stay in world
        // space.
        WorldBox box = joint.GetWorldObb();
        box.x = static_cast<float>(box.x + offset.x);
        box.y = static_cast<float>(box.y + offset.y);
        device.DrawObbHollow2D(box, white, 0.0f);
        const Transform2D& t = joint.m_transform;
        const Vector2T<float> pivot = Moved(t, t.origin.x, t.origin.y, offset);
        device.DrawLine2D(Vector2T<float>(pivot.x - 2, pivot.y - 2), Vector2T<float>(pivot.x + 2, pivot.y + 2), white, 0);
        device.DrawLine2D(Vector2T<float>(pivot.x + 2, pivot.y - 2), Vector2T<float>(pivot.x - 2, pivot.y + 2), white, 0);
        const double w = joint.m_size.width, h = joint.m_size.height;
        // These are the three points from which ComputeWorldBox derives the box: the two ends of
        // the left edge and the middle of the right one.
        const struct {
            Vector2T<float> at;
            uint32_t colour;
        } marks[3] = {{Moved(t, 0, 0, offset), 0xFF0000FFu},
                      {Moved(t, 0, h, offset), 0xFF00FF00u},
                      {Moved(t, w, h / 2, offset), 0xFFFF0000u}};
        // Each mark is a 2 by 2 square starting one unit before its point, so the point is its
        // centre.
        for (const auto& m : marks)
            device.DrawRect2D(Rect<float, unsigned int>(m.at.x - 1, m.at.y - 1, 2, 2), Color::FromPacked(m.colour), 0);
    });
}

Vector2T<float> JointCollection::GetRenderOffset(const Camera& camera, double x, double y)
{
    const int32_t index = camera.GetDataIndexInTargetDisplay();
    const GameFramework* framework = GameFramework::GetCurrent();
    // A negative index means there is no entry to read the view from.
    if (index < 0 || framework == nullptr) return Vector2T<float>(0.0f, 0.0f);
    const uint32_t display = camera.GetTargetDisplay();
    // Checked before the number is cast and used as an index.
    if (display >= static_cast<uint32_t>(GameFramework::kDisplayCount))
        throw std::out_of_range("invalid array<T, N> subscript");
    const DisplayInfo& info = framework->GetCurrentScene()[static_cast<int>(display)];
    const MatrixT<double>& v = info.entries[index].viewMatrix;
    // Row-vector product with the translation in the fourth row. For _11 = -1, _22 = 1, _41 = 100,
    // _42 = 50 and the point (5, 7), tx is 95 and ty is 57, so the offset is (-100, 50). With such
    // a view the point cancels out, and the offset depends on the translation alone.
    const double tx = v._11 * x + v._21 * y + v._41;
    const double ty = v._12 * x + v._22 * y + v._42;
    return Vector2T<float>(static_cast<float>(-tx - x), static_cast<float>(ty - y));
}

// The root check and the offset stay outside the try block, so their exceptions keep their own
// type and text; only failures while drawing are wrapped.
void JointCollection::Render(const Camera& camera) const
{
    const Joint& root = RequireRoot();
    const Vector2T<double>& p = root.GetTransform().position;
    const Vector2T<float> offset = GetRenderOffset(camera, p.x, p.y);
    try {
        root.Render(offset);
    } catch (const std::exception& e) {
        ReportAndThrow("Failed to render joints: %s", e.what());
    }
}

// Uses the same offset as Render, so the outlines lie over the drawn joints. Exceptions pass
// through unwrapped.
void JointCollection::RenderDebug(const Camera& camera) const
{
    const Joint& root = RequireRoot();
    const Vector2T<double>& p = root.GetTransform().position;
    root.RenderDebug(GetRenderOffset(camera, p.x, p.y));
}

} // namespace Skeleton2D
} // namespace Kelvane
