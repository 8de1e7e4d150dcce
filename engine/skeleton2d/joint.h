#pragma once
// Joints and joint collections: a 2-D skeleton is a tree of joints, each with a Transform2D
// relative to its parent joint, a rectangle size, a visible flag and named texture slots; drawing
// a skeleton draws every joint's textures at the joint's world placement through the sprite
// batcher. A joint collection owns the root of one skeleton and numbers its joints by a dotted
// path (the root's name, then each descendant's name, joined by "."), which is how clips and
// inverse kinematics find them; a joint's number is its position in the collection's list.
//
// Ownership: a joint owns its children, a collection owns its root; a joint's parent and a root's
// collection are plain back-links, cleared when what they point to goes. A joint is in one place
// at a time: adding it under another joint moves it there, and a link that would make a joint
// its own ancestor is refused. Removing a joint leaves its entries (and those of the joints below
// it) in the collection as empty places, so that the numbers of the other joints stay; adding it
// again registers it (and every named joint below it) under its new paths.
//
// Everything here is used by one thread at a time, the thread of the script that owns it.
#include <memory>
#include <string_view>
#include <vector>

#include "graphics/graphicsdevice.h"
#include "graphics/texture.h"
#include "skeleton2d/firstnamedlist.h"
#include "skeleton2d/transform2d.h"
#include "type/kvrect.h"
#include "type/kvsize.h"
#include "type/kvstring.h"
#include "type/kvvector.h"
#include "utils/kvstringkey.h"

namespace Kelvane {

class Camera;
class Sprite;

namespace Skeleton2D {

class JointCollection;

// A joint's rectangle in world space: centre, size and angle (radians, single precision).
using WorldBox = OBB<double, unsigned int>;

class Joint {
public:
    // One texture slot: the image, where its top-left corner lies in joint space, and the part of
    // the texture drawn (pixels). An empty slot has location id 0, offset (0, 0), source 0.
    struct TextureInfo {
        TextureLocation location;
        Vector2T<float> offset;
        Rect<int, unsigned int> source;
    };

    Joint();
    // A joint of that name and size whose transform pivots about origin.
    Joint(const IString& name, const Vector2T<double>& origin, const Size<unsigned int>& size);
    // Releases the children (iteratively: chains may be deep); children that live on keep no
    // link to this joint.
    ~Joint();
    Joint(const Joint&) = delete;
    Joint& operator=(const Joint&) = delete;

