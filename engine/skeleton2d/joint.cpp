/*
 * Builds and edits the joint tree of a 2-D skeleton and keeps three derived things in step with
 * it: the per-joint child name index, the numbered path list of the collection, and the flattened
 * cache of the top joint. AddChild and RemoveChild are where links change; both end the cache's
 * validity through TreeChanged and update the collection's entries. Visibility and texture slot
 * changes stale the same cache, which is rebuilt at its next use. Matrices are refreshed first,
 * then Update copies each world matrix, and the world box is computed from that copy when somebody
 * asks for it.
 */
#include "skeleton2d/joint.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/kvscriptnotify.h"

namespace Kelvane {
namespace Skeleton2D {

namespace {

// A non-negative single-precision length truncated to unsigned; NaN gives 0 and lengths beyond
// the range the largest value.
unsigned int SaturatedLength(float length)
{
    // Written as a negated comparison because NaN fails every ordered comparison and so lands here
    // too, together with zero.
    if (!(length > 0.0f)) return 0;
    // 4294967296 is 2^32, one past the largest 32-bit unsigned value; converting a float that
    // large would be undefined, so it is cut off before the cast.
    if (length >= 4294967296.0f) return UINT32_MAX;
    return static_cast<unsigned int>(length);
}

const char* TextOrEmpty(const char* text) { return text ? text : ""; }

} // namespace

// ---- joint ------------------------------------------------------------------------------------

Joint::Joint() = default;

Joint::Joint(const IString& name, const Vector2T<double>& origin, const Size<unsigned int>& size)
    : m_name(name), m_size(size)
{
    // A pivot at exactly (0, 0) leaves the transform as constructed and saves a matrix build.
    if (origin.x != 0 || origin.y != 0) {
        m_transform.origin = origin;
        m_transform.UpdateMatrix();
    }
}

Joint::~Joint()
{
    // The joints mirrored in this top joint's cache may outlive it.
    StaleCache();
    // Children that this joint alone holds are taken apart here, one level at a time, so that
    // destroying a long chain does not recurse once per joint.
    std::vector<std::shared_ptr<Joint>> pending = std::move(m_children);
    // A moved-from vector has an unspecified content, so it is emptied explicitly.
    m_children.clear();
    while (!pending.empty()) {
        std::shared_ptr<Joint> child = std::move(pending.back());
        pending.pop_back();
        if (!child) continue;
        // A child that someone else still holds lives on, and must not keep a pointer to the joint
        // being destroyed.
        if (child->m_parent == this) child->m_parent = nullptr;
        // A count of one means the local pointer is the last holder and the child dies at the end
        // of this pass. Its children are moved to the list first, so its own destructor finds
        // none. For a chain A-B-C, destroying A takes B, moves C to the list, frees B childless,
        // then frees C. A child held elsewhere keeps its subtree whole.
        if (child.use_count() == 1) {
            for (std::shared_ptr<Joint>& grandchild : child->m_children) {
                grandchild->m_parent = nullptr;
                pending.push_back(std::move(grandchild));
            }
            child->m_children.clear();
        }
    }
}

// Climbs from other towards the top, so the cost is the depth of other and not the size of this
// subtree. A null other gives false.
bool Joint::Contains(const Joint* other) const
{
    for (const Joint* j = other; j != nullptr; j = j->m_parent) {
        if (j == this) return true;
    }
    return false;
}

JointCollection* Joint::FindJointCollection() const
{
    const Joint* top = this;
    while (top->m_parent != nullptr) top = top->m_parent;
    return top->m_pJointCollection;
}

// Every refusal is thrown before anything is changed, so a refused child stays where it was. After
// that the order matters: leave the old parent, link here, rebuild matrices, drop the child's own
// cache, and register last, because paths are read through the new links.
void Joint::AddChild(const Vector2T<float>& position, std::shared_ptr<Joint> child, bool frontOfParent)
{
    if (!child) ReportAndThrow(IString("Joint2D is nullptr."));
    // Only a joint with children can be an ancestor: a fresh leaf needs no climb.
    if (child.get() == this || (!child->m_children.empty() && child->Contains(this))) {
        ReportAndThrow("Cannot add joint \"%s\" under \"%s\": it would become its own ancestor.",
                       child->m_name.c_str(), m_name.c_str());
    }
    // Named joints are registered in the collection of this tree: there must be one.
    bool hasNamed = false;
    {
        // Looks through the whole subtree, since an unnamed child may carry named joints further
        // down; the walk ends at the first name found.
        std::vector<const Joint*> walk{child.get()};
        while (!walk.empty() && !hasNamed) {
            const Joint* j = walk.back();
            walk.pop_back();
            if (!j->m_name.Empty()) hasNamed = true;
            for (const auto& c : j->m_children) walk.push_back(c.get());
        }
    }
    if (hasNamed && FindJointCollection() == nullptr) {
        ReportAndThrow("Cannot add joint \"%s\": the tree it joins has no joint collection (assign its top joint as "
                       "a collection's root first).",
                       child->m_name.c_str());
    }
    // This may be the same parent: the child then moves to the end of the list, its old collection
    // entries become empty places and it gets new ones.
    if (child->m_parent != nullptr) child->m_parent->RemoveChild(child);

    m_children.push_back(child);
    // Taken after the removal above, which can shift the places in this same list.
    const unsigned int index = static_cast<unsigned int>(m_children.size() - 1);
    if (!child->m_name.Empty()) {
        std::vector<unsigned int>& indices = m_childNames[StringKey(child->m_name)];
        // Appended, so the front of the list remains the oldest child of that name, the one
        // GetChildIndex returns.
        indices.push_back(index);
    }
    child->m_parent = this;
    Transform2D& t = child->m_transform;
    t.SetParent(&m_transform);
    // Rebuilt even when the position stays: the world matrices follow the new parent at once.
    t.position = Vector2T<double>(static_cast<double>(position.x), static_cast<double>(position.y));
    t.UpdateMatrix();
    child->m_frontOfParent = frontOfParent;
    // Also clears the cache marks and matrix listeners on the joints of the child's tree, leaving
    // them free for the cache of the tree they join.
    child->DropCache(); // no longer a top joint
    TreeChanged();
    RegisterSubtree(child);
}

// The path is relative to this joint, and the names above are put before it. With this joint "arm"
// under a root "body", the path "hand.tip" is registered as "body.arm.hand.tip".
void Joint::RegisterPath(const IString& path, const std::shared_ptr<Joint>& joint)
{
    // The names up to the top joint, joined once: a deep joint's path is not copied per level.
    std::vector<const IString*> names;
    Joint* j = this;
    for (;;) {
        names.push_back(&j->m_name);
        if (j->m_parent == nullptr) break;
        j = j->m_parent;
    }
    // Checked by AddChild before anything changed.
    if (j->m_pJointCollection == nullptr) return;
    std::string full;
    // The names were gathered from the bottom up, so they are joined in reverse.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        full += (*it)->c_str();
        full += '.';
    }
    full += path.c_str();
    j->m_pJointCollection->AddJoint(IString(full.c_str()), joint);
}

// An unnamed joint gets no entry but still takes part in the paths below it: with an unnamed child
// that has a child "b", the relative path of the latter is ".b", and under "root" it is registered
// as "root..b".
void Joint::RegisterSubtree(const std::shared_ptr<Joint>& child)
{
    // Pre-order; each joint's path relative to this joint is built as the walk goes down.
    struct Item {
        std::shared_ptr<Joint> joint;
        IString path;
    };
    std::vector<Item> walk;
    walk.push_back(Item{child, child->m_name});
    while (!walk.empty()) {
        // Moved out before the pop, because the pushes below may reallocate the list.
        Item item = std::move(walk.back());
        walk.pop_back();
        if (!item.joint->m_name.Empty()) RegisterPath(item.path, item.joint);
        const auto& children = item.joint->m_children;
        // Pushed last to first, so the first child is popped first and positions are handed out in
        // child order, each parent before its children.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            walk.push_back(Item{*it, IString("%s.%s", item.path.c_str(), (*it)->m_name.c_str())});
        }
    }
}

