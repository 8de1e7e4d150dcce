/*
 * Turns the skeleton definitions of mods into records and builds live skeletons from those
 * records. Loading has two phases: Register gives each name an id and grows the record list, then
 * Initialize looks the names up again and fills the records, so it must come second. Records of
 * all mods share one list indexed by id, whichever mod's name table the id came from.
 * BuildSkeleton reads a filled record and returns a new figure in which joint number j is bone id
 * j.
 */
#include "entities/skeletonregistry.h"

#include <exception>
#include <stdexcept>

#include "blocks/blockfiles.h"
#include "blocks/jsonreaders.h"
#include "content/contentkinds.h"
#include "content/jsonids.h"
#include "content/loadingprogress.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "entities/skeleton.h"
#include "type/kvstring.h"

using Kelvane::Json;

// Set by the constructor to the newest registry and null when that one is gone; it owns nothing.
SkeletonRegistry* g_skeletonRegistry = nullptr;

namespace {

constexpr const char* SKELETONS_FILE = "data\\skeletons.json";
// The mod's container of the "skeletons" object folder.
constexpr int SKELETON_CONTAINER = 16;

[[noreturn]] void ThrowNoKey(const std::string& name)
{
    throw std::runtime_error(Kelvane::IString("Cannot get value from key: \"%s\"\n", name.c_str()).Str());
}

int32_t IntOrZero(const Json& value)
{
    int32_t out = 0;
    ReadJsonInt(out, value);
    return out;
}

// Anything but an array leaves x and y at the values they came with.
void ReadPoint(int32_t& x, int32_t& y, const Json& value)
{
    if (!value.IsArray()) return;
    x = IntOrZero(value[0]);
    y = IntOrZero(value[1]);
}

SkeletonChild ReadChild(const SkeletonRecord& record, const Json& definition)
{
    SkeletonChild child;
    const Json& joint = definition.Get("childJoint");
    if (!joint.IsString()) ThrowCannotReadJson(joint);
    // The name is looked up in the record, so all joint names must be numbered before any child is
    // read; an unknown one throws.
    child.child = record.JointID(joint.ToString());
    ReadPoint(child.pointX, child.pointY, definition.Get("point"));
    ReadPoint(child.childPointX, child.childPointY, definition.Get("childPoint"));
    ReadJsonBool(child.isSendRotateInfo, definition.Get("isSendRotateInfo"), true);
    ReadJsonBool(child.isSendFixPosition, definition.Get("isSendFixPosition"), true);
    ReadJsonBool(child.isChildRotatePoint, definition.Get("isChildRotatePoint"));
    ReadJsonBool(child.isRotatePoint, definition.Get("isRotatePoint"));
    return child;
}

void ReadJoint(const SkeletonRecord& record, SkeletonJoint& joint, const Json& definition)
{
    ReadJsonBool(joint.isItem, definition.Get("isItem"));
    // An item joint skips the other branch entirely: sizes, offsets and isRoot written for it are
    // not read.
    if (joint.isItem) {
        // The held item's bone takes the item's box when an item is held.
        joint.width = joint.height = joint.textureWidth = joint.textureHeight = 32;
    } else {
        ReadJsonInt(joint.width, definition.Get("width"), true);
        ReadJsonInt(joint.height, definition.Get("height"), true);
        ReadJsonInt(joint.textureOffsetX, definition.Get("textureOffsetX"), true);
        ReadJsonInt(joint.textureOffsetY, definition.Get("textureOffsetY"), true);
        ReadJsonInt(joint.textureWidth, definition.Get("textureWidth"), true);
        ReadJsonInt(joint.textureHeight, definition.Get("textureHeight"), true);
        ReadJsonInt(joint.textureBeginIndex, definition.Get("textureBeginIndex"), true);
        ReadJsonInt(joint.textureCount, definition.Get("textureCount"));
        ReadJsonInt(joint.texturePeriod, definition.Get("texturePeriod"));
        ReadJsonInt(joint.rootOffsetX, definition.Get("rootOffsetX"));
        ReadJsonInt(joint.rootOffsetY, definition.Get("rootOffsetY"));
        ReadJsonInt(joint.rotateX, definition.Get("rotateX"));
        ReadJsonInt(joint.rotateY, definition.Get("rotateY"));
        ReadJsonBool(joint.isRoot, definition.Get("isRoot"));
    }
    // Children are appended. In a derived skeleton they join those copied from the parent: two
    // inherited and one listed here make three.
    for (const Json& child : definition.Get("childs").Elements()) joint.childs.push_back(ReadChild(record, child));
}

// A skeleton instance recurses down the children: a joint reached again from its own children
// would never end. Names the first joint found on such a loop.
void CheckNoCycle(const SkeletonRecord& record, const std::string& skeletonName)
{
    // Depth-first walk with its own stack, each entry holding a joint and the position of its next
    // child. A child in state 1 is still on the stack, so it is an ancestor and closes a loop; one
    // in state 2 is merely shared and allowed. With 0 to 1, 1 to 2 and 2 to 0, the walk from 0
    // meets 0 again at joint 2 and throws.
    const size_t n = record.joints.size();
    std::vector<uint8_t> state(n, 0); // 0 unvisited, 1 on the walk, 2 done
    std::vector<std::pair<size_t, size_t>> stack;
    for (size_t start = 0; start < n; ++start) {
        if (state[start]) continue;
        stack.push_back({start, 0});
        state[start] = 1;
        while (!stack.empty()) {
            // These names refer into the stack, and the push_back below may move it, so next is
            // advanced before the push and neither is used after it.
            auto& [joint, next] = stack.back();
            const std::vector<SkeletonChild>& childs = record.joints[joint].childs;
            if (next == childs.size()) {
                state[joint] = 2;
                stack.pop_back();
                continue;
            }
            const int32_t child = childs[next++].child;
            if (child < 0 || static_cast<size_t>(child) >= n) continue;
            if (state[static_cast<size_t>(child)] == 1) {
                // The number stands in when no name maps to the joint.
                std::string name = "#" + std::to_string(child);
                for (const auto& entry : record.jointNames)
                    if (entry.second == child) name = entry.first;
                throw std::runtime_error(Kelvane::IString("The joint \"%s\" of the skeleton \"%s\" hangs from its own "
                                                          "children (\"childJoint\" makes a loop).\n",
                                                          name.c_str(), skeletonName.c_str())
                                             .Str());
            }
            if (state[static_cast<size_t>(child)] == 0) {
                state[static_cast<size_t>(child)] = 1;
                stack.push_back({static_cast<size_t>(child), 0});
            }
        }
    }
}

} // namespace

