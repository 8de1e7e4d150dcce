// The NPC renderer without a display: which NPCs a layer's pass hands to the draw (layer, inactive,
// the view widened by 8 pixels, strictly), which routine draws an NPC (its scripts' OnRender, the
// sheep, the default), the sprites of the default and the sheep draws (place, frame, flip, tint,
// invisibility, wool by tag), the item in an NPC's hand (its own picture by its box or its icon,
// mirrored, shimmering when enchanted) and the glow's colour over time, and the health bars'
// pieces (hidden at full and no health and for types that hide them, shrinking with the health,
// coloured from green to red).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "items/item.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "items/slot.h"
#include "npcs/npcmanager.h"
#include "npcs/npcregistry.h"
#include "npcs/npcscripthost.h"
#include "render/enchantglow.h"
#include "render/npcrenderer.h"

namespace {

// Records what the renderer asks of the scripts.
class DrawHostFake : public NpcNS::ScriptHost {
public:
    // The hooks that drawing does not reach are inert: they load and save nothing, and a hit is
    // let through unchanged. Tests set the state that matters here, the tag and the script
    // pointer, by hand.
    void Attach(NpcNS::Entity&, const NpcAIRecord&, bool) override {}
    Kelvane::Json RunSave(NpcNS::Entity&) override { return Kelvane::Json(); }
    void RunLoad(NpcNS::Entity&, const Kelvane::Json&) override {}
    bool RunModifyHit(NpcNS::Entity&, BaseAttack&) override { return true; }
    // The tag stands in for a script that defines OnRender, so a test turns the hook on by writing
    // 77 into an NPC. The renderer asks this only when the NPC also has script state.
    bool HasOnRender(NpcNS::Entity& npc) override { return npc.tag == kScriptedTag; }
    // Keeps the ids in call order, so comparing the whole vector shows both that the hook ran once
    // and that no other NPC reached it.
    void RunOnRender(NpcNS::Entity& npc) override { rendered.push_back(npc.entityID); }

    static constexpr int32_t kScriptedTag = 77;
    std::vector<int32_t> rendered;
};

// A renderer that lists what its pass hands to the draw.
class ListingNpcRenderer : public NpcNS::Renderer {
public:
    using NpcNS::Renderer::Renderer;
    // DrawAll reaches this override for each NPC it selects, so the selection can be checked
    // without any sprite being built. The list grows across passes and has to be cleared between
    // them.
    void Draw(NpcNS::Entity& npc) override { drawn.push_back(npc.entityID); }
    std::vector<int32_t> drawn;
};

// Each test gets a fresh registry with four types that differ from the walker in one respect each,
// so a difference in the result can be traced to that one property.
class NpcRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The 20 by 30 box and the 32 by 40 frame differ on purpose in size and, through the
        // offsets, in place. Code that used one for the other would give different numbers in the
        // tests below.
        NpcTypeRecord walker;
        walker.width = 20;
        walker.height = 30;
        walker.health = 100;
        walker.gfxWidth = 32;
        walker.gfxHeight = 40;
        walker.gfxOffsetX = -6;
        walker.gfxOffsetY = -10;
        walker.texture = Kelvane::TextureLocation(41, false, 1);
        walkerId = registry.AddType(walker, NpcAIRecord());
        // Only the foreground flag differs from the walker; it moves the NPC from layer 0 to layer
        // 1.
        NpcTypeRecord front = walker;
        front.foreground = true;
        frontId = registry.AddType(front, NpcAIRecord());
        // The type record is the walker's own. The sheep routine is chosen by the AI record given
        // beside it, so both have to be passed to AddType together.
        NpcTypeRecord sheep = walker;
        NpcAIRecord sheepAI;
        sheepAI.draw = NpcRoutine::SHEEP_DRAW;
        sheepId = registry.AddType(sheep, sheepAI);
        NpcTypeRecord bare = walker;
        // A default-made location is the empty one, which leaves the type without a sheet.
        bare.texture = Kelvane::TextureLocation();
        bareId = registry.AddType(bare, NpcAIRecord());
    }
    // Tests hold the returned references while they make further NPCs, so creating one must not
    // move those already made. Clear ends their use.
    NpcNS::Entity& Make(int32_t type, double x, double y) { return npcs.Create(type, x, y, 0, 0); }

    // The registry and the host are declared before the manager because it is given their
    // addresses; members are destroyed in reverse, so the manager goes first.
    NpcRegistry registry;
    DrawHostFake host;
    NpcNS::Npc npcs{false, nullptr, &registry, &host};
    int32_t walkerId = 0, frontId = 0, sheepId = 0, bareId = 0;
};

} // namespace