bool Joint::RemoveChild(const std::shared_ptr<Joint>& child)
{
    if (!child) return false;
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) return false;
    // The argument may be a reference to the very element erased below, and the top joint's cache
    // still lists the joint by raw pointer until TreeChanged has run. This copy keeps it alive
    // through both.
    const std::shared_ptr<Joint> held = child;
    if (JointCollection* collection = FindJointCollection()) collection->ForgetSubtree(*held);
    m_children.erase(it);
    // Each child after the erased one has moved down a place. With children a, b, a the index
    // holds a: {0, 2} and b: {1}; after removing the first it must hold a: {1} and b: {0}.
    RebuildChildNameIndex();
    held->m_parent = nullptr;
    held->m_transform.RemoveFromParent();
    TreeChanged();
    return true;
}

// Indices are added in ascending order, which keeps the oldest child of a name at the front.
// Unnamed children are left out and cannot be found by name.
void Joint::RebuildChildNameIndex()
{
    m_childNames.clear();
    for (size_t i = 0; i < m_children.size(); ++i) {
        const IString& name = m_children[i]->m_name;
        if (!name.Empty()) m_childNames[StringKey(name)].push_back(static_cast<unsigned int>(i));
    }
}

int Joint::GetChildIndex(const std::string& name) const
{
    auto it = m_childNames.find(StringKey(name.c_str()));
    if (it == m_childNames.end() || it->second.empty()) return -1;
    return static_cast<int>(it->second.front());
}