int32_t SkeletonRecord::JointID(const std::string& name) const
{
    const auto it = jointNames.find(name);
    if (it == jointNames.end()) ThrowNoKey(name);
    return it->second;
}

// One blank record exists from the start, so index 0 is valid before any name is registered.
SkeletonRegistry::SkeletonRegistry() : m_skeletons(1) { g_skeletonRegistry = this; }

SkeletonRegistry::~SkeletonRegistry()
{
    // Compared first, so destroying an older registry does not clear the pointer to a newer one.
    if (g_skeletonRegistry == this) g_skeletonRegistry = nullptr;
}

const SkeletonRecord& SkeletonRegistry::At(int64_t id) const
{
    if (id < 0 || static_cast<uint64_t>(id) >= m_skeletons.size())
        throw std::out_of_range("invalid vector<T> subscript");
    return m_skeletons[static_cast<size_t>(id)];
}

SkeletonRecord& SkeletonRegistry::At(int64_t id)
{
    // Reuses the range check of the const overload. Casting the const away is allowed because this
    // overload is only reached on a registry that is not const.
    return const_cast<SkeletonRecord&>(static_cast<const SkeletonRegistry&>(*this).At(id));
}

const SkeletonRecord& SkeletonRegistry::Get(const Mod* mod, const std::string& name) const
{
    // Without a mod the name is looked up in the root table; either way the id indexes the same
    // list.
    const NameIdMapper& registry = mod ? mod->registries[ModKind::SKELETON] : RootRegistry(ModKind::SKELETON);
    return At(registry.GetID(name));
}

void SkeletonRegistry::RegisterName(Mod& mod, const std::string& name)
{
    NameIdMapper& registry = mod.registries[ModKind::SKELETON];
    registry.Register(name);
    // The size follows the root's count, not this mod's: with 3 names counted there are 4 records,
    // 0 to 3. Growing may move the records, so no reference from At or Get may be kept across a
    // registration.
    m_skeletons.resize(static_cast<size_t>(registry.Root().Count()) + 1);
}

void SkeletonRegistry::Register(Mod& mod)
{
    ContentFiles::RegisterNames(mod, SKELETONS_FILE, mod.contents[SKELETON_CONTAINER],
                                [&](const std::string& name) { RegisterName(mod, name); });
}

void SkeletonRegistry::Initialize(Mod& mod)
{
    int done = 0;
    // The file's errors read "Register Error" in this phase too.
    ContentFiles::ReadDataFile(mod, SKELETONS_FILE, "Register", done,
                               static_cast<int>(mod.contents[SKELETON_CONTAINER].ordered.size()),
                               [&](const std::string& name, const Json& data) { ReadSkeleton(mod, name, data); });
    // Read after the data file, so a skeleton of the folder can name one from the file as its
    // default.
    ContentFiles::ReadFolder(mod, mod.contents[SKELETON_CONTAINER], "Initialize", done,
                             [&](const std::string& name, const Json& data) { ReadSkeleton(mod, name, data); });
}