TEST_F(NpcRendererTest, ALayersPassTakesTheActiveNpcsOfThatLayerWhoseBoxOverlapsTheWidenedView)
{
    ListingNpcRenderer renderer(&npcs);
    renderer.SetView(EntityNS::RenderView{1000, 500, 160, 128});
    // The widened view spans x 992..1168 and y 492..636 (exclusive of its edges for a box).
    struct Row {
        // Type 0 means the walker and 1 the front type; x and y are the top left of the 20 by 30
        // box. The two layer flags say which pass should list the NPC, and both are false when
        // neither should.
        const char* what;
        int32_t type;
        double x, y;
        bool inactive;
        bool layer0, layer1;
    };
    // The box decides, not the picture. At x 972 the box ends at 972 + 20 = 992 and only touches
    // the margin, so it is left out, although its frame would span 966 to 998 and reach into the
    // view. At 973 it ends at 993 and is taken. Likewise 462 + 30 = 492 just touches the top.
    const Row rows[] = {
        {"in the middle", 0, 1050, 550, false, true, false},
        {"a front NPC", 1, 1050, 550, false, false, true},
        {"inactive", 0, 1050, 550, true, false, false},
        {"right edge at the margin", 0, 972, 550, false, false, false},
        {"one pixel over the left margin", 0, 973, 550, false, true, false},
        {"left edge at the far margin", 0, 1168, 550, false, false, false},
        {"one pixel inside the right margin", 0, 1167.5, 550, false, true, false},
        {"bottom at the top margin", 0, 1050, 462, false, false, false},
        {"top at the bottom margin", 0, 1050, 636, false, false, false},
        {"top just inside the bottom margin", 0, 1050, 635, false, true, false},
    };
    std::vector<int32_t> layer0, layer1;
    for (const Row& row : rows) {
        // All rows live in the manager at once, and the expected ids are gathered in the order of
        // creation, so the comparisons below check the drawing order as well as the choice.
        NpcNS::Entity& npc = Make(row.type == 0 ? walkerId : frontId, row.x, row.y);
        if (row.inactive) npc.SetControl(EntityNS::CONTROL_INACTIVE, true);
        if (row.layer0) layer0.push_back(npc.entityID);
        if (row.layer1) layer1.push_back(npc.entityID);
    }
    EXPECT_EQ(renderer.DrawAll(0, 0), static_cast<int>(layer0.size()));
    EXPECT_EQ(renderer.drawn, layer0);
    // The renderer's list still holds layer 0; without clearing it the layer 1 comparison would
    // see both passes.
    renderer.drawn.clear();
    EXPECT_EQ(renderer.DrawAll(1, 0), static_cast<int>(layer1.size()));
    EXPECT_EQ(renderer.drawn, layer1);
    // Without a manager nothing is drawn.
    ListingNpcRenderer none(nullptr);
    EXPECT_EQ(none.DrawAll(0, 0), 0);
}

TEST_F(NpcRendererTest, ScriptsWithOnRenderDrawTheirNpcAloneOtherwiseTheAIsRoutineOrTheDefault)
{
    NpcNS::Renderer renderer(&npcs);
    NpcNS::Entity& plain = Make(walkerId, 0, 0);
    NpcNS::Entity& sheep = Make(sheepId, 0, 0);
    // The scripted NPC is of the sheep type so that a fallback shows up as SHEEP, which tells the
    // AI's routine apart from the plain default.
    NpcNS::Entity& scripted = Make(sheepId, 0, 0);
    scripted.tag = DrawHostFake::kScriptedTag;
    EXPECT_EQ(renderer.RouteOf(plain), NpcNS::DrawRoute::DEFAULT);
    EXPECT_EQ(renderer.RouteOf(sheep), NpcNS::DrawRoute::SHEEP);
    // An NPC without script state is never asked about hooks.
    EXPECT_EQ(renderer.RouteOf(scripted), NpcNS::DrawRoute::SHEEP);
    // An empty script state is enough: a non-null pointer makes the renderer ask the host, and the
    // fake answers from the tag.
    scripted.scripts = std::make_shared<NpcNS::ScriptState>();
    EXPECT_EQ(renderer.RouteOf(scripted), NpcNS::DrawRoute::SCRIPT);
    renderer.Draw(scripted);
    renderer.Draw(plain);
    EXPECT_EQ(host.rendered, std::vector<int32_t>{scripted.entityID});
    // A manager without a script host draws every NPC natively.
    npcs.SetScriptHost(nullptr);
    // The NPC still has its script state and tag here, so it is the absent host alone that sends
    // the route back to the AI's routine.
    EXPECT_EQ(renderer.RouteOf(scripted), NpcNS::DrawRoute::SHEEP);
}