// Goes down one level per segment and takes the first child of each name without trying its
// namesakes: if two children are called "a" and only the second has a "b", then "a.b" finds
// nothing.
std::shared_ptr<Joint> Joint::GetChild(const char* path) const
{
    std::string_view rest(TextOrEmpty(path));
    const Joint* joint = this;
    for (;;) {
        const size_t dot = rest.find('.');
        const std::string segment(rest.substr(0, dot));
        // Catches a null or empty path, a leading dot and two dots in a row.
        if (segment.empty()) return nullptr;
        const int index = joint->GetChildIndex(segment);
        if (index < 0) return nullptr;
        const std::shared_ptr<Joint>& child = joint->m_children[static_cast<size_t>(index)];
        if (dot == std::string_view::npos) return child;
        rest = rest.substr(dot + 1);
        if (rest.empty()) return nullptr;
        joint = child.get();
    }
}

void Joint::SetVisible(bool visible)
{
    // Setting the same value again must not cost a cache rebuild.
    if (m_visible == visible) return;
    m_visible = visible;
    TreeChanged();
}

// The first change clears the marks on every joint of the tree, so a run of further edits returns
// at once instead of climbing each time.
void Joint::TreeChanged()
{
    if (!m_inValidCache) return;
    Joint* top = this;
    while (top->m_parent != nullptr) top = top->m_parent;
    top->StaleCache();
}

// The validity flag guards m_cache, which may be null while the flag is false. The listeners have
// to be taken off before the mirror list is cleared, because each transform holds a pointer to its
// element in that list. The other lists stay until Cache refills them; nothing may read m_draws in
// the meantime.
void Joint::StaleCache() const
{
    if (!m_cacheValid) return;
    m_cacheValid = false;
    for (Joint* j : m_cache->all) j->m_inValidCache = false;
    for (const TreeCache::Mirror& m : m_cache->mirrored) m.joint->m_transform.SetWorldListener(nullptr, nullptr);
    m_cache->mirrored.clear();
}

// Unhooking comes first: the transforms' listeners point into the memory freed here.
void Joint::DropCache()
{
    StaleCache();
    m_cache.reset();
}

