// The animator, off the client thread (whose frame time is a fixed 1/60 s): curves, transitions
// and their weights, triggers, loops, blend trees, layers and masks, events, parameters, and the
// failures of building and updating.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/skeleton2d/skeletontest.h"
#include "integrate/kvtime.h"
#include "skeleton2d/animator.h"
#include "support/kvluatest.h"

using namespace Kelvane;
using namespace Kelvane::Skeleton2D;
using namespace SkeletonTest;

namespace {

// Compared exactly with the engine's frame time, so it has to be computed in float in the same
// way.
const float kDt = 1.0f / 60.0f;

// A clip of one constant value on one joint.
std::string Constant(const char* name, const char* joint, float value, float time = 1.0f, bool loop = true)
{
    // One sample without a time holds its value at every time of the clip. to_string writes six
    // decimals, which is enough for the values used here.
    return std::string(R"({"name": ")") + name + R"(", "loop": )" + (loop ? "true" : "false") +
           R"(, "time": )" + std::to_string(time) + R"(, "jointClips": [{"jointName": ")" + joint +
           R"(", "data": [{"samples": [{"value": )" + std::to_string(value) + "}]}]}]}";
}

// A tree, its clips and animators made from descriptions.
struct Rig {
    // Declared before the clips, whose initializer already uses the joints of this tree; members
    // are initialized in the order of declaration.
    Tree t;
    std::shared_ptr<ClipCollection> clips = std::make_shared<ClipCollection>(t.joints);

    explicit Rig(const std::vector<std::string>& clipJsons)
    {
        // Clips get their index by the order of this list, starting at 0.
        for (const std::string& c : clipJsons) clips->AddClip(J(c.c_str()));
    }
    std::shared_ptr<Animator> Make(const char* data)
    {
        // Each call makes a separate animator over the same clips. Clips needed by the animator
        // must be in the collection by now, since it looks them up while it is built.
        return std::make_shared<Animator>(clips, std::make_shared<AnimatorData>(J(data)));
    }
    // Reads the rotation from the joint itself, that is, what the last Update wrote or what the
    // test put there.
    float Angle(const char* path) const { return t.joints->GetJoint(path)->GetTransform().rotation; }
};

} // namespace

TEST(AnimatorFrame, TheFrameTimeOffTheClientThreadIsOneSixtieth)
{
    EXPECT_EQ(Time::GetDeltaTime(), kDt);
}

TEST(AnimatorCurves, KeysAreInterpolatedAndTheLastKeyIsHeld)
{
    // The two clips drive different joints, so the layers cannot disturb each other and each curve
    // can be read from its own joint.
    Rig rig({R"({"name": "c", "time": 1, "jointClips": [{"jointName": "r.a", "data": [{"samples": [
                 {"time": 0, "value": 0, "interpolation": "Linear"}, {"time": 1, "value": 10}]}]}]})",
             R"({"name": "late", "time": 1, "jointClips": [{"jointName": "r.b", "data": [{"samples": [
                 {"time": 0.5, "value": 2, "interpolation": "QuadIn"}, {"time": 0.75, "value": 6}, {"time": 1, "value": 8}]}]}]})"});
    auto an = rig.Make(R"({"layers": [{"states": [{"name": "s", "clipName": "c"}]},
                                      {"blending": "Additive", "states": [{"name": "s", "clipName": "late"}]}]})");
    // A frame lasts 1/60 s, so a scale of 30 advances the clip of one second by 0.5 per update.
    an->SetLayerTimeScale(0, 30.0f); // half the clip a frame
    an->SetLayerTimeScale(1, 30.0f);
    // A value that no key has, so an untouched joint can be told from one that was set to 0.
    rig.t.a->GetTransform().rotation = 7.0f;
    rig.t.b->GetTransform().rotation = 7.0f;
    // An update first samples at the current state time and then advances it. The first call
    // therefore shows time 0, and the nth call shows n - 1 steps.
    an->Update(*rig.t.joints);
    EXPECT_EQ(rig.Angle("r.a"), 0.0f) << "at normalized time 0";
    EXPECT_EQ(rig.Angle("r.b"), 7.0f) << "before its first key a curve gives nothing";
    an->Update(*rig.t.joints);
    EXPECT_NEAR(rig.Angle("r.a"), 5.0f, 1e-5) << "at 0.5 halfway";
    EXPECT_NEAR(rig.Angle("r.b"), 2.0f, 1e-5) << "at its first key";
    an->Update(*rig.t.joints);
    EXPECT_EQ(rig.Angle("r.a"), 10.0f) << "at 1.0 the last key is held";
    EXPECT_EQ(rig.Angle("r.b"), 8.0f);
    an->Update(*rig.t.joints);
    EXPECT_EQ(rig.Angle("r.a"), 10.0f) << "a finished clip stays at its last key";

    // Between keys: the sample's curve, or the last one given before it when it has None.
    Rig curves({R"({"name": "c", "time": 1, "jointClips": [{"jointName": "r", "data": [{"samples": [
                    {"time": 0, "value": 0, "interpolation": "QuadIn"}, {"time": 0.25, "value": 4},
                    {"time": 0.75, "value": 8}, {"time": 1, "value": 8}]}]}]})"});
    auto q = curves.Make(R"({"layers": [{"states": [{"name": "s", "clipName": "c"}]}]})");
    // At this scale the first two updates sample at 0 and 0.5, and the second lands in the middle
    // of the segment from 0.25 to 0.75.
    q->SetLayerTimeScale(0, 30.0f); // 0, 0.5
    q->Update(*curves.t.joints);
    q->Update(*curves.t.joints);
    // From 4 to 8 over 0.25..0.75: QuadIn carried over the None at 0.25, t = 0.5.
    EXPECT_NEAR(curves.Angle("r"), 4.0f + 4.0f * 0.25f, 1e-4);
}

