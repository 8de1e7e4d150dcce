// Skins and the player's figure: skin definitions with their keys, defaults and wrong kinds,
// names registered over the file, the folder and the mods, unknown ids taking "skin_22" (also on
// a created player and from the join packet), failures worded with their file; the player
// skeleton's layout, dressing and resting pose; the base mod's skins.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "game/blocks/basemodfixture.h"
#include "game/loader/modfixture.h"
#include "players/account.h"
#include "players/player.h"
#include "players/playerskeleton.h"
#include "players/skinregistry.h"
#include "support/kvtestpaths.h"
#include "utils/kvbytestream.h"

using KvTest::ModFixture;
namespace PlayerBone = PlayerNS::PlayerBone;

namespace {

// Helpers for tests that first write their mods: LoadFails runs the load itself, while SkinNamed
// reads what an earlier Load left in g_skinRegistry.
class SkinLoading : public ModFixture {
protected:
    // Call this instead of Load, not after it. The check is an EXPECT because gtest's ASSERT
    // macros cannot stand in a function that returns a value. If the load succeeds against
    // expectation, the test is marked failed and still goes on with whatever text progress holds.
    std::string LoadFails()
    {
        Load();
        EXPECT_FALSE(succeeded);
        return progress.FailureText();
    }
    // The name goes through the root registry to an id, and the id picks the record. A name from a
    // mod other than the base mod needs its prefix, as in "later:a".
    static const Skin& SkinNamed(const std::string& name)
    {
        return g_skinRegistry->At(RootRegistry(ModKind::SKIN).GetID(name));
    }
};

} // namespace

TEST_F(SkinLoading, DefinitionsReadTheirKeysAndLeaveWrongKinds)
{
    // Skin "a" is well formed apart from the number among its authors and the unknown key. Skin
    // "b" has an empty name, a string for the flag and a string for the list; "c" has numbers
    // where strings belong. The bare 9 between the two objects is passed over and uses up no id,
    // so "skin_22" follows "c" directly as 4.
    WriteBaseMod({{"data/skins.json", R"([{"a": {"name": "Ann", "isFemale": true, "authors": ["me", 7, "you"],
                                              "data": {"speed": 2}, "unknown": 1},
                                        "b": {"name": "", "isFemale": "yes", "authors": "me"},
                                        "c": {"name": 5, "headTexture": 3}}, 9, {"skin_22": {}}])"},
                  {"package.json", Package("Grovanthel", R"("objectFolders": {"skins": "skins"})")},
                  {"skins/z.json", R"({"d": {"name": "Dee"}})"}});
    // This mod uses the name "a" again. It must neither clash with the base mod's "a" nor
    // overwrite it, so it is registered as "later:a" with an id of its own.
    WriteMod("later", Package("later"), {{"data/skins.json", R"([{"a": {"name": "Other"}}])"}});
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    ASSERT_NE(g_skinRegistry, nullptr);
    const NameIdMapper& root = RootRegistry(ModKind::SKIN);
    // The file's names in order, then the folder's, then the next mod's.
    EXPECT_EQ(root.FindID("a"), 1);
    EXPECT_EQ(root.FindID("b"), 2);
    EXPECT_EQ(root.FindID("c"), 3);
    EXPECT_EQ(root.FindID("skin_22"), 4);
    EXPECT_EQ(root.FindID("d"), 5);
    EXPECT_EQ(root.FindID("later:a"), 6);
    // The count equals the highest id. Id 0 is not counted, so a loop over the skins runs from 1
    // up to and including Count().
    EXPECT_EQ(g_skinRegistry->Count(), 6);

    const Skin& a = SkinNamed("a");
    EXPECT_EQ(a.name, "Ann");
    EXPECT_TRUE(a.isFemale);
    // The 7 is no string, yet it keeps its place as an empty entry, so the list stays three long
    // and "you" stays third.
    EXPECT_EQ(a.authors, (std::vector<std::string>{"me", "", "you"}));
    EXPECT_TRUE(a.hasData);
    EXPECT_EQ(a.data.Get("speed").ToInt(), 2);
    ASSERT_NE(a.mod, nullptr);
    EXPECT_EQ(a.mod->modId, "Grovanthel");
    const Skin& b = SkinNamed("b");
    // An empty name is treated like one of the wrong kind: the "" of "b" and the 5 of "c" both end
    // as "Unknown".
    EXPECT_EQ(b.name, "Unknown");
    // "yes" is not converted to true; a flag of the wrong kind keeps its default.
    EXPECT_FALSE(b.isFemale);
    EXPECT_TRUE(b.authors.empty());
    EXPECT_FALSE(b.hasData);
    EXPECT_EQ(SkinNamed("c").name, "Unknown");
    // A texture given as a number is ignored and the field stays at its default. That differs from
    // a string path that cannot be found, which ends the load, as FailuresNameTheirFile shows.
    EXPECT_EQ(SkinNamed("c").headTexture, Kelvane::TextureLocation());
    EXPECT_EQ(SkinNamed("d").name, "Dee");
    EXPECT_EQ(SkinNamed("later:a").name, "Other");
    EXPECT_EQ(SkinNamed("later:a").mod->modId, "later");
}