TEST_F(NpcRendererTest, TheDefaultDrawPlacesTheFrameByTheNpcsOffsetsAndTintsIt)
{
    NpcNS::Renderer renderer(&npcs);
    // Fractions in both the view and the position show where rounding happens: once, on the
    // finished sum. For y, 2 + 50.2 - 1 - 20.25 = 30.95 gives 30, whereas rounding the position
    // and the view down separately would give 51 - 20 = 31.
    renderer.SetView(EntityNS::RenderView{10.5, 20.25, 160, 128});
    NpcNS::Entity& npc = Make(walkerId, 100.7, 50.2);
    // These differ from the type's -6 and -10, so a draw that read the type would land elsewhere:
    // x would come from 85.2 instead of 88.2.
    npc.gfxOffsetX = -3; // the NPC's own offsets, changed by a script
    npc.gfxOffsetY = 2;
    // The sprite offsets are added on top of the graphics offsets; they do not replace them.
    npc.spriteOffsetX = 1;
    npc.spriteOffsetY = -1;
    // The cut becomes the source rectangle as it stands: x 64 is the third 32-pixel frame of the
    // sheet.
    npc.cut = CutRect{64, 0, 32, 40};
    npc.spriteEx.flipHorizontal = true;
    npc.color = Kelvane::Color::FromPacked(0xFF00FF00u);
    std::vector<NpcNS::SpriteDraw> sprites = renderer.DefaultSprites(npc);
    ASSERT_EQ(sprites.size(), 1u);
    const NpcNS::SpriteDraw& s = sprites[0];
    EXPECT_EQ(s.texture._id, 41u) << "the type's sheet";
    EXPECT_EQ(s.x, std::floor(-3 + 100.7 + 1 - 10.5));
    EXPECT_EQ(s.y, std::floor(2 + 50.2 - 1 - 20.25));
    EXPECT_EQ(s.source.x, 64);
    EXPECT_EQ(s.source.width, 32u);
    EXPECT_EQ(s.source.height, 40u);
    EXPECT_TRUE(s.ex.flipHorizontal);
    EXPECT_EQ(s.colour, 0xFF00FF00u);
    // Invisible: nothing. A type without a sheet: nothing (an empty location cannot be drawn).
    npc.isInvisible = 1;
    EXPECT_TRUE(renderer.DefaultSprites(npc).empty());
    EXPECT_TRUE(renderer.DefaultSprites(Make(bareId, 0, 0)).empty());
}

TEST_F(NpcRendererTest, TheSheepDrawsItsWoolInTheTagsColourUnlessSheared)
{
    NpcNS::Renderer renderer(&npcs);
    renderer.SetView(EntityNS::RenderView{0, 0, 160, 128});
    NpcNS::Entity& sheep = Make(sheepId, 40, 30);
    sheep.gfxOffsetX = 5; // the body follows the NPC's offsets, the wool the type's
    sheep.cut = CutRect{32, 0, 32, 40};
    // A tint that must not show: the body stays white and the wool takes the colour of the tag.
    sheep.color = Kelvane::Color::FromPacked(0xFF0000FFu);
    sheep.isInvisible = 1; // the sheep draw does not look at it
    struct Row {
        int32_t tag;
        bool wool;
        uint32_t colour;
    };
    // The low four bits pick the wool's colour and bit 0x10 marks a sheared sheep. 0x15 and 0x10
    // have that bit and lose the wool, while 0x25 has 0x20 instead, which changes nothing, and so
    // matches tag 5.
    const Row rows[] = {{0, true, 0xFFFFFFFFu},  {5, true, 0xFF10B464u},  {15, true, 0xFF0A0505u},
                        {7, true, 0xFF46463Cu},  {0x15, false, 0},        {0x10, false, 0},
                        {0x25, true, 0xFF10B464u}};
    for (const Row& row : rows) {
        sheep.tag = row.tag;
        const std::vector<NpcNS::SpriteDraw> sprites = renderer.SheepSprites(sheep);
        // An assertion that stops the test, because the lines below index the second sprite
        // whenever wool is expected.
        ASSERT_EQ(sprites.size(), row.wool ? 2u : 1u) << row.tag;
        EXPECT_EQ(sprites[0].colour, 0xFFFFFFFFu) << "the body is never tinted";
        EXPECT_EQ(sprites[0].x, 45.0f);
        EXPECT_EQ(sprites[0].source.y, 0);
        if (!row.wool) continue;
        EXPECT_EQ(sprites[1].colour, row.colour) << row.tag;
        // The wool sits at 40 - 6 = 34 and 30 - 10 = 20, while the body was moved to 40 + 5 = 45
        // by the NPC's own offset.
        EXPECT_EQ(sprites[1].x, 34.0f) << "the type's offset";
        EXPECT_EQ(sprites[1].y, 20.0f);
        EXPECT_EQ(sprites[1].source.x, 32);
        EXPECT_EQ(sprites[1].source.y, 40) << "one frame height down the sheet";
        EXPECT_EQ(sprites[1].source.height, 40u);
    }
}