// A top joint runs through its flattened list, where each parent precedes its children, so each
// joint can build its own matrix on a parent that is already up to date. A lower joint has no list
// and leaves the descent to its transform.
void Joint::UpdateMatrices()
{
    if (m_parent != nullptr) {
        m_transform.UpdateMatrix();
        return;
    }
    for (Joint* j : Cache().all) j->m_transform.UpdateOwnMatrix();
}

void Joint::Update()
{
    // The box of a hidden joint is left as the last Update made it. Hidden ancestors are not
    // looked at when Update is called on a lower joint.
    if (!m_visible) return;
    if (m_parent == nullptr) {
        for (Joint* j : Cache().visible) j->UpdateWorldInfo();
        return;
    }
    // Scratch kept per thread: an update runs no code of anyone else, so it never nests.
    static thread_local std::vector<Joint*> walk __attribute__((tls_model("initial-exec")));
    walk.clear();
    walk.push_back(this);
    while (!walk.empty()) {
        Joint* j = walk.back();
        walk.pop_back();
        j->UpdateWorldInfo();
        for (auto it = j->m_children.rbegin(); it != j->m_children.rend(); ++it) {
            if ((*it)->m_visible) walk.push_back(it->get());
        }
    }
}

// Takes a snapshot of the matrix and size. Moving or resizing the joint afterwards does not show
// in the world box until the next Update.
void Joint::UpdateWorldInfo()
{
    const Transform2D::Affine& w = m_transform.GetWorldAffine();
    m_boxSource = BoxSource{w.m11, w.m12, w.m21, w.m22, w.m41, w.m42, m_size};
    m_boxPending = true;
}

// The first read after an Update does the work and stores the result in mutable members, so even
// this const call writes. Before the first Update it returns the box as constructed.
const WorldBox& Joint::GetWorldObb() const
{
    if (m_boxPending) ComputeWorldBox();
    return m_worldBox;
}

bool Joint::IsWorldFlipped() const
{
    if (m_boxPending) ComputeWorldBox();
    return m_worldFlipped;
}

// Uses three points: both ends of the left edge and the middle of the right edge. Width runs from
// the middle of the left edge to that of the right, height is the left edge, and the angle points
// from the centre to the right. A 10 by 4 joint moved by (100, 50) gives p0 (100, 50), p1 (100,
// 54), pR (110, 52), hence centre (105, 52), width 10, height 4, angle 0.
void Joint::ComputeWorldBox() const
{
    m_boxPending = false;
    const BoxSource& b = m_boxSource;
    auto map = [&b](double x, double y) { return Vector2T<double>(x * b.m11 + y * b.m21 + b.m41, x * b.m12 + y * b.m22 + b.m42); };
    const double w = b.size.width, h = b.size.height;
    const Vector2T<double> p0 = map(0, 0);
    const Vector2T<double> p1 = map(0, h);
    const Vector2T<double> pL((p0.x + p1.x) / 2, (p0.y + p1.y) / 2);
    const Vector2T<double> pR = map(w, h / 2);
    const Vector2T<double> centre((pL.x + pR.x) / 2, (pL.y + pR.y) / 2);
    // The lengths and the mirror test in single precision, from coordinates narrowed to float.
    const float lx = static_cast<float>(pL.x), ly = static_cast<float>(pL.y);
    const float rx = static_cast<float>(pR.x), ry = static_cast<float>(pR.y);
    const float ax = static_cast<float>(p0.x), ay = static_cast<float>(p0.y);
    const float bx = static_cast<float>(p1.x), by = static_cast<float>(p1.y);
    const float width = std::sqrt((lx - rx) * (lx - rx) + (ly - ry) * (ly - ry));
    const float height = std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by));
    m_worldBox.x = centre.x;
    m_worldBox.y = centre.y;
    m_worldBox.width = SaturatedLength(width);
    m_worldBox.height = SaturatedLength(height);
    m_worldBox.angle = static_cast<float>(std::atan2(pR.y - centre.y, pR.x - centre.x));
    // The sign of a cross product tells which way round the three points lie. In the example above
    // it is 10 * -2 - 2 * 10 = -40, not flipped; with x mirrored, pR is (90, 52) and it is 20 + 20
    // = 40, flipped. A joint without area gives 0 and counts as not flipped.
    m_worldFlipped = ((rx - ax) * (ry - by) - (ry - ay) * (rx - bx)) > 0.0f;
}

