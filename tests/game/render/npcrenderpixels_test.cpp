// NPCs and their health bars drawn for real into an off-screen target and read back: an NPC where
// the view puts it, facing either way and at another frame of its sheet; the sheep with and
// without its wool; a bar that shrinks with the health; the layers against the front blocks; a
// draw that fails skipping only its NPC; and a script that ends the batch while drawing.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "blocks/blockdatatable.h"
#include "graphics/rendertarget.h"
#include "npcs/npcmanager.h"
#include "npcs/npcregistry.h"
#include "npcs/npcscripthost.h"
#include "graphics/drawprobe.h"
#include "render/blockrenderer.h"
#include "render/hookreplay.h"
#include "render/npcrenderer.h"
#include "support/kvgraphicstest.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"

using Kelvane::Color;

namespace {

// Colours of the test sheet.
const Color kSheetLeft(255, 0, 0, 255), kSheetRight(0, 255, 0, 255), kSheetSecond(0, 0, 255, 255);

// Scripts that draw their NPC and end the sprite batch, as a script may.
class BatchEndingHost : public NpcNS::ScriptHost {
public:
    void Attach(NpcNS::Entity&, const NpcAIRecord&, bool) override {}
    Kelvane::Json RunSave(NpcNS::Entity&) override { return Kelvane::Json(); }
    void RunLoad(NpcNS::Entity&, const Kelvane::Json&) override {}
    // The return values here are fixed for each NPC, so HasOnRender cannot tell a scripted NPC
    // from a plain one. What separates them in the tests is whether Place's result is given a
    // ScriptState.
    bool RunModifyHit(NpcNS::Entity&, BaseAttack&) override { return true; }
    bool HasOnRender(NpcNS::Entity&) override { return true; }
    void RunOnRender(NpcNS::Entity&) override
    {
        ++calls;
        // Ends the batch that DrawAll is in the middle of, so the next NPC can be drawn only if
        // the renderer opens it again.
        Kelvane::g_pSprite->End();
    }
    int calls = 0;
};

// Scripts that count their calls and draw their NPC's first frame where it stands.
class CountingHost : public BatchEndingHost {
public:
    // Replaces the base version whole, so this host leaves the batch running; only the counter is
    // shared.
    void RunOnRender(NpcNS::Entity& npc) override
    {
        ++calls;
        // World position less the view's gives the screen pixel: an NPC at 4096 + 10 lands at x
        // 10. The white tint leaves the sheet's colours as they are, so a script's drawing shows
        // the same red and green as the renderer's own.
        Kelvane::g_pSprite->Draw(sheet, Kelvane::Vector2T<float>(float(npc.x - viewX), float(npc.y - viewY)),
                                 Kelvane::Rect<int, unsigned int>(0, 0, 16, 16), Color(255, 255, 255, 255), 0.0f);
    }
    Kelvane::TextureLocation sheet;
    // Must be set to the fixture's view before drawing; left at 0, an NPC at 4106 would be drawn
    // at 4106 and not at 10.
    double viewX = 0, viewY = 0;
};

// Holds one registry with three NPC types, the NPCs made from it, and a renderer looking at them.
// Tests call Place to add NPCs, Clear to bind and blank the target, then draw and compare pixels;
// each unbinds the target at its end.
class NpcRenderPixels : public GraphicsTest::DeviceTest {
protected:
    void SetUp() override
    {
        // Has to come first: the upload and the render target below need the device.
        DeviceTest::SetUp();
        // Two 16 x 16 frames across, two rows: frame 0 red on its left half and green on its
        // right, frame 1 blue; the row below (the wool) white.
        sheet = Upload(GraphicsTest::MakeImage(32, 32, [](unsigned x, unsigned y) {
            // Tested before the columns, so the wool row is white under both frames.
            if (y >= 16) return Color(255, 255, 255, 255);
            if (x >= 16) return kSheetSecond;
            // The two halves differ so that a mirrored frame can be told from a plain one.
            return x < 8 ? kSheetLeft : kSheetRight;
        }));
        NpcTypeRecord walker;
        // Box and picture have the same size, so an NPC placed at (40, 30) covers exactly pixels
        // 40..55 by 30..45.
        walker.width = walker.height = 16;
        walker.gfxWidth = walker.gfxHeight = 16;
        // With a maximum of 100, a health value in the bar test reads directly as a percentage.
        walker.health = 100;
        walker.texture = sheet;
        walkerId = registry.AddType(walker, NpcAIRecord());
        NpcTypeRecord front = walker;
        // The only difference from the walker; it moves the NPC from layer 0 to layer 1 of
        // DrawAll.
        front.foreground = true;
        frontId = registry.AddType(front, NpcAIRecord());
        NpcAIRecord sheepAI;
        sheepAI.draw = NpcRoutine::SHEEP_DRAW;
        sheepId = registry.AddType(walker, sheepAI);
        const unsigned id = device->GetRenderTargetManager()->LoadRenderTarget(
            kWidth, kHeight, false, 0, Kelvane::DepthFormat::Depth24Stencil8, 0, Kelvane::RenderTargetUsage::DiscardContents);
        target = device->GetRenderTargetManager()->Get(id);
        // The view starts at the same point Place adds its offsets to, which is why those offsets
        // are also pixels of the target.
        renderer.SetView(EntityNS::RenderView{kViewX, kViewY, int32_t(kWidth), int32_t(kHeight)});
    }
    void TearDown() override
    {
        npcs.Clear();
        DeviceTest::TearDown();
    }
    void Clear()
    {
        // Bound on each call, so a test needs no set-up of its own before its first frame.
        target->Bind();
        device->Clear(Color(0, 0, 0, 255));
    }
    // An NPC whose box's top-left is at (sx, sy) of the view, showing frame 0.
    NpcNS::Entity& Place(int32_t type, int sx, int sy)
    {
        NpcNS::Entity& npc = npcs.Create(type, kViewX + sx, kViewY + sy, 0, 0);
        // The part of the sheet that is drawn. Tests pick the blue frame by moving x to 16, one
        // frame width to the right.
        npc.cut = CutRect{0, 0, 16, 16};
        return npc;
    }

