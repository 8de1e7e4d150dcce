// Skeleton definitions: the input is cut at "|||" into "data\skeletons.json" and two files of the
// "skeletons" object folder (linked by "defaultSkeleton"), read by the skeleton registry's two
// phases. Whatever the files hold, the registry either refuses them with a message or ends with a
// record for each name whose children name joints of their skeleton without a loop; every record
// then builds into a skeleton that updates, poses and draws.
#include "contentfuzz.h"
#include "content/modkind.h"
#include "entities/skeleton.h"
#include "entities/skeletonregistry.h"

namespace {

struct NoDrawing : SkeletonNS::BoneDrawer {
    size_t bones = 0;
    void DrawBone(const SkeletonNS::Bone&) override { ++bones; }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ContentFuzz::Initialize("skeletondefs");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ContentFuzz::RunScope run;
    ContentFuzz::SetKindFiles(data, size, "skeletons");

    ClearRootRegistries();
    SkeletonRegistry skeletons;
    Mod mod;
    ContentFuzz::SetUpMod(mod, "skeletons");
    const bool loaded = ContentFuzz::LoadPhases(mod, [&] {
        skeletons.Register(mod);
        skeletons.Initialize(mod);
    });
    if (skeletons.Count() != RootRegistry(ModKind::SKELETON).Count()) __builtin_trap();
    if (!loaded) return 0;
    for (int32_t id = 1; id <= skeletons.Count(); ++id) {
        const SkeletonRecord& record = skeletons.At(id);
        for (const auto& name : record.jointNames)
            if (name.second < 0 || static_cast<size_t>(name.second) >= record.joints.size()) __builtin_trap();
        for (const SkeletonJoint& joint : record.joints)
            for (const SkeletonChild& child : joint.childs)
                if (child.child < 0 || static_cast<size_t>(child.child) >= record.joints.size()) __builtin_trap();
        std::shared_ptr<SkeletonNS::Entity> skeleton;
        try {
            skeleton = BuildSkeleton(record, 28, 46);
        } catch (const std::length_error&) {
            continue; // more bones or points than a figure holds: refused
        } catch (const std::invalid_argument&) {
            __builtin_trap(); // a loop the loader let through
        }
        skeleton->x = 10;
        skeleton->SetFlip(true);
        for (int32_t bone = 0; bone < skeleton->BoneIdCount(); ++bone) {
            skeleton->FixJointToAngle(bone, 0.5);
            skeleton->FixJointAngle(bone, -0.25);
        }
        skeleton->Update();
        NoDrawing drawer;
        skeleton->Draw(drawer);
        if (drawer.bones != record.joints.size()) __builtin_trap();
    }
    return 0;
}