// ---- textures ---------------------------------------------------------------------------------

int Joint::GetTextureIndex(const char* name) const
{
    auto it = m_textureIndex.find(StringKey(TextOrEmpty(name)));
    return it == m_textureIndex.end() ? -1 : it->second;
}

// Does not look for an existing slot: a repeated name gets a second one and the lookup moves to
// it, while the earlier slot stays in the list and is still drawn if filled. The other texture
// methods therefore look the name up first.
int Joint::AddTexture(const char* name)
{
    m_textures.push_back(TextureInfo());
    const int index = static_cast<int>(m_textures.size() - 1);
    m_textureIndex[StringKey(std::string(TextOrEmpty(name)))] = index;
    TreeChanged();
    return index;
}

void Joint::SetTexture(const char* name, const TextureLocation& location, const Vector2T<float>& offset,
                       const Rect<int, unsigned int>& source)
{
    int index = GetTextureIndex(name);
    if (index < 0) index = AddTexture(name);
    // Taken after AddTexture, which may have moved the array.
    TextureInfo& slot = m_textures[static_cast<size_t>(index)];
    slot.location = location;
    slot.offset = offset;
    slot.source = source;
    TreeChanged();
}

void Joint::ClearTexture(const char* name)
{
    int index = GetTextureIndex(name);
    if (index < 0) index = AddTexture(name);
    // The slot is emptied in place and not erased, so the indices of the others hold.
    m_textures[static_cast<size_t>(index)] = TextureInfo();
    TreeChanged();
}

// Slots are drawn in index order, so reserving a name fixes its layer before its image is known.
// An existing slot keeps its content.
void Joint::ReserveTexture(const char* name)
{
    if (GetTextureIndex(name) < 0) AddTexture(name);
}

// ---- cloning ----------------------------------------------------------------------------------

std::shared_ptr<Joint> Joint::Clone(JointCollection* collection, Joint* parent) const
{
    auto copyOf = [](const Joint& from) {
        auto to = std::make_shared<Joint>();
        to->m_name = from.m_name;
        to->m_size = from.m_size;
        const Transform2D& t = from.m_transform;
        const Transform2D defaults;
        // A transform still at its defaults needs no copy and no matrix build.
        if (t.position != defaults.position || t.rotation != defaults.rotation || t.scale != defaults.scale ||
            t.origin != defaults.origin) {
            to->m_transform.position = t.position;
            to->m_transform.rotation = t.rotation;
            to->m_transform.scale = t.scale;
            to->m_transform.origin = t.origin;
            to->m_transform.UpdateMatrix();
        }
        to->m_visible = from.m_visible;
        to->m_frontOfParent = from.m_frontOfParent;
        to->m_textures = from.m_textures;
        to->m_textureIndex = from.m_textureIndex;
        return to;
    };
    std::shared_ptr<Joint> root = copyOf(*this);
    root->m_pJointCollection = collection;
    root->m_parent = parent;
    // Breadth by breadth: each copy gets its children in order, linked as AddChild links them.
    std::vector<std::pair<const Joint*, Joint*>> walk{{this, root.get()}};
    while (!walk.empty()) {
        auto [from, to] = walk.back();
        walk.pop_back();
        for (const std::shared_ptr<Joint>& child : from->m_children) {
            std::shared_ptr<Joint> copy = copyOf(*child);
            copy->m_parent = to;
            copy->m_transform.SetParent(&to->m_transform);
            to->m_children.push_back(copy);
            walk.emplace_back(child.get(), copy.get());
        }
        // Done once per joint, after its children are complete.
        to->RebuildChildNameIndex();
    }
    // The world matrices follow the links now in place.
    root->m_transform.UpdateMatrix();
    return root;
}