TEST_F(SkinLoading, UnknownIdsTakeTheDefaultSkin)
{
    // The default skin stands in the middle on purpose. Its id is 2, so falling back to the first
    // skin would give 1 and clamping to the last would give 3, and both would show up as wrong.
    WriteBaseMod({{"data/skins.json", R"([{"a": {}, "skin_22": {}, "c": {}}])"}});
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    struct Case {
        int64_t id;
        int32_t resolved;
    };
    // Ids 1 to 3 resolve to themselves. 0 and -1 lie below the range and 4 lies just above the
    // count of three. The last id does not fit in 32 bits, which is why the ids here are int64_t
    // while the resolved values are int32_t.
    const Case cases[] = {{1, 1}, {3, 3}, {2, 2}, {0, 2}, {-1, 2}, {4, 2}, {int64_t(1) << 40, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(g_skinRegistry->ResolveId(c.id), c.resolved);
        // The addresses are compared, so Get has to return the very record the registry holds at
        // the resolved id, not an equal copy.
        EXPECT_EQ(&g_skinRegistry->Get(c.id), &g_skinRegistry->At(c.resolved));
    }
    // At is the strict access: it throws for an id outside the table, where Get falls back to the
    // default skin. Id 0 is still valid for At and gives the empty record.
    EXPECT_THROW(g_skinRegistry->At(4), std::out_of_range);
    EXPECT_THROW(g_skinRegistry->At(-1), std::out_of_range);

    // From the join packet, and on a player made with an account naming no skin.
    Account sent;
    sent.Reset();
    // Skin 77 does not exist among the three loaded here. After the trip through the stream the
    // account that was read must hold 2, so code behind it never meets the unknown id.
    sent.skinId = 77;
    Kelvane::ByteStream stream;
    sent.WriteToPacket(stream);
    Account read;
    read.ReadFromPacket(stream);
    EXPECT_EQ(read.skinId, 2);
    // Gives Player a TickPlayer that does nothing. The test creates a player but does not tick it.
    struct Side : PlayerNS::Player {
        Side() : Player(true, nullptr) {}
        void TickPlayer(PlayerNS::Entity&) override {}
    } players;
    Account unknown;
    unknown.Reset();
    // This account does not pass through a packet, so CreatePlayer has to resolve the id on its
    // own: -5 becomes 2 in the player's copy of the account.
    unknown.skinId = -5;
    PlayerNS::Entity* player = players.GetPlayer(players.CreatePlayer(0, 0, unknown));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->account.skinId, 2);
    // The skeleton is made along with the player, with the same eleven bones as one from
    // BuildPlayerSkeleton.
    ASSERT_NE(player->skeleton, nullptr);
    EXPECT_EQ(player->skeleton->bones.size(), 11u);
}

TEST_F(SkinLoading, WithoutTheDefaultSkinAnUnknownIdGivesTheEmptyRecord)
{
    WriteBaseMod({{"data/skins.json", R"([{"a": {}}])"}});
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    // With no "skin_22" registered there is nothing to fall back on, so the result is 0. Record 0
    // exists even though no name leads to it, and that is why Get can still return a reference.
    EXPECT_EQ(g_skinRegistry->ResolveId(9), 0);
    EXPECT_EQ(&g_skinRegistry->Get(9), &g_skinRegistry->At(0));
    // A skeleton dressed in it wears nothing.
    auto skeleton = PlayerNS::BuildPlayerSkeleton(9);
    // BuildPlayerSkeleton was handed the raw id 9, so the caller need not resolve an id first.
    // TextureLocation(0, false, 1) is what a layer without a texture holds.
    EXPECT_EQ(skeleton->BoneById(PlayerBone::HEAD).layers[0].texture, Kelvane::TextureLocation(0, false, 1));
}

