/*
 * Builds the local and world matrices of 2-D transforms and keeps the parent and child links
 * between them consistent. RebuildOwn turns the public fields into a local matrix and multiplies
 * it by the parent's stored world matrix, so a parent has to be rebuilt before its children.
 * UpdateMatrix ensures that order by walking the tree downwards from one transform. Linking and
 * unlinking leave the matrices untouched, so a rebuild must follow before they reflect the new
 * parent.
 */
#include "skeleton2d/transform2d.h"

#include <algorithm>
#include <cmath>

namespace Kelvane {

Transform2D::Transform2D(const Vector2T<double>& position_, float rotation_, const Vector2T<float>& scale_)
    : position(position_), rotation(rotation_), scale(scale_)
{
    UpdateMatrix();
}

Transform2D::Transform2D(const Vector2T<double>& position_, float rotation_)
    : Transform2D(position_, rotation_, Vector2T<float>(1.0f, 1.0f))
{
}

Transform2D::Transform2D(Transform2D&& other) noexcept
    : m_world(other.m_world), origin(other.origin), position(other.position), rotation(other.rotation),
      scale(other.scale), m_parent(other.m_parent), m_children(std::move(other.m_children)), m_local(other.m_local)
{
    // With its links emptied, the other's destructor changes neither the parent's list nor the
    // children adopted here.
    other.m_children.clear();
    other.m_parent = nullptr;
    if (m_parent != nullptr) {
        for (Transform2D*& entry : m_parent->m_children) {
            if (entry == &other) {
                // Replaced in place, so the order among siblings survives the move.
                entry = this;
                break;
            }
        }
    }
    for (Transform2D* child : m_children) child->m_parent = this;
}

Transform2D::Transform2D(const Transform2D& other)
    : m_world(other.m_world), origin(other.origin), position(other.position), rotation(other.rotation),
      scale(other.scale), m_local(other.m_local)
{
}

Transform2D& Transform2D::operator=(const Transform2D& other)
{
    if (this == &other) return *this;
    // Links and listener stay this transform's own. The world matrix is taken as it stands in
    // other; the next rebuild works it out from this transform's parent.
    origin = other.origin;
    position = other.position;
    rotation = other.rotation;
    scale = other.scale;
    m_local = other.m_local;
    m_world = other.m_world;
    if (m_listener != nullptr) m_listener(m_listenerContext, m_world);
    return *this;
}

Transform2D::~Transform2D()
{
    RemoveFromParent();
    // The children become roots but keep their last matrices until they are rebuilt.
    for (Transform2D* child : m_children) child->m_parent = nullptr;
}

void Transform2D::RemoveFromParent()
{
    if (m_parent != nullptr) {
        std::vector<Transform2D*>& siblings = m_parent->m_children;
        auto it = std::find(siblings.begin(), siblings.end(), this);
        if (it != siblings.end()) siblings.erase(it);
    }
    m_parent = nullptr;
}

void Transform2D::SetParent(Transform2D* parent)
{
    // Runs before the null test, so null still unlinks. The parent must not be this transform or
    // one below it, or the walk in UpdateMatrix would never end.
    RemoveFromParent();
    if (parent == nullptr) return;
    m_parent = parent;
    parent->m_children.push_back(this);
}

void Transform2D::RebuildOwn()
{
    // The steps skip identity factors; the products are written out for the 2-D affine part, the
    // rest of each matrix staying that of the identity.
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, m41 = 0, m42 = 0;
    // Example: origin (2, 0), scale 3, a quarter turn, position (10, 0). The translation goes (-2,
    // 0), (-6, 0), (0, -6), (10, -6), and the pivot (2, 0) lands on (10, 0).
    if (origin.x != 0 || origin.y != 0) {
        m41 = -origin.x;
        m42 = -origin.y;
    }
    if (scale.x != 1.0f || scale.y != 1.0f) {
        const double sx = scale.x, sy = scale.y;
        m11 *= sx;
        m21 *= sx;
        m41 *= sx;
        m12 *= sy;
        m22 *= sy;
        m42 *= sy;
    }
    if (rotation != 0.0f) {
        const double c = std::cos(static_cast<double>(rotation));
        const double s = std::sin(static_cast<double>(rotation));
        // Each result needs both old values of its row, hence the temporaries.
        const double a11 = m11 * c + m12 * -s, a12 = m11 * s + m12 * c;
        const double a21 = m21 * c + m22 * -s, a22 = m21 * s + m22 * c;
        const double a41 = m41 * c + m42 * -s, a42 = m41 * s + m42 * c;
        m11 = a11;
        m12 = a12;
        m21 = a21;
        m22 = a22;
        m41 = a41;
        m42 = a42;
    }
    if (position.x != 0 || position.y != 0) {
        m41 += position.x;
        m42 += position.y;
    }
    m_local = Affine{m11, m12, m21, m22, m41, m42};
    if (m_parent == nullptr) {
        m_world = m_local;
    } else {
        const Affine& p = m_parent->m_world;
        m_world = Affine{m11 * p.m11 + m12 * p.m21, m11 * p.m12 + m12 * p.m22, m21 * p.m11 + m22 * p.m21,
                         m21 * p.m12 + m22 * p.m22, m41 * p.m11 + m42 * p.m21 + p.m41, m41 * p.m12 + m42 * p.m22 + p.m42};
    }
    if (m_listener != nullptr) m_listener(m_listenerContext, m_world);
}

void Transform2D::UpdateMatrix()
{
    // Depth first in child order, without recursion: chains may be deep.
    RebuildOwn();
    if (m_children.empty()) return;
    // Scratch kept per thread: a rebuild runs no code of anyone else, so it never nests.
    static thread_local std::vector<std::pair<Transform2D*, size_t>> stack __attribute__((tls_model("initial-exec")));
    stack.clear();
    stack.emplace_back(this, 0);
    while (!stack.empty()) {
        auto& top = stack.back();
        // The second member is the index of the next child to visit.
        if (top.second >= top.first->m_children.size()) {
            stack.pop_back();
            continue;
        }
        // The index advances before the push below, which may reallocate the stack and invalidate
        // top.
        Transform2D* child = top.first->m_children[top.second++];
        child->RebuildOwn();
        stack.emplace_back(child, 0);
    }
}

IString Transform2D::ToString() const
{
    return IString("{ pos:%s rot:%f scale:%s }", position.ToString().c_str(), static_cast<double>(rotation),
                   scale.ToString().c_str());
}

} // namespace Kelvane