TEST(AnimatorCurves, TracksOfOneClipKeepTheirOwnKeyTimes)
{
    // One clip whose tracks share some key times and not others: even steps, two keys at one
    // time, a late first key with curves carried over None, keys out of order, two variables on
    // one joint, no keys and a single key. Every frame is checked against a plain search of each track's keys.
    struct Key {
        float time, value;
        Interpolation curve;
    };
    struct Track {
        const char* joint;
        std::vector<Key> keys;
    };
    // Short names to keep the table below readable.
    const Interpolation L = Interpolation::Linear, N = Interpolation::None;
    // Tracks on the same joint add up, as with the two on "r". In the second track the segment
    // between the two keys at 0.5 has no length, so the value jumps from 1 to 5. In the fourth, no
    // time lies in 0.5 to 0.2, so the key at 0.5 is never a start and the curve runs from 2 at 0.2
    // straight to 8 at 0.8.
    const std::vector<Track> tracks{
        {"r", {{0, 0, L}, {0.25f, 1, L}, {0.5f, 2, L}, {0.75f, 3, L}, {1, 4, L}}},
        {"r.a", {{0, 0, L}, {0.5f, 1, L}, {0.5f, 5, Interpolation::QuadOut}, {1, 6, L}}},
        {"r.a.x", {{0.15f, 1, Interpolation::SineIn}, {0.4f, 3, N}, {0.65f, 2, N}, {0.9f, 7, L}}},
        {"r.b", {{0.5f, 5, L}, {0.2f, 2, L}, {0.8f, 8, L}}},
        {"r.b", {{0, 1, Interpolation::QuadInOut}, {0.35f, -1, L}, {1, 3, L}}},
        {"r.a.x", {}},
        {"r", {{0.3f, 0.5f, L}}},
    };
    // The description is generated from the table, so the animator and the plain search below work
    // on the same keys.
    std::string json = R"({"name": "c", "time": 1, "jointClips": [)";
    for (size_t i = 0; i < tracks.size(); ++i) {
        json += std::string(i ? "," : "") + R"({"jointName": ")" + tracks[i].joint + R"(", "data": [{"samples": [)";
        for (size_t k = 0; k < tracks[i].keys.size(); ++k) {
            // Six decimals are enough for these times and values to be read back as the same
            // floats, which the exact comparison at the end relies on.
            const Key& key = tracks[i].keys[k];
            json += std::string(k ? "," : "") + R"({"time": )" + std::to_string(key.time) + R"(, "value": )" +
                    std::to_string(key.value) + R"(, "interpolation": ")" +
                    InterpolationType(key.curve).ToJson().ToString() + R"("})";
        }
        json += "]}]}";
    }
    json += "]}";
    Rig rig({json});
    auto an = rig.Make(R"({"layers": [{"states": [{"name": "s", "clipName": "c"}]}]})");
    // After 19 steps the time is 1.045, so the last frames of the loop below sample the end of the
    // clip.
    an->SetLayerTimeScale(0, 3.3f); // steps of 0.055: between keys, near them and past the end

    // The value of a track at n, or false before its first key; the first k with
    // time(k) <= n < time(k + 1) interpolates.
    auto sample = [](const std::vector<Key>& keys, float n, float& out) {
        // A track without keys never contributes and has to be ruled out before back() is called.
        if (keys.empty()) return false;
        if (keys.size() == 1) {
            out = keys[0].value; // a single key holds at every time
            return true;
        }
        // Tries the segments in order and takes the first that contains n. The upper bound is
        // exclusive, so a time exactly on a key belongs to the segment that starts there, and two
        // keys at one time never divide by zero.
        for (size_t k = 0; k + 1 < keys.size(); ++k) {
            if (keys[k].time <= n && n < keys[k + 1].time) {
                Interpolation curve = keys[k].curve;
                // Walks back over the earlier keys until one has a curve. For the key at 0.65 in
                // the third track this passes the None at 0.4 and finds SineIn at 0.15. If no
                // earlier key has one, None is passed on.
                for (size_t j = k; curve == Interpolation::None && j-- > 0;) curve = keys[j].curve;
                out = Interpolate(curve, keys[k].value, keys[k + 1].value,
                                  (n - keys[k].time) / (keys[k + 1].time - keys[k].time));
                return true;
            }
        }
        // Reached before the first key or from the last key on; only the latter gives a value.
        if (!(n >= keys.back().time)) return false;
        out = keys.back().value;
        return true;
    };
    // Far from anything the tracks can add up to, so a joint that was written too early is
    // noticed.
    const float kUnset = 100.0f;
    for (const char* path : {"r", "r.a", "r.a.x", "r.b"}) rig.t.joints->GetJoint(path)->GetTransform().rotation = kUnset;
    std::map<std::string, float> previous;
    for (int frame = 0; frame < 24; ++frame) {
        // Taken before the update, because a joint that no track reaches must still have exactly
        // this value afterwards.
        for (const char* path : {"r", "r.a", "r.a.x", "r.b"}) previous[path] = rig.Angle(path);
        // Read before the update, since the update samples at this time and only then moves on.
        // The clip is one second long, so seconds equal normalized time, and it does not loop, so
        // anything past the end counts as 1.
        const float n = std::min(an->GetLayerState(0).stateTime, 1.0f);
        std::map<std::string, float> expected;
        for (const Track& track : tracks) {
            float v;
            if (sample(track.keys, n, v)) {
                // emplace leaves an existing entry alone, so the first track of a joint starts the
                // sum at 0 and later ones add to it. A joint gets an entry only if some track gave
                // it a value.
                auto it = expected.emplace(track.joint, 0.0f).first;
                it->second += v;
            }
        }
        // The values are compared exactly, so the animator has to add the tracks in the clip's
        // order and interpolate with the same arithmetic as the search.
        an->Update(*rig.t.joints);
        for (const char* path : {"r", "r.a", "r.a.x", "r.b"}) {
            auto it = expected.find(path);
            // A joint no track reached this frame keeps what it had.
            if (it == expected.end()) EXPECT_EQ(rig.Angle(path), previous[path]) << path << " at " << n;
            else EXPECT_EQ(rig.Angle(path), it->second) << path << " at " << n;
        }
    }
}

