// The anvil: what a tool and a material make ("Repair" recipes mend the tool and keep its
// enchantments; an enchanted book raises the tool's enchantments within their tool types,
// conflicts and maximum levels), what it costs, and a take that pays the levels and uses the
// inputs only when it hands over the whole result. Closing returns the inputs and loses nothing.
// Items are counted before and after every hostile case.
#include <gtest/gtest.h>

#include <functional>

#include "content/enumnametables.h"
#include "content/mod.h"
#include "content/userdata.h"
#include "enchantments/enchantmentregistry.h"
#include "game/itemui/uifixture.h"
#include "itemui/repairui.h"
#include "recipes/recipestore.h"

using namespace UITest;
using ItemUICells::Backpack;
using ItemUICells::Equipment;
using ItemUICells::HotBar;

namespace {

constexpr int SW = Items::SWORD, PK = Items::PICK, A_GEM = Items::GEM, A_APPLE = Items::APPLE, BK = Items::BOOK,
              HE = Items::HELMET, A_DIRT = Items::DIRT, A_STONE = Items::STONE;
// Enchantments: 1 sharp (swords, up to 3), 2 unbreaking (swords and picks, up to 3), 3 smite
// (swords, up to 5, conflicting with sharp).
constexpr int A_SHARP = 1, A_UNBREAKING = 2, A_SMITE = 3;

using Enchants = std::vector<std::pair<int, int>>;

// Gives each test a player standing at an open anvil, with three recipes and three enchantments.
// The two inputs lie in the player's equipment cells, while the result and its cost belong to the
// window. Several globals are replaced during a test and put back afterwards.
class AnvilTest : public ::testing::Test {
public:
    void SetUp() override
    {
        for (NameIdMapper& registry : mod.registries) {
            registry.SetBase(true);
            registry.SetPrefix("base:");
        }
        savedTypes = g_userDataTypes;
        // The global now points into this fixture, so it must be restored before the fixture is
        // destroyed.
        g_userDataTypes = &types;
        FillSearchActionTable();
        recipes.RegisterConfigName(mod, "Repair");
        // Two groups of one slot each: the first pattern entry is matched with the tool cell and
        // the second with the material cell. levelCost is declared here, before the recipes that
        // give it a value.
        recipes.ReadConfig(mod, "Repair", Kelvane::Json::Load(R"({"sourceGroups": [{"slotCount": 1, "searchAction": "SA_FIX"},
            {"slotCount": 1, "searchAction": "SA_FIX"}], "resultSlotCount": 1, "exData": [["int", "levelCost"]]})"));
        savedConfigs = g_wellKnownRecipeConfigs;
        // The anvil finds its recipes through this id, so it has to be the one the Repair config
        // received when it was registered above.
        g_wellKnownRecipeConfigs.repair = 1;
        // A gem mends a sword for 2 levels; two apples mend a pick for nothing; a sword and dirt
        // make stone (not a repair: the result is what the recipe gives).
        Recipe(R"({"config": "Repair", "pattern": ["T", "M"], "elements": [["T", "sword"], ["M", "gem"]],
                   "results": [{"id": "sword"}], "exData": {"levelCost": 2}})");
        Recipe(R"({"config": "Repair", "pattern": ["T", "M"], "elements": [["T", "pick"], ["M", "apple", 2]],
                   "results": [{"id": "pick"}], "exData": {"levelCost": 0}})");
        // The cost of 5000 lies above RepairRule::MAX_COST, so the case using this recipe shows
        // the bound being applied.
        Recipe(R"({"config": "Repair", "pattern": ["T", "M"], "elements": [["T", "sword"], ["M", "dirt"]],
                   "results": [{"id": "stone", "stackSize": 3}], "exData": {"levelCost": 5000}})");

        // Records are numbered from 1, so ids 1 to 3 exist and an id such as 7 has no record.
        enchantments.Resize(3);
        enchantments.At(A_SHARP).allowMaxLevel = 3;
        enchantments.At(A_SHARP).toolTypes = {"SWORD"};
        enchantments.At(A_UNBREAKING).allowMaxLevel = 3;
        enchantments.At(A_UNBREAKING).toolTypes = {"SWORD", "PICKAXE", "HELMET"};
        enchantments.At(A_SMITE).allowMaxLevel = 5;
        enchantments.At(A_SMITE).toolTypes = {"SWORD"};
        // The conflict is written on smite alone, yet a test adds sharp to a sword that has smite.
        // The rule therefore has to look at the conflict lists from both sides.
        enchantments.At(A_SMITE).conflicts = {A_SHARP};
        items.registry.rows[SW].toolTypeName = "SWORD";
        items.registry.rows[PK].toolTypeName = "PICKAXE";
        items.registry.rows[HE].toolTypeName = "HELMET";
        // Unbreaking lists HELMET among its tool types, so this flag is the one thing that can
        // refuse a book on the helmet.
        items.registry.rows[HE].noEnchanted = true;
        savedItems = g_wellKnownItems;
        g_wellKnownItems.enchantedBook = BK;

        // The click at the end opens the window, so the block, the player's position and the
        // server's sources must be in place before it.
        world.Place(1, 1, 0, 0, GuiIds::REPAIR);
        player.x = 16;
        player.y = 16;
        player.expLevel = 10;
        server.SetPlayerSource([this] { return &player; });
        server.Setup(&sent, &world);
        server.OnBlockClick(1, 1);
    }
    // Tests in the same process share these globals; leaving them would hand the next test ids
    // from this one and a pointer to a destroyed member.
    void TearDown() override
    {
        g_wellKnownRecipeConfigs = savedConfigs;
        g_wellKnownItems = savedItems;
        g_userDataTypes = savedTypes;
    }
    void Recipe(const char* json) { recipes.ReadRecipe(Kelvane::Json::Load(json)); }

    RepairBUI& Anvil() { return static_cast<RepairBUI&>(*server.FindUI(GuiIds::REPAIR)); }
    // The inputs are cells of the player, not of the window, which is why they can outlast a
    // closed anvil.
    CellRef Tool() { return Equipment(player, ItemUICells::ANVIL_FIRST); }
    CellRef Material() { return Equipment(player, ItemUICells::ANVIL_FIRST + 1); }
    CellRef Result() { return Anvil().Cell(RepairBUI::RESULT_SLOT); }
    // The first window value carries the level cost of the result on show, and is 0 when there is
    // none.
    int32_t Cost() { return Anvil().values[0].value; }
    // A stack with the durability left and the enchantments given.
    void Fill(const CellRef& cell, int id, int count, double durable = -1, const Enchants& list = {})
    {
        Put(cell, id, count);
        // Id 0 empties the cell, leaving no stack to give durability or enchantments to.
        if (id == 0) return;
        std::shared_ptr<ItemStack> stack = cell.GetStack();
        // A negative durability means the stack keeps the one it was created with.
        if (durable >= 0) stack->SetDurable(durable);
        Kelvane::ArrayList<EnchantmentNS::Entity> e;
        for (const auto& [eid, level] : list) e.Add(EnchantmentNS::Entity{eid, static_cast<uint8_t>(level)});
        stack->SetEnchantments(e);
    }
    // Puts through the window (a split of the held stack), as a player does.
    void Place(int slot, int id, int count, double durable = -1, const Enchants& list = {})
    {
        // The whole count is split onto a single slot, so the server runs its own checks and works
        // out the result. A failed ASSERT here leaves just this helper; the calling test goes on.
        Fill(server.HeldStack(), id, count, durable, list);
        ASSERT_TRUE(server.OnSlotSplit(GuiIds::REPAIR, {{slot, count}}, count)) << slot;
    }
    // Keeps the stored order, so comparisons with an expected list depend on the order of the
    // enchantments as well as their levels.
    static Enchants EnchantsOf(const CellRef& cell)
    {
        Enchants out;
        if (std::shared_ptr<ItemStack> s = cell.GetStack())
            for (int i = 0; i < s->GetEnchantments().Count(); ++i)
                out.emplace_back(s->GetEnchantments()[i].id, s->GetEnchantments()[i].level);
        return out;
    }
    bool Take(int type, int flags = 0)
    {
        const bool ok = server.OnSlotClick(GuiIds::REPAIR, RepairBUI::RESULT_SLOT, type, flags);
        // The refusal is acknowledged after every take, but the click's own answer is what the
        // caller gets.
        server.OnRefusalSeen(GuiIds::REPAIR);
        return ok;
    }
    // Tests index this list by position: 0 is the sword and 2 the gem. The counts include the held
    // stack and the anvil's inputs, so an item moving between them leaves its total unchanged.
    std::vector<int64_t> Totals()
    {
        std::vector<int64_t> out;
        for (int id : {SW, PK, A_GEM, A_APPLE, BK, A_DIRT, A_STONE}) out.push_back(player.CountItems(id));
        return out;
    }
    void Empty()
    {
        Put(server.HeldStack(), 0, 0);
        // The player has 10 hot bar cells followed by 40 backpack cells, 50 in all.
        for (int i = 0; i < 50; ++i) Put(i < 10 ? HotBar(player, i) : Backpack(player, i - 10), 0, 0);
        Put(Tool(), 0, 0);
        Put(Material(), 0, 0);
        // The cells were emptied directly, past the window, so the result and cost must be worked
        // out again by hand.
        Anvil().Refresh();
    }

    Items items;
    Mod mod;
    UserDataTypes types;
    UserDataTypes* savedTypes = nullptr;
    RecipeStore recipes;
    EnchantmentRegistry enchantments;
    WellKnownRecipeConfigIds savedConfigs;
    WellKnownItemIds savedItems;
    PlayerNS::Entity player;
    StandInWorld world;
    RecordingServerSender sent;
    // Declared last and so destroyed first, while the player, world and sender it was given still
    // exist.
    BuiContainerServer server;
};

} // namespace

