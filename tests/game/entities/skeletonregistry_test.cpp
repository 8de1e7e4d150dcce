// The skeleton registry: joints and their children read with their defaults and required keys,
// skeletons derived by "defaultSkeleton" in the file and in the object folder, failures worded
// with their file, a "childJoint" loop refused naming its joint, and the base mod's humanoid
// skeleton built into a figure that stands like the player's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "entities/skeleton.h"
#include "entities/skeletonregistry.h"
#include "game/blocks/basemodfixture.h"
#include "game/loader/modfixture.h"
#include "players/playerskeleton.h"

using KvTest::ModFixture;

namespace {

// Adds two shortcuts to the mod fixture. A test writes a base mod as JSON text, loads it, and then
// either reads the built records or searches the failure text.
class SkeletonLoading : public ModFixture {
protected:
    // Loads a mod that must be refused and hands back the failure text. The check is EXPECT,
    // because ASSERT cannot be used in a function that returns a value. If the load succeeds by
    // mistake, the test is marked failed and still goes on to the caller's text search.
    std::string LoadFails()
    {
        Load();
        EXPECT_FALSE(succeeded);
        return progress.FailureText();
    }
    // Goes from name to id through the root registry of the skeleton kind, then from id to record.
    // Call it only after a successful Load and while the game data is still held.
    const SkeletonRecord& Record(const std::string& name)
    {
        return g_skeletonRegistry->At(RootRegistry(ModKind::SKELETON).GetID(name));
    }
};

// A joint with every required key.
std::string Joint(const std::string& extra = "")
{
    // The extra keys come after the required ones, so a key given again there wins:
    // Joint("\"width\": 2") holds "width" twice and is read as 2. Tests use this both to change a
    // value and to spoil one.
    return R"({"width": 12, "height": 16, "textureOffsetX": -16, "textureOffsetY": -14, "textureWidth": 48,
               "textureHeight": 48, "textureBeginIndex": 2)" +
           (extra.empty() ? "" : ", " + extra) + "}";
}

// The two required flags get opposite values, so a reader that swapped them would be caught. The
// name is pasted in unescaped and must therefore be plain text.
std::string Child(const std::string& name, const std::string& extra = "")
{
    return R"({"childJoint": ")" + name + R"(", "isSendRotateInfo": true, "isSendFixPosition": false)" +
           (extra.empty() ? "" : ", " + extra) + "}";
}

} // namespace

TEST_F(SkeletonLoading, JointsReadTheirKeysWithTheirDefaults)
{
    // The joints are split over two objects of the "joints" array, and body names head as its
    // child before head has been described. This covers both numbering across objects and
    // references to later joints.
    WriteBaseMod({{"data/skeletons.json",
                   R"([{"man": {"joints": [{"body": )" + Joint(R"("isRoot": true, "rootOffsetX": 8, "rootOffsetY": 12.9,
                        "rotateX": 6, "rotateY": "no", "textureCount": 2, "childs": [)" +
                                                               Child("head", R"("point": [6, -3.7], "childPoint": [8, "x"],
                                  "isRotatePoint": true)") + "]") +
                       R"(}, {"head": )" + Joint() + R"(, "hand": {"isItem": true, "width": 3}}]}}])"}});
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    const SkeletonRecord& man = Record("man");
    ASSERT_EQ(man.joints.size(), 3u);
    // Ids run on from one object of the array to the next: body is 0 in the first, head and hand
    // are 1 and 2 in the second.
    EXPECT_EQ(man.JointID("body"), 0);
    EXPECT_EQ(man.JointID("head"), 1);
    EXPECT_EQ(man.JointID("hand"), 2);
    const SkeletonJoint& body = man.joints[0];
    EXPECT_EQ(body.width, 12);
    EXPECT_EQ(body.textureOffsetX, -16);
    EXPECT_EQ(body.textureBeginIndex, 2);
    EXPECT_EQ(body.textureCount, 2);
    EXPECT_EQ(body.texturePeriod, 8);
    // Fractions are cut off, not rounded: 12.9 gives 12.
    EXPECT_EQ(body.rootOffsetY, 12);
    EXPECT_EQ(body.rotateY, 0); // a string keeps the default
    EXPECT_TRUE(body.isRoot);
    ASSERT_EQ(body.childs.size(), 1u);
    const SkeletonChild& child = body.childs[0];
    // The child is stored as a joint id, not a name; head has id 1.
    EXPECT_EQ(child.child, 1);
    EXPECT_EQ(child.pointX, 6);
    // The cut is toward zero, so -3.7 gives -3 where rounding down would give -4.
    EXPECT_EQ(child.pointY, -3);
    EXPECT_EQ(child.childPointX, 8);
    // A string inside a point behaves like a string under a key: the coordinate stays 0 and the
    // load goes on.
    EXPECT_EQ(child.childPointY, 0);
    EXPECT_TRUE(child.isSendRotateInfo);
    EXPECT_FALSE(child.isSendFixPosition);
    EXPECT_TRUE(child.isRotatePoint);
    EXPECT_FALSE(child.isChildRotatePoint);
    const SkeletonJoint& head = man.joints[1];
    EXPECT_EQ(head.textureCount, 1);
    EXPECT_EQ(head.texturePeriod, 8);
    EXPECT_FALSE(head.isRoot);
    // The item joint takes a 32 x 32 box and reads none of the other keys.
    const SkeletonJoint& hand = man.joints[2];
    EXPECT_TRUE(hand.isItem);
    // The file gives this joint a width of 3, so 32 shows that the key was ignored.
    EXPECT_EQ(hand.width, 32);
    EXPECT_EQ(hand.height, 32);
    EXPECT_EQ(hand.textureWidth, 32);
    EXPECT_EQ(hand.textureHeight, 32);
}