TEST_F(NpcRendererTest, HealthBarsShowOnlyForWoundedNpcsAndShrinkFromGreenToRed)
{
    NpcNS::Renderer renderer(&npcs);
    renderer.SetView(EntityNS::RenderView{0, 0, 160, 128});
    // The 40 by 8 texture is split into two 4-pixel halves: the fill above, the frame below.
    renderer.SetHealthBarTexture(Kelvane::TextureLocation(50, false, 1), 40, 8);
    struct Row {
        const char* what;
        int32_t health, maxHealth;
        bool noShowHp;
        bool bar;
        unsigned fill;
        uint32_t colour;
    };
    // The fill is the texture's width times the share of health, cut to whole pixels: 40 * 0.75 =
    // 30, while 40 * 1 / 1000 comes to 0 and leaves no fill sprite. The colours agree with 128
    // times the share in the green byte and 128 times the rest in the red one: three quarters
    // gives 96 (0x60) and 32 (0x20).
    const Row rows[] = {
        {"full health", 100, 100, false, false, 0, 0},
        {"no health", 0, 100, false, false, 0, 0},
        {"below nothing", -5, 100, false, false, 0, 0},
        {"over full", 120, 100, false, false, 0, 0},
        {"half", 50, 100, false, true, 20, 0xC8004040u},
        {"three quarters", 75, 100, false, true, 30, 0xC8006020u},
        {"a quarter", 25, 100, false, true, 10, 0xC8002060u},
        {"a sliver: the frame alone", 1, 1000, false, true, 0, 0},
        {"a type that hides its bar", 50, 100, true, false, 0, 0},
    };
    for (const Row& row : rows) {
        // HealthBarSprites goes through all NPCs of the manager, so the wounded one of the
        // previous row would add its bar to this row's.
        npcs.Clear();
        NpcNS::Entity& npc = Make(walkerId, 60.5, 40);
        npc.health = row.health;
        npc.maxHealth = row.maxHealth;
        npc.noShowHp = row.noShowHp;
        const std::vector<NpcNS::SpriteDraw> sprites = renderer.HealthBarSprites();
        if (!row.bar) {
            EXPECT_TRUE(sprites.empty()) << row.what;
            continue;
        }
        ASSERT_EQ(sprites.size(), row.fill > 0 ? 2u : 1u) << row.what;
        // Centred 8 pixels below the box: floor(60.5 + 10 - 20), 40 + 30 + 8.
        EXPECT_EQ(sprites[0].x, 50.0f) << row.what;
        EXPECT_EQ(sprites[0].y, 78.0f) << row.what;
        EXPECT_EQ(sprites[0].source.y, 4) << "the lower half is the frame";
        EXPECT_EQ(sprites[0].source.width, 40u);
        EXPECT_EQ(sprites[0].source.height, 4u);
        EXPECT_EQ(sprites[0].colour, NpcNS::BAR_FRAME_COLOUR);
        if (row.fill == 0) continue;
        EXPECT_EQ(sprites[1].source.y, 0) << row.what;
        EXPECT_EQ(sprites[1].source.width, row.fill) << row.what;
        EXPECT_EQ(sprites[1].source.height, 4u);
        EXPECT_EQ(sprites[1].colour, row.colour) << row.what;
        // Both pieces start at the same x, so a shrinking fill keeps its left end and loses width
        // on the right.
        EXPECT_EQ(sprites[1].x, sprites[0].x);
    }
    // 0.999 * 128 is 127.87, cut to 127 (0x7F), and the red share falls below 1 and becomes 0.
    EXPECT_EQ(NpcNS::HealthBarColour(0.999), 0xC8007F00u) << "never brighter than half";
}