    // At 16 pixels a unit this is unit (256, 128), the corner the block view uses in the layer
    // test. The two must stay in step.
    static constexpr double kViewX = 4096, kViewY = 2048;
    NpcRegistry registry;
    // Declared after the registry and before the renderer, because each takes the address of the
    // one before. Members are destroyed in reverse, so no pointer outlives its target.
    NpcNS::Npc npcs{false, nullptr, &registry, nullptr};
    NpcNS::Renderer renderer{&npcs};
    Kelvane::TextureLocation sheet;
    int32_t walkerId = 0, frontId = 0, sheepId = 0;
    std::shared_ptr<Kelvane::RenderTarget> target;
};

} // namespace

TEST_F(NpcRenderPixels, AnNpcIsDrawnAtItsPlaceFacingEitherWayAndAtItsFrame)
{
    NpcNS::Entity& npc = Place(walkerId, 40, 30);
    struct Row {
        const char* what;
        bool flip;
        int32_t cutX;
        Color left, right;
    };
    const Row rows[] = {
        {"facing right", false, 0, kSheetLeft, kSheetRight},
        {"facing left: mirrored", true, 0, kSheetRight, kSheetLeft},
        {"the second frame", false, 16, kSheetSecond, kSheetSecond},
    };
    for (const Row& row : rows) {
        npc.spriteEx.flipHorizontal = row.flip;
        // Only x changes; the frame keeps its 16 x 16 size, so the same probes serve each row.
        npc.cut.x = row.cutX;
        Clear();
        EXPECT_EQ(renderer.DrawAll(0, Kelvane::Sprite::Unsorted), 1) << row.what;
        // The box spans x 40..55 and its halves meet at 48, so 42 reads the left half and 53 the
        // right.
        EXPECT_TRUE(GraphicsTest::Near(Pixel(42, 37), row.left, 0, false)) << row.what;
        EXPECT_TRUE(GraphicsTest::Near(Pixel(53, 37), row.right, 0, false)) << row.what;
        // Columns 39 and 56 and row 46 are the first pixels outside the box; black there shows the
        // frame is neither shifted nor enlarged.
        EXPECT_TRUE(GraphicsTest::Near(Pixel(39, 37), GraphicsTest::kBlack, 0, false)) << row.what;
        EXPECT_TRUE(GraphicsTest::Near(Pixel(56, 37), GraphicsTest::kBlack, 0, false)) << row.what;
        EXPECT_TRUE(GraphicsTest::Near(Pixel(45, 46), GraphicsTest::kBlack, 0, false)) << row.what;
    }
    // Its colour tints it; invisible, it is not drawn.
    npc.cut.x = 0;
    npc.spriteEx.flipHorizontal = false;
    // Magenta keeps red and drops green: (255, 0, 0) stays as it is, while (0, 255, 0) becomes
    // black.
    npc.color = Color(255, 0, 255, 255);
    Clear();
    renderer.DrawAll(0, Kelvane::Sprite::Unsorted);
    EXPECT_TRUE(GraphicsTest::Near(Pixel(42, 37), kSheetLeft, 0, false));
    EXPECT_TRUE(GraphicsTest::Near(Pixel(53, 37), GraphicsTest::kBlack, 0, false)) << "green times magenta";
    // The same pixel was red a moment ago, so black now can only come from this flag.
    npc.isInvisible = 1;
    Clear();
    renderer.DrawAll(0, Kelvane::Sprite::Unsorted);
    EXPECT_TRUE(GraphicsTest::Near(Pixel(42, 37), GraphicsTest::kBlack, 0, false));
    target->UnBind();
}

