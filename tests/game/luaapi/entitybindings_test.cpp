// The runtime unit's entity classes as scripts see them: EntityNS.Active, PlayerNS.Entity and the
// player's SkeletonNS.Entity on a player handed to Lua by reference, their computed members, the refusal of non-finite positions
// and speeds, integers beyond 32 bits, wrong arguments, nil and forgotten handles, the constant
// modules and the unit's closing chunk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <tolua++.h>

#include "npcs/npcentity.h"

#include "game/luaapi/membertables.h"
#include "game/scripting/scriptfixture.h"
#include "entities/scriptrefs.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "luaapi/gameluaclasses.h"
#include "luaapi/bufflists.h"
#include "luaapi/runtimeentities.h"
#include "render/skeletonrenderer.h"
#include "luaapi/bindingunits.h"
#include "scripting/scriptrandom.h"

using KvTest::ScriptFixture;
using namespace Kelvane::LuaBind;

// A root bone (id 0) with one child (id 2) hanging from it; id 1 names no bone. Two parameters.
std::shared_ptr<SkeletonNS::Entity> SmallSkeleton()
{
    auto s = std::make_shared<SkeletonNS::Entity>();
    // Three bone slots are reserved for ids 0 to 2 although two bones are added. That leaves id 1
    // inside the range but without a bone, which the skeleton test later uses as an index that
    // must be refused.
    s->Init(28, 46, 3, 2);
    s->AddBone(0, Kelvane::TextureLocation(), 12, 16, 0, 0, 12, 16, 0, 1, 0);
    s->AddBone(2, Kelvane::TextureLocation(), 8, 10, 0, 0, 8, 10, 0, 1, 0);
    s->AddBonePoint(0, 6, 16, false);
    s->AddBonePoint(2, 4, 0, false);
    // Bone 2 ends up with points 0 and 1, this one being point 1 at (4, 10). The skeleton test
    // reads it as the tip, and point 2 is its first index out of range.
    s->AddBonePoint(2, 4, 10, false);
    s->AddJoint(0, 0, 0, 2, 0, true, true);
    // Scripts count these from 1: GetParameter(1) gives 5 and GetParameter(2) gives 6, while 0 and
    // 3 both answer 0.
    s->parameters = {5, 6};
    return s;
}

// Gives each test a running server machine with one known player bound to the Lua global p. The
// objects belong to the fixture and Lua holds references to them, so a test can change a field in
// C++ and see it in a script, or the other way round.
class EntityBindings : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        WriteBaseMod();
        LoadMods();
        StartVM(GameVM::SERVER);
        // The state exists once StartVM has run, so it is fetched here and not earlier. Push,
        // Failure and the ForgetReference calls work on it.
        L = VM(GameVM::SERVER).GetState();
        player.Reset();
        // Marks the player as the server's own. Without this control the operator and game mode
        // requests are ignored, as the client copy test shows with an entity that lacks it.
        player.SetControl(EntityNS::CONTROL_SERVER_SIDE, true);
        // These two ids are what GetKeyConst must return as 3 and 77. The client copy test reuses
        // the same pair to show that both sides name one entity.
        player.entityID = 3;
        player.uniqueID = 77;
        player.x = 10.5;
        player.y = 20;
        player.account.name = "Ayla";
        player.account.skinId = 4;
        Push("p", &player);
    }
    // Lua references point at members of this fixture, so they are emptied while the state is
    // still alive, before the base class takes the machines down. Tests that never push other
    // still pass through the second call.
    void TearDown() override
    {
        ForgetReference(L, &player, "PlayerNS::Entity");
        ForgetReference(L, &other, "PlayerNS::Entity");
        ScriptFixture::TearDown();
    }
    // Binds a global to the entity itself, not to a copy. Pushing an address whose references were
    // forgotten produces a fresh live reference, which the test of forgotten handles relies on.
    void Push(const char* global, PlayerNS::Entity* e)
    {
        tolua_pushusertype(L, e, "PlayerNS::Entity");
        lua_setglobal(L, global);
    }
    // Evaluates an expression on the server machine and returns its text, so the tables below
    // compare strings. Numbers therefore appear in Lua's own formatting, with 14 significant
    // digits.
    std::string E(const std::string& expression) { return Eval(GameVM::SERVER, expression); }
    // The error text of a chunk, or "" when it ran.
    std::string Failure(const std::string& code)
    {
        const int top = lua_gettop(L);
        std::string out;
        // The second call runs only if the chunk compiled, so syntax errors and runtime errors
        // both end up as the message on top of the stack. The text is copied into out before the
        // stack is cut back, because Lua may collect a string that is no longer on it.
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) out = lua_tostring(L, -1);
        lua_settop(L, top);
        return out;
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    // Borrowed from the server machine, which owns and closes it.
    lua_State* L = nullptr;
    // player is p in each test; other stays unbound until a test pushes it as a second entity.
    PlayerNS::Entity player, other;
};

TEST_F(EntityBindings, ClassesConstantsAndTheClosingChunkAreRegistered)
{
    struct Case {
        const char* expression;
        const char* result;
    };
    // Joined values check their digits in order, while the sums check just the total. JUMP_SPEED
    // is compared inside Lua because 5.3 has no exact binary form: the comparison would fail if
    // the constant had passed through single precision. Using must exist and be empty, hence
    // "table" followed by "nil". __INIT_SELF__ stores its argument in the global self, which the
    // function then returns.
    const Case cases[] = {
        {"type(EntityNS.Active)", "table"},
        {"type(PlayerNS.Entity)", "table"},
        {"tolua.type(p)", "PlayerNS::Entity"},
        {"PlayerUtils.GRAVITY", "0.40625"},
        {"PlayerUtils.JUMP_SPEED == 5.3", "true"},
        {"PlayerUtils.MAX_SPEED .. PlayerUtils.MAX_FALL_SPEED .. PlayerUtils.JUMP_TIME", "31219"},
        {"PlayerUtils.DEFAULT_MAX_MANA + PlayerUtils.DEFAULT_MAX_HEALTH", "200"},
        {"LightingUtils.LIGHTING_STATE_BLINDNESS", "2"},
        {"MapUtils.UNDERGROUND_LINE + MapUtils.NETHER_LINE + MapUtils.NETHER_CAVE_LINE", "5426"},
        {"GuiUtils.INVENTORY_HEIGHT", "244"},
        {"GuiUtils.CELL_SIZE + GuiUtils.CELL_OFFSET + GuiUtils.CELL_LARGE_SIZE + GuiUtils.BORDER_OFFSET", "174"},
        {"GuiUtils.CAPTION_HEIGHT + GuiUtils.INVENTORY_WIDTH", "548"},
        {"type(Using) .. tostring(next(Using))", "tablenil"},
        {"(function() __INIT_SELF__(42) return self end)()", "42"},
        // The service unit's module functions stay beside the constants.
        {"type(MiscUtils.isSinglePlayerMode)", "boolean"},
    };
    for (const Case& c : cases) EXPECT_EQ(E(c.expression), c.result) << c.expression;
}