TEST(AnimatorLoops, LoopingClipsWrapByTheRemainderOthersHoldAtTheirEnd)
{
    struct Case {
        bool loop;
        float scale; // a frame of 1/60 s times this
        float expected;
    };
    // The clip is 2 s long and a scale of 150 turns one frame into 2.5 s. Looping leaves the
    // remainder 0.5, while the other clip stops at 2. With 300 the time is 5 and two whole passes
    // are dropped, which leaves 1.
    const Case cases[] = {
        {true, 150.0f, 0.5f},  // 2.5 continues at 0.5
        {false, 150.0f, 2.0f}, // holds at the length
        {true, 300.0f, 1.0f},  // 5.0: the remainder, not the end
        {true, 120.0f, 0.0f},  // exactly the length
    };
    for (const Case& c : cases) {
        Rig rig({Constant("c", "r", 1.0f, 2.0f, c.loop)});
        auto an = rig.Make(R"({"layers": [{"states": [{"name": "s", "clipName": "c"}]}]})");
        an->SetLayerTimeScale(0, c.scale);
        an->Update(*rig.t.joints);
        // Sampling comes before the advance, so this is the time that the next update will use.
        EXPECT_NEAR(an->GetLayerState(0).stateTime, c.expected, 1e-5) << c.loop << " " << c.scale;
    }
}

TEST(AnimatorTransitions, ALinearCrossFadeWeighsBothStatesByItsTime)
{
    // The values 1 and 3 make the weights readable from the angle: 1 is A alone, 3 is B alone, and
    // 2 is an even mix. The clips are long enough not to end during the test.
    Rig rig({Constant("a", "r", 1.0f, 10.0f), Constant("b", "r", 3.0f, 10.0f)});
    auto an = rig.Make(R"({"layers": [{"states": [
        {"name": "A", "clipName": "a", "transitions": [{"nextState": "B", "offset": 1.0, "duration": 0.5}]},
        {"name": "B", "clipName": "b"}]}]})");
    bool sawHalf = false, switched = false;
    // About 60 frames pass before the offset and 30 during the fade, so 200 leaves ample room; the
    // limit only stops a transition that never ends.
    for (int frame = 0; frame < 200 && !switched; ++frame) {
        // The angle written by this update belongs to the state before it, so the state is
        // recorded on both sides.
        const Animator::LayerState before = an->GetLayerState(0);
        an->Update(*rig.t.joints);
        const Animator::LayerState after = an->GetLayerState(0);
        if (!before.inTransition) {
            EXPECT_EQ(rig.Angle("r"), before.currentState == 0 ? 1.0f : 3.0f);
            if (after.inTransition) {
                EXPECT_GE(before.stateTime, 1.0f) << "not before the offset";
            }
            continue;
        }
        // The fade's progress from 0 to 1, used as the weight of B, while A gets the rest. At 0.25
        // s it is 0.5 and the angle is 0.5 * 1 + 0.5 * 3 = 2.
        const float x = before.transitionTime / 0.5f;
        EXPECT_NEAR(rig.Angle("r"), (1.0f - x) * 1.0f + x * 3.0f, 1e-5) << "frame " << frame;
        // Summed frame times do not hit 0.25 exactly, hence the tolerance; sawHalf makes sure that
        // some frame came close enough for the check to run.
        if (std::fabs(before.transitionTime - 0.25f) < 1e-5f) {
            EXPECT_NEAR(rig.Angle("r"), 2.0f, 1e-4) << "after 0.25 s both weigh 0.5";
            sawHalf = true;
        }
        if (!after.inTransition) {
            switched = true;
            EXPECT_EQ(after.currentState, 1u);
            EXPECT_GE(after.stateTime, 0.5f) << "the target goes on from the transition's time";
            // The fade's time already counted the target's playback. It becomes the state time
            // when the fade ends, so the target neither jumps nor starts over.
            EXPECT_NEAR(after.stateTime, before.transitionTime + kDt, 1e-6);
            EXPECT_EQ(after.transitionTime, 0.0f);
        }
    }
    EXPECT_TRUE(sawHalf);
    EXPECT_TRUE(switched);
}