TEST_F(SkeletonLoading, DerivedSkeletonsCopyTheirParentAndChangeOnlyItsJoints)
{
    // "tall" describes body alone and takes head and hat from "man". Its new child hat is a joint
    // that only the parent's list supplies, so the name can be resolved only after the parent's
    // joints are copied.
    WriteBaseMod({{"data/skeletons.json",
                   R"([{"man": {"joints": [{"body": )" + Joint(R"("childs": [)" + Child("head") + "]") +
                       R"(, "head": )" + Joint() + R"(, "hat": )" + Joint() + R"(}]},
                        "tall": {"defaultSkeleton": "man", "joints": [{"body": )" +
                       Joint(R"("width": 20, "childs": [)" + Child("hat") + "]") + R"(}]}}])"},
                  {"package.json", Package("Grovanthel", R"("objectFolders": {"skeletons": "skeletons"})")},
                  // The folder's objects: "b" derives from "a", read after it whatever their names.
                  {"skeletons/1.json", R"({"b": {"defaultSkeleton": "a", "joints": [{"x": )" + Joint("\"width\": 2") + "}]}}"},
                  {"skeletons/2.json", R"({"a": {"joints": [{"x": )" + Joint() + "}]}}"}});
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    const SkeletonRecord& man = Record("man");
    const SkeletonRecord& tall = Record("tall");
    // All three joints are there under the parent's ids, though the file names one.
    ASSERT_EQ(tall.joints.size(), 3u);
    EXPECT_EQ(tall.JointID("hat"), 2);
    // The parent must keep its own width and, below, its single child. A derived record that
    // shared the parent's joints would change both skeletons.
    EXPECT_EQ(man.joints[0].width, 12);
    EXPECT_EQ(tall.joints[0].width, 20);
    // The parent's children stay in front of the new ones.
    ASSERT_EQ(tall.joints[0].childs.size(), 2u);
    EXPECT_EQ(tall.joints[0].childs[0].child, 1);
    EXPECT_EQ(tall.joints[0].childs[1].child, 2);
    EXPECT_EQ(man.joints[0].childs.size(), 1u);
    // "b" stands in 1.json and its parent in 2.json, so reading the folder in name order would
    // look for "a" too early.
    EXPECT_EQ(Record("b").joints.at(0).width, 2);
    EXPECT_EQ(Record("a").joints.at(0).width, 12);
}

// Each case is one bad file together with pieces that must all occur in the failure text. The load
// has to fail and also say where and why.
TEST_F(SkeletonLoading, FailuresNameTheirFile)
{
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> texts;
    };
    const std::string F = "data\\skeletons.json Register Error:\n";
    // A required key that is absent is reported as null, while one of the wrong type is reported
    // as its JSON text, quotes included. The three-joint loop checks only the end of its message,
    // which leaves open whether a, b or c is named.
    const std::vector<Case> cases = {
        {"a joint without its width", R"([{"s": {"joints": [{"j": {"height": 1}}]}}])",
         {F, "Cannot read json object: null\n"}},
        {"a width that is no number", R"([{"s": {"joints": [{"j": )" + Joint("\"width\": \"12\"") + "}]}}]",
         {F, "Cannot read json object: \"12\"\n"}},
        {"a child without isSendRotateInfo",
         R"([{"s": {"joints": [{"j": )" + Joint(R"("childs": [{"childJoint": "j", "isSendFixPosition": true}])") +
             "}]}}]",
         {F, "Cannot read json object: null\n"}},
        {"a child naming no joint", R"([{"s": {"joints": [{"j": )" + Joint(R"("childs": [)" + Child("k") + "]") + "}]}}]",
         {F, "Cannot get value from key: \"k\"\n"}},
        {"a child without its joint", R"([{"s": {"joints": [{"j": )" + Joint(R"("childs": [{"isSendRotateInfo": true,
            "isSendFixPosition": true}])") + "}]}}]",
         {F, "Cannot read json object: null\n"}},
        {"a derived skeleton adding a joint",
         R"([{"s": {"joints": [{"j": )" + Joint() + R"(}]}, "t": {"defaultSkeleton": "s", "joints": [{"new": {}}]}}])",
         {F, "Cannot get value from key: \"new\"\n"}},
        {"a parent nobody registered", R"([{"t": {"defaultSkeleton": "nobody"}}])",
         {F, "Cannot get id from key: \"nobody\""}},
        {"a joint hanging from itself", R"([{"s": {"joints": [{"j": )" + Joint(R"("childs": [)" + Child("j") + "]") + "}]}}]",
         {F, "The joint \"j\" of the skeleton \"s\" hangs from its own children"}},
        {"a loop through three joints",
         R"([{"s": {"joints": [{"a": )" + Joint(R"("childs": [)" + Child("b") + "]") + R"(, "b": )" +
             Joint(R"("childs": [)" + Child("c") + "]") + R"(, "c": )" + Joint(R"("childs": [)" + Child("a") + "]") +
             "}]}}]",
         {F, "of the skeleton \"s\" hangs from its own children"}},
        {"a file that does not parse", R"([{"s": )", {F, "Cannot parse"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBaseMod({{"data/skeletons.json", c.file}});
        const std::string error = LoadFails();
        for (const std::string& text : c.texts) EXPECT_NE(error.find(text), std::string::npos) << error;
        // Drops what the failed load left behind before the next case writes and loads its own
        // base mod.
        KvTest::Logged([] { ReleaseGameData(); });
    }
    // The folder's objects fail under their own paths, a derived loop in the folder too.
    WriteBaseMod({{"data/skeletons.json", "[]"},
                  {"package.json", Package("Grovanthel", R"("objectFolders": {"skeletons": "sk"})")},
                  {"sk/a.json", R"({"a": {"joints": [{"x": )" + Joint() + R"(, "y": )" + Joint() + "}]}}"},
                  {"sk/b.json", R"({"b": {"defaultSkeleton": "a", "joints": [{"y": )" +
                                    Joint(R"("childs": [)" + Child("x") + "]") + R"(}, {"x": )" +
                                    Joint(R"("childs": [)" + Child("y") + "]") + "}]}}"}});
    // Skeleton "a" has x and y without children, so it is sound by itself. The loop, y to x and x
    // to y, appears only once "b" has added its children, and the error must name "b" and its
    // file.
    std::string error = LoadFails();
    EXPECT_NE(error.find("sk/b.json Initialize Error:\n"), std::string::npos) << error;
    EXPECT_NE(error.find("of the skeleton \"b\" hangs from its own children"), std::string::npos) << error;
    KvTest::Logged([] { ReleaseGameData(); });
    WriteBaseMod({{"package.json", Package("Grovanthel", R"("objectFolders": {"skeletons": "sk"})")},
                  {"sk/a.json", R"({"a": {"defaultSkeleton": "a"}})"}});
    // Here the loop is between skeletons, not joints: "a" names itself as its parent, so no
    // reading order exists and the failure comes from linking the objects.
    error = LoadFails();
    EXPECT_NE(error.find("Cannot make link from"), std::string::npos) << error;
}