TEST_F(EntityBindings, EveryGameMachineHasTheEntityClassesAndConstants)
{
    for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER, GameVM::SETUP, GameVM::WORLDGEN}) {
        // SetUp has already started the server machine, so the loop starts just the other three.
        if (index != GameVM::SERVER) StartVM(index);
        EXPECT_EQ(Eval(index, "type(EntityNS.Active) .. type(SkeletonNS.Entity) .. type(PlayerNS.Entity) .. "
                              "PlayerUtils.JUMP_TIME .. MapUtils.NETHER_LINE .. type(__INIT_SELF__)"),
                  "tabletabletable192450function")
            << index;
    }
}

TEST_F(EntityBindings, BaseMembersReadAndWriteTheEntity)
{
    // An odd width shows that the half is taken in whole numbers: 15 / 2 is 7, so the centre lies
    // at 10.5 + 7 = 17.5 and not at 18.
    player.width = 15;
    player.height = 46;
    player.spx = 3;
    player.spy = -4;
    player.frame = 25;
    player.frameSpeed = 4;
    player.frames = 3;
    // Above 2147483647, so the value would come out negative if the binding read the seed as a
    // signed 32-bit integer.
    player.randSeed = 4000000000u;
    player.stateBits = EntityNS::STATE_STAND | EntityNS::STATE_COL_LEFT;
    struct Case {
        const char* expression;
        const char* result;
    };
    // The rows run in order on one player, so the plain reads stand before the rows that write.
    // SetCenterX(100) undoes the same whole half, 100 - 7 = 93, and SetCenterY(200) gives 200 - 23
    // = 177. The distance row is a 3-4-5 triangle from the centre. Fractions written to integer
    // members are cut toward zero: 7.9 becomes 7 and -2.5 becomes -2.
    const Case cases[] = {
        {"p.x .. ',' .. p.y", "10.5,20"},
        {"p.centerX", "17.5"}, // the half width is 7
        {"p.centerY", "43"},
        {"p.centerXi .. ',' .. p.centerYi", "1,2"},
        {"p.rightX .. ',' .. p.bottomY", "25.5,66"},
        {"p.speedAngle == math.atan2(-4, 3)", "true"},
        {"p.frameIndex", "0"}, // 25 / 4 = 6, 6 mod 3
        {"p.randSeed", "4000000000"},
        {"p.stand and p.isCollisionLeft and not p.isCollisionTop and not p.isNoCollision", "true"},
        {"p.isCollisionRight or p.isCollisionStuck or p.onSlope", "false"},
        {"p.direction", "false"},
        {"p.allowCheckCollision", "true"},
        {"p.width .. 'x' .. p.height .. ' ' .. p.shape", "15x46 0"},
        {"(function() local k = p:GetKeyConst() return k.entityID .. ',' .. k.uniqueID end)()", "3,77"},
        {"p:GetDistance(17.5 + 3, 43 + 4)", "5"},
        {"p:GetAngleTo(17.5, 50) == math.pi / 2", "true"},
        {"p:GetAngleFrom(17.5, 50) == -math.pi / 2", "true"},
        {"(function() p:SetCenterX(100) p:SetCenterY(200) return p.x .. ',' .. p.y end)()", "93,177"},
        {"(function() p.direction = true p.allowCheckCollision = false return p.direction end)()", "true"},
        {"(function() p.frameTickTime = 7.9 p.spriteOffsetX = -2.5 return p.frameTickTime .. p.spriteOffsetX end)()",
         "7-2"},
        {"(function() p.color.red = 200 return p.color.red end)()", "200"},
        {"(function() p.color = Color(1, 2, 3, 4) return p.color.alpha end)()", "4"},
        {"(function() p.spriteEx.flipHorizontal = true return p.spriteEx.flipHorizontal end)()", "true"},
        {"(function() p.spriteRect:Set(1, 2, 3, 4) return p.spriteRect.height end)()", "4"},
    };
    for (const Case& c : cases) EXPECT_EQ(E(c.expression), c.result) << c.expression;
    // The checks from here on look at the C++ fields, to show that the script's writes reached the
    // entity and not a temporary. direction is a state bit and allowCheckCollision a control bit.
    EXPECT_TRUE(player.HasState(EntityNS::STATE_DIR));
    EXPECT_FALSE(player.HasControl(EntityNS::CONTROL_CHECK_BLOCK));
    EXPECT_EQ(player.stateBits & EntityNS::STATE_STAND, EntityNS::STATE_STAND) << "setting one bit leaves the others";
    // Color(1, 2, 3, 4) packs red into the lowest byte and alpha into the highest.
    EXPECT_EQ(player.color.ToPacked(), 0x04030201u);
    EXPECT_TRUE(player.spriteEx.flipHorizontal);
    // spriteRect in scripts is the field cut, so the first argument of Set lands in its x.
    EXPECT_EQ(player.cut.x, 1);
}

TEST_F(EntityBindings, BoxQueriesShareOneScratchRecord)
{
    player.x = 0;
    player.y = 0;
    player.width = 16;
    player.height = 32;
    // Both properties hand out the same Lua object, so a script that needs two boxes at once has
    // to copy the numbers out of the first before it reads the second.
    EXPECT_EQ(E("(function() local h = p.hitbox local a = p.aabb return rawequal(h, a) end)()"), "true");
    EXPECT_EQ(E("(function() local m = p.minAABB return m.x .. ',' .. m.y .. ',' .. m.width .. ',' .. m.height end)()"),
              "0,0,16,32");
    // A quarter turn about the centre (8, 16) swaps the sides of the 16 by 32 box. The enclosing
    // box is then 32 by 16 and starts at 8 - 16 = -8 and 16 - 8 = 8.
    player.rotateAngle = M_PI / 2;
    EXPECT_EQ(E("(function() local m = p.minAABB return m.x .. ',' .. m.y .. ',' .. m.width .. ',' .. m.height end)()"),
              "-8,8,32,16");
    // h was filled by hitbox with the rotated angle, then reading aabb wrote 0 into the same
    // record. The next check reads hitbox alone and finds the quarter turn again.
    EXPECT_EQ(E("(function() local h = p.hitbox local a = p.aabb return h.angle end)()"), "0")
        << "the second read overwrote the first";
    EXPECT_EQ(E("p.hitbox.angle == math.pi / 2"), "true");
}