TEST(AnimatorTransitions, ExitTimeInstantSwitchesAndTheLaterOfTwo)
{
    {
        Rig rig({Constant("a", "r", 1.0f, 10.0f), Constant("b", "r", 3.0f, 10.0f)});
        auto an = rig.Make(R"({"layers": [{"states": [
            {"name": "A", "clipName": "a", "transitions": [{"nextState": "B", "duration": 0.25, "hasExitTime": true}]},
            {"name": "B", "clipName": "b"}]}]})");
        // A do loop, because inTransition is still false before the first update, which is the one
        // that starts the transition.
        int frames = 0;
        do {
            an->Update(*rig.t.joints);
            ++frames;
            EXPECT_EQ(rig.Angle("r"), 1.0f) << "the current state keeps its full weight: " << frames;
        } while (an->GetLayerState(0).inTransition && frames < 100);
        EXPECT_EQ(an->GetLayerState(0).currentState, 1u);
        // 0.25 s at 60 frames per second are 15 frames.
        EXPECT_EQ(frames, 15) << "0.25 s of frames, the first of them starting the transition";
        an->Update(*rig.t.joints);
        EXPECT_EQ(rig.Angle("r"), 3.0f) << "the target plays from the switch on";
    }
    {
        Rig rig({Constant("a", "r", 1.0f), Constant("b", "r", 3.0f), Constant("c", "r", 5.0f)});
        // Both transitions out of A wait for the same condition and have neither an offset nor a
        // duration, so they match in the same update and only their order decides.
        auto an = rig.Make(R"({"parameters": ["Bool go"], "layers": [{"states": [
            {"name": "A", "clipName": "a", "transitions": [{"nextState": "B", "conditions": ["go == true"]},
                                                           {"nextState": "C", "conditions": ["go == true"]}]},
            {"name": "B", "clipName": "b"}, {"name": "C", "clipName": "c"}]}]})");
        an->Update(*rig.t.joints);
        EXPECT_EQ(an->GetLayerState(0).currentState, 0u) << "conditions not met";
        an->SetBool("go", true);
        an->Update(*rig.t.joints);
        EXPECT_EQ(rig.Angle("r"), 1.0f) << "the switch comes after the sampling";
        EXPECT_EQ(an->GetLayerState(0).currentState, 2u) << "the later of two matching transitions";
        // Follows from the order within an update: sample, switch with the time set to 0, then
        // advance by one frame.
        EXPECT_EQ(an->GetLayerState(0).stateTime, kDt) << "the new state starts before the frame time is added";
        an->Update(*rig.t.joints);
        EXPECT_EQ(rig.Angle("r"), 5.0f);
    }
}

TEST(AnimatorTransitions, ConditionsByParameterType)
{
    struct Case {
        const char* parameter;
        const char* condition;
        // Empty for rows whose declared start value is enough; otherwise it changes the parameter
        // before the update.
        std::function<void(Animator&)> set;
        bool holds;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN follows the usual floating-point rules: it is unequal to everything, so != holds and ==
    // does not. For a trigger the value in the condition is ignored: "t == false" holds because
    // the trigger is set, and "t == true" fails because it is not.
    const Case cases[] = {
        {"Float v 0.5", "v < 1", nullptr, true},
        {"Float v 0.5", "v <= 0.5", nullptr, true},
        {"Float v 0.5", "v == 0.5", nullptr, true},
        {"Float v 0.5", "v >= 0.6", nullptr, false},
        {"Float v 0.5", "v > 0.1", nullptr, true},
        {"Float v 0.5", "v != 0.5", nullptr, false},
        {"Float v", "v != 1", [nan](Animator& a) { a.SetFloat("v", nan); }, true},
        {"Float v", "v == 1", [nan](Animator& a) { a.SetFloat("v", nan); }, false},
        {"Int n 3", "n > 2", nullptr, true},
        {"Int n 3", "n < 3", nullptr, false},
        {"Int n 3", "n != 4", nullptr, true},
        {"Bool b true", "b == true", nullptr, true},
        {"Bool b true", "b != true", nullptr, false},
        {"Bool b", "b != true", nullptr, true},
        {"Bool b true", "b >= true", nullptr, false}, // only == and != for booleans
        {"Trigger t", "t == false", [](Animator& a) { a.SetTrigger("t"); }, true},
        {"Trigger t", "t == true", nullptr, false},
    };
    for (const Case& c : cases) {
        Rig rig({Constant("a", "r", 1.0f), Constant("b", "r", 3.0f)});
        // The transition has no offset and no duration, so one update is enough to switch when the
        // condition holds.
        const std::string data = std::string(R"({"parameters": [")") + c.parameter +
                                 R"("], "layers": [{"states": [{"name": "A", "clipName": "a", "transitions": [
            {"nextState": "B", "conditions": [")" + c.condition + R"("]}]}, {"name": "B", "clipName": "b"}]}]})";
        auto an = rig.Make(data.c_str());
        if (c.set) c.set(*an);
        an->Update(*rig.t.joints);
        EXPECT_EQ(an->GetLayerState(0).currentState == 1u, c.holds) << c.parameter << " / " << c.condition;
    }
}

TEST(AnimatorTransitions, ATriggerHoldsForEveryLayerOfOneUpdateOnly)
{
    Rig rig({Constant("a", "r", 1.0f), Constant("b", "r.a", 3.0f)});
    // The offset of 0.01 s lies between the first sampling at 0 and the second at about 0.0167.
    // The first update therefore cannot switch, but the second could if the trigger were still
    // set.
    const char* layer = R"({"states": [{"name": "A", "clipName": "a", "transitions": [
        {"nextState": "B", "offset": 0.01, "conditions": ["jump == true"]}]}, {"name": "B", "clipName": "b"}]})";
    // The two layers are identical, so clearing the trigger as soon as one transition uses it
    // would leave the second layer in A.
    const std::string data = std::string(R"({"parameters": ["Trigger jump"], "layers": [)") + layer + "," + layer + "]}";
    auto an = rig.Make(data.c_str());
    an->SetTrigger("jump");
    an->Update(*rig.t.joints); // state time 0: the offset keeps both from switching
    EXPECT_EQ(an->GetLayerState(0).currentState, 0u);
    EXPECT_EQ(an->GetLayerState(1).currentState, 0u);
    an->Update(*rig.t.joints);
    EXPECT_EQ(an->GetLayerState(0).currentState, 0u) << "the trigger was cleared by the first update";
    an->SetTrigger("jump");
    an->Update(*rig.t.joints);
    EXPECT_EQ(an->GetLayerState(0).currentState, 1u);
    EXPECT_EQ(an->GetLayerState(1).currentState, 1u) << "the later layer still saw it";
    // The trigger is cleared at the end of the update, whether or not a transition has used it.
    EXPECT_EQ(an->GetParameters().Find("jump")->value.b, false);
}

