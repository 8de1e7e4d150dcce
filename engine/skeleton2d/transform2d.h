#pragma once
// Transform2D: a 2-D placement relative to a parent transform. The local matrix is built from an
// origin (the pivot in the transform's own space), a scale and a rotation about that pivot, and
// the position where the pivot lands in the parent's space:
//     local = translate(-origin) x scale x rotate x translate(position)
//     world = local x parent's world (local alone without a parent)
// Matrices are 4 x 4, row-major, for row vectors: a point (x, y) maps to
// (x*M11 + y*M21 + M41, x*M12 + y*M22 + M42).
//
// Parent and child links are plain pointers in both directions; a transform that goes away
// unlinks itself from both sides, and a move re-points them. Whoever changes origin, position,
// rotation or scale calls UpdateMatrix, which rebuilds this transform and everything below it.
#include <vector>

#include "type/kvmatrix.h"
#include "type/kvstring.h"
#include "type/kvvector.h"

namespace Kelvane {

class Transform2D {
public:
    // The elements of a matrix that a 2-D placement can change.
    struct Affine {
        double m11 = 1, m12 = 0, m21 = 0, m22 = 1, m41 = 0, m42 = 0;
        MatrixT<double> Matrix() const { return MatrixT<double>(m11, m12, 0, 0, m21, m22, 0, 0, 0, 0, 1, 0, m41, m42, 0, 1); }
    };

private:
    // First: a walk over many transforms (drawing, rebuilding) reads this above all.
    Affine m_world;

public:
    Transform2D() = default;
    // Origin (0, 0); the matrices are built at once.
    Transform2D(const Vector2T<double>& position, float rotation, const Vector2T<float>& scale);
    // Scale (1, 1).
    explicit Transform2D(const Vector2T<double>& position, float rotation = 0.0f);
    // Takes over the other's links (re-pointing the parent's entry and the children's parent
    // links) and values; the other is left unlinked.
    Transform2D(Transform2D&& other) noexcept;
    // Copies the values and matrices only: the copy is unlinked.
    Transform2D(const Transform2D& other);
    Transform2D& operator=(const Transform2D& other);
    Transform2D& operator=(Transform2D&&) = delete;
    ~Transform2D();

    // Leaves the parent's child list (its first entry of this transform) and clears the link.
    void RemoveFromParent();
    // Links this transform under parent (after leaving any earlier parent); null only unlinks.
    void SetParent(Transform2D* parent);

    // Rebuilds the local and world matrices of this transform and of every transform below it.
    void UpdateMatrix();
    // Rebuilds the matrices of this transform alone, from its parent's world matrix as it stands:
    // for walks that visit every transform of a tree, parents first.
    void UpdateOwnMatrix() { RebuildOwn(); }

    Transform2D* GetParent() const { return m_parent; }
    const std::vector<Transform2D*>& GetChildren() const { return m_children; }

    Vector2T<double> origin;
    Vector2T<double> position;
    float rotation = 0.0f;
    Vector2T<float> scale{1.0f, 1.0f};

    const Affine& GetWorldAffine() const { return m_world; }
    // Told the world matrix now and whenever it is written again (what keeps a copy of
    // something worked out from it, a drawing list); null for none. Copies and moves of a
    // transform do not take it over.
    using WorldListener = void (*)(void* context, const Affine& world);
    void SetWorldListener(WorldListener listener, void* context)
    {
        m_listener = listener;
        m_listenerContext = context;
        if (listener != nullptr) listener(context, m_world);
    }
    // The 4 x 4 forms; only the 2-D affine part differs from the identity.
    MatrixT<double> GetLocalMatrix() const { return m_local.Matrix(); }
    MatrixT<double> GetWorldMatrix() const { return m_world.Matrix(); }

    // The point of this transform's own space in world space (double precision).
    Vector2T<double> ToWorld(double x, double y) const
    {
        return Vector2T<double>(x * m_world.m11 + y * m_world.m21 + m_world.m41,
                                x * m_world.m12 + y * m_world.m22 + m_world.m42);
    }

    // "{ pos:Vector2{ x:double(..) y:double(..) } rot:%f scale:Vector2{ x:float(..) y:float(..) } }".
    IString ToString() const;

private:
    // The local matrix of this transform alone, and its world matrix from the parent's.
    void RebuildOwn();

    Transform2D* m_parent = nullptr;
    std::vector<Transform2D*> m_children;
    Affine m_local;
    WorldListener m_listener = nullptr;
    void* m_listenerContext = nullptr;
};

} // namespace Kelvane