TEST_F(SkeletonLoading, RecordsOutsideTheTableAreRefused)
{
    // A skeleton without a "joints" key is valid and gives an empty record.
    WriteBaseMod({{"data/skeletons.json", R"([{"s": {}}])"}});
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    // With one skeleton loaded, its id is 1, so the last valid id equals Count() and 2 is the
    // first id past the end.
    EXPECT_EQ(g_skeletonRegistry->Count(), 1);
    EXPECT_TRUE(g_skeletonRegistry->At(1).joints.empty());
    EXPECT_THROW(g_skeletonRegistry->At(2), std::out_of_range);
    EXPECT_THROW(g_skeletonRegistry->At(-1), std::out_of_range);
    // An unknown name must throw as well, but only std::exception is asked for, so the exact type
    // may change.
    EXPECT_THROW(g_skeletonRegistry->Get(nullptr, "nobody"), std::exception);
}

// The base mod's humanoid, built from its record, stands exactly as the player's figure does.
using BaseModSkeletons = KvTest::BaseModFixture;

TEST_F(BaseModSkeletons, TheHumanoidStandsLikeThePlayer)
{
    LoadOk();
    // The written return type matters: without it the lambda would return a copy of the record
    // instead of a reference.
    const auto Record = [](const std::string& name) -> const SkeletonRecord& {
        return g_skeletonRegistry->At(RootRegistry(ModKind::SKELETON).GetID(name));
    };
    const SkeletonRecord& humanoid = Record("humanoid");
    ASSERT_EQ(humanoid.joints.size(), 11u);
    EXPECT_EQ(Record("humanoid_stooped").joints.size(), 11u);
    // The body's id is looked up in "humanoid" and used in "humanoid_stooped", which works only
    // while both number their joints alike.
    EXPECT_EQ(Record("humanoid_stooped").joints[humanoid.JointID("body")].rootOffsetY, 14);
    auto npc = BuildSkeleton(humanoid, 28, 46);
    auto player = PlayerNS::BuildPlayerSkeleton(0);
    // The pointers are borrowed; npc and player keep ownership. Both figures get the same position
    // and one Update, which computes the origins compared below, so any difference comes from how
    // they were built.
    for (auto* s : {npc.get(), player.get()}) {
        s->x = 100;
        s->y = 50;
        s->Update();
    }
    // Pairs the record's joint names with the player's bone ids, front with A and back with B. Ten
    // of the eleven joints are compared.
    const std::pair<const char*, int32_t> pairs[] = {
        {"body", PlayerNS::PlayerBone::BODY},
        {"head", PlayerNS::PlayerBone::HEAD},
        {"arm_front_upper", PlayerNS::PlayerBone::ARM_A_UPPER},
        {"arm_front_lower", PlayerNS::PlayerBone::ARM_A_LOWER},
        {"arm_back_upper", PlayerNS::PlayerBone::ARM_B_UPPER},
        {"arm_back_lower", PlayerNS::PlayerBone::ARM_B_LOWER},
        {"leg_front_upper", PlayerNS::PlayerBone::LEG_A_UPPER},
        {"leg_front_lower", PlayerNS::PlayerBone::LEG_A_LOWER},
        {"leg_back_upper", PlayerNS::PlayerBone::LEG_B_UPPER},
        {"leg_back_lower", PlayerNS::PlayerBone::LEG_B_LOWER},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.first);
        // The two figures may number their bones differently, so each is asked by its own id. For
        // the humanoid, the joint's id in the record serves as the bone's id.
        const SkeletonNS::Bone& a = npc->BoneById(humanoid.JointID(pair.first));
        const SkeletonNS::Bone& b = player->BoneById(pair.second);
        EXPECT_EQ(a.originX, b.originX);
        EXPECT_EQ(a.originY, b.originY);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.textureOffsetX, b.textureOffsetX);
        EXPECT_EQ(a.textureBeginIndex, b.textureBeginIndex);
    }
    // The figure fills the player's box: feet on its bottom edge.
    const SkeletonNS::Bone& foot = player->BoneById(PlayerNS::PlayerBone::LEG_A_LOWER);
    // The figure's y of 50 is the top of its box and y grows downward, so a box 46 high ends at
    // 96, where the lower leg must end too.
    EXPECT_EQ(foot.originY + foot.height, 50.0 + 46.0);
}