TEST(AnimatorBlendTrees, MotionsMixByTheParameterBetweenThresholds)
{
    struct Case {
        float v;
        float expected;
    };
    // Between the thresholds 0 and 1 the parameter is the weight of the second motion: at 0.25 the
    // result is 0.75 * 4 + 0.25 * 8 = 5. Outside them the nearest motion plays alone, and NaN ends
    // up at the last one.
    const Case cases[] = {{0.25f, 0.75f * 4 + 0.25f * 8}, {-1.0f, 4.0f}, {0.0f, 4.0f}, {1.0f, 8.0f}, {2.0f, 8.0f},
                          {std::numeric_limits<float>::quiet_NaN(), 8.0f}};
    for (const Case& c : cases) {
        Rig rig({Constant("slow", "r", 4.0f), Constant("fast", "r", 8.0f)});
        auto an = rig.Make(R"({"parameters": ["Float speed"], "layers": [{"states": [{"name": "move", "blendTree":
            {"parameter": "speed", "motions": [{"clipName": "slow", "threshold": 0}, {"clipName": "fast", "threshold": 1}]}}]}]})");
        an->SetFloat("speed", c.v);
        an->Update(*rig.t.joints);
        EXPECT_NEAR(rig.Angle("r"), c.expected, 1e-5) << c.v;
    }
}

TEST(AnimatorBlendTrees, BlendTimesCarryOverWhenTheParameterMovesAndAcrossAFade)
{
    // A clip whose value is its own normalized time shows where each motion is.
    auto ramp = [](const char* name, const char* joint, float time) {
        // The value rises linearly from 0 to 1 over the clip, and looping makes it start again
        // from 0.
        return std::string(R"({"name": ")") + name + R"(", "loop": true, "time": )" + std::to_string(time) +
               R"(, "jointClips": [{"jointName": ")" + joint +
               R"(", "data": [{"samples": [{"time": 0, "value": 0, "interpolation": "Linear"}, {"time": 1, "value": 1}]}]}]})";
    };
    // The motions of the first tree turn "r" and those of the second "r.a", so during the fade
    // each tree can be read from a joint of its own.
    Rig rig({ramp("p", "r", 1.0f), ramp("q", "r", 1.0f), ramp("u", "r.a", 1.0f), ramp("w", "r.a", 1.0f)});
    auto an = rig.Make(R"({"parameters": ["Float v", "Bool go"], "layers": [{"states": [
        {"name": "one", "blendTree": {"parameter": "v", "motions": [{"clipName": "p"}, {"clipName": "q", "threshold": 1}]},
         "transitions": [{"nextState": "two", "duration": 0.5, "conditions": ["go == true"]}]},
        {"name": "two", "blendTree": {"parameter": "v", "motions": [{"clipName": "u"}, {"clipName": "w", "threshold": 1}]}}]}]})");
    // Halfway between the thresholds, so both motions count equally; if one lagged behind, the mix
    // would fall below the expected time.
    an->SetFloat("v", 0.5f);
    for (int i = 0; i < 30; ++i) an->Update(*rig.t.joints);
    // The 30th update samples after 29 advances.
    EXPECT_NEAR(rig.Angle("r"), 29 * kDt, 1e-4) << "both motions advance together";
    an->SetFloat("v", 0.0f); // another segment: p keeps its time
    an->Update(*rig.t.joints);
    EXPECT_NEAR(rig.Angle("r"), 30 * kDt, 1e-4);
    an->SetBool("go", true);
    an->Update(*rig.t.joints); // the fade starts after this sampling
    // A fade that has begun no longer depends on its condition: the loop below expects it to go
    // on.
    an->SetBool("go", false);
    float previousA = -1.0f;
    // 20 frames are a third of a second and the fade takes half a second, so it cannot end inside
    // this loop.
    for (int i = 0; i < 20; ++i) {
        an->Update(*rig.t.joints);
        ASSERT_TRUE(an->GetLayerState(0).inTransition);
        // r: "one" alone, fading out (weight w); r.a: "two" alone, fading in, from its own time 0.
        const float x = ((i + 1) * kDt) / 0.5f; // the fade's time before this sampling
        // 32 updates came before the first one in this loop: 30 at the start, one after the
        // parameter changed and one that started the fade. The source therefore plays on without a
        // break, and only its weight shrinks.
        EXPECT_NEAR(rig.Angle("r"), (1 - x) * std::fmod((32 + i) * kDt, 1.0f), 1e-4) << i;
        // Dividing by the fade weight gives back the clip's own value. The lower bound keeps the
        // division away from zero.
        const float a = rig.Angle("r.a") / std::max(x, 1e-6f);
        if (i > 1) {
            // The target's motions are first sampled at their own time 0, one frame behind the
            // fade's time that sets the weight.
            EXPECT_NEAR(a, i * kDt, 1e-3) << "the target's tree keeps its own pair and time: " << i;
            EXPECT_GT(a, previousA);
        }
        previousA = a;
    }
}

