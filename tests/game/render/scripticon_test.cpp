// Items whose scripts draw their own icons: a cell's or a drop's stack goes to the item registry's
// script host, which draws it when the item has a "DrawIcon" hook; everything else keeps the
// item's icon. The drop's lean and the cell's place reach the hook.
#include <gtest/gtest.h>

#include <set>

#include "../players/playeritemsfixture.h"
#include "drops/dropclient.h"
#include "graphics/sprite.h"
#include "items/itemscripthost.h"
#include "players/playerclient.h"
#include "render/droprenderer.h"
#include "render/itemslotrenderer.h"
#include "world/chunkmanager.h"

namespace {

// A host whose scripted items draw their icons (recorded); no stack carries script state.
class IconDrawingHost : public ItemScriptHost {
public:
    struct Call {
        int32_t itemId;
        double x, y;
        uint32_t colour;
        float angle, scale;
    };
    bool HasScript(const Item&) override { return false; }
    std::shared_ptr<ItemScriptState> CreateScript(ItemStack&) override { return nullptr; }
    Kelvane::Json Save(ItemStack&) override { return Kelvane::Json(); }
    void Load(ItemStack&, const Kelvane::Json&) override {}
    bool DrawIcon(ItemStack& stack, double x, double y, uint32_t colour, const Kelvane::SpriteExData& extras) override
    {
        if (!drawing.count(stack.ItemId())) return false;
        calls.push_back({stack.ItemId(), x, y, colour, extras.angle, extras.scaleRate.x});
        return true;
    }
    std::set<int32_t> drawing;
    std::vector<Call> calls;
};

} // namespace

TEST(ScriptIconTest, OnlyStacksWhoseItemsDrawThemselvesReachTheHook)
{
    PlayerItemsTest::TestItems items;
    IconDrawingHost host;
    host.drawing = {items.ruby};
    Kelvane::SpriteExData extras;
    extras.angle = 0.25f;
    extras.scaleRate = Kelvane::Vector2T<float>(2.0f, 2.0f);
    // Without a host nothing is drawn by a script.
    EXPECT_FALSE(DrawIconByScript(items.Stack(items.ruby), 10, 20, 0xFFFFFFFFu, extras));
    g_itemRegistry->SetScriptHost(&host);
    struct Case {
        const char* what;
        std::shared_ptr<ItemStack> stack;
        bool drawn;
    };
    const Case cases[] = {
        {"a scripted item", items.Stack(items.ruby), true},
        {"an item without the hook", items.Stack(items.stone), false},
        {"no stack (an older slot, a shown-only item)", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.calls.clear();
        EXPECT_EQ(DrawIconByScript(c.stack, 10.0f, 20.0f, 0x80FF00FFu, extras), c.drawn);
        ASSERT_EQ(host.calls.size(), c.drawn ? 1u : 0u);
        if (!c.drawn) continue;
        EXPECT_EQ(host.calls[0].x, 10.0);
        EXPECT_EQ(host.calls[0].y, 20.0);
        EXPECT_EQ(host.calls[0].colour, 0x80FF00FFu);
        EXPECT_EQ(host.calls[0].angle, 0.25f);
        EXPECT_EQ(host.calls[0].scale, 2.0f);
    }
    g_itemRegistry->SetScriptHost(nullptr);
}

TEST(ScriptIconTest, ADropCarriesItsStackToItsDrawing)
{
    PlayerItemsTest::TestItems items;
    WorldNS::ChunkManager chunks;
    PlayerNS::PlayerClient players;
    DropNS::DropClient drops(chunks, nullptr, players);
    std::shared_ptr<ItemStack> ruby = items.Stack(items.ruby);
    drops.CreateFromPacket(1, 1, ruby, 1100, 520, 0, 0);
    const std::vector<RenderNS::DropDraw> draws = RenderNS::DropDraws(drops, 1000.0, 500.0, 640, 480);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].stack, ruby) << "the drop's own stack, whose script state the hook reads";
}
