// The NPC renderer without a display: which NPCs a layer's pass hands to the draw (layer, inactive,
// the view widened by 8 pixels, strictly), which routine draws an NPC (its scripts' OnRender, the
// sheep, the default), the sprites of the default and the sheep draws (place, frame, flip, tint,
// invisibility, wool by tag), and the health bars' pieces (hidden at full and no health and for
// types that hide them, shrinking with the health, coloured from green to red).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "npcs/npcmanager.h"
#include "npcs/npcregistry.h"
#include "npcs/npcscripthost.h"
#include "render/npcrenderer.h"

namespace {

// Records what the renderer asks of the scripts.
class DrawHostFake : public NpcNS::ScriptHost {
public:
    void Attach(NpcNS::Entity&, const NpcAIRecord&, bool) override {}
    Kelvane::Json RunSave(NpcNS::Entity&) override { return Kelvane::Json(); }
    void RunLoad(NpcNS::Entity&, const Kelvane::Json&) override {}
    bool RunModifyHit(NpcNS::Entity&, BaseAttack&) override { return true; }
    bool HasOnRender(NpcNS::Entity& npc) override { return npc.tag == kScriptedTag; }
    void RunOnRender(NpcNS::Entity& npc) override { rendered.push_back(npc.entityID); }

    static constexpr int32_t kScriptedTag = 77;
    std::vector<int32_t> rendered;
};

// A renderer that lists what its pass hands to the draw.
class ListingNpcRenderer : public NpcNS::Renderer {
public:
    using NpcNS::Renderer::Renderer;
    void Draw(NpcNS::Entity& npc) override { drawn.push_back(npc.entityID); }
    std::vector<int32_t> drawn;
};

class NpcRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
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
        NpcTypeRecord front = walker;
        front.foreground = true;
        frontId = registry.AddType(front, NpcAIRecord());
        NpcTypeRecord sheep = walker;
        NpcAIRecord sheepAI;
        sheepAI.draw = NpcRoutine::SHEEP_DRAW;
        sheepId = registry.AddType(sheep, sheepAI);
        NpcTypeRecord bare = walker;
        bare.texture = Kelvane::TextureLocation();
        bareId = registry.AddType(bare, NpcAIRecord());
    }
    NpcNS::Entity& Make(int32_t type, double x, double y) { return npcs.Create(type, x, y, 0, 0); }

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
        const char* what;
        int32_t type;
        double x, y;
        bool inactive;
        bool layer0, layer1;
    };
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
        NpcNS::Entity& npc = Make(row.type == 0 ? walkerId : frontId, row.x, row.y);
        if (row.inactive) npc.SetControl(EntityNS::CONTROL_INACTIVE, true);
        if (row.layer0) layer0.push_back(npc.entityID);
        if (row.layer1) layer1.push_back(npc.entityID);
    }
    EXPECT_EQ(renderer.DrawAll(0, 0), static_cast<int>(layer0.size()));
    EXPECT_EQ(renderer.drawn, layer0);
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
    NpcNS::Entity& scripted = Make(sheepId, 0, 0);
    scripted.tag = DrawHostFake::kScriptedTag;
    EXPECT_EQ(renderer.RouteOf(plain), NpcNS::DrawRoute::DEFAULT);
    EXPECT_EQ(renderer.RouteOf(sheep), NpcNS::DrawRoute::SHEEP);
    // An NPC without script state is never asked about hooks.
    EXPECT_EQ(renderer.RouteOf(scripted), NpcNS::DrawRoute::SHEEP);
    scripted.scripts = std::make_shared<NpcNS::ScriptState>();
    EXPECT_EQ(renderer.RouteOf(scripted), NpcNS::DrawRoute::SCRIPT);
    renderer.Draw(scripted);
    renderer.Draw(plain);
    EXPECT_EQ(host.rendered, std::vector<int32_t>{scripted.entityID});
    // A manager without a script host draws every NPC natively.
    npcs.SetScriptHost(nullptr);
    EXPECT_EQ(renderer.RouteOf(scripted), NpcNS::DrawRoute::SHEEP);
}

TEST_F(NpcRendererTest, TheDefaultDrawPlacesTheFrameByTheNpcsOffsetsAndTintsIt)
{
    NpcNS::Renderer renderer(&npcs);
    renderer.SetView(EntityNS::RenderView{10.5, 20.25, 160, 128});
    NpcNS::Entity& npc = Make(walkerId, 100.7, 50.2);
    npc.gfxOffsetX = -3; // the NPC's own offsets, changed by a script
    npc.gfxOffsetY = 2;
    npc.spriteOffsetX = 1;
    npc.spriteOffsetY = -1;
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
    sheep.color = Kelvane::Color::FromPacked(0xFF0000FFu);
    sheep.isInvisible = 1; // the sheep draw does not look at it
    struct Row {
        int32_t tag;
        bool wool;
        uint32_t colour;
    };
    const Row rows[] = {{0, true, 0xFFFFFFFFu},  {5, true, 0xFF10B464u},  {15, true, 0xFF0A0505u},
                        {7, true, 0xFF46463Cu},  {0x15, false, 0},        {0x10, false, 0},
                        {0x25, true, 0xFF10B464u}};
    for (const Row& row : rows) {
        sheep.tag = row.tag;
        const std::vector<NpcNS::SpriteDraw> sprites = renderer.SheepSprites(sheep);
        ASSERT_EQ(sprites.size(), row.wool ? 2u : 1u) << row.tag;
        EXPECT_EQ(sprites[0].colour, 0xFFFFFFFFu) << "the body is never tinted";
        EXPECT_EQ(sprites[0].x, 45.0f);
        EXPECT_EQ(sprites[0].source.y, 0);
        if (!row.wool) continue;
        EXPECT_EQ(sprites[1].colour, row.colour) << row.tag;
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
    renderer.SetHealthBarTexture(Kelvane::TextureLocation(50, false, 1), 40, 8);
    struct Row {
        const char* what;
        int32_t health, maxHealth;
        bool noShowHp;
        bool bar;
        unsigned fill;
        uint32_t colour;
    };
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
        EXPECT_EQ(sprites[1].x, sprites[0].x);
    }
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
    ASSERT_EQ(sprites.size(), 4u);
    EXPECT_EQ(sprites[0].x, 1100 + 10 - 16 - 1000);
    EXPECT_EQ(sprites[0].y, 600 + 30 + 8 - 500);
    EXPECT_EQ(sprites[2].x, 1000 + 10 - 16 - 1000);
    // No texture (a missing file), or one too small for two halves: no bars.
    for (int32_t height : {0, 1}) {
        renderer.SetHealthBarTexture(Kelvane::TextureLocation(50, false, 1), 32, height);
        EXPECT_TRUE(renderer.HealthBarSprites().empty()) << height;
    }
    renderer.SetHealthBarTexture(Kelvane::TextureLocation(), 32, 8);
    EXPECT_TRUE(renderer.HealthBarSprites().empty());
    EXPECT_EQ(renderer.DrawHealthBars(), 0);
}
