// The destroyer body's flames on the client: the client AI's built-in routine reaches the effects
// through its flame service, which makes "fire_flame" effects inside the body's box, about one
// tick in 64, at the scale the routine drew -- none out of view or before the effect is bound.
#include <gtest/gtest.h>

#include <vector>

#include "content/gamerandom.h"
#include "effects/effect.h"
#include "effects/effectregistry.h"
#include "npcroutinefixture.h"
#include "npcs/npcaiclient.h"
#include "npcs/npcclienteffects.h"

using namespace NpcRoutineTest;

namespace {

class NpcFlamesTest : public RoutineWorld {
protected:
    NpcFlamesTest()
    {
        EffectType flame;
        flame.width = 8;
        flame.height = 8;
        flame.disappearTime = 30;
        registry.AddType(flame); // another effect before it: the id matters
        flameId = registry.AddType(flame);
        ai.Services().spawnFlame = [this](double x, double y, double sx, double sy, float scale) {
            NpcNS::SpawnFlameEffect(effects, x, y, sx, sy, scale);
        };
    }
    ~NpcFlamesTest() override { g_effects.fireFlame = 0; }

    std::vector<EffectNS::Entity*> Made()
    {
        std::vector<EffectNS::Entity*> out;
        effects.Prepare();
        effects.ForEachLive([&](EffectNS::Entity& e) { out.push_back(&e); });
        return out;
    }

    EffectRegistry registry;
    int32_t flameId = 0;
    EffectNS::Effect effects{nullptr, &registry};
    NpcNS::AIClient ai{npcs, &collider};
};

} // namespace

TEST_F(NpcFlamesTest, TheDestroyerBodyGivesOffFlameEffectsInsideItsBox)
{
    struct Row {
        const char* what;
        bool bound;
        double viewX; // the view's left edge (pixels); the body stands inside a view at its own place
        bool made;
    };
    NpcNS::Entity& body = npcs.Place(1, Px(10), Py(10), 48, 32, false);
    const Row rows[] = {
        {"a body in view", true, Px(0), true},
        {"a body far out of view", true, Px(0) + 100000, false},
        {"the flame effect not bound", false, Px(0), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        g_effects.fireFlame = r.bound ? flameId : 0;
        effects.Clear();
        effects.SetView(EffectNS::View{r.viewX, Py(0), 1280, 1024});
        SeedGameRandom(777);
        int ticks = 0;
        for (; ticks < 1280; ++ticks) {
            body.time = ticks;
            ASSERT_TRUE(ai.RunRoutine(NpcRoutine::HELL_DESTROYER_BODY_AI, body));
        }
        const std::vector<EffectNS::Entity*> made = Made();
        if (!r.made) {
            EXPECT_TRUE(made.empty());
            continue;
        }
        // 1280 ticks at one in 64: about 20.
        ASSERT_GT(made.size(), 5u);
        EXPECT_LT(made.size(), 60u);
        for (const EffectNS::Entity* e : made) {
            EXPECT_EQ(e->id, flameId);
            const double cx = e->x + e->width / 2.0, cy = e->y + e->height / 2.0;
            EXPECT_GE(cx, body.x);
            EXPECT_LT(cx, body.x + body.width);
            EXPECT_GE(cy, body.y);
            EXPECT_LT(cy, body.y + body.height);
            EXPECT_GE(e->scale, 0.75);
            EXPECT_LE(e->scale, 1.0);
            EXPECT_GE(e->spx, -2.0);
            EXPECT_LT(e->spx, 2.0);
        }
    }
}

TEST_F(NpcFlamesTest, NoOtherRoutineAndNoServerMakesFlames)
{
    g_effects.fireFlame = flameId;
    effects.SetView(EffectNS::View{Px(0), Py(0), 1280, 1024});
    NpcNS::Entity& body = npcs.Place(1, Px(10), Py(10), 48, 32, false);
    SeedGameRandom(777);
    for (int t = 0; t < 640; ++t) {
        body.time = t;
        ai.RunRoutine(NpcRoutine::SNAKE_BODY_AI, body);
        ai.RunRoutine(NpcRoutine::HELL_DESTROYER_HEAD_AI, body);
    }
    EXPECT_TRUE(Made().empty()) << "only the destroyer's body burns";
    // The server's routine of the same name is the segment step: no flames there.
    host.server = true;
    for (int t = 0; t < 640; ++t) NpcNS::RunBuiltinRoutine(NpcRoutine::HELL_DESTROYER_BODY_AI, host, body);
    EXPECT_TRUE(host.flames.empty());
}