TEST_F(NpcRenderPixels, TheSheepWearsItsWoolInItsColourUntilSheared)
{
    NpcNS::Entity& sheep = Place(sheepId, 80, 60);
    const Color wool = Color::FromPacked(NpcNS::SheepPalette()[5]);
    struct Row {
        int32_t tag;
        Color left, right;
    };
    const Row rows[] = {
        {5, wool, wool},                        // the white wool row tinted over the whole body
        {0, GraphicsTest::kWhite, GraphicsTest::kWhite},
        {0x15, kSheetLeft, kSheetRight},        // sheared: the body alone
    };
    for (const Row& row : rows) {
        // 0x15 is 5 with bit 0x10 added. It still carries the 5 of the first row, yet the body
        // shows, so that bit alone takes the wool off.
        sheep.tag = row.tag;
        Clear();
        renderer.DrawAll(0, Kelvane::Sprite::Unsorted);
        // The probes lie 2 and 13 pixels into the box, one on the red half and one on the green.
        // Equal colours in both mean the wool covers the whole body.
        EXPECT_TRUE(GraphicsTest::Near(Pixel(82, 67), row.left, 0, false)) << row.tag;
        EXPECT_TRUE(GraphicsTest::Near(Pixel(93, 67), row.right, 0, false)) << row.tag;
    }
    target->UnBind();
}