    const IString& GetName() const { return m_name; }
    Transform2D& GetTransform() { return m_transform; }
    const Transform2D& GetTransform() const { return m_transform; }
    const Size<unsigned int>& GetSize() const { return m_size; }
    void SetSize(const Size<unsigned int>& size) { m_size = size; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    bool IsFrontOfParent() const { return m_frontOfParent; }

    // Attaches child here at position (relative to this joint's pivot): it leaves any earlier
    // parent first, a named child is indexed among the children under its name, and it and every
    // named joint below it are registered in the collection of this tree under their paths. The
    // front flag says whether it is drawn after (true) or before this joint's own textures.
    // Refused with a reported Exception: an empty child ("Joint2D is nullptr."), a child that is
    // this joint or one of its ancestors, and named joints under a tree whose top joint is not the
    // root of a collection.
    void AddChild(const Vector2T<float>& position, std::shared_ptr<Joint> child, bool frontOfParent = true);
    // Removes the first child entry holding that joint: later children move down one place, the
    // name index follows, the child's entries (and those below it) in the collection become empty
    // places, and the child's parent and transform links are cleared. False when it is not a child.
    bool RemoveChild(const std::shared_ptr<Joint>& child);
    // The child or descendant at a relative dotted path ("a.b" is child b of child a; among
    // children of one name the first added); empty for an empty path, an empty segment, a path
    // ending in a dot, or a name that is not there.
    std::shared_ptr<Joint> GetChild(const char* path) const;
    std::shared_ptr<Joint> operator[](const char* path) const { return GetChild(path); }

    const std::vector<std::shared_ptr<Joint>>& GetChildren() const { return m_children; }
    Joint* GetParent() const { return m_parent; }
    // The collection whose root this joint is (null for other joints).
    JointCollection* GetJointCollection() const { return m_pJointCollection; }
    // The collection of the tree this joint is in: that of its top joint (null when none).
    JointCollection* FindJointCollection() const;
    // Whether other is this joint or lies below it.
    bool Contains(const Joint* other) const;

    // Refreshes the world box and world-flipped flag of this joint and of every visible joint
    // below it; an invisible joint hides its whole subtree.
    void Update();
    // Rebuilds the matrices of this joint's transform and of every transform below it, parents
    // first, as Transform2D::UpdateMatrix does.
    void UpdateMatrices();
    const WorldBox& GetWorldObb() const;
    bool IsWorldFlipped() const;

    // Draws the visible subtree through the sprite batcher (inside the caller's batch), every
    // vertex moved by offset: the back children, the joint's textures in slot order, the front
    // children.
    void Render(const Vector2T<float>& offset) const;
    // Draws the outlines, pivot crosses and corner markers of the visible subtree.
    void RenderDebug(const Vector2T<float>& offset) const;

    void SetTexture(const char* name, const TextureLocation& location, const Vector2T<float>& offset,
                    const Rect<int, unsigned int>& source);
    void ClearTexture(const char* name);
    void ReserveTexture(const char* name);
    // Appends an empty slot under the name and returns its index.
    int AddTexture(const char* name);
    const std::vector<TextureInfo>& GetTextures() const { return m_textures; }
    // The slot index of a name, or -1.
    int GetTextureIndex(const char* name) const;

    // A deep copy of the subtree with its own joints and textures: its root gets the collection
    // and parent given, its descendants are linked as children. Nothing is registered.
    std::shared_ptr<Joint> Clone(JointCollection* collection, Joint* parent) const;

private:
    friend class JointCollection;

    // What walks over a whole tree read, flattened: kept by a top joint (one without parent) for
    // its tree, made when first needed and again after the tree has changed (joints, links,
    // visibility, texture slots). The joints with something to draw tell it their world matrices
    // whenever they change (Transform2D::SetWorldListener), and it keeps the quads' corners in
    // world space, so that drawing reads one compact list and still sees every matrix as it is.
    // What drawing reads of a slot, kept small: drawing reads thousands one after another.
    struct DrawItem {
        // x, y of the top-left, top-right, bottom-left and bottom-right corners in world space, in
        // single precision as the vertices go to the batcher: a body's list stays small enough
        // to stay in cache while thousands are drawn.
        float corners[8];
        TextureLocation location;
        int sourceLeft, sourceTop, sourceRight, sourceBottom;
    };
    // The quad of a slot in joint space, which only placing reads.
    struct DrawShape {
        float left, top, right, bottom;
        // Its corners placed by a world matrix, as Transform2D::ToWorld places points.
        void Place(const Transform2D::Affine& w, DrawItem& item) const;
    };
    struct TreeCache {
        std::vector<Joint*> all;     // every joint, parents first
        std::vector<Joint*> visible; // the visible ones (an invisible joint hides its subtree), parents first
        std::vector<DrawItem> draws; // the drawable texture slots of the visible ones, in drawing order
        std::vector<DrawShape> shapes; // their quads, entry for entry
        // The joints that tell it their matrices, each with its entries (a joint's slots are
        // drawn one after another); empty while stale.
        struct Mirror {
            Joint* joint;
            size_t first, count;
            DrawItem* items;         // set once the lists are complete
            const DrawShape* shapes;
        };
        std::vector<Mirror> mirrored;
    };
    static DrawShape ShapeOf(const TextureInfo& slot);
    static DrawItem MakeDrawItem(const Transform2D::Affine& world, const TextureInfo& slot, const DrawShape& shape);
    static void PlaceItems(void* mirror, const Transform2D::Affine& world);
    // This top joint's cache, made or remade when stale.
    const TreeCache& Cache() const;
    // Marks this top joint's cache stale, its mirrors ended (every mirrored joint is still in the
    // tree then); drop also frees it.
    void StaleCache() const;
    void DropCache();
    // A change of the tree's joints, links, visibility or texture slots: the cache of the top
    // joint above this one is stale.
    void TreeChanged();

    void UpdateWorldInfo();
    void RebuildChildNameIndex();
    // Registers joint under the path through the parents up to the top joint's collection.
    void RegisterPath(const IString& path, const std::shared_ptr<Joint>& joint);
    // Every named joint of the subtree of child (child included), registered under its path.
    void RegisterSubtree(const std::shared_ptr<Joint>& child);
    int GetChildIndex(const std::string& name) const;

    // What a drawing walk reads comes first, close together: joints are visited by the thousand.
    // A top joint's drawing reads its parent link, then goes straight to its cache's list.
    bool m_visible = true;
    bool m_frontOfParent = true;
    mutable bool m_cacheValid = false;
    // Listed in the valid cache of its top joint. While that cache is valid every joint of the
    // tree is (any change of the tree stales it), so a joint without the mark has no valid cache
    // above it to stale: building a deep chain does not walk up once per joint.
    mutable bool m_inValidCache = false;
    Joint* m_parent = nullptr;
    // The valid cache's lists.
    mutable const DrawItem* m_draws = nullptr;
    mutable size_t m_drawCount = 0;
    std::vector<std::shared_ptr<Joint>> m_children;
    std::vector<TextureInfo> m_textures;
    Transform2D m_transform;
    IString m_name;
    Size<unsigned int> m_size;
    StringKeyMap<int> m_textureIndex;
    JointCollection* m_pJointCollection = nullptr;
    // Name -> the indices of the children of that name, oldest first.
    StringKeyMap<std::vector<unsigned int>> m_childNames;
    // The world box is taken from the world matrix and size that the last Update saw, and worked
    // out when first asked for: an update costs a copy, not a square root and an arc tangent.
    struct BoxSource {
        double m11 = 0, m12 = 0, m21 = 0, m22 = 0, m41 = 0, m42 = 0;
        Size<unsigned int> size;
    };
    void ComputeWorldBox() const;
    BoxSource m_boxSource;
    mutable bool m_boxPending = false;
    mutable WorldBox m_worldBox;
    mutable bool m_worldFlipped = false;
    // Meaningful for a top joint only (valid with m_cacheValid): a joint that gets a parent
    // drops its own.
    mutable std::unique_ptr<TreeCache> m_cache;
};

class JointCollection {
public:
    JointCollection() = default;
    // A root still linked back here is unlinked.
    ~JointCollection();
    JointCollection(const JointCollection&) = delete;
    JointCollection& operator=(const JointCollection&) = delete;