TEST(AnimatorLayers, OverrideAdditiveWeightsAndMasks)
{
    Rig rig({Constant("x", "r", 2.0f), Constant("y", "r", 10.0f), Constant("z", "r.b", 5.0f)});
    // For "r" the layers give, in order: 2, then an override of 10 at weight 0.5, which makes 5,
    // then 0.25 * 10 added, which makes 7.5. The fourth layer masks "r", its only joint, and the
    // last masks "r.b" in the same way.
    auto an = rig.Make(R"({"layers": [
        {"states": [{"name": "s", "clipName": "x"}]},
        {"weight": 0.5, "states": [{"name": "s", "clipName": "y"}]},
        {"blending": "Additive", "weight": 0.25, "states": [{"name": "s", "clipName": "y"}]},
        {"blending": "Additive", "mask": {"disabledJoints": ["r"]}, "states": [{"name": "s", "clipName": "y"}]},
        {"weight": 2, "mask": {"disabledJoints": ["r.b"]}, "states": [{"name": "s", "clipName": "z"}]}]})");
    an->Update(*rig.t.joints);
    EXPECT_NEAR(rig.Angle("r"), 0.5f * 10 + 0.25f * 10, 1e-6) << "the later override wins, additive adds, masked layers add nothing";
    EXPECT_EQ(rig.Angle("r.b"), 0.0f) << "a joint in a layer's mask keeps what the earlier layers gave it";
    const std::vector<Animator::JointVariable> merged = an->GetJointVariables();
    // The masked "r.b" gets no entry at all, not one with the value 0. If it had one, applying the
    // result would overwrite the joint.
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].joint, 0u);
}

TEST(AnimatorEvents, CrossingsFireOncePerPassAfterTheJointsAreWritten)
{
    // The angle equals the normalized time of the clip, so a listener can read from the joint
    // which time was written last.
    Rig rig({R"({"name": "c", "loop": true, "time": 1, "jointClips": [{"jointName": "r", "data": [{"samples": [
        {"time": 0, "value": 0, "interpolation": "Linear"}, {"time": 1, "value": 1}]}]}]})"});
    auto an = rig.Make(R"({"parameters": ["Trigger t"], "layers": [{"states": [{"name": "s", "clipName": "c"}]}]})");
    auto half = an->CreateEventAtTimePoint("c", 0.5f);
    auto start = an->CreateEventAtTimePoint("c", 0.0f);
    int halves = 0, starts = 0;
    float angleSeen = -1;
    bool triggerSeen = true;
    // The listener only records what it sees and the checks follow after the loop, so an event
    // that never fires leaves the start values, which fail them.
    half->AddNativeListener([&] {
        ++halves;
        angleSeen = rig.Angle("r");
        triggerSeen = an->GetParameters().Find("t")->value.b;
    });
    start->AddNativeListener([&] { ++starts; });
    an->Update(*rig.t.joints);
    EXPECT_EQ(starts, 1) << "a point at 0 fires at the clip's first sampling";
    an->SetTrigger("t");
    // With the update above this makes 180, sampling from 0 to just under 3 s. The point at 0.5 is
    // passed once in each of the three passes, and the one at 0 is met at the start of each.
    for (int frame = 1; frame < 180; ++frame) an->Update(*rig.t.joints);
    EXPECT_EQ(halves, 3) << "once per pass";
    EXPECT_EQ(starts, 3) << "and again whenever the clip starts over";
    // The event fires on the first sampling at or past its point, so the angle can be up to one
    // frame, about 0.0167, beyond 0.5.
    EXPECT_NEAR(angleSeen, 0.5f, 0.017f) << "listeners run after the joints are written";
    EXPECT_FALSE(triggerSeen) << "and after the triggers are cleared";
    EXPECT_EQ(an->GetPendingEventCount(), 0);
}

TEST(AnimatorEvents, TwoLayersOrBothSidesOfAFadeOnOneClipDoNotRefireEveryFrame)
{
    Rig rig({Constant("c", "r", 1.0f), Constant("d", "r.a", 1.0f)});
    // Both layers, and both states of the second one, play the same clip, so several playback
    // times run through one list of events. Each needs its own last position: with a shared one,
    // the jumps between them would look like crossings.
    auto an = rig.Make(R"({"parameters": ["Bool go"], "layers": [
        {"states": [{"name": "s", "clipName": "c"}]},
        {"states": [{"name": "s", "clipName": "c", "transitions": [{"nextState": "t", "duration": 10, "conditions": ["go == true"]}]},
                    {"name": "t", "clipName": "c"}]}]})");
    auto event = an->CreateEventAtTimePoint("c", 0.5f);
    int fired = 0;
    event->AddNativeListener([&] { ++fired; });
    an->SetLayerTimeScale(1, 0.5f); // the second layer plays the clip at another pace
    // After 70 updates the first layer has reached about 1.15 s and the second, at half speed,
    // about 0.58 s, so each has passed 0.5 once.
    for (int frame = 0; frame < 70; ++frame) an->Update(*rig.t.joints);
    EXPECT_EQ(fired, 2) << "each layer crossed it once";
    an->SetBool("go", true); // the second layer fades between two states that play the clip
    // The fade takes 10 s, so these 2 s lie within it. The first layer passes 1.5 and 2.5 and
    // brings the count to 4; the two sides of the slower fade add the rest. The exact number
    // depends on rounding at the limits, hence a range.
    for (int frame = 0; frame < 120; ++frame) an->Update(*rig.t.joints);
    EXPECT_LE(fired, 7) << "no firing every frame";
    EXPECT_GE(fired, 5);
}