TEST_F(EntityBindings, RandomPositionsDrawFromTheSidesCurrentGenerator)
{
    player.width = 0;
    // A reference to the live generator state of the server side, so the test can both set the
    // seed and watch whether a draw has moved it.
    uint32_t& state = ScriptRandom::SideState(ScriptSide::SERVER);
    state = 5;
    // With no width there is nothing to spread over and randX is x itself. Leaving the generator
    // alone matters because an extra draw would shift the numbers that later draws produce.
    EXPECT_EQ(E("p.randX"), "10.5");
    EXPECT_EQ(state, 5u) << "no draw for an empty width";
    player.width = 10;
    uint32_t expected = 5;
    // Runs the same generator on a copy of the seed to predict the draw. Comparing the state with
    // this copy afterwards shows that randX drew exactly once.
    const int r = ScriptRandom::Next(expected);
    // The remainder of 0 to 9 is added to 10.5, which gives 10.5 to 19.5. Four characters
    // therefore hold the whole number, and cutting there drops the zeros that std::to_string
    // appends.
    EXPECT_EQ(E("p.randX"), std::to_string(10.5 + r % 10).substr(0, 4));
    EXPECT_EQ(state, expected);
    // While an entity's hook runs, its own seed draws.
    player.randSeed = 9;
    // While this object lives, draws for the server side use the player's seed in place of the
    // shared state. It stays in force until the test ends, so a further check on the shared
    // generator belongs above it.
    ScriptRandom::Designation own(ScriptSide::SERVER, &player.randSeed);
    E("p.randY");
    EXPECT_NE(player.randSeed, 9u);
    EXPECT_EQ(state, expected);
}

TEST_F(EntityBindings, PositionsAndSpeedsRefuseValuesThatAreNotFinite)
{
    // Values that differ from zero, so that a refused write which still changed the speed would
    // show in the checks after the loop.
    player.spx = 1;
    player.spy = 2;
    // In Lua 0/0 is not a number and 1/0 and -1/0 are the infinities. The list covers plain
    // fields, the centre setters, the rotation of the speed and the rates.
    const char* refused[] = {
        "p.x = 0/0", "p.y = 1/0", "p.speedX = -1/0", "p.speedY = 0/0", "p:SetCenterX(1/0)", "p:SetCenterY(0/0)",
        "p:RotateSpeed(1/0)", "p.speedRate = 0/0", "p.fallSpeedRate = 1/0", "p.defaultMaxSpeed = -1/0",
    };
    for (const char* code : refused) {
        const std::string e = Failure(code);
        EXPECT_TRUE(Has(e, "must be a finite number")) << code << " gave " << e;
    }
    // The error has to come before the write. A position or speed that is not a number would
    // otherwise spread through later arithmetic on the entity.
    EXPECT_EQ(player.x, 10.5);
    EXPECT_EQ(player.y, 20.0);
    EXPECT_EQ(player.spx, 1.0);
    EXPECT_EQ(player.spy, 2.0);
    EXPECT_EQ(player.speedRate, 1.0);
    EXPECT_EQ(player.fallSpeedRate, 1.0);
    // Finite values of any size pass.
    EXPECT_EQ(Failure("p.x = -1e300 p.speedY = 12 p:RotateSpeed(math.pi)"), "");
    EXPECT_EQ(player.x, -1e300);
    // The speed (1, 12) turned by half a circle is (-1, -12). The comparison has a tolerance
    // because math.pi is rounded and its sine is not quite zero.
    EXPECT_NEAR(player.spx, -1.0, 1e-12);
    EXPECT_NEAR(player.spy, -12.0, 1e-12);
}

TEST_F(EntityBindings, IntegersBeyondThirtyTwoBitsSaturate)
{
    struct Case {
        const char* code;
        // A pointer to the field lets the loop check the C++ value directly, without reading it
        // back through the binding under test. It also shows which field a script name stands for:
        // foodLevel is hunger.
        int32_t PlayerNS::EntityFields::*field;
        int32_t expected;
    };
    // Out-of-range numbers stop at the nearest 32-bit limit, NaN becomes 0 and fractions are cut
    // toward zero. Wrapping would be easy to miss: 4294967296 is 2^32 and would turn into 0. In
    // the last row the healing amount is limited first and the sum is then held to maxHealth, so
    // health ends at 100 without overflowing.
    const Case cases[] = {
        {"p.health = 2^40", &PlayerNS::EntityFields::health, INT32_MAX},
        {"p.health = -2^40", &PlayerNS::EntityFields::health, INT32_MIN},
        {"p.mana = 1/0", &PlayerNS::EntityFields::mana, INT32_MAX},
        {"p.mana = 0/0", &PlayerNS::EntityFields::mana, 0},
        {"p.foodLevel = 2.9", &PlayerNS::EntityFields::hunger, 2},
        {"p.foodLevel = -2.9", &PlayerNS::EntityFields::hunger, -2},
        {"p.hostXi = 4294967296", &PlayerNS::EntityFields::hostXi, INT32_MAX},
        {"p.maxHealth = 100 p.health = 0 p:Heal(2^33)", &PlayerNS::EntityFields::health, 100},
    };
    for (const Case& c : cases) {
        // Stops the test when a chunk fails, since the field would then still hold the result of
        // an earlier row.
        ASSERT_EQ(Failure(c.code), "") << c.code;
        EXPECT_EQ(player.*c.field, c.expected) << c.code;
    }
    // 2^31 is one above the largest 32-bit integer, the smallest positive value that has to be
    // limited. frameTickTime writes the field frame.
    ASSERT_EQ(Failure("p.spriteOffsetY = -2^35 p.frameTickTime = 2^31"), "");
    EXPECT_EQ(player.spriteOffsetY, INT32_MIN);
    EXPECT_EQ(player.frame, INT32_MAX);
}