    // The joint becomes the root and is registered under its own name (earlier entries stay).
    // A root it replaces is unlinked from the collection, and its entries and those of the joints
    // below it become empty places.
    void SetRoot(std::shared_ptr<Joint> root);
    const std::shared_ptr<Joint>& GetRoot() const { return m_root; }
    // The root, or a reported Exception "JointCollection has no root." for a collection without.
    Joint& RequireRoot() const;

    // Appends {name, joint}; a new name's lookup points at it. Returns the position.
    int AddJoint(const IString& name, std::shared_ptr<Joint> joint);
    // The joint of the first live entry of the name; empty when there is none.
    std::shared_ptr<Joint> GetJoint(const char* name) const;
    // Its position; a name that is not there is reported and thrown as "%s not found!".
    unsigned int GetJointIndex(const char* name) const;
    int GetJointCount() const { return m_joints.Count(); }
    // The joint at a position (null for an empty place); out of range: std::out_of_range.
    Joint* GetJointAt(int position) const { return m_joints[position].value.get(); }
    const IString& GetJointNameAt(int position) const { return m_joints[position].name; }

    bool IsFlip() const { return m_flip; }
    void SetFlip(bool flip) { m_flip = flip; }

    // A deep copy: its own tree, the same names at the same positions (empty places stay empty),
    // flip false. An entry whose joint is not in the tree is reported as "%s not found!".
    std::shared_ptr<JointCollection> Clone() const;

    // Draws the root's subtree at the offset of the camera (below); a standard exception while
    // drawing is reported and thrown as "Failed to render joints: %s". The collection must have a
    // root.
    void Render(const Camera& camera) const;
    void RenderDebug(const Camera& camera) const;
    // The offset that places a root at (x, y) where the camera's entry of this frame sees it:
    // with V that entry's view matrix and t = (x, y) mapped by V, (-t.x - x, t.y - y). A camera
    // the camera system has not recorded, or no running game framework, gives (0, 0), the offset
    // of a camera at the origin. A target display above 7, or an entry number past its display's
    // list: std::out_of_range.
    static Vector2T<float> GetRenderOffset(const Camera& camera, double x, double y);

    // Turns every entry of a joint in the subtree of top into an empty place.
    void ForgetSubtree(const Joint& top);

private:
    std::shared_ptr<Joint> m_root;
    FirstNamedList<std::shared_ptr<Joint>> m_joints;
    bool m_flip = false;
};

} // namespace Skeleton2D
} // namespace Kelvane