TEST(AnimatorEvents, ListenersMayNotUpdateAgainAndAFailureDoesNotRefire)
{
    Rig rig({Constant("c", "r", 1.0f)});
    auto an = rig.Make(R"({"layers": [{"states": [{"name": "s", "clipName": "c"}]}]})");
    auto event = an->CreateEventAtTimePoint("c", 0.0f);
    std::string nested;
    int calls = 0;
    // The error of the nested update is caught inside the listener, so the one that reaches the
    // outer update is the exception thrown afterwards.
    const EntityID id = event->AddNativeListener([&] {
        ++calls;
        nested = ErrorOf([&] { an->Update(*rig.t.joints); });
        throw std::runtime_error("listener broke");
    });
    LuaTest::LogCapture log;
    // The outer update wraps what the listener threw in its own prefix and throws it on to the
    // caller.
    EXPECT_EQ(ErrorOf([&] { an->Update(*rig.t.joints); }), "Animator update failed: listener broke");
    EXPECT_EQ(nested, "Animator update failed: the animator is updating already (an event listener may not update it)");
    EXPECT_TRUE(log.Contains("Animator update failed: listener broke"));
    // Without the listener the next update has to succeed, which it can only do if the failed one
    // also ended its "updating" state.
    event->RemoveNativeListener(id);
    an->Update(*rig.t.joints);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(an->GetPendingEventCount(), 0) << "the failed dispatch took its events";
    EXPECT_EQ(rig.Angle("r"), 1.0f) << "the animator works on";
}

TEST(AnimatorEvents, CreateFindAndRemoveByClipAndTimePoint)
{
    Rig rig({Constant("c", "r", 1.0f)});
    auto an = rig.Make(R"({"layers": [{"states": [{"name": "s", "clipName": "c"}]}]})");
    auto first = an->CreateEventAtTimePoint("c", 0.5f);
    // Two events may share a clip and a time point. They are separate objects, and lookups return
    // the one created first.
    auto second = an->CreateEventAtTimePoint("c", 0.5f);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->GetClip(), 0);
    EXPECT_EQ(an->TryGetEventAtTimePoint("c", 0.5f), first);
    EXPECT_EQ(an->TryGetEventAtTimePoint("c", 0.25f), nullptr);
    EXPECT_EQ(an->TryGetEventAtTimePoint("nope", 0.5f), nullptr);
    an->RemoveEventAtTimePoint("c", 0.5f);
    EXPECT_EQ(an->TryGetEventAtTimePoint("c", 0.5f), second) << "the first only";
    // Removing from an unknown clip, or at a point without an event, does nothing, whereas
    // creating an event for an unknown clip throws.
    an->RemoveEventAtTimePoint("nope", 0.5f);
    an->RemoveEventAtTimePoint("c", 0.75f);
    EXPECT_EQ(ErrorOf([&] { an->CreateEventAtTimePoint("nope", 0.5f); }), "nope not found!");
    // The name can now be found in the collection, but the animator's event lists were made when
    // it was built and there is none at this clip's index, so all three calls fail. Clips have to
    // be added before the animator is made.
    rig.clips->AddClip(J(Constant("later", "r", 2.0f).c_str()));
    for (auto f : std::vector<std::function<void()>>{[&] { an->CreateEventAtTimePoint("later", 0.5f); },
                                                      [&] { an->TryGetEventAtTimePoint("later", 0.5f); },
                                                      [&] { an->RemoveEventAtTimePoint("later", 0.5f); }}) {
        EXPECT_EQ(ErrorOf(f), "invalid vector<T> subscript") << "a clip added after the animator has no event list";
    }
}

TEST(AnimatorParameters, AccessByNameAndTypeAndLayerTimeScales)
{
    Rig rig({Constant("c", "r", 1.0f)});
    // The second "f" is there to show that access by name reaches the first one, 1.5 and not 9.
    auto an = rig.Make(R"({"parameters": ["Float f 1.5", "Int i 2", "Bool b true", "Trigger t", "Float f 9"],
                           "layers": [{"states": [{"name": "s", "clipName": "c"}]}]})");
    EXPECT_EQ(an->GetFloat("f"), 1.5f);
    EXPECT_EQ(an->GetInteger("i"), 2);
    EXPECT_TRUE(an->GetBool("b"));
    EXPECT_EQ(an->GetFloat("i"), 0.0f) << "another type reads 0";
    EXPECT_EQ(an->GetInteger("nope"), 0);
    EXPECT_FALSE(an->GetBool("t"));
    // Each call names a parameter of another type, and the last one passes no name at all. Bool
    // and Trigger count as different types here, although both keep their value in b.
    an->SetFloat("i", 5.0f);
    an->SetInteger("f", 5);
    an->SetBool("t", true);
    an->SetTrigger("b");
    an->SetFloat(nullptr, 1.0f);
    EXPECT_EQ(an->GetInteger("i"), 2) << "setters of another type change nothing";
    EXPECT_EQ(an->GetFloat("f"), 1.5f);
    an->SetFloat("f", 3.0f);
    an->SetInteger("i", -4);
    an->SetBool("b", false);
    EXPECT_EQ(an->GetFloat("f"), 3.0f);
    EXPECT_EQ(an->GetInteger("i"), -4);
    EXPECT_FALSE(an->GetBool("b"));

    EXPECT_EQ(an->GetLayerTimeScale(0), 1.0f);
    // Negative and NaN scales are stored as 0, so a layer can be stopped but never played
    // backwards.
    an->SetLayerTimeScale(0, -1.0f);
    EXPECT_EQ(an->GetLayerTimeScale(0), 0.0f);
    an->SetLayerTimeScale(0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(an->GetLayerTimeScale(0), 0.0f);
    // The animator has one layer, so 1 and -1 are both outside the range: setting is ignored and
    // reading gives 0, not the default 1.
    an->SetLayerTimeScale(1, 2.0f);
    an->SetLayerTimeScale(-1, 2.0f);
    EXPECT_EQ(an->GetLayerTimeScale(-1), 0.0f);
    EXPECT_EQ(an->GetLayerTimeScale(1), 0.0f);
    an->Update(*rig.t.joints);
    EXPECT_EQ(an->GetLayerState(0).stateTime, 0.0f) << "a stopped layer keeps its time";
}