TEST_F(SkinLoading, FailuresNameTheirFile)
{
    // One broken set of files and the pieces of text the failure must contain. The field what
    // serves the trace alone.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<const char*> texts;
    };
    // The rows all break data/skins.json, so they share the line that names it; the last four also
    // look for a part of the reason. The doubled "a" sits in two separate objects of the array,
    // which shows that names are compared across the whole file and not just within one object.
    const std::vector<Case> cases = {
        {"a name breaking the rules", {{"data/skins.json", R"([{"a b": {}}])"}}, {"data\\skins.json Register Error:\n"}},
        {"a name given twice", {{"data/skins.json", R"([{"a": {}}, {"a": {}}])"}}, {"data\\skins.json Register Error:\n"}},
        {"a file that does not parse", {{"data/skins.json", R"([{"a": )"}}, {"data\\skins.json Register Error:\n", "Cannot parse"}},
        {"a texture that is missing", {{"data/skins.json", R"([{"a": {"bodyTexture": "skins/none.png"}}])"}},
         {"data\\skins.json Register Error:\n", "Cannot find the texture"}},
        {"a texture outside the mod", {{"data/skins.json", R"([{"a": {"hairTexture": "../../../x.png"}}])"}},
         {"data\\skins.json Register Error:\n", "outside its folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBaseMod(c.files);
        const std::string error = LoadFails();
        for (const char* text : c.texts) EXPECT_NE(error.find(text), std::string::npos) << error;
        // Drops what the failed load left behind before the next row loads into the same global
        // registries. Most rows use the name "a", so leftovers could turn one failure into
        // another.
        KvTest::Logged([] { ReleaseGameData(); });
    }
    // The data file is a valid empty list, so the failure can come from the folder's file alone.
    // Such a failure is worded differently: "Initialize Error" and a forward slash, against
    // "Register Error" and a backslash for the data file.
    WriteBaseMod({{"data/skins.json", "[]"},
                  {"package.json", Package("Grovanthel", R"("objectFolders": {"skins": "skins"})")},
                  {"skins/bad.json", R"({"x": {"legTexture": "nothing.png"}})"}});
    const std::string error = LoadFails();
    EXPECT_NE(error.find("skins/bad.json Initialize Error:\n"), std::string::npos) << error;
}

// ---- the player's figure ---------------------------------------------------------------------

TEST(PlayerSkeleton, ElevenBonesInTheirLayout)
{
    // No mod is loaded in this test, so the layout has to come out right without any skin
    // definitions.
    auto s = PlayerNS::BuildPlayerSkeleton(1);
    EXPECT_EQ(s->width, 28);
    EXPECT_EQ(s->height, 46);
    // Twelve ids but eleven bones: the ids run from 0 to 11 and id 2 is unused. Code that walks
    // the ids has to ask HasBone first.
    EXPECT_EQ(s->BoneIdCount(), 12);
    EXPECT_EQ(s->JointCount(), 11);
    ASSERT_EQ(s->bones.size(), 11u);
    EXPECT_FALSE(s->HasBone(2));
    EXPECT_THROW(s->JointAt(11), std::out_of_range);
    // Creation order = bone table order: arm A first (drawn last, in front), arm B last.
    const int32_t order[] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // boneIds is indexed by bone id and holds the bone's position in bones. For example order[2]
    // is 3, so boneIds[3] is 2: bone id 3 was the third one created.
    for (int32_t i = 0; i < 11; ++i) EXPECT_EQ(s->boneIds[static_cast<size_t>(order[i])], i);
    // This is a position in bones, not a bone id. Position 3 is bone id 4 in the order table
    // above.
    EXPECT_EQ(s->root, 3);
    EXPECT_EQ(s->rootOffsetX, 8);
    EXPECT_EQ(s->rootOffsetY, 12);
    const SkeletonNS::Bone& body = s->BoneById(PlayerBone::BODY);
    // The pivot is an index into the bone's own points, here the last of the six, which run from 0
    // to 5.
    EXPECT_EQ(body.pivotPoint, 5);
    EXPECT_EQ(body.points.size(), 6u);
    const SkeletonNS::Bone& item = s->BoneById(PlayerBone::ITEM);
    EXPECT_TRUE(item.hidden);
    // The expected value is rounded to float and widened again. The double nearest to half pi
    // differs from it after about seven digits, so an exact comparison with that would fail.
    EXPECT_EQ(item.angle, static_cast<double>(static_cast<float>(M_PI / 2)));
    // Joint 9 is left empty; joint 10 hangs the item from arm B's hand.
    EXPECT_EQ(s->JointAt(9).boneIndex, 0);
    EXPECT_EQ(s->JointAt(9).linkIndex, 0);
    // Joints refer to bones by position, so the id has to go through boneIds. Position 0 also
    // belongs to a real bone, so a boneIndex of 0 does not by itself mean that a joint is empty.
    EXPECT_EQ(s->JointAt(10).boneIndex, s->boneIds[PlayerBone::ARM_B_LOWER]);
    struct Cell {
        int32_t id, width, height, offsetX, offsetY, cell;
    };
    // The last column is the cell in the texture strip. The body strip's five cells go to ids 4,
    // 0, 1, 10 and 11 in the order 0 to 4. Both legs share cells 0 and 1 of the leg strip, and the
    // head uses cell 0. The strip widths checked in the base mod test below must match this. The
    // item bone, id 9, is left out.
    const Cell cells[] = {{0, 8, 10, -12, -16, 1}, {1, 8, 14, -14, -24, 2}, {3, 16, 16, -16, -14, 0},
                          {4, 12, 16, -16, -14, 0}, {5, 8, 8, -20, -16, 0},  {6, 10, 12, -20, -22, 1},
                          {7, 8, 8, -20, -16, 0},   {8, 10, 12, -20, -22, 1}, {10, 8, 10, -22, -14, 3},
                          {11, 8, 14, -22, -22, 4}};
    for (const Cell& c : cells) {
        SCOPED_TRACE(c.id);
        const SkeletonNS::Bone& b = s->BoneById(c.id);
        EXPECT_EQ(b.width, c.width);
        EXPECT_EQ(b.height, c.height);
        EXPECT_EQ(b.textureOffsetX, c.offsetX);
        EXPECT_EQ(b.textureOffsetY, c.offsetY);
        EXPECT_EQ(b.textureWidth, 48);
        EXPECT_EQ(b.textureHeight, 48);
        EXPECT_EQ(b.textureBeginIndex, c.cell);
        EXPECT_EQ(b.textureCount, 1);
        EXPECT_EQ(b.texturePeriod, 8);
    }
}

TEST(PlayerSkeleton, AtRestTheHeadSitsOnTheBodyAndTheFeetOnTheBoxBottom)
{
    auto s = PlayerNS::BuildPlayerSkeleton(1);
    // Setting x and y does not move the bones by itself; Update works out their origins. The root
    // offset of 8 and 12 then puts the body at 208 and 112.
    s->x = 200;
    s->y = 100;
    s->Update();
    const SkeletonNS::Bone& body = s->BoneById(PlayerBone::BODY);
    const SkeletonNS::Bone& head = s->BoneById(PlayerBone::HEAD);
    EXPECT_EQ(body.originX, 208.0);
    EXPECT_EQ(body.originY, 112.0);
    // In numbers the head lies at 208 + 6 - 8 = 206 and 112 - 3 - 13 = 96.
    EXPECT_EQ(head.originX, body.originX + 6 - 8);
    EXPECT_EQ(head.originY, body.originY - 3 - 13);
    for (int32_t leg : {PlayerBone::LEG_A_LOWER, PlayerBone::LEG_B_LOWER}) {
        const SkeletonNS::Bone& foot = s->BoneById(leg);
        // The box bottom is y plus the skeleton's height, 100 + 46 = 146. The lower legs are 12
        // high, so their origins lie at 134.
        EXPECT_EQ(foot.originY + foot.height, 146.0);
    }
    // Mirrored, the figure keeps its feet and flips its arms to the other side.
    const double frontArm = s->BoneById(PlayerBone::ARM_A_UPPER).originX;
    // The arm's position was copied into frontArm beforehand, because the next Update overwrites
    // the bone it was read from.
    s->SetFlip(true);
    s->Update();
    EXPECT_EQ(s->BoneById(PlayerBone::LEG_A_LOWER).originY + 12, 146.0);
    EXPECT_GT(s->BoneById(PlayerBone::ARM_A_UPPER).originX, frontArm);
    // A turned torso carries the head and arms, not the legs.
    auto turned = PlayerNS::BuildPlayerSkeleton(1);
    // Neither turned nor rest is given a position, so any difference between them comes from this
    // angle. The head and the lower arm have no turn of their own: their 0.3 is inherited, the
    // lower arm's by way of the upper arm.
    turned->FixJointAngle(PlayerBone::BODY, 0.3);
    turned->Update();
    auto rest = PlayerNS::BuildPlayerSkeleton(1);
    rest->Update();
    EXPECT_NE(turned->BoneById(PlayerBone::HEAD).originX, rest->BoneById(PlayerBone::HEAD).originX);
    EXPECT_NEAR(turned->BoneById(PlayerBone::HEAD).absAngle, 0.3, 1e-12);
    EXPECT_NEAR(turned->BoneById(PlayerBone::ARM_A_LOWER).absAngle, 0.3, 1e-12);
    EXPECT_EQ(turned->BoneById(PlayerBone::LEG_A_UPPER).absAngle, 0.0);
}

TEST(PlayerSkeleton, DressedFromExplicitTexturesAndOverlays)
{
    auto s = PlayerNS::BuildPlayerSkeleton(1);
    // Each part gets a different number, so a texture put on the wrong bone cannot pass unnoticed.
    const Kelvane::TextureLocation head(1, false, 2), body(2, false, 2), legs(3, false, 2), hair(4, false, 2);
    PlayerNS::ApplySkeletonTextures(*s, head, body, legs, hair);
    // The arm bones take the body texture, not one of their own. Layer 0 holds the skin itself;
    // hair, cloth and pants lie above it in layer 1.
    for (int32_t id : {0, 1, 4, 10, 11}) EXPECT_EQ(s->BoneById(id).layers[0].texture, body) << id;
    for (int32_t id : {5, 6, 7, 8}) EXPECT_EQ(s->BoneById(id).layers[0].texture, legs) << id;
    EXPECT_EQ(s->BoneById(3).layers[0].texture, head);
    EXPECT_EQ(s->BoneById(3).layers[1].texture, hair);
    EXPECT_EQ(s->BoneById(3).layers[1].colour, 0xFFFFFFFFu);
    EXPECT_EQ(s->BoneById(9).layers[0].texture, Kelvane::TextureLocation(0, false, 1));
    Skin skin;
    skin.headTexture = head;
    skin.bodyTexture = body;
    skin.legTexture = legs;
    skin.hairTexture = hair;
    skin.clothTexture = Kelvane::TextureLocation(5, false, 2);
    skin.pantTexture = Kelvane::TextureLocation(6, false, 2);
    // Fills a layer for which this skin has no texture. ApplySkinOverlays has to empty it again,
    // otherwise a change of skin would leave the old overlay on the head.
    s->BoneById(3).layers[2].texture = Kelvane::TextureLocation(9, false, 1);
    PlayerNS::ApplySkinOverlays(*s, skin);
    for (int32_t id : {0, 1, 4, 10, 11}) EXPECT_EQ(s->BoneById(id).layers[1].texture, skin.clothTexture) << id;
    for (int32_t id : {5, 6, 7, 8}) EXPECT_EQ(s->BoneById(id).layers[1].texture, skin.pantTexture) << id;
    EXPECT_EQ(s->BoneById(3).layers[2].texture, Kelvane::TextureLocation(0, false, 1));
    // Another figure is not dressed as a player.
    SkeletonNS::Entity other;
    other.Init(0, 0, 1, 0);
    // This figure has a bone with id 0, an id the player also uses. Finding a known id is
    // therefore not enough to treat a skeleton as a player; its texture must stay as it was.
    other.AddBone(0, Kelvane::TextureLocation(), 1, 1, 0, 0, 1, 1, 0, 1, 8);
    PlayerNS::ApplySkeletonTextures(other, head, body, legs, hair);
    EXPECT_EQ(other.BoneById(0).layers[0].texture, Kelvane::TextureLocation());
}

using BaseModSkins = KvTest::BaseModFixture;

TEST_F(BaseModSkins, BothGendersTheDefaultSkinAndNamesInBothLanguages)
{
    LoadOk();
    ASSERT_NE(g_skinRegistry, nullptr);
    const int32_t def = g_skinRegistry->FindId(SkinRegistry::DEFAULT_SKIN);
    // 0 is the id of the empty record, so a real default skin has to lie above it.
    ASSERT_GT(def, 0);
    std::set<bool> genders;
    std::set<std::string> names;
    for (int32_t id = 1; id <= g_skinRegistry->Count(); ++id) {
        const Skin& skin = g_skinRegistry->At(id);
        genders.insert(skin.isFemale);
        names.insert(skin.name);
        // "Unknown" is what a missing, empty or wrongly typed name turns into, so this finds a
        // skin whose definition gives no usable name.
        EXPECT_NE(skin.name, "Unknown") << id;
        EXPECT_FALSE(skin.authors.empty()) << id;
    }
    EXPECT_EQ(genders.size(), 2u);
    // The set drops duplicates, so the sizes agree only if no two skins share a display name.
    EXPECT_EQ(names.size(), static_cast<size_t>(g_skinRegistry->Count()));
    EXPECT_EQ(g_skinRegistry->At(def).name, "Wanderer");
    // Every skin's six strips are PNGs of the sizes the figure reads (scale 2: 24 texels a cell).
    const std::filesystem::path mod = std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel";
    // The definitions are read again straight from the source tree because the test needs the
    // texture paths as they are written there.
    const Kelvane::Json file = Kelvane::Json::Load(KvTest::ReadAll(mod / "data/skins.json"));
    int checked = 0;
    for (const Kelvane::Json& element : file.Elements())
        for (const Kelvane::Json::Member& m : element.Members()) {
            // The number is the count of cells side by side: 24 texels of width for head and hair,
            // 120 for body and cloth, 48 for legs and pants.
            const std::pair<const char*, uint32_t> strips[] = {{"headTexture", 1}, {"hairTexture", 1},
                                                               {"bodyTexture", 5}, {"clothTexture", 5},
                                                               {"legTexture", 2},  {"pantTexture", 2}};
            for (const auto& strip : strips) {
                const std::string png = KvTest::ReadAll(mod / "textures" / m.second.Get(strip.first).ToString());
                // A PNG starts with an 8 byte signature and the 8 byte header of its IHDR chunk,
                // then width at bytes 16 to 19 and height at 20 to 23, high byte first. So 24
                // bytes are needed before the size can be read.
                ASSERT_GE(png.size(), 24u) << m.first.str() << " " << strip.first;
                // The low two bytes are enough for the small sizes expected here. The cast to
                // uint8_t comes first because a plain char may be signed, and a byte above 127
                // would then spread its sign into the upper bits.
                const uint32_t w = uint32_t(uint8_t(png[18])) << 8 | uint8_t(png[19]);
                const uint32_t h = uint32_t(uint8_t(png[22])) << 8 | uint8_t(png[23]);
                EXPECT_EQ(w, 24u * strip.second) << m.first.str() << " " << strip.first;
                EXPECT_EQ(h, 24u) << m.first.str() << " " << strip.first;
                ++checked;
            }
        }
    // Guards the loop itself: if the file gave no skins, none of the checks inside would run and
    // the test would pass without having looked at a single picture.
    EXPECT_EQ(checked, 6 * g_skinRegistry->Count());
    // The display names in both languages.
    const Kelvane::Json english = Kelvane::Json::Load(KvTest::ReadAll(mod / "languages/english.json"));
    const Kelvane::Json chinese = Kelvane::Json::Load(KvTest::ReadAll(mod / "languages/chinese.json"));
    for (const Kelvane::Json* language : {&english, &chinese}) {
        std::set<std::string> keys;
        // An entry of modTexts is an array whose first element is the key. A skin's key is
        // "skins." followed by its registered name, not by its display name.
        for (const Kelvane::Json& entry : language->Get("modTexts").Elements()) keys.insert(entry[0].ToString());
        for (int32_t id = 1; id <= g_skinRegistry->Count(); ++id)
            EXPECT_EQ(keys.count("skins." + RootRegistry(ModKind::SKIN).GetName(id)), 1u) << id;
    }
}
