// Drawing hooks run once a frame through the replay: a frame gone through as a kept view goes
// through it (rehearsed under a probe, then drawn) runs each hook once and draws what drawing it
// straight draws; a hook the batcher cannot record, one that fails, and one reached inside
// another.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "graphics/drawprobe.h"
#include "render/hookreplay.h"
#include "support/kvgraphicstest.h"

using Kelvane::Color;
using Kelvane::Rect;
using Kelvane::Sprite;
using Kelvane::Vector2T;
using Hook = RenderNS::HookReplay::Hook;

namespace {

class HookReplayTest : public GraphicsTest::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        red = Upload(GraphicsTest::MakeImage(3, 3, [](unsigned, unsigned) { return Color(255, 0, 0, 255); }));
        green = Upload(GraphicsTest::MakeImage(2, 2, [](unsigned, unsigned) { return Color(0, 255, 0, 160); }));
    }

    // One pass over two entities, as the view's passes go: a batch open around them.
    void Pass(RenderNS::HookReplay& replay, const std::function<bool()>& first, const std::function<bool()>& second,
              std::vector<bool>* results = nullptr)
    {
        Sprite& sprite = *device->GetSprite();
        sprite.Begin();
        const bool a = replay.Run(&entityA, Hook::NPC_RENDER, first);
        if (!sprite.IsRunning()) sprite.Begin();
        const bool b = replay.Run(&entityB, Hook::PLAYER_RENDER, second);
        if (sprite.IsRunning()) sprite.End();
        if (results) *results = {a, b};
    }
    // The frame as a kept view draws it: a rehearsal that draws nothing, then the drawing.
    std::vector<Color> KeptFrame(RenderNS::HookReplay& replay, const std::function<bool()>& first,
                                 const std::function<bool()>& second, std::vector<bool>* results = nullptr)
    {
        replay.BeginFrame();
        replay.SetActive(true);
        Kelvane::DrawProbe probe;
        probe.Reset(kWidth, kHeight);
        device->SetDrawProbe(&probe);
        Pass(replay, first, second);
        device->SetDrawProbe(nullptr);
        device->Clear(Color(0, 0, 0, 255));
        Pass(replay, first, second, results);
        replay.SetActive(false);
        return Read(0, 0, kWidth, kHeight);
    }
    std::vector<Color> StraightFrame(const std::function<bool()>& first, const std::function<bool()>& second)
    {
        RenderNS::HookReplay off;
        device->Clear(Color(0, 0, 0, 255));
        Pass(off, first, second);
        return Read(0, 0, kWidth, kHeight);
    }
    static size_t Differing(const std::vector<Color>& a, const std::vector<Color>& b)
    {
        size_t n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] == b[i] ? 0 : 1;
        return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
    }
    void Quad(const Kelvane::TextureLocation& t, float x, float y)
    {
        device->GetSprite()->Draw(t, Vector2T<float>(x, y), Rect<int, unsigned>(0, 0, 0, 0), Color(255, 255, 255, 255),
                                  0.0f);
    }

    int entityA = 0, entityB = 0;
    Kelvane::TextureLocation red, green;
};

TEST_F(HookReplayTest, EachHookRunsOnceAFrameAndTheFrameDrawsWhatRunningItDraws)
{
    int firstCalls = 0, secondCalls = 0;
    // The first hook moves its entity each time it runs (as a script that counts frames does);
    // the second closes the batch and opens one of its own, as a script may.
    float x = 10;
    const auto first = [&] {
        ++firstCalls;
        Quad(red, x, 10);
        x += 5;
        return true;
    };
    const auto second = [&] {
        ++secondCalls;
        Sprite& sprite = *device->GetSprite();
        sprite.End();
        sprite.Begin(Sprite::ByDepthAscending);
        Quad(green, 11, 11);
        return false;
    };
    RenderNS::HookReplay replay;
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        const float xBefore = x;
        std::vector<bool> results;
        const std::vector<Color> kept = KeptFrame(replay, first, second, &results);
        EXPECT_EQ(firstCalls, frame + 1);
        EXPECT_EQ(secondCalls, frame + 1);
        // What the hooks returned comes back with their drawing.
        EXPECT_EQ(results, (std::vector<bool>{true, false}));
        EXPECT_FALSE(replay.FoundUnrecorded());
        // The picture of one run of each at the same state.
        x = xBefore;
        const std::vector<Color> straight = StraightFrame(first, second);
        firstCalls -= 1, secondCalls -= 1;
        EXPECT_EQ(Differing(kept, straight), 0u);
        EXPECT_EQ(Pixel(int(xBefore) + 1, 10), Color(255, 0, 0, 255));
    }
    EXPECT_EQ(replay.Replays(), 6u);
    EXPECT_EQ(replay.Reruns(), 0u);
}