TEST_F(NpcRenderPixels, TheBarShrinksWithTheHealthAndIsHiddenAtFullHealth)
{
    // Both halves white and opaque: the colours are the bar's own.
    const Kelvane::TextureLocation bar =
        Upload(GraphicsTest::MakeImage(40, 8, [](unsigned, unsigned) { return Color(255, 255, 255, 255); }));
    renderer.SetHealthBarTexture(bar, 40, 8);
    NpcNS::Entity& npc = Place(walkerId, 60, 20);
    // The bar's left edge is at 60 + 8 - 20 = 48, its top 20 + 16 + 8 = 44; it is 4 rows high.
    const auto blend = [](int fill, int under) { return (fill * 200 + under * 55) / 255; };
    // White at opacity 200 over black: 255 * 200 / 255 = 200. The fill is blended over this grey
    // and not over the black.
    const int frame = blend(255, 0);
    struct Row {
        int32_t health;
        int filled; // pixels of fill
    };
    // The fill is 40 pixels times health over 100, so 75 gives 30.
    for (const Row& row : {Row{50, 20}, Row{75, 30}, Row{25, 10}}) {
        npc.health = row.health;
        Clear();
        EXPECT_EQ(renderer.DrawHealthBars(), 1) << row.health;
        const double r = row.health / 100.0;
        // At health 50 red and green are both 64 before blending, then (64 * 200 + 200 * 55) / 255
        // = 93, and blue is 43. At 25 red rises to 118 and green falls to 68. The tolerance of 3
        // below absorbs rounding.
        const Color fill(blend(int((1 - r) * 128), frame), blend(int(r * 128), frame), blend(0, frame), 255);
        EXPECT_TRUE(GraphicsTest::Near(Pixel(48, 45), fill, 3, false)) << row.health;
        // The last filled column and the one after it pin the fill's end to the pixel: at health
        // 50 these are 67 and 68.
        EXPECT_TRUE(GraphicsTest::Near(Pixel(48 + row.filled - 1, 45), fill, 3, false)) << row.health;
        EXPECT_TRUE(GraphicsTest::Near(Pixel(48 + row.filled, 45), Color(frame, frame, frame, 255), 3, false))
            << row.health;
        // The bar's last pixel, 48 + 39 across and 44 + 3 down. The next two probes are just past
        // its right edge and just above its top.
        EXPECT_TRUE(GraphicsTest::Near(Pixel(87, 47), Color(frame, frame, frame, 255), 3, false)) << row.health;
        EXPECT_TRUE(GraphicsTest::Near(Pixel(88, 45), GraphicsTest::kBlack, 0, false)) << row.health;
        EXPECT_TRUE(GraphicsTest::Near(Pixel(48, 43), GraphicsTest::kBlack, 0, false)) << row.health;
    }
    npc.health = 100;
    Clear();
    EXPECT_EQ(renderer.DrawHealthBars(), 0);
    EXPECT_TRUE(GraphicsTest::Near(Pixel(50, 45), GraphicsTest::kBlack, 0, false));
    npc.health = 50;
    // Health is at half again, which would show a bar, so the count of 0 comes from this flag.
    npc.noShowHp = 1;
    Clear();
    EXPECT_EQ(renderer.DrawHealthBars(), 0);
    EXPECT_TRUE(GraphicsTest::Near(Pixel(50, 45), GraphicsTest::kBlack, 0, false));
    target->UnBind();
}