TEST_F(NpcRendererTest, HealthBarsFollowTheViewAndNeedTheirTexture)
{
    NpcNS::Renderer renderer(&npcs);
    renderer.SetView(EntityNS::RenderView{1000, 500, 160, 128});
    renderer.SetHealthBarTexture(Kelvane::TextureLocation(50, false, 1), 32, 8);
    NpcNS::Entity& inView = Make(walkerId, 1100, 600);
    NpcNS::Entity& atEdge = Make(walkerId, 972, 600); // right edge on the visible area's left edge
    NpcNS::Entity& front = Make(frontId, 1000, 500);  // bars are drawn for either layer
    for (NpcNS::Entity* npc : {&inView, &atEdge, &front}) npc->health = 50;
    std::vector<NpcNS::SpriteDraw> sprites = renderer.HealthBarSprites();
    // Two bars of two sprites each, frame then fill, in the order the NPCs were made: index 2 is
    // the front NPC's frame. The NPC at the edge adds nothing, since 972 + 20 = 992 only touches
    // the widened view.
    ASSERT_EQ(sprites.size(), 4u);
    EXPECT_EQ(sprites[0].x, 1100 + 10 - 16 - 1000);
    // This is 138, below the 128-pixel view. The NPC's box decides whether a bar is listed, not
    // where the bar itself falls.
    EXPECT_EQ(sprites[0].y, 600 + 30 + 8 - 500);
    EXPECT_EQ(sprites[2].x, 1000 + 10 - 16 - 1000);
    // No texture (a missing file), or one too small for two halves: no bars.
    for (int32_t height : {0, 1}) {
        // Heights 0 and 1 both halve to 0 in whole numbers, which leaves no row of pixels for
        // either piece.
        renderer.SetHealthBarTexture(Kelvane::TextureLocation(50, false, 1), 32, height);
        EXPECT_TRUE(renderer.HealthBarSprites().empty()) << height;
    }
    renderer.SetHealthBarTexture(Kelvane::TextureLocation(), 32, 8);
    EXPECT_TRUE(renderer.HealthBarSprites().empty());
    EXPECT_EQ(renderer.DrawHealthBars(), 0);
}

namespace {

// Items an NPC may hold: one with a picture of its own (held by its box, as a torch is) and one
// shown by its icon, each given as the NPC type's only tool.
class HeldItemNpcs : public ::testing::Test {
protected:
    void SetUp() override
    {
        const struct {
            const char* name;
            bool ownPicture;
        } defs[] = {{"held_torch", true}, {"held_bow", false}};
        for (const auto& d : defs) {
            const int id = RootRegistry(ModKind::ITEM).Register(d.name);
            // Rows are indexed by the registered id, so the table has to reach that id before the
            // row is taken; slots in between stay default.
            if (static_cast<int>(items.rows.size()) <= id) items.rows.resize(static_cast<size_t>(id) + 1);
            ItemTypeData& row = items.rows[static_cast<size_t>(id)];
            row.type = d.ownPicture ? BLOCKS : TOOLS;
            row.max = 1;
            // The icon's texture follows from the id. The rows below expect 62 for the bow, so it
            // must be registered second, with id 2, in a registry that starts empty.
            row.iconTexture = Kelvane::TextureLocation(60 + static_cast<unsigned>(id), false, 1);
            row.iconColor = 0xFFFFFFFFu;
            if (d.ownPicture) {
                row.isHandLight = true;
                row.texture = Kelvane::TextureLocation(70, false, 1);
                // The hand point (8, 13) is the spot within the 16 by 16 picture that is laid on
                // the NPC's hand; it is off the vertical middle, so centring the picture would
                // give another y.
                row.entityWidth = 16, row.entityHeight = 16, row.handX = 8, row.handY = 13;
            }
        }
        items.Build();
        torch = RootRegistry(ModKind::ITEM).GetID("held_torch");
        bow = RootRegistry(ModKind::ITEM).GetID("held_bow");
        // The global pointer is swapped for the fixture's own table and kept for TearDown, as it
        // would otherwise point at a destroyed member after the test.
        previous = g_itemRegistry;
        g_itemRegistry = &items;
        NpcTypeRecord holder;
        holder.width = 20;
        holder.height = 40;
        holder.gfxWidth = 20;
        holder.gfxHeight = 40;
        holder.handX = 17;
        holder.handY = 22;
        holder.texture = Kelvane::TextureLocation(41, false, 1);
        // The order fixes the slots: the torch is slot 0 and the bow slot 1, which selectedTool
        // refers to.
        holder.tools = {torch, bow};
        holderId = registry.AddType(holder, NpcAIRecord());
        NpcTypeRecord empty = holder;
        empty.tools.clear();
        emptyId = registry.AddType(empty, NpcAIRecord());
    }
    void TearDown() override
    {
        g_itemRegistry = previous;
        // Item names live in a registry shared by the whole process. Left in place, they would
        // shift or clash with the ids the next test counts on.
        RootRegistry(ModKind::ITEM).Clear();
    }