TEST_F(AnvilTest, TheRuleGivesTheResultAndCostOfEachPair)
{
    ASSERT_TRUE(Anvil().open);
    // A resultId of 0 means that the pair makes nothing. bookEnchants go on the material, whatever
    // it is.
    struct Case {
        const char* what;
        int tool, toolCount;
        double durable;
        Enchants toolEnchants;
        int material, materialCount;
        Enchants bookEnchants;
        int resultId;
        double resultDurable; // -1: not checked
        Enchants resultEnchants;
        int cost;
    };
    // A book costs the sum of the levels it leads to. Unbreaking 2 with a book of 2 becomes 3, and
    // a new sharp 2 adds 2, so the cost is 5. A book level of 9 is first cut to the maximum of 3
    // and costs 3. A full sword has durability 100 and a full pick 50.
    const Case cases[] = {
        {"a worn sword and a gem: mended, its enchantment kept", SW, 1, 40, {{A_SHARP, 2}}, A_GEM, 5, {}, SW, 100, {{A_SHARP, 2}}, 2},
        {"a sword that is not worn has nothing to mend", SW, 1, 100, {}, A_GEM, 5, {}, 0, -1, {}, 0},
        {"the material in the tool's slot", A_GEM, 5, -1, {}, SW, 1, {}, 0, -1, {}, 0},
        {"a worn pick and one apple of the two", PK, 1, 10, {}, A_APPLE, 1, {}, 0, -1, {}, 0},
        {"a worn pick and two apples, for nothing", PK, 1, 10, {{A_UNBREAKING, 1}}, A_APPLE, 2, {}, PK, 50, {{A_UNBREAKING, 1}}, 0},
        {"a recipe making another item gives it; its cost is bounded", SW, 1, 100, {}, A_DIRT, 1, {}, A_STONE, -1, {},
         RepairRule::MAX_COST},
        {"a book adds an enchantment the sword lacks", SW, 1, 100, {}, BK, 1, {{A_SHARP, 1}}, SW, 100, {{A_SHARP, 1}}, 1},
        {"a book of the same level raises it by one", SW, 1, 100, {{A_SHARP, 1}}, BK, 1, {{A_SHARP, 1}}, SW, -1, {{A_SHARP, 2}}, 2},
        {"a lower book keeps the higher level: nothing changes", SW, 1, 100, {{A_SHARP, 2}}, BK, 1, {{A_SHARP, 1}}, 0, -1, {}, 0},
        {"the maximum level is never passed", SW, 1, 100, {{A_SHARP, 3}}, BK, 1, {{A_SHARP, 3}}, 0, -1, {}, 0},
        {"a book above the maximum gives the maximum", SW, 1, 100, {}, BK, 1, {{A_SHARP, 9}}, SW, -1, {{A_SHARP, 3}}, 3},
        {"a conflicting enchantment is refused", SW, 1, 100, {{A_SMITE, 1}}, BK, 1, {{A_SHARP, 1}}, 0, -1, {}, 0},
        {"a book for another tool type is refused", PK, 1, 50, {}, BK, 1, {{A_SMITE, 1}}, 0, -1, {}, 0},
        {"one unfit enchantment refuses the whole book", PK, 1, 50, {}, BK, 1, {{A_UNBREAKING, 1}, {A_SMITE, 1}}, 0, -1, {}, 0},
        {"two enchantments cost their new levels together", SW, 1, 100, {{A_UNBREAKING, 2}}, BK, 1,
         {{A_UNBREAKING, 2}, {A_SHARP, 2}}, SW, -1, {{A_UNBREAKING, 3}, {A_SHARP, 2}}, 5},
        {"an item that takes no enchantments", HE, 1, 30, {}, BK, 1, {{A_UNBREAKING, 1}}, 0, -1, {}, 0},
        {"a book without enchantments", SW, 1, 100, {}, BK, 1, {}, 0, -1, {}, 0},
        {"an enchantment id without a record", SW, 1, 100, {}, BK, 1, {{7, 1}}, 0, -1, {}, 0},
        {"no material", SW, 1, 40, {}, 0, 0, {}, 0, -1, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one anvil and player, so leftovers from the case before would stack with
        // or block the new inputs.
        Empty();
        Place(RepairBUI::TOOL_SLOT, c.tool, c.toolCount, c.durable, c.toolEnchants);
        if (c.material) Place(RepairBUI::MATERIAL_SLOT, c.material, c.materialCount, -1, c.bookEnchants);
        EXPECT_EQ(Result().ItemId(), c.resultId);
        // A cost of 0 does not by itself mean no result: the pick mended with two apples is free.
        EXPECT_EQ(Cost(), c.cost);
        // The checks below read the result's stack, which an empty result cell does not have.
        if (c.resultId == 0) continue;
        if (c.resultDurable >= 0) {
            EXPECT_DOUBLE_EQ(Result().GetStack()->GetDurable(), c.resultDurable);
        }
        // When the recipe makes another item, as with the stone, the tool's enchantments are not
        // compared.
        if (c.resultId == c.tool) {
            EXPECT_EQ(EnchantsOf(Result()), c.resultEnchants);
        }
        // Showing a result touches neither input.
        EXPECT_EQ(Of(Tool()), std::make_pair(c.tool, c.toolCount));
        EXPECT_EQ(Of(Material()), std::make_pair(c.material, c.materialCount));
    }
}

TEST_F(AnvilTest, ATakePaysTheLevelsAndUsesTheInputs)
{
    Place(RepairBUI::TOOL_SLOT, SW, 1, 40, {{A_SHARP, 1}});
    Place(RepairBUI::MATERIAL_SLOT, A_GEM, 3);
    ASSERT_EQ(Cost(), 2);
    const std::vector<int64_t> before = Totals();
    ASSERT_TRUE(Take(ClickType::PICK_ALL));
    // Ten levels less the cost of 2.
    EXPECT_EQ(player.expLevel, 8);
    EXPECT_EQ(Of(server.HeldStack()), std::make_pair(SW, 1));
    EXPECT_DOUBLE_EQ(server.HeldStack().GetStack()->GetDurable(), 100);
    EXPECT_EQ(EnchantsOf(server.HeldStack()), (Enchants{{A_SHARP, 1}}));
    EXPECT_TRUE(Tool().IsEmpty());
    // The recipe asks for one gem, so two of the three stay behind.
    EXPECT_EQ(Of(Material()), std::make_pair(A_GEM, 2));
    // The mended sword takes the place of the worn one, so the number of swords is the same before
    // and after.
    EXPECT_EQ(Totals()[0], before[0]);
    EXPECT_EQ(Totals()[2], before[2] - 1);
    // Gems remain, but without a tool the result and its cost must disappear at once.
    EXPECT_TRUE(Result().IsEmpty());
    EXPECT_EQ(Cost(), 0);
    EXPECT_EQ(world.sounds, std::vector<std::string>{"anvil_use"});

    // A book onto the mended sword, quick-taken into the player's cells; the last book goes.
    Put(server.HeldStack(), 0, 0);
    Place(RepairBUI::TOOL_SLOT, SW, 1, 100, {{A_SHARP, 1}});
    // Two gems are left from the first take and would be in the way of the book.
    Put(Material(), 0, 0);
    Place(RepairBUI::MATERIAL_SLOT, BK, 1, -1, {{A_SHARP, 1}});
    // Sharp 1 with a book of sharp 1 becomes sharp 2, which costs its new level.
    ASSERT_EQ(Cost(), 2);
    ASSERT_TRUE(Take(ClickType::NOTIFY_QUICK, SlotFlags::QUICK_MOVE));
    EXPECT_EQ(player.expLevel, 6);
    EXPECT_TRUE(Tool().IsEmpty());
    EXPECT_TRUE(Material().IsEmpty());
    // The sword from the first take was removed from the hand, so the one counted here is the
    // sword just taken.
    EXPECT_EQ(player.CountItems(SW), 1);
    EXPECT_EQ(player.CountItems(BK), 0);
}

TEST_F(AnvilTest, HostileTakesChangeNothing)
{
    struct Case {
        const char* what;
        // Runs after the result is on show and changes cells directly, without a refresh. The
        // server then gets a click on a result that may no longer be true, and must work it out
        // again before paying or handing over anything.
        std::function<void(AnvilTest&)> arrange;
        int slot, type, flags;
    };
    const Case cases[] = {
        {"without the levels", [](AnvilTest& t) { t.player.expLevel = 1; }, RepairBUI::RESULT_SLOT, ClickType::PICK_ALL, 0},
        {"the material left that tick", [](AnvilTest& t) { Put(t.Material(), 0, 0); }, RepairBUI::RESULT_SLOT,
         ClickType::PICK_ALL, 0},
        {"the sword was swapped for an unworn one that tick", [](AnvilTest& t) { t.Fill(t.Tool(), SW, 1, 100); },
         RepairBUI::RESULT_SLOT, ClickType::PICK_ALL, 0},
        {"onto a held stack", [](AnvilTest& t) { Put(t.server.HeldStack(), A_APPLE, 1); }, RepairBUI::RESULT_SLOT,
         ClickType::PICK_ALL, 0},
        {"a swap", [](AnvilTest& t) { Put(t.server.HeldStack(), A_APPLE, 1); }, RepairBUI::RESULT_SLOT, ClickType::SWAP, 0},
        {"a collect", [](AnvilTest& t) { Put(t.server.HeldStack(), SW, 1); }, RepairBUI::RESULT_SLOT, ClickType::COLLECT, 0},
        {"to the trash", [](AnvilTest&) {}, RepairBUI::RESULT_SLOT, ClickType::NOTIFY_OTHER, SlotFlags::TRASH},
        {"a type out of range", [](AnvilTest&) {}, RepairBUI::RESULT_SLOT, 77, 0},
        {"a quick take without room",
         [](AnvilTest& t) {
             // Fills all 50 cells with another item, so the sword can neither stack nor find an
             // empty cell.
             for (int i = 0; i < 50; ++i) Put(i < 10 ? HotBar(t.player, i) : Backpack(t.player, i - 10), A_APPLE, 1);
         },
         RepairBUI::RESULT_SLOT, ClickType::NOTIFY_QUICK, SlotFlags::QUICK_MOVE},
        {"a forged slot past the anvil's", [](AnvilTest&) {}, 3, ClickType::PICK_ALL, 0},
        {"a forged negative slot", [](AnvilTest&) {}, -1, ClickType::PICK_ALL, 0},
        {"a forged huge slot", [](AnvilTest&) {}, 0x7FFFFFFF, ClickType::PICK_ALL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Empty();
        player.expLevel = 10;
        Place(RepairBUI::TOOL_SLOT, SW, 1, 40);
        Place(RepairBUI::MATERIAL_SLOT, A_GEM, 2);
        // A valid result must be on show first, or the refusals below would prove nothing about
        // the arranged change.
        ASSERT_EQ(Result().ItemId(), SW);
        c.arrange(*this);
        // Counted after the arrangement, which itself adds or removes items, so that the
        // comparison covers the click alone.
        const std::vector<int64_t> before = Totals();
        const std::pair<int, int> held = Of(server.HeldStack());
        const double durable = Tool().IsEmpty() ? 0 : Tool().GetStack()->GetDurable();
        // Calls the server directly instead of Take, because the slot varies here too.
        const bool ok = server.OnSlotClick(GuiIds::REPAIR, c.slot, c.type, c.flags);
        server.OnRefusalSeen(GuiIds::REPAIR);
        EXPECT_FALSE(ok);
        EXPECT_EQ(Totals(), before);
        EXPECT_EQ(Of(server.HeldStack()), held);
        // The first case lowers the levels to 1 itself; in the others all 10 must be left.
        EXPECT_EQ(player.expLevel, c.what == std::string("without the levels") ? 1 : 10);
        // Item counts cannot show a sword mended in place, so the durability is compared too: 40
        // must not have become 100.
        if (!Tool().IsEmpty()) {
            EXPECT_DOUBLE_EQ(Tool().GetStack()->GetDurable(), durable);
        }
    }
    // Splits onto the result cell are refused with nothing moved.
    Empty();
    Put(server.HeldStack(), A_GEM, 4);
    const std::vector<int64_t> before = Totals();
    // Slot 1 alone would be a fitting target for two gems, but the result cell in the same split
    // makes the whole request fail, not just its half.
    EXPECT_FALSE(server.OnSlotSplit(GuiIds::REPAIR, {{RepairBUI::RESULT_SLOT, 2}, {1, 2}}, 4));
    EXPECT_EQ(Totals(), before);
    EXPECT_EQ(Of(server.HeldStack()), std::make_pair(A_GEM, 4));
}

TEST_F(AnvilTest, ACreativePlayerTakesWithoutLevels)
{
    player.gameMode = 1;
    // With no levels at all, the cost of 2 would refuse any other player.
    player.expLevel = 0;
    Place(RepairBUI::TOOL_SLOT, SW, 1, 40);
    Place(RepairBUI::MATERIAL_SLOT, A_GEM, 1);
    ASSERT_TRUE(Take(ClickType::PICK_ALL));
    EXPECT_EQ(player.expLevel, 0);
    EXPECT_EQ(Of(server.HeldStack()), std::make_pair(SW, 1));
    // The levels are waived, not the material: the single gem is still used up.
    EXPECT_TRUE(Material().IsEmpty());
}

TEST_F(AnvilTest, QuickMovesSortToolsFromMaterials)
{
    Put(Backpack(player, 0), SW, 1);
    Put(Backpack(player, 1), A_GEM, 7);
    // Slots 0 and 1 of the inventory window are the first two backpack cells filled above. Each
    // item goes to the input its role fits, not to the first free one.
    ASSERT_TRUE(server.OnSlotClick(GuiIds::INVENTORY, 0, ClickType::NOTIFY_QUICK, SlotFlags::QUICK_MOVE));
    ASSERT_TRUE(server.OnSlotClick(GuiIds::INVENTORY, 1, ClickType::NOTIFY_QUICK, SlotFlags::QUICK_MOVE));
    EXPECT_EQ(Of(Tool()), std::make_pair(SW, 1));
    EXPECT_EQ(Of(Material()), std::make_pair(A_GEM, 7));
    // And back out of the anvil into the player.
    ASSERT_TRUE(server.OnSlotClick(GuiIds::REPAIR, 1, ClickType::NOTIFY_QUICK, SlotFlags::QUICK_MOVE));
    EXPECT_TRUE(Material().IsEmpty());
    // The total includes the anvil's cells, so it is the empty material cell above that shows the
    // gems really left.
    EXPECT_EQ(player.CountItems(A_GEM), 7);
}

TEST_F(AnvilTest, ClosingReturnsTheInputsAndLosesNothing)
{
    Place(RepairBUI::TOOL_SLOT, SW, 1, 40);
    Place(RepairBUI::MATERIAL_SLOT, A_GEM, 3);
    ASSERT_FALSE(Result().IsEmpty());
    const std::vector<int64_t> before = Totals();
    // The result on show is a preview. Closing must drop it without handing it out, or the total
    // of swords would rise from 1 to 2.
    server.OnCloseRequest(GuiIds::REPAIR);
    EXPECT_FALSE(Anvil().open);
    EXPECT_TRUE(Tool().IsEmpty());
    EXPECT_TRUE(Material().IsEmpty());
    EXPECT_TRUE(Result().IsEmpty());
    EXPECT_EQ(Cost(), 0);
    EXPECT_EQ(Totals(), before);

    // With every cell full the inputs stay in the anvil's cells, which are saved with the player.
    server.OnBlockClick(1, 1);
    ASSERT_TRUE(Anvil().open);
    // The first close returned the sword and gems to these cells, so they are cleared before the
    // second round.
    for (int i = 0; i < 50; ++i) Put(i < 10 ? HotBar(player, i) : Backpack(player, i - 10), 0, 0);
    Place(RepairBUI::TOOL_SLOT, SW, 1, 40);
    Place(RepairBUI::MATERIAL_SLOT, A_GEM, 3);
    // The cells are filled after the inputs are placed, leaving nowhere for them to return to.
    for (int i = 0; i < 50; ++i) Put(i < 10 ? HotBar(player, i) : Backpack(player, i - 10), A_APPLE, 1);
    const std::vector<int64_t> full = Totals();
    server.OnCloseRequest(GuiIds::REPAIR);
    EXPECT_EQ(Totals(), full);
    EXPECT_EQ(Of(Tool()), std::make_pair(SW, 1));
    EXPECT_EQ(Of(Material()), std::make_pair(A_GEM, 3));
    // The preview goes away even though both inputs stay, since a closed anvil shows no result.
    EXPECT_TRUE(Result().IsEmpty());
}

TEST_F(AnvilTest, TheClientShowsAndTakesWhatTheServerWill)
{
    // A second player for the client, so the two sides share no state and can agree just by
    // following the same rule.
    PlayerNS::Entity local;
    local.expLevel = 10;
    RecordingClientSender toServer;
    BuiContainerClient client;
    client.SetPlayerSource([&local] { return &local; });
    client.Setup(&toServer);
    BaseUI* ui = client.FindUI(GuiIds::REPAIR);
    ASSERT_NE(ui, nullptr);
    // Opened by hand, as nothing carries the server's messages to this client.
    ui->open = true;
    Place(RepairBUI::TOOL_SLOT, SW, 1, 40);
    Place(RepairBUI::MATERIAL_SLOT, A_GEM, 2);
    // Repeats on the client the two placements the server has just accepted.
    for (int slot : {0, 1}) {
        Fill(client.HeldStack(), slot == 0 ? SW : A_GEM, slot == 0 ? 1 : 2, slot == 0 ? 40 : -1);
        const int count = slot == 0 ? 1 : 2;
        ASSERT_TRUE(client.OnSlotSplit(GuiIds::REPAIR, {{slot, count}}, count));
    }
    EXPECT_EQ(Of(ui->Cell(RepairBUI::RESULT_SLOT)), std::make_pair(SW, 1));
    // No server answer reached the client, so it worked out this cost by itself.
    EXPECT_EQ(ui->values[0].value, 2);
    // Without the levels the client refuses at once and sends nothing.
    local.expLevel = 1;
    // The two splits above were recorded as well and would hide whether the refused click sent
    // anything.
    toServer.ops.clear();
    EXPECT_FALSE(client.OnSlotClick(GuiIds::REPAIR, RepairBUI::RESULT_SLOT, ClickType::PICK_ALL, 0));
    EXPECT_TRUE(toServer.ops.empty());
    local.expLevel = 10;
    // The client applies the take to its own player at once and sends a single operation.
    ASSERT_TRUE(client.OnSlotClick(GuiIds::REPAIR, RepairBUI::RESULT_SLOT, ClickType::PICK_ALL, 0));
    ASSERT_EQ(toServer.ops.size(), 1u);
    const RecordingClientSender::Op& op = toServer.ops[0];
    // Replays the operation exactly as recorded: the window, then slot, click type and flags.
    ASSERT_TRUE(server.OnSlotClick(op.gui, op.a, op.b, op.c));
    EXPECT_EQ(Of(client.HeldStack()), Of(server.HeldStack()));
    // Both sides end with 8 levels, having paid 2 of 10, and with one gem of the two.
    EXPECT_EQ(local.expLevel, player.expLevel);
    EXPECT_EQ(local.CountItems(A_GEM), player.CountItems(A_GEM));
}
