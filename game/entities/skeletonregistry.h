#pragma once
// SkeletonRegistry: the skeletons that mods define in "data\skeletons.json" and in their
// "skeletons" object folder: named sets of joints (bones) with their sizes, texture strips and the
// links between them, in the terms of SkeletonNS::Entity. A definition may derive from another
// by "defaultSkeleton": it starts as a copy of that skeleton and may change its joints (not add
// any). NPC definitions name skeletons; scripts ask for joint numbers by name.
//
// Filled on the loading thread before the game data are marked loaded; read-only afterwards.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "content/contentstore.h"
#include "utils/kvjson.h"

class Mod;
namespace SkeletonNS {
class Entity;
}

struct SkeletonChild {
    int32_t pointX = 0, pointY = 0;
    int32_t child = -1; // joint number of the child
    int32_t childPointX = 0, childPointY = 0;
    bool isSendRotateInfo = false;   // the child's angle is relative to this joint's
    bool isSendFixPosition = false;  // the child follows the point's rotated position
    bool isChildRotatePoint = false; // the child point becomes the child's pivot point
    bool isRotatePoint = false;      // this joint's point becomes its pivot point
};

struct SkeletonJoint {
    int32_t width = 0, height = 0;
    int32_t textureOffsetX = 0, textureOffsetY = 0;
    int32_t textureWidth = 0, textureHeight = 0;
    int32_t textureBeginIndex = 0, textureCount = 1, texturePeriod = 8;
    int32_t rootOffsetX = 0, rootOffsetY = 0;
    int32_t rotateX = 0, rotateY = 0;
    bool isRoot = false;
    bool isItem = false;
    std::vector<SkeletonChild> childs;
};

struct SkeletonRecord {
    std::vector<SkeletonJoint> joints;
    std::map<std::string, int32_t> jointNames;
    // The joint number of a name; "Cannot get value from key" (std::runtime_error) when absent.
    int32_t JointID(const std::string& name) const;
};

class SkeletonRegistry : public ContentStore {
public:
    SkeletonRegistry();
    ~SkeletonRegistry() override;
    SkeletonRegistry(const SkeletonRegistry&) = delete;
    SkeletonRegistry& operator=(const SkeletonRegistry&) = delete;

    // Register phase of one mod: the names of "data\skeletons.json", then those of the
    // "skeletons" container (already linked by "defaultSkeleton" when the mod's contents were
    // loaded). Errors read "data\skeletons.json Register Error:\n..." or "<object path> Register
    // Error:\n...".
    void Register(Mod& mod);
    // Initialize phase: every definition of the file, then the container's. A joint whose
    // children lead back to it is refused, naming the file and the joint.
    void Initialize(Mod& mod);
    // Reads one definition into the record of the name's id in the mod's skeleton registry.
    void ReadSkeleton(Mod& mod, const std::string& name, const Kelvane::Json& definition);

    int32_t Count() const { return static_cast<int32_t>(m_skeletons.size()) - 1; }
    // The record of an id; an id outside the table throws std::out_of_range.
    const SkeletonRecord& At(int64_t id) const;
    SkeletonRecord& At(int64_t id);
    // The record of a skeleton name through the mod's registry (the root's without a mod);
    // an unregistered name throws "Cannot get id from key".
    const SkeletonRecord& Get(const Mod* mod, const std::string& name) const;

private:
    void RegisterName(Mod& mod, const std::string& name);
    std::vector<SkeletonRecord> m_skeletons;
};

extern SkeletonRegistry* g_skeletonRegistry;

// Builds a skeleton instance from a record: one bone a joint (bone id = joint number), its points
// and links from the joints' children, the root joint's offsets and pivot. A record without joints
// gives an empty skeleton.
std::shared_ptr<SkeletonNS::Entity> BuildSkeleton(const SkeletonRecord& record, int32_t boxWidth, int32_t boxHeight);