    ItemRegistry items;
    ItemRegistry* previous = nullptr;
    int32_t torch = 0, bow = 0;
    NpcRegistry registry;
    NpcNS::Npc npcs{false, nullptr, &registry};
    int32_t holderId = 0, emptyId = 0;
};

} // namespace

TEST_F(HeldItemNpcs, TheChosenSlotsItemIsDrawnInTheHandMirroredWithTheNpcAndShimmersWhenEnchanted)
{
    NpcNS::Renderer renderer(&npcs);
    renderer.SetView(EntityNS::RenderView{100, 200, 160, 128});
    // Pins the glow to frame 0, so that its colour can be compared with EnchantGlowColour(0).
    renderer.SetGlowFrame(0);
    NpcNS::Entity& npc = npcs.Create(holderId, 140, 250, 0, 0);
    ASSERT_EQ(npc.toolSlots.size(), 2u);
    const uint32_t glow = EnchantGlowColour(0);
    struct Row {
        const char* what;
        bool right;
        int32_t chosen;
        bool enchant;
        unsigned texture;
        float x, y;
        unsigned sourceWidth;
        size_t sprites; // with the body
    };
    // The hand lies at (140 + 17, 250 + 22) facing right, (140 + 20 - 17, 272) facing left; in view
    // pixels less (100, 200).
    const Row rows[] = {
        {"the torch by its box, facing right", true, 0, false, 70, 57 - 8, 72 - 13, 16, 2},
        {"the torch mirrored, facing left", false, 0, false, 70, 43 - (16 - 8), 72 - 13, 16, 2},
        {"the torch enchanted", true, 0, true, 70, 57 - 8, 72 - 13, 16, 3},
        {"the bow by its icon's middle", true, 1, false, 60u + 2u, 57 - 16, 72 - 16, 32, 2},
        {"the bow enchanted", false, 1, true, 60u + 2u, 43 - 16, 72 - 16, 32, 3},
        {"a choice outside the slots holds the first", true, 5, false, 70, 57 - 8, 72 - 13, 16, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        npc.SetState(EntityNS::STATE_DIR, r.right);
        npc.selectedTool = r.chosen;
        // Mirrors the fallback under test: choice 5 has to prepare slot 0, the one the renderer
        // will show.
        Slot& slot = *npc.toolSlots[r.chosen == 1 ? 1 : 0];
        Kelvane::ArrayList<EnchantmentNS::Entity> list;
        if (r.enchant) list.Add({1, 1});
        // Set on each row, with an empty list too, because the stacks outlast a row: the torch
        // enchanted in the third row is shown again in the last one, which expects no glow.
        slot.GetStackRaw()->SetEnchantments(list);
        const std::vector<NpcNS::SpriteDraw> sprites = renderer.DefaultSprites(npc);
        ASSERT_EQ(sprites.size(), r.sprites);
        EXPECT_EQ(sprites[0].texture._id, 41u) << "the body first";
        const NpcNS::SpriteDraw& held = sprites[1];
        EXPECT_EQ(held.texture._id, r.texture);
        EXPECT_EQ(held.x, r.x);
        EXPECT_EQ(held.y, r.y);
        EXPECT_EQ(held.source.width, r.sourceWidth);
        EXPECT_EQ(held.ex.flipHorizontal, !r.right);
        EXPECT_EQ(held.colour, 0xFFFFFFFFu);
        if (r.enchant) {
            EXPECT_EQ(sprites[2].texture._id, r.texture) << "the same picture once more";
            EXPECT_EQ(sprites[2].x, held.x);
            EXPECT_EQ(sprites[2].colour, glow);
        }
    }
    // An emptied slot, and a type without slots, hold nothing.
    npc.selectedTool = 0;
    // The second slot still holds the bow, so a body alone shows that an empty chosen slot is not
    // replaced by another one.
    npc.toolSlots[0]->ClearStack();
    EXPECT_EQ(renderer.DefaultSprites(npc).size(), 1u);
    EXPECT_EQ(renderer.DefaultSprites(npcs.Create(emptyId, 0, 0, 0, 0)).size(), 1u);
}

TEST(EnchantGlow, TheGlowRisesAndFallsOverItsPeriodOverTheIconsBaseFrame)
{
    struct Row {
        uint32_t frame;
        uint32_t alpha;
    };
    // The alpha climbs in a straight line to the middle of the period and falls back the same way,
    // so both quarter points give the midpoint. If the period divides 2^32, the last row's frame
    // is the final one of a period, one step above the least alpha, and the glow does not jump
    // when the counter wraps to 0.
    const Row rows[] = {
        {0, ENCHANT_GLOW_MIN_ALPHA},
        {ENCHANT_GLOW_PERIOD / 4, (ENCHANT_GLOW_MIN_ALPHA + ENCHANT_GLOW_MAX_ALPHA) / 2},
        {ENCHANT_GLOW_PERIOD / 2, ENCHANT_GLOW_MAX_ALPHA},
        {ENCHANT_GLOW_PERIOD * 3 / 4, (ENCHANT_GLOW_MIN_ALPHA + ENCHANT_GLOW_MAX_ALPHA) / 2},
        {ENCHANT_GLOW_PERIOD, ENCHANT_GLOW_MIN_ALPHA},
        {ENCHANT_GLOW_PERIOD * 1000 + ENCHANT_GLOW_PERIOD / 2, ENCHANT_GLOW_MAX_ALPHA},
        {0xFFFFFFFFu, ENCHANT_GLOW_MIN_ALPHA + (ENCHANT_GLOW_MAX_ALPHA - ENCHANT_GLOW_MIN_ALPHA) / (ENCHANT_GLOW_PERIOD / 2)},
    };
    for (const Row& r : rows) {
        // The top byte carries the alpha that moves; the lower 24 bits hold the glow's colour and
        // stay the same in every frame.
        EXPECT_EQ(EnchantGlowColour(r.frame) >> 24, r.alpha) << "frame " << r.frame;
        EXPECT_EQ(EnchantGlowColour(r.frame) & 0xFFFFFFu, ENCHANT_GLOW_RGB);
    }
    // Over the base frame only (never the overlay), fitted as the icon is.
    ItemIconLook look;
    look.icon = Kelvane::TextureLocation(9, false, 1);
    look.width = 16;
    look.hasOverlay = true;
    // The 16-pixel icon at scale 1.5 is drawn at 3.0, which is 1.5 * 32 / 16: a narrow icon is
    // enlarged to fill the 32-pixel place. Although the look has an overlay, one piece comes back,
    // cut from the top of the sheet.
    const std::vector<ItemDrawPiece> pieces = EnchantGlowPieces(look, 1.5f, 10, 20, 0);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].source.y, 0);
    EXPECT_EQ(pieces[0].source.width, 16u);
    EXPECT_EQ(pieces[0].scaleX, 3.0f);
    EXPECT_EQ(pieces[0].x, 10.0f);
    EXPECT_TRUE(EnchantGlowPieces(ItemIconLook(), 1.0f, 0, 0, 0).empty()) << "no icon, no glow";
    // Only stacks that hold an enchantment glow.
    Item item;
    item.id = 1;
    const std::shared_ptr<ItemStack> stack = ItemStack::Create(&item, 1);
    EXPECT_FALSE(GlowsEnchanted(stack.get()));
    EXPECT_FALSE(GlowsEnchanted(nullptr));
    Kelvane::ArrayList<EnchantmentNS::Entity> list;
    list.Add({2, 1});
    // The same stack answered false above, so the answer follows the stack's present enchantments
    // and not its item.
    stack->SetEnchantments(list);
    EXPECT_TRUE(GlowsEnchanted(stack.get()));
}