void SkeletonRegistry::ReadSkeleton(Mod& mod, const std::string& name, const Json& definition)
{
    const NameIdMapper& registry = mod.registries[ModKind::SKELETON];
    SkeletonRecord& record = At(registry.GetID(name));
    // The parent is copied as it stands at this moment, so it must have been read earlier; one not
    // yet read passes on no joints.
    const Json& parentName = definition.Get("defaultSkeleton");
    const bool derived = parentName.IsString();
    if (derived) {
        // Copied first: the parent may be this record itself.
        SkeletonRecord parent = At(registry.GetID(parentName.ToString()));
        record = std::move(parent);
    }
    const Json& joints = definition.Get("joints");
    // A first pass numbers every joint, so a child may name a joint defined further down: "body"
    // then "arm" become 0 and 1, and body can list arm before arm is read. A name met twice adds
    // two joints but maps to the later one. A derived skeleton skips this and keeps its parent's
    // numbering.
    if (!derived) {
        for (const Json& element : joints.Elements())
            for (const Json::Member& member : element.Members()) {
                record.joints.emplace_back();
                record.jointNames[member.first] = static_cast<int32_t>(record.joints.size()) - 1;
            }
    }
    static const Json EMPTY = Json::MakeObject();
    for (const Json& element : joints.Elements())
        for (const Json::Member& member : element.Members()) {
            // In a derived skeleton, a joint name the parent lacks throws here: it can change
            // inherited joints but not add any.
            const int32_t number = record.JointID(member.first);
            ReadJoint(record, record.joints[static_cast<size_t>(number)],
                      member.second.IsObject() ? member.second : EMPTY);
        }
    // Runs after the last joint, because a loop may be closed by any later joint or through
    // inherited children.
    CheckNoCycle(record, name);
}

std::shared_ptr<SkeletonNS::Entity> BuildSkeleton(const SkeletonRecord& record, int32_t boxWidth, int32_t boxHeight)
{
    // Init fixes the size of the joint table, so the links are counted first. More than 1024
    // joints or links make Init throw.
    int32_t linkCount = 0;
    for (const SkeletonJoint& joint : record.joints) linkCount += static_cast<int32_t>(joint.childs.size());
    auto skeleton = std::make_shared<SkeletonNS::Entity>();
    skeleton->Init(boxWidth, boxHeight, static_cast<int32_t>(record.joints.size()), linkCount);
    for (size_t j = 0; j < record.joints.size(); ++j) {
        const SkeletonJoint& joint = record.joints[j];
        const int32_t id = static_cast<int32_t>(j);
        // The skeleton starts empty and bones are appended in order, so index equals id here.
        // Layer 0 gets a default texture location, leaving the picture to the caller.
        const int32_t index = skeleton->AddBone(id, Kelvane::TextureLocation(), joint.width, joint.height,
                                                joint.textureOffsetX, joint.textureOffsetY, joint.textureWidth,
                                                joint.textureHeight, joint.textureBeginIndex, joint.textureCount,
                                                joint.texturePeriod);
        // Stays hidden until SetItemJoint puts an item on it.
        if (joint.isItem) skeleton->bones[static_cast<size_t>(index)].hidden = 1;
        // With several roots the last one wins; with none, Init's root 0 stays. The rotation point
        // goes in before any link points, so it is point 0 of its bone.
        if (joint.isRoot) {
            skeleton->root = index;
            skeleton->rootOffsetX = joint.rootOffsetX;
            skeleton->rootOffsetY = joint.rootOffsetY;
            skeleton->AddBonePoint(id, joint.rotateX, joint.rotateY, true);
        }
    }
    int32_t jointIndex = 0;
    // A second pass, since a child may have a higher number than its parent and its bone must
    // exist before it gets a point.
    for (size_t j = 0; j < record.joints.size(); ++j)
        for (const SkeletonChild& child : record.joints[j].childs) {
            const int32_t parent = static_cast<int32_t>(j);
            // Each link adds a new point on both sides. A root with two children ends up with
            // point 0 for its rotation and points 1 and 2 for the links, while each child hangs by
            // its own point 0. SetItemJoint grips an item bone at point 0, so the link from its
            // parent has to be the first to give that bone a point.
            const int32_t parentPoint = skeleton->AddBonePoint(parent, child.pointX, child.pointY, child.isRotatePoint);
            const int32_t childPoint =
                skeleton->AddBonePoint(child.child, child.childPointX, child.childPointY, child.isChildRotatePoint);
            // isSendRotateInfo becomes the link's addAngle and isSendFixPosition its useRotated.
            skeleton->AddJoint(jointIndex++, parent, parentPoint, child.child, childPoint, child.isSendRotateInfo,
                               child.isSendFixPosition);
        }
    return skeleton;
}