// ---- collection -------------------------------------------------------------------------------

JointCollection::~JointCollection()
{
    // The root may have been given to another collection since, whose link must stay.
    if (m_root && m_root->m_pJointCollection == this) m_root->m_pJointCollection = nullptr;
}

Joint& JointCollection::RequireRoot() const
{
    if (!m_root) ReportAndThrow(IString("JointCollection has no root."));
    return *m_root;
}

// Setting the current root again keeps its entries and appends one more under its name. Only the
// root is entered here; joints below it get their entries through AddChild.
void JointCollection::SetRoot(std::shared_ptr<Joint> root)
{
    if (!root) ReportAndThrow(IString("Joint2D is nullptr."));
    if (m_root && m_root != root) {
        ForgetSubtree(*m_root);
        if (m_root->m_pJointCollection == this) m_root->m_pJointCollection = nullptr;
    }
    m_root = root;
    root->m_pJointCollection = this;
    AddJoint(root->m_name, root);
}

int JointCollection::AddJoint(const IString& name, std::shared_ptr<Joint> joint)
{
    return m_joints.Append(name, std::move(joint));
}

std::shared_ptr<Joint> JointCollection::GetJoint(const char* name) const
{
    const int position = m_joints.IndexOf(name);
    return position < 0 ? nullptr : m_joints[position].value;
}

unsigned int JointCollection::GetJointIndex(const char* name) const
{
    return static_cast<unsigned int>(m_joints.GetIndex(name));
}

// Membership is tested by climbing from each entry, so the links inside the subtree must still be
// intact. Places are emptied, not erased, since a position is a joint's number: with body 0,
// body.arm 1, body.arm.hand 2 and body.leg 3, forgetting the arm empties 1 and 2 and the leg stays
// 3.
void JointCollection::ForgetSubtree(const Joint& top)
{
    auto& entries = m_joints.Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].value || !top.Contains(entries[i].value.get())) continue;
        entries[i].value.reset();
    }
    // Each name finds its first live entry, if any.
    m_joints.RebuildLookup([](const auto& entry) { return entry.value != nullptr; });
}

std::shared_ptr<JointCollection> JointCollection::Clone() const
{
    auto copy = std::make_shared<JointCollection>();
    if (!m_root) return copy;
    std::shared_ptr<Joint> root = m_root->Clone(copy.get(), nullptr);
    // Assigned directly, because SetRoot would append an entry of its own ahead of those copied
    // below.
    copy->m_root = root;
    // Each joint of this tree to its copy: the walks of both trees meet the joints in one order.
    std::unordered_map<const Joint*, std::shared_ptr<Joint>> copies;
    std::vector<std::pair<const Joint*, std::shared_ptr<Joint>>> walk{{m_root.get(), root}};
    while (!walk.empty()) {
        auto [from, to] = std::move(walk.back());
        walk.pop_back();
        // Joint::Clone keeps the order of children, so equal indices are counterparts.
        for (size_t i = 0; i < from->m_children.size(); ++i)
            walk.emplace_back(from->m_children[i].get(), to->m_children[i]);
        copies.emplace(from, std::move(to));
    }
    // Copied in order with the empty places, so a number means the same joint in both collections.
    for (const auto& entry : m_joints.Entries()) {
        std::shared_ptr<Joint> joint;
        if (entry.value) {
            auto it = copies.find(entry.value.get());
            if (it == copies.end()) ReportAndThrow("%s not found!", entry.name.c_str());
            joint = it->second;
        }
        // An empty place stays one.
        copy->m_joints.Append(entry.name, std::move(joint));
    }
    // A path that was removed and added again has an empty place before its live one; the lookup
    // must find the live one.
    copy->m_joints.RebuildLookup([](const auto& entry) { return entry.value != nullptr; });
    return copy;
}

} // namespace Skeleton2D
} // namespace Kelvane