// Layer 0 is drawn between the back and the front block passes, layer 1 after the front passes:
// a front block hides the first and not the second.
TEST_F(NpcRenderPixels, LayerZeroGoesBehindTheFrontBlocksAndLayerOneInFront)
{
    WorldNS::ChunkManager chunks;
    chunks.AddChunk(0, 0);
    BlockDataTable table;
    // Fills index 0 with an empty entry, so the rock pushed below gets index 1, the number written
    // into the tile.
    table.blocks.resize(1);
    BlockData rock;
    rock.group = 4;
    rock.renderMode = BlockNS::RENDER_BLOCK;
    rock.textureData = Upload(GraphicsTest::MakeImage(16, 16, [](unsigned, unsigned) { return Color(255, 255, 0, 255); }));
    table.blocks.push_back(rock);
    LiquidRegistry liquids;
    RenderNS::BlockContent content;
    // The content holds pointers, so the table and the liquids must live as long as the block
    // renderer does.
    content.blocks = &table;
    content.liquids = &liquids;
    RenderNS::BlockRenderer blocks(chunks, content);
    // The view's top-left is unit (256, 128); a rock at unit (258, 130), screen (32, 32).
    chunks.GetUnit(258, 130)->WriteTileFront(1, 0);
    RenderNS::BlockView view;
    // In units, where the NPC renderer's view is in pixels: 256 * 16 = 4096 and 128 * 16 = 2048.
    view.x = 256;
    view.y = 128;
    view.width = 10;
    view.height = 8;
    // Run once after the tile is written and before the passes are drawn; both frames use its
    // result.
    blocks.Update(view);
    using P = RenderNS::BlockPass;
    const auto frame = [&] {
        Clear();
        for (P pass : {P::WALLS, P::WALL_CRACKS, P::BACK_SHADOWS, P::FURNITURE, P::BACKGROUND_FRONTS})
            blocks.Draw(pass, kViewX, kViewY);
        // The place of the two DrawAll calls is what is tested: this one comes before the FRONTS
        // pass and can be painted over, the later one comes after all block passes.
        renderer.DrawAll(0, Kelvane::Sprite::Unsorted);
        for (P pass : {P::LIQUIDS, P::FRONTS, P::FRONT_CRACKS, P::DISCARDED_MODS, P::PLACEMENT_PREVIEW})
            blocks.Draw(pass, kViewX, kViewY);
        renderer.DrawAll(1, Kelvane::Sprite::Unsorted);
        blocks.EndFrame();
    };
    // Covers the same 16 x 16 pixels as the rock, so pixel (40, 40) shows whichever was drawn
    // last.
    NpcNS::Entity& back = Place(walkerId, 32, 32);
    back.cut.x = 16; // blue
    frame();
    EXPECT_TRUE(GraphicsTest::Near(Pixel(40, 40), Color(255, 255, 0, 255), 0, false)) << "hidden by the rock";
    // Removes the first NPC, so blue in the second frame can only be the foreground one. The
    // reference to it must not be used after this.
    npcs.Clear();
    NpcNS::Entity& front = Place(frontId, 32, 32);
    front.cut.x = 16;
    frame();
    EXPECT_TRUE(GraphicsTest::Near(Pixel(40, 40), kSheetSecond, 0, false)) << "over the rock";
    target->UnBind();
}

TEST_F(NpcRenderPixels, ADrawThatFailsSkipsItsNpcAndTheBatchStillEnds)
{
    // DrawAll calls the virtual Draw for each NPC, so an override can make one chosen NPC throw.
    struct FailingRenderer : NpcNS::Renderer {
        using NpcNS::Renderer::Renderer;
        void Draw(NpcNS::Entity& npc) override
        {
            if (npc.tag == 1) throw std::runtime_error("a sheet that cannot be drawn");
            NpcNS::Renderer::Draw(npc);
        }
    };
    FailingRenderer failing(&npcs);
    // This renderer is separate from the fixture's and starts without its view.
    failing.SetView(renderer.View());
    Place(walkerId, 10, 10).tag = 1;
    Place(walkerId, 40, 30);
    // The second pass shows that the first, failure included, left the batch in a state to begin
    // again.
    for (int frame = 0; frame < 2; ++frame) {
        Clear();
        // The NPC that threw is counted too; Failures() tells it apart, one for each of the two
        // frames.
        EXPECT_EQ(failing.DrawAll(0, Kelvane::Sprite::Unsorted), 2);
        EXPECT_TRUE(GraphicsTest::Near(Pixel(42, 37), kSheetLeft, 0, false)) << frame;
    }
    EXPECT_EQ(failing.Failures(), 2);
    target->UnBind();
}