TEST(AnimatorBuilding, UnknownClipsMasksEmptyStatesAndLayers)
{
    Rig rig({Constant("c", "r", 1.0f)});
    struct Case {
        const char* data;
        const char* error;
    };
    // Names are resolved while the animator is built, so a wrong clip or joint fails there and not
    // in some later update. The description itself is valid in every row; only the comparison with
    // the clips and joints fails.
    const Case cases[] = {
        {R"({"layers": [{"states": [{"name": "s", "clipName": "nope"}]}]})", "nope not found!"},
        {R"({"parameters": ["Float v"], "layers": [{"states": [{"name": "s", "blendTree": {"parameter": "v",
            "motions": [{"clipName": "c"}, {"clipName": "gone"}]}}]}]})", "gone not found!"},
        {R"({"layers": [{"mask": {"disabledJoints": ["r.q"]}, "states": [{"name": "s", "clipName": "c"}]}]})", "r.q not found!"},
        {R"({"layers": [{"name": "base", "states": [{"name": "idle"}]}]})",
         "State \"idle\" of layer \"base\" plays nothing: it has no clip and no blend-tree motions."},
    };
    for (const Case& c : cases) {
        Reports reports;
        EXPECT_EQ(ErrorOf([&] { rig.Make(c.data); }), c.error);
        EXPECT_FALSE(reports.Texts().empty());
    }
    EXPECT_EQ(ErrorOf([&] { Animator a(nullptr, std::make_shared<AnimatorData>(J("{}"))); }), "ClipCollection is nullptr.");
    EXPECT_EQ(ErrorOf([&] { Animator a(rig.clips, nullptr); }), "AnimatorData is nullptr.");

    // A layer without states resolves no mask, and fails every update.
    auto an = rig.Make(R"({"layers": [{"mask": {"disabledJoints": ["r.q"]}}]})");
    // Building succeeds although "r.q" does not exist, and the error appears only with the first
    // update, which finds no state to play.
    LuaTest::LogCapture log;
    EXPECT_EQ(ErrorOf([&] { an->Update(*rig.t.joints); }), "Animator update failed: invalid vector<T> subscript");
    EXPECT_TRUE(log.Contains("Animator update failed: invalid vector<T> subscript"));
}

TEST(AnimatorApply, RemovedJointsAreSkippedAndMissingPlacesFail)
{
    // The clips drive two siblings, so one can be removed while the other shows whether the update
    // went on.
    Rig rig({Constant("c", "r.a", 1.0f), Constant("d", "r.b", 2.0f)});
    auto an = rig.Make(R"({"layers": [{"states": [{"name": "s", "clipName": "c"}]}, {"blending": "Additive", "states": [{"name": "s", "clipName": "d"}]}]})");
    // Takes the joint out of the tree after the animator was bound to positions. Its place stays
    // empty instead of closing up; otherwise the position of "r.b" would point elsewhere.
    rig.t.r->RemoveChild(rig.t.a);
    an->Update(*rig.t.joints);
    EXPECT_EQ(rig.t.a->GetTransform().rotation, 0.0f) << "a removed joint's place is skipped";
    EXPECT_EQ(rig.Angle("r.b"), 2.0f);
    // A collection with a root only. The positions that the animator was bound to do not exist in
    // it, which is an error, unlike a place that exists but is empty.
    JointCollection small;
    small.SetRoot(Named("r"));
    EXPECT_EQ(ErrorOf([&] { an->Update(small); }), "Animator update failed: invalid vector<T> subscript");
}

TEST(AnimatorCopies, ACopyHasItsOwnRuntimeAndSharesTheEvents)
{
    Rig rig({Constant("c", "r", 1.0f, 2.0f)});
    auto an = rig.Make(R"({"parameters": ["Float f"], "layers": [{"states": [{"name": "s", "clipName": "c"}]}]})");
    auto event = an->CreateEventAtTimePoint("c", 0.5f);
    an->SetFloat("f", 4.0f);
    // A value other than the default, so that the comparison with the copy means something.
    an->SetLayerTimeScale(0, 3.0f);
    an->Update(*rig.t.joints);
    // Copied after an update, so parameters, time scale and state time all differ from those of a
    // fresh animator and have to be taken over.
    Animator copy(*an);
    EXPECT_EQ(copy.GetFloat("f"), 4.0f);
    EXPECT_EQ(copy.GetLayerTimeScale(0), 3.0f);
    EXPECT_EQ(copy.GetLayerState(0).stateTime, an->GetLayerState(0).stateTime);
    // The same object and not an equal one: a listener added to the event through either animator
    // hears both.
    EXPECT_EQ(copy.TryGetEventAtTimePoint("c", 0.5f), event);
    copy.SetFloat("f", 1.0f);
    // Only the copy moves on: at scale 3 a frame adds 0.05 s, so it stands at 0.1 s while the
    // source remains at 0.05 s.
    copy.Update(*rig.t.joints);
    EXPECT_EQ(an->GetFloat("f"), 4.0f);
    EXPECT_NE(copy.GetLayerState(0).stateTime, an->GetLayerState(0).stateTime);
}