TEST_F(HookReplayTest, OffOrWithoutAFrameEveryReachRuns)
{
    int calls = 0;
    const auto hook = [&] {
        ++calls;
        Quad(red, 5, 5);
        return true;
    };
    RenderNS::HookReplay replay;
    Pass(replay, hook, hook);
    Pass(replay, hook, hook);
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(replay.Replays(), 0u);
    // On, the same entity's other hook and another entity's are not the same hook.
    replay.BeginFrame();
    replay.SetActive(true);
    Pass(replay, hook, hook);
    device->GetSprite()->Begin();
    replay.Run(&entityA, Hook::PLAYER_CAN_RENDER, hook);
    device->GetSprite()->End();
    EXPECT_EQ(calls, 7);
    Pass(replay, hook, hook);
    EXPECT_EQ(calls, 7);
    // A new frame runs them again.
    replay.BeginFrame();
    Pass(replay, hook, hook);
    EXPECT_EQ(calls, 9);
}

TEST_F(HookReplayTest, AHookTheBatcherCannotRecordRunsAgainAndTheFrameSaysSo)
{
    int calls = 0;
    const auto debugShape = [&] {
        ++calls;
        device->DrawRect2D(Rect<float, unsigned>(30, 30, 6, 6), Color(0, 0, 255, 255), 0);
        return true;
    };
    const auto plain = [&] {
        Quad(red, 50, 50);
        return true;
    };
    RenderNS::HookReplay replay;
    const std::vector<Color> kept = KeptFrame(replay, debugShape, plain);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(replay.FoundUnrecorded());
    EXPECT_EQ(replay.Reruns(), 1u);
    EXPECT_EQ(Differing(kept, StraightFrame(debugShape, plain)), 0u);
    replay.BeginFrame();
    EXPECT_FALSE(replay.FoundUnrecorded());
}

TEST_F(HookReplayTest, AFailingHookFailsOnceAndItsQuadsAreDrawnAgain)
{
    int calls = 0;
    const auto failing = [&]() -> bool {
        ++calls;
        Quad(red, 20, 20);
        throw std::runtime_error("script error");
    };
    RenderNS::HookReplay replay;
    replay.BeginFrame();
    replay.SetActive(true);
    Sprite& sprite = *device->GetSprite();
    sprite.Begin();
    EXPECT_THROW(replay.Run(&entityA, Hook::NPC_RENDER, failing), std::runtime_error);
    // The recording was closed by the failure: another can open.
    EXPECT_FALSE(sprite.IsRecordingCalls());
    sprite.End();
    device->Clear(Color(0, 0, 0, 255));
    sprite.Begin();
    EXPECT_FALSE(replay.Run(&entityA, Hook::NPC_RENDER, failing));
    sprite.End();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Pixel(21, 21), Color(255, 0, 0, 255));
}

TEST_F(HookReplayTest, AHookReachedInsideAnotherIsPartOfItsRecording)
{
    int outer = 0, inner = 0;
    RenderNS::HookReplay replay;
    const auto innerHook = [&] {
        ++inner;
        Quad(green, 40, 40);
        return true;
    };
    const auto outerHook = [&] {
        ++outer;
        Quad(red, 38, 38);
        // An item's own drawing hook inside the entity's, say.
        replay.Run(&entityB, Hook::NPC_RENDER, innerHook);
        return true;
    };
    const auto nothing = [] { return true; };
    const std::vector<Color> kept = KeptFrame(replay, outerHook, nothing);
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(Differing(kept, StraightFrame(outerHook, nothing)), 0u);
}

} // namespace