TEST_F(NpcRenderPixels, AScriptThatEndsTheBatchLeavesItOpenForTheNextNpc)
{
    BatchEndingHost host;
    npcs.SetScriptHost(&host);
    // A ScriptState is what makes the host run for an NPC. The plain one is placed between two
    // scripted ones, so it follows a script that ended the batch.
    Place(walkerId, 10, 10).scripts = std::make_shared<NpcNS::ScriptState>();
    Place(walkerId, 40, 30);
    Place(walkerId, 80, 30).scripts = std::make_shared<NpcNS::ScriptState>();
    Clear();
    EXPECT_EQ(renderer.DrawAll(0, Kelvane::Sprite::Unsorted), 3);
    EXPECT_EQ(host.calls, 2);
    EXPECT_FALSE(Kelvane::g_pSprite->IsRunning()) << "the pass leaves no batch open";
    EXPECT_TRUE(GraphicsTest::Near(Pixel(42, 37), kSheetLeft, 0, false)) << "the plain NPC between is drawn";
    // An NPC with a render script is not drawn by the renderer as well: the host drew nothing, so
    // its place stays black.
    EXPECT_TRUE(GraphicsTest::Near(Pixel(82, 37), GraphicsTest::kBlack, 0, false)) << "the scripts draw nothing";
    EXPECT_EQ(renderer.Failures(), 0);
    // The host is local to the test while the NPCs live until TearDown, so the pointer is taken
    // back here.
    npcs.SetScriptHost(nullptr);
    target->UnBind();
}

TEST_F(NpcRenderPixels, ScriptsDrawOnceAFrameThroughTheReplayHoweverOftenTheNpcsAreDrawn)
{
    CountingHost host;
    host.sheet = sheet;
    host.viewX = kViewX, host.viewY = kViewY;
    npcs.SetScriptHost(&host);
    Place(walkerId, 10, 10).scripts = std::make_shared<NpcNS::ScriptState>();
    Place(walkerId, 40, 30);
    Place(walkerId, 80, 30).scripts = std::make_shared<NpcNS::ScriptState>();
    RenderNS::HookReplay replay;
    renderer.SetHookReplay(&replay);
    for (int frame = 1; frame <= 2; ++frame) {
        // Starts a new frame for the replay, so each script runs once more; without it the count
        // could not reach 4 in the second round.
        replay.BeginFrame();
        replay.SetActive(true);
        // Rehearsed (nothing drawn), drawn, and rehearsed again, as a kept view may.
        Kelvane::DrawProbe probe;
        probe.Reset(kWidth, kHeight);
        Clear();
        device->SetDrawProbe(&probe);
        // The count is the same with the probe set, although no pixel is written.
        EXPECT_EQ(renderer.DrawAll(0, Kelvane::Sprite::Unsorted), 3);
        device->SetDrawProbe(nullptr);
        EXPECT_EQ(renderer.DrawAll(0, Kelvane::Sprite::Unsorted), 3);
        device->SetDrawProbe(&probe);
        renderer.DrawAll(0, Kelvane::Sprite::Unsorted);
        device->SetDrawProbe(nullptr);
        replay.SetActive(false);
        // Three passes over two scripted NPCs would make 6 calls a frame; with the replay there
        // are 2. They fall in the rehearsal, so the pixels below come from replayed draws.
        EXPECT_EQ(host.calls, 2 * frame);
        EXPECT_TRUE(GraphicsTest::Near(Pixel(12, 17), kSheetLeft, 0, false)) << "a script's drawing";
        EXPECT_TRUE(GraphicsTest::Near(Pixel(82, 37), kSheetLeft, 0, false)) << "the other script's";
        EXPECT_TRUE(GraphicsTest::Near(Pixel(42, 37), kSheetLeft, 0, false)) << "the plain NPC";
    }
    // Off, a script runs each time its NPC is drawn.
    Clear();
    renderer.DrawAll(0, Kelvane::Sprite::Unsorted);
    renderer.DrawAll(0, Kelvane::Sprite::Unsorted);
    // 4 calls from the two replayed frames, plus 2 scripts in each of 2 passes.
    EXPECT_EQ(host.calls, 8);
    // Both the replay and the host are locals that the fixture's renderer and NPCs would outlive.
    renderer.SetHookReplay(nullptr);
    npcs.SetScriptHost(nullptr);
    target->UnBind();
}
