/*
 * Checks how an AI's "defaultAI" member becomes the id of its parent, and how its "modData" member
 * becomes a user data type built on the parent's. Names registered earlier have lower ids, and an
 * AI may only inherit one registered before it. InheritedUserDataType takes no registry argument,
 * so the fixture lends its own through a global for each test.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "content/aiinheritance.h"
#include "content/nameidmapper.h"
#include "content/userdata.h"
#include "support/kvtestutil.h"
#include "utils/kvjson.h"

using Kelvane::Json;
using KvTest::ThrownText;

namespace {

class AIInheritanceTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_userDataTypes = &types;
        // The order matters: walker gets id 1 and flier 2, the values expected as parents below.
        for (const char* name : {"walker", "flier", "swimmer"}) names.Register(name);
    }
    // The registry dies with the fixture, so the global must not keep pointing at it.
    void TearDown() override { g_userDataTypes = nullptr; }

    int Parent(const char* name, const char* definition) const
    {
        return ReadDefaultAI(names, names.GetID(name), name, Json::Load(definition));
    }

    UserDataTypes types;
    NameIdMapper names;
};

} // namespace

TEST_F(AIInheritanceTest, TheDefaultAIMustBeDefinedBeforeTheAIThatNamesIt)
{
    EXPECT_EQ(Parent("flier", R"({"defaultAI": "walker"})"), 1);
    EXPECT_EQ(Parent("swimmer", R"({"defaultAI": "flier"})"), 2);
    // 0 means no parent; a document that is not an object gives it too, without throwing.
    EXPECT_EQ(Parent("flier", R"({})"), 0);
    EXPECT_EQ(Parent("flier", R"([1, 2])"), 0);
    EXPECT_EQ(ThrownText<std::runtime_error>([&] { Parent("flier", R"({"defaultAI": "flier"})"); }),
              "Cannot use AI itself as default AI: flier\n");
    // "swimmer" is a known name, but registered after "walker", so it is refused.
    EXPECT_EQ(ThrownText<std::runtime_error>([&] { Parent("walker", R"({"defaultAI": "swimmer"})"); }),
              "AI \"walker\" Cannot inherit AI \"swimmer\".\n");
    EXPECT_ANY_THROW(Parent("flier", R"({"defaultAI": "digger"})"));
    EXPECT_ANY_THROW(Parent("flier", R"({"defaultAI": 3})"));
}

TEST_F(AIInheritanceTest, ModDataBuildsOnTheParentsTypeOrTakesItWhole)
{
    const int parent = InheritedUserDataType(Json::Load(R"({"modData": [["int", "hunger"]]})"), 0, 0, "Extra",
                                             "NpcEntity", "walker");
    ASSERT_GT(parent, 0);
    const int child = InheritedUserDataType(Json::Load(R"({"modData": [["double", "lift"]]})"), parent, 0, "Extra",
                                            "NpcEntity", "flier");
    EXPECT_NE(child, parent);
    EXPECT_EQ(types.Get(child).fieldNames.count("hunger"), 1u);
    EXPECT_EQ(types.Get(child).fieldNames.count("lift"), 1u);
    EXPECT_EQ(types.Get(child).fullName, "UserData__Extra__NpcEntity__flier");

    // Without "modData" no type is made: the parent's id comes back, or, when that is 0, the
    // fallback passed next to it, here 7.
    EXPECT_EQ(InheritedUserDataType(Json::Load("{}"), parent, 0, "Extra", "NpcEntity", "swimmer"), parent);
    EXPECT_EQ(InheritedUserDataType(Json::Load("{}"), 0, 7, "Extra", "NpcEntity", "swimmer"), 7);

    g_userDataTypes = nullptr;
    EXPECT_EQ(ThrownText<std::runtime_error>([&] {
                  InheritedUserDataType(Json::Load(R"({"modData": []})"), 0, 0, "Extra", "NpcEntity", "swimmer");
              }),
              "The typed user data are not loaded.");
}