TEST_F(EntityBindings, PlayerMembersReadAndChangeThePlayer)
{
    // Starting values for the table below. Health lies 10 under its maximum so that healing can be
    // seen both adding and stopping at the limit.
    player.walkCounter = 17;
    player.touchLiquidID = 2;
    player.op = 1;
    player.maxHealth = 100;
    player.health = 90;
    struct Case {
        const char* expression;
        const char* result;
    };
    // Each row starts from what the rows before it left, so inserting or moving one changes later
    // results. Health goes 90, then 92 as 2.9 counts as 2, stays there for 0.5, and stops at 100;
    // a direct write of 500 is not limited. Twenty experience points pay 7 for level 0 and 9 for
    // level 1, which leaves level 2 with 4. Removing three levels from level 2 is refused, and
    // taking 10 points leaves -6 without lowering the level.
    const Case cases[] = {
        {"p.name .. ' ' .. p.skinID", "Ayla 4"},
        {"p.walkCounter", "17"},
        {"p.inLiquid and not p.oldInLiquid", "true"},
        {"p.op .. p.gameMode", "10"},
        {"p.smartMode", "0"},
        {"p.isCurrentClientPlayer", "false"},
        {"p.dying", "false"},
        // Inherited members of the base class.
        {"p.x", "10.5"},
        {"(function() p:Heal(2.9) return p.health end)()", "92"},
        {"(function() p:Heal(0.5) return p.health end)()", "92"},
        {"(function() p:Heal(50, false) return p.health end)()", "100"},
        {"(function() p.health = 500 return p.health end)()", "500"},
        {"(function() p.mana = 0 p:AddMagic(30) return p.mana end)()", "30"},
        {"(function() p:AddExperience(20) return p.expLevel .. ',' .. p.remainExp end)()", "2,4"},
        {"(function() p:RemoveExpLevel(3) return p.expLevel end)()", "2"},
        {"(function() p:InsideAddExp(-10) return p.expLevel .. ',' .. p.remainExp end)()", "2,-6"},
        {"(function() p.expLevel = 5 p.remainExp = 10 p:RemoveExpLevel(2) return p.expLevel .. ',' .. p.remainExp end)()",
         "3,7"}, // 10 / 17 * 13 = 7.6
        {"(function() p:AddMaxHealth(10) p:AddMaxHealth(-5) return p.maxHealth end)()", "110"},
        {"(function() p:AddMaxMagic(1) return p.maxMana end)()", "101"},
        {"(function() p.breath = 2 return p.breath end)()", "2"},
        {"(function() p:SetBreath(2) return p.breath end)()", "1"},
        {"(function() p:DecBreath(0.25) p:AddBreath(-1) return p.breath end)()", "0.75"},
        {"(function() p:SetBreath(0/0) return p.breath end)()", "0"},
        {"(function() p.foodLevel = 20 p.foodSaturationLevel = 0 p:AddFood(0, 50) return p.foodSaturationLevel end)()",
         "20"},
        {"(function() p.foodLevel = 20 p.foodSaturationLevel = 5 p:DecFood(30) return p.foodLevel .. p.foodSaturationLevel "
         "end)()",
         "00"},
        {"(function() p:SetOP(4) p:SetOP(-1) return p.op end)()", "1"},
        {"(function() p:SetOP(3) return p.op end)()", "3"},
        {"(function() p:SetGameMode(1) p:SetGameMode(2, true) return p.gameMode end)()", "2"},
        {"(function() p:SetGameMode(-1) return p.gameMode end)()", "2"},
        {"p:GetLevelNeedExp(3)", "13"},
        {"(function() p.lookAngle = 0.1 return p.lookAngle == 0.1 end)()", "false"}, // single precision
        {"(function() p.facingDirection = true p.isDownPlatform = true return p.facingDirection end)()", "true"},
        {"(function() p.baseAttack.attack = 7 return p.baseAttack.attack end)()", "7"},
        {"(function() p.baseAttack = Attack(1, 2, 3) return p.baseAttack.crit end)()", "3"},
        {"(function() p.baseDefense.fallDefense = 4 p.baseDefense:Restore() return p.baseDefense.fallDefense end)()",
         "0"},
        {"(function() p.speedRate = 1.5 p.fallSpeedRate = 10 return p.speedRate * p.fallSpeedRate end)()", "15"},
        // The held cell stays on the hot bar whatever a script writes.
        {"(function() p.heldSlotIndex = 12 return p.heldSlotIndex end)()", "9"},
        {"(function() p.heldSlotIndex = -3 return p.heldSlotIndex end)()", "0"},
        {"(function() p.heldSlotIndex = 0/0 return p.heldSlotIndex end)()", "0"},
        {"(function() p.heldSlotIndex = 4.7 return p.heldSlotIndex end)()", "4"},
        {"p.heldSlotIndexJustChanged", "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(E(c.expression), c.result) << c.expression;
    // SetGameMode(1) set this to 1, and the later call with true as second argument changed
    // gameMode to 2 without touching it.
    EXPECT_EQ(player.commandGameMode, 1) << "kept creative";
    // Set by the table row that writes facingDirection; scripts see a boolean where the entity
    // holds an integer.
    EXPECT_EQ(player.facing, 1);
    EXPECT_EQ(player.isDownPlatform, 1);
    // The whole record was assigned as Attack(1, 2, 3), so its middle value must have arrived
    // along with the crit that the script read back.
    EXPECT_EQ(player.baseAttack.knockBack, 2);
}

TEST_F(EntityBindings, ExperienceAtAnyLevelAndRemainderFinishesAsTheStepwiseRuleSays)
{
    // The rule step by step, for levels where that is quick.
    auto stepwise = [](int64_t level, int64_t remain) {
        // Going from one level to the next costs level * 2 + 7, which is negative below level -3.
        // There each step adds to the remainder: level -10 with nothing left gathers 49 points on
        // its way to level -3, then spends 1, 3, 5, 7, 9, 11 and 13 and ends at level 4 with 0.
        while (remain >= level * 2 + 7) {
            remain -= level * 2 + 7;
            ++level;
        }
        return std::make_pair(level, remain);
    };
    // Each row is level, remainder and points added. Among them are exactly enough for a level
    // (7), one short (6), a negative amount, levels with negative costs, and the largest amount,
    // which the reference loop still finishes in about 46,000 steps.
    const int32_t starts[][3] = {{0, 0, 20},    {0, 0, 7},      {0, 0, 6},       {5, 3, 1000000}, {-10, 0, 0},
                                 {-10, -30, 0}, {-3, 0, 1},     {7, -50, 10},    {100, 0, INT32_MAX}, {0, 0, -1},
                                 {-1000, 5, 0}, {3, 2, 13}};
    for (const auto& start : starts) {
        player.expLevel = start[0];
        player.remainExp = start[1];
        tolua_pushusertype(L, &player, "PlayerNS::Entity");
        lua_setglobal(L, "q");
        ASSERT_EQ(Failure("q:InsideAddExp(" + std::to_string(start[2]) + ")"), "");
        // One operand is widened before the addition, so the expected sum cannot overflow 32 bits.
        const auto expected = stepwise(start[0], int64_t(start[1]) + start[2]);
        EXPECT_EQ(player.expLevel, expected.first) << start[0] << " " << start[1] << " " << start[2];
        EXPECT_EQ(player.remainExp, expected.second) << start[0] << " " << start[1] << " " << start[2];
    }
    // From the lowest level the climb ends at once, held to the 32-bit range.
    player.expLevel = INT32_MIN;
    // Levels -10 and 4 in the rows above add up to -6, and the same symmetry puts the end of this
    // climb near 2147483642. On the way the remainder would grow to about 2^62, and a loop would
    // need over four billion steps, so the binding has to reach the result directly.
    player.remainExp = 0;
    ASSERT_EQ(Failure("p:InsideAddExp(1)"), "");
    EXPECT_GT(player.expLevel, 2000000000);
    player.expLevel = INT32_MAX;
    player.remainExp = 5;
    // After losing one level the next one costs 2 * 2147483646 + 7 = 4294967299 points. The added
    // amount is limited to 2147483647, which is not enough, so the level must stay where the
    // removal left it.
    ASSERT_EQ(Failure("p:RemoveExpLevel(1) p:InsideAddExp(2^31)"), "");
    EXPECT_EQ(player.expLevel, INT32_MAX - 1);
}

TEST_F(EntityBindings, ServerOnlyRequestsDoNothingOnAClientCopy)
{
    other.Reset();
    other.isLocalPlayer = 1;
    // The copy's own entityID is left as Reset made it, so the key can match the server's 3 only
    // by being taken from serverID.
    other.serverID = 3;
    other.uniqueID = 77;
    other.gameMode = 0;
    Push("c", &other);
    // Both calls return quietly and raise no error; the values simply stay at 0. The copy was
    // never given the server-side control that SetUp gives the player.
    EXPECT_EQ(E("(function() c:SetGameMode(1) c:SetOP(2) return c.gameMode .. c.op end)()"), "00");
    EXPECT_EQ(E("c.isCurrentClientPlayer"), "true");
    EXPECT_EQ(E("(function() local a, b = p:GetKeyConst(), c:GetKeyConst() "
                "return a.entityID == b.entityID and a.uniqueID == b.uniqueID end)()"),
              "true")
        << "a client copy's key names the server entity it mirrors";
}

TEST_F(EntityBindings, WrongArgumentsNilAndForgottenHandlesRaiseErrors)
{
    struct Bad {
        const char* code;
        const char* error;
    };
    // Two messages are told apart here. A wrong type, a wrong count or a foreign object as self
    // gives "error in function", while nil as self passes the type check and is then reported as
    // an invalid self. An argument too many is refused even when it is nil.
    const Bad bad[] = {
        {"p:SetCenterX('x')", "error in function 'SetCenterX'."},
        {"p:SetCenterX(1, 2)", "error in function 'SetCenterX'."},
        {"p:SetCenterX(1, nil)", "error in function 'SetCenterX'."},
        {"p:Heal()", "error in function 'Heal'."},
        {"p:Heal(1, 'no')", "error in function 'Heal'."},
        {"p:GetDistance(1)", "error in function 'GetDistance'."},
        {"PlayerNS.Entity.Heal(nil, 1)", "invalid 'self' in function 'Heal'"},
        {"EntityNS.Active.Rotate(nil, 1)", "invalid 'self' in function 'Rotate'"},
        {"PlayerNS.Entity.Heal(Attack(1, 2, 3), 1)", "error in function 'Heal'."},
        {"p.x = 'east'", "invalid type in variable assignment."},
        {"p.health = {}", "invalid type in variable assignment."},
        {"p.color = nil", "invalid type in variable assignment."},
        {"p.baseAttack = Buff(1, 2)", "invalid type in variable assignment."},
        {"p.direction = 3", "invalid type in variable assignment."},
    };
    for (const Bad& b : bad) {
        const std::string e = Failure(b.code);
        EXPECT_TRUE(Has(e, b.error)) << b.code << " gave " << e;
    }
    // An entity the game frees leaves its references empty, and those to its members: every
    // member then raises. Another entity's stay.
    other.Reset();
    other.color = Kelvane::Color(9, 9, 9, 9);
    Push("o", &other);
    // Takes a reference to the player and to six of its members before the player is forgotten,
    // plus one to another entity's colour, which must survive.
    Run(GameVM::SERVER, "kept = p colour, box, attack, defence, sprite, rect = p.color, p.hitbox, p.baseAttack, "
                        "p.baseDefense, p.spriteEx, p.spriteRect otherColour = o.color");
    // Empties the references to the player and to the members inside it. Those members live in the
    // entity's memory, so a script that kept one would otherwise reach into freed storage.
    ForgetEntityScriptReferences(L, player);
    // The messages carry the name under which a member is bound, which can differ from the one
    // scripts use: Restore reports SetDefault. The table of forgotten handles below has two more,
    // speedX as spx and centerX as __CenterX.
    const Bad members[] = {
        {"return colour.red", "invalid 'self' in accessing variable 'red'"},
        {"return box.x", "invalid 'self' in accessing variable 'x'"},
        {"attack.crit = 1", "invalid 'self' in accessing variable 'crit'"},
        {"defence:Restore()", "invalid 'self' in function 'SetDefault'"},
        {"return sprite.angle", "invalid 'self' in accessing variable 'angle'"},
        {"rect:Set(1, 2, 3, 4)", "invalid 'self' in function 'Set'"},
    };
    for (const Bad& b : members) {
        const std::string e = Failure(b.code);
        EXPECT_TRUE(Has(e, b.error)) << b.code << " gave " << e;
    }
    // The joined text is red 9 followed by x 0, so both the kept member and its owner still work.
    EXPECT_EQ(E("otherColour.red .. o.x"), "90");
    // An emptied member given to another entity is refused, never read.
    EXPECT_TRUE(Has(Failure("o.baseAttack = attack"), "invalid type in variable assignment."));
    EXPECT_TRUE(Has(Failure("o.color = colour"), "invalid type in variable assignment."));
    EXPECT_TRUE(Has(Failure("return Hitbox(0, 0, 1, 1, 0):Overlap(box)"), "error in function 'Overlap'."));
    const Bad forgotten[] = {
        {"return kept.x", "invalid 'self' in accessing variable 'x'"},
        {"return kept.speedX", "invalid 'self' in accessing variable 'spx'"},
        {"kept.y = 1", "invalid 'self' in accessing variable 'y'"},
        {"return kept.walkCounter", "invalid 'self' in accessing variable 'walkCounter'"},
        {"return kept.centerX", "invalid 'self' in accessing variable '__CenterX'"},
        {"kept:Heal(1)", "invalid 'self' in function 'Heal'"},
        {"kept:GetKeyConst()", "invalid 'self' in function 'GetKeyConst'"},
    };
    for (const Bad& b : forgotten) {
        const std::string e = Failure(b.code);
        EXPECT_TRUE(Has(e, b.error)) << b.code << " gave " << e;
    }
    // Pushing the same address again makes a new, live reference.
    Push("again", &player);
    EXPECT_EQ(E("again.x"), "10.5");
    // The old handle stays empty for good. A new object at the same address must not bring it back
    // to life, or a script could act on an entity it never asked for.
    EXPECT_EQ(E("rawequal(again, kept)"), "false");
}

TEST_F(EntityBindings, ScriptsPoseAndDrawThePlayersSkeletonThroughCheckedJoints)
{
    EXPECT_EQ(E("p:GetSkeleton()"), "nil") << "no figure yet";
    player.skeleton = SmallSkeleton();
    // A reference to the figure that scripts see as s, used to check their writes on the C++ side.
    // player.skeleton keeps it alive for the whole test.
    SkeletonNS::Entity& s = *player.skeleton;
    Run(GameVM::SERVER, "s = p:GetSkeleton()");
    EXPECT_EQ(E("tolua.type(s)"), "SkeletonNS::Entity");
    struct Case {
        const char* expression;
        const char* result;
    };
    // The rows build on each other. A flipped figure stores the negated angle, unless the third
    // argument is true. FixJointToAngle moves at most one step toward its target: from 0.2 it
    // reaches 0.23, and with a step of 0.25 it goes on from there to 0.48 instead of 1. The
    // trailing digits of that result come from angles stored in single precision.
    const Case cases[] = {
        {"s:GetParameter(0) .. s:GetParameter(1) .. s:GetParameter(2) .. s:GetParameter(3)", "0560"},
        {"(function() s:FixJointAngle(2, 0.5) return s:GetJointAngle(2) end)()", "0.5"},
        {"(function() s:SetFlip(true) s:FixJointAngle(2, 0.5) return s:GetJointAngle(2) end)()", "-0.5"},
        {"(function() s:FixJointAngle(2, 0.5, true) return s:GetJointAngle(2) end)()", "0.5"},
        {"(function() s:SetFlip(false) s:SetFlip(false) s:FixJointAngle(0, 0.2) s:FixJointToAngle(0, 0.23) "
         "return s:GetJointAngle(0) == 0.23 end)()",
         "false"}, // landed on the target in single precision
        {"(function() s:FixJointToAngle(0, 1, 0.25) return s:GetJointAngle(0) end)()", "0.48000000417233"},
        {"(function() s:ResetAngles() return s:GetJointAngle(0) + s:GetJointAngle(2) end)()", "0"},
        {"s:Draw()", "false"}, // no player pass is drawing
    };
    for (const Case& c : cases) EXPECT_EQ(E(c.expression), c.result) << c.expression;
    EXPECT_EQ(s.BoneById(0).angle, 0.0);
    s.x = 100;
    s.y = 50;
    // Point positions are worked out here from the figure's place and angles, so this has to run
    // after x and y change and before a point is read.
    s.Update();
    const SkeletonNS::Point& tip = s.PointOf(2, 1);
    // The expected numbers also pass through Lua so that both sides are formatted alike.
    // std::to_string keeps six decimals, which is enough here because the angles were just reset
    // and the position is whole.
    EXPECT_EQ(E("(function() local x, y = s:GetPoint(2, 1) return x .. ',' .. y end)()"),
              Eval(GameVM::SERVER, std::to_string(tip.rotatedX) + " .. ',' .. " + std::to_string(tip.rotatedY)));
    Run(GameVM::SERVER, "s:ClearItemJoint(2)");
    EXPECT_EQ(s.BoneById(2).hidden, 1);
    {
        // An item held on a bone: by the item, by its id, or nothing (nil, an id of no item).
        ItemRegistry items;
        // Ids 0 and 1 have rows. Id 7 therefore lies past the end and -1 before the start, and
        // both must hide the bone instead of being looked up.
        items.rows.resize(2);
        items.rows[1].iconTexture = Kelvane::TextureLocation(5, false, 1);
        // The registry is a global pointer and this one lives on the stack, so the earlier pointer
        // is put back before the block ends.
        ItemRegistry* previousItems = g_itemRegistry;
        g_itemRegistry = &items;
        Item apple;
        apple.id = 1;
        PushReference(L, &apple, "Item");
        lua_setglobal(L, "apple");
        struct Held {
            const char* code;
            uint8_t hidden;
            double gripX;
        };
        // The grip is 16 plus the optional offset, worked out anew for each item shown: 3 gives 19
        // and -2 gives 14. Calls that show nothing hide the bone and leave the grip where it was,
        // so the second number of those rows repeats the one before.
        const Held held[] = {
            {"s:SetItemJoint(2, apple)", 0, 16},     {"s:SetItemJoint(2, nil)", 1, 16},
            {"s:SetItemJoint(2, 1, 3, 4)", 0, 19},   {"s:SetItemJoint(2, 7)", 1, 19},
            {"s:SetItemJoint(2, apple, -2)", 0, 14}, {"s:SetItemJoint(2, -1)", 1, 14},
        };
        for (const Held& h : held) {
            Run(GameVM::SERVER, h.code);
            EXPECT_EQ(s.BoneById(2).hidden, h.hidden) << h.code;
            EXPECT_EQ(s.BoneById(2).points.front().x, h.gripX) << h.code;
        }
        // The last call hid the bone but left the item id of the apple shown before it.
        EXPECT_EQ(s.BoneById(2).itemId, 1) << "an icon-only item is drawn by its icon";
        // By the stack: an enchanted one marks the held picture, a plain one and an id clear it.
        const std::shared_ptr<ItemStack> plain = ItemStack::Create(&apple, 1);
        const std::shared_ptr<ItemStack> shiny = ItemStack::Create(&apple, 1);
        Kelvane::ArrayList<EnchantmentNS::Entity> list;
        // One entry is enough to make the stack count as enchanted; its twin, plain, is left
        // without a list.
        list.Add({1, 1});
        shiny->SetEnchantments(list);
        PushValue(L, ItemStackPtr(plain));
        lua_setglobal(L, "plain");
        PushValue(L, ItemStackPtr(shiny));
        lua_setglobal(L, "shiny");
        const Held byStack[] = {
            {"s:SetItemJoint(2, shiny)", 0, 16}, {"s:SetItemJoint(2, plain, 2)", 0, 18}, {"s:SetItemJoint(2, shiny, 1, 1)", 0, 17},
            {"s:SetItemJoint(2, 1)", 0, 16},      {"s:SetItemJoint(2, ItemStack.new())", 1, 16},
        };
        // One mark for each row of byStack, in the same order. The elements are single bytes, so
        // sizeof in the loop below equals their number; a wider type would need a division.
        const uint8_t marks[] = {1, 0, 1, 0, 0};
        for (size_t i = 0; i < sizeof marks; ++i) {
            Run(GameVM::SERVER, byStack[i].code);
            EXPECT_EQ(s.BoneById(2).hidden, byStack[i].hidden) << byStack[i].code;
            EXPECT_EQ(s.BoneById(2).points.front().x, byStack[i].gripX) << byStack[i].code;
            EXPECT_EQ(s.BoneById(2).enchanted, marks[i]) << byStack[i].code;
        }
        // Clears the two globals and collects, so that Lua lets go of the stacks while the item
        // they were made from still exists.
        Run(GameVM::SERVER, "plain = nil shiny = nil collectgarbage()");
        // apple is about to go out of scope while the Lua state lives on, so the script's
        // reference to it is emptied first.
        ForgetReference(L, &apple, "Item");
        g_itemRegistry = previousItems;
    }
    {
        SkeletonRenderer renderer;
        // Marks the renderer as the one currently drawing for as long as the object lives. The
        // same call returned false in the table above, where no such scope was open.
        SkeletonRenderer::ActiveScope active(renderer);
        EXPECT_EQ(E("s:Draw()"), "true");
    }
    // Numbers that name no joint, bone or point are Lua errors and write nothing.
    const double before[] = {s.BoneById(0).angle, s.BoneById(2).angle};
    // Id 1 lies within the slots but has no bone, and 3 is past them. 2^40 is there because
    // cutting it to 32 bits would give 0, a valid joint. The last row shows that the bone is
    // checked even when there is no item to attach.
    const char* outside[] = {
        "s:FixJointAngle(1, 1)",     "s:FixJointAngle(3, 1)",      "s:FixJointAngle(-1, 1)",
        "s:FixJointAngle(2^40, 1)",  "s:FixJointToAngle(7, 1)",    "s:FixJointToAngle(-5, 1, 0.5, true)",
        "s:ClearItemJoint(99)",      "s:GetJointAngle(1)",         "s:GetPoint(2, 2)",
        "s:GetPoint(0, -1)",         "s:GetPoint(1, 0)",           "s:SetItemJoint(1, 1)",
        "s:SetItemJoint(-3, nil)",
    };
    for (const char* code : outside) {
        const std::string e = Failure(code);
        EXPECT_TRUE(Has(e, "invalid vector<T> subscript")) << code << " gave " << e;
    }
    // Both angles must be as they were before the loop, which shows that the index is checked
    // ahead of the write.
    EXPECT_EQ(s.BoneById(0).angle, before[0]);
    EXPECT_EQ(s.BoneById(2).angle, before[1]);
    // Wrong types, missing arguments, extra arguments and a nil self. The loop asks just for some
    // error, since the wording differs between these cases.
    const char* wrong[] = {"s:FixJointAngle('a', 1)", "s:SetFlip(1)", "s:GetParameter()", "s:Draw(1)",
                           "SkeletonNS.Entity.SetFlip(nil, true)", "s:FixJointToAngle(0)"};
    for (const char* code : wrong) EXPECT_NE(Failure(code), "") << code;
    EXPECT_TRUE(Has(Failure("SkeletonNS.Entity.Draw(nil)"), "invalid 'self' in function 'Draw'"));
    // A freed figure's references are emptied like the player's.
    ForgetReference(L, &s, "SkeletonNS::Entity");
    EXPECT_TRUE(Has(Failure("s:SetFlip(true)"), "invalid 'self' in function 'SetFlip'"));
}


TEST_F(EntityBindings, EveryMemberIsDocumentedAndAnswersValidWrongNilAndEmptiedCalls)
{
    const std::vector<MemberTables::Block> documented = MemberTables::Read("runtimemembers.txt");
    const std::vector<RuntimeTable>& tables = RuntimeEntityTables();
    // Has to stop the test on a mismatch, because the loop indexes both lists with the same i.
    // They must also be in the same order.
    ASSERT_EQ(documented.size(), tables.size());
    for (size_t i = 0; i < tables.size(); ++i) {
        std::vector<std::string> bound;
        for (const Member& row : tables[i].members().Rows()) bound.push_back(MemberTables::RowText(row));
        // A table without a type name is a plain module of constants, and the documentation heads
        // it accordingly.
        EXPECT_EQ(documented[i].header, std::string(tables[i].typeName ? "class " : "module ") + tables[i].path);
        EXPECT_EQ(bound, documented[i].rows) << documented[i].header;
    }

    // A live object of each class, and one whose references were emptied.
    EntityNS::Active active, gone;
    PlayerNS::Entity emptied;
    player.skeleton = SmallSkeleton();
    auto emptiedSkeleton = SmallSkeleton();
    tolua_pushusertype(L, &active, "EntityNS::Active");
    lua_setglobal(L, "a");
    tolua_pushusertype(L, player.skeleton.get(), "SkeletonNS::Entity");
    lua_setglobal(L, "s");
    tolua_pushusertype(L, &gone, "EntityNS::Active");
    lua_setglobal(L, "ea");
    Push("ep", &emptied);
    tolua_pushusertype(L, emptiedSkeleton.get(), "SkeletonNS::Entity");
    lua_setglobal(L, "es");
    // Serves as the argument for functions that take a Mod.
    tolua_pushusertype(L, ModOf("Grovanthel"), "Mod");
    lua_setglobal(L, "mod");
    NpcNS::Entity npc;
    tolua_pushusertype(L, &npc, "NpcNS::Entity");
    lua_setglobal(L, "npc");
    // The globals ea, ep and es now hold emptied references, although the C++ objects are still
    // there. The loop below can thus test the empty case without freeing anything.
    ForgetReference(L, &gone, "EntityNS::Active");
    ForgetReference(L, &emptied, "PlayerNS::Entity");
    ForgetReference(L, emptiedSkeleton.get(), "SkeletonNS::Entity");

    int calls = 0;
    for (const RuntimeTable& t : tables) {
        // Modules have no instances, so there is no self to get wrong; their rows were compared
        // with the documentation above.
        if (!t.typeName) continue;
        const std::string path = t.path;
        const std::string live = path == "EntityNS.Active" ? "a" : path == "PlayerNS.Entity" ? "p" : "s";
        // Matches the globals set up earlier: a pairs with ea, p with ep and s with es.
        const std::string empty = "e" + live;
        for (const Member& row : t.members().Rows()) {
            const std::string name = row.name;
            const std::string where = path + "." + name;
            ++calls;
            if (row.kind == Member::Kind::Variable) {
                // Writes back the value just read, so a writable member is exercised with a value
                // that suits its type and the object stays usable for the rows that follow.
                EXPECT_EQ(Failure("local v = " + live + "." + name + (row.write ? " " + live + "." + name + " = v" : "")),
                          "")
                    << where;
                if (row.write) {
                    const std::string wrong = Failure(live + "." + name + " = {}");
                    EXPECT_TRUE(Has(wrong, "invalid type in variable assignment.")) << where << ": " << wrong;
                    // The number 1 would be the wrong type for some members. The expected message
                    // therefore also shows that an empty self is reported before the value is
                    // looked at.
                    EXPECT_TRUE(Has(Failure(empty + "." + name + " = 1"), "invalid 'self' in accessing variable"))
                        << where;
                }
                EXPECT_TRUE(Has(Failure("return " + empty + "." + name), "invalid 'self' in accessing variable"))
                    << where;
                continue;
            }
            ASSERT_EQ(row.kind, Member::Kind::Function) << where;
            // Arguments of the kinds the row takes: joint and point 0 exist in the figure.
            std::string args;
            // Starts at 1 because entry 0 describes self. Each argument is added with a leading
            // comma, which suits the calls that pass self explicitly; the method calls cut the
            // first two characters off.
            for (size_t k = 1; k < row.overload.expected.size(); ++k) {
                const std::string kind = row.overload.expected[k];
                args += std::string(", ") +
                        (kind == "boolean"                                         ? "false"
                         : kind == "string"                                        ? "'a'"
                         : (kind == "Mod" || kind == "const Mod")                  ? "mod"
                         : kind == "const BaseAttack"                              ? "Attack(1, 0, 0)"
                         : kind == "const PlayerNS::Entity"                        ? "p"
                         : kind == "const NpcNS::Entity"                           ? "npc"
                         : (kind == "const ItemStackPtr" || kind == "ItemStackPtr") ? "ItemStack()"
                                                                                   : "0");
            }
            // A global player script's name that no mod registers is the mapper's error.
            if (name == "GetGlobalPlayer")
                EXPECT_TRUE(Has(Failure(live + ":" + name + "(" + args.substr(2) + ")"), "Cannot get id from key")) << where;
            else
                EXPECT_EQ(Failure(live + ":" + name + "(" + (args.empty() ? "" : args.substr(2)) + ")"), "") << where;
            // Six tables are wrong for functions with parameters by type, and for those without
            // parameters by count, so one line of code serves both.
            const std::string wrong = Failure(live + ":" + name + "({}, {}, {}, {}, {}, {})");
            EXPECT_TRUE(Has(wrong, "error in function '" + name + "'.")) << where << ": " << wrong;
            EXPECT_TRUE(Has(Failure(path + "." + name + "(nil" + args + ")"), "invalid 'self' in function")) << where;
            EXPECT_TRUE(Has(Failure(empty + ":" + name + "(" + (args.empty() ? "" : args.substr(2)) + ")"),
                            "invalid 'self' in function"))
                << where;
            EXPECT_NE(Failure(path + "." + name + "(Hitbox(0, 0, 1, 1, 0)" + args + ")"), "") << where << " on a hit box";
        }
    }
    // Guards against passing with nothing tested: empty tables would let the loop end without a
    // single check.
    EXPECT_GT(calls, 110);
    // These objects are local to the test and end before the Lua state does, so their references
    // are emptied first. The player itself is left to TearDown.
    ForgetReference(L, &active, "EntityNS::Active");
    ForgetReference(L, &npc, "NpcNS::Entity");
    ForgetReference(L, player.skeleton.get(), "SkeletonNS::Entity");
}

TEST_F(EntityBindings, OnAModScriptStateTheDataClassesAreMissingButTheirValuesKeepTypeAndPool)
{
    // The states of mod command and UI scripts open the user-data and runtime units only.
    Kelvane::LuaVirtualMachine vm;
    vm.Start();
    lua_State* M = vm.GetState();
    OpenUserDataBindings(M);
    OpenRuntimeBindings(M);
    tolua_pushusertype(M, &player, "PlayerNS::Entity");
    lua_setglobal(M, "p");
    // Eval works on the fixture's machines, so this separate state needs its own version. An error
    // comes back as text with a prefix, which makes a failed comparison show the message.
    auto eval = [M](const std::string& expression) {
        const int top = lua_gettop(M);
        const std::string code = "return tostring(" + expression + ")";
        std::string out = (luaL_loadstring(M, code.c_str()) != 0 || lua_pcall(M, 0, 1, 0) != 0) ? "error: " : "";
        out += lua_tostring(M, -1) ? lua_tostring(M, -1) : "<none>";
        lua_settop(M, top);
        return out;
    };
    // The names scripts would use to construct these classes are absent, while the next check
    // shows that values handed out by the player still carry their proper type.
    EXPECT_EQ(eval("EntityIndex == nil and Hitbox == nil and Attack == nil"), "true");
    EXPECT_EQ(eval("tolua.type(p:GetKeyConst()) .. ' ' .. tolua.type(p.hitbox) .. ' ' .. tolua.type(p.baseAttack)"),
              "UNIQUE_ENTITY Hitbox BaseAttack");
    EXPECT_EQ(eval("p.x + p.centerX"), "35");
    // Collecting first clears the values left by the checks above, so the count taken next is a
    // steady starting point.
    lua_gc(M, LUA_GCCOLLECT, 0);
    const unsigned keys = LuaValuePool<UNIQUE_ENTITY>::ThreadInstance().Pool().Count();
    // Creates 300 keys that nothing holds on to. If collecting them did not return their slots,
    // the count after the next collection would be higher than before.
    EXPECT_EQ(eval("(function() for i = 1, 300 do local k = p:GetKeyConst() end return 1 end)()"), "1");
    lua_gc(M, LUA_GCCOLLECT, 0);
    EXPECT_EQ(LuaValuePool<UNIQUE_ENTITY>::ThreadInstance().Pool().Count(), keys) << "every key went back";
    // So do a player's buff list and the Buff copies read from one.
    PushValue(M, BuffCopyList{{BuffNS::Entity{3, 40}}});
    lua_setglobal(M, "buffs");
    // Reading an entry makes a Buff copy from its own pool, which the repeated reads below check
    // in the same way as the keys.
    EXPECT_EQ(eval("tolua.type(p:GetBuffList()) .. ' ' .. tolua.type(buffs[1]) .. ' ' .. buffs.count"),
              "TArrayList<Buff*> Buff 1");
    lua_gc(M, LUA_GCCOLLECT, 0);
    const unsigned copies = LuaValuePool<BuffNS::Entity>::ThreadInstance().Pool().Count();
    EXPECT_EQ(eval("(function() for i = 1, 300 do local b = buffs[1] end return 1 end)()"), "1");
    lua_gc(M, LUA_GCCOLLECT, 0);
    EXPECT_EQ(LuaValuePool<BuffNS::Entity>::ThreadInstance().Pool().Count(), copies) << "every copy went back";
    // TearDown forgets the player on the server state only, so the reference made in this second
    // state is emptied here.
    ForgetReference(M, &player, "PlayerNS::Entity");
}
