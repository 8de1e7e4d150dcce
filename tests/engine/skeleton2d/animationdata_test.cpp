// Clip and animator descriptions: the textual forms of parameters and conditions, every default
// of the JSON readers, the enum names, and the refusals (with their texts and reports).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/skeleton2d/skeletontest.h"
#include "skeleton2d/animationdata.h"
#include "support/kvluatest.h"

using namespace Kelvane;
using namespace Kelvane::Skeleton2D;
using namespace SkeletonTest;

namespace {

// Declares one parameter of each type. The order matters, because conditions refer to parameters
// by position: speed is 0, count 1, on 2 and jump 3.
FirstNamedList<Parameter> Declared()
{
    FirstNamedList<Parameter> list;
    for (const char* text : {"Float speed", "Int count", "Bool on", "Trigger jump"}) {
        Parameter p = ParseParameter(text);
        list.Append(p.name, p);
    }
    return list;
}

} // namespace

TEST(AnimationTexts, ParametersByTypeNameAndValue)
{
    // The columns f, i and b are the expected values for the different types; only the one that
    // belongs to the row's type is compared, the others are filler.
    struct Case {
        const char* text;
        ParameterType type;
        const char* name;
        float f;
        int i;
        bool b;
    };
    // A value that is left out reads as zero or false. Numbers are read from the front of the
    // text, so "12abc" gives 12 and "abc" gives 0, and an Int drops its fraction toward zero: -7.9
    // becomes -7. The smallest int is written as -2147483647 - 1 because 2147483648 does not fit
    // an int literal.
    const Case cases[] = {
        {"Float speed", ParameterType::Float, "speed", 0.0f, 0, false},
        {"Float speed 0.5", ParameterType::Float, "speed", 0.5f, 0, false},
        {"Float speed -2.25 ", ParameterType::Float, "speed", -2.25f, 0, false},
        {"Float  speed", ParameterType::Float, "", 0.0f, 0, false}, // two spaces: an empty name
        {"Float s 3e38", ParameterType::Float, "s", 3e38f, 0, false},
        {"Float s 12abc", ParameterType::Float, "s", 12.0f, 0, false},
        {"Int count 3", ParameterType::Int, "count", 0, 3, false},
        {"Int count", ParameterType::Int, "count", 0, 0, false},
        {"Int count -7.9", ParameterType::Int, "count", 0, -7, false},
        {"Int count abc", ParameterType::Int, "count", 0, 0, false},
        {"Int max 2147483647", ParameterType::Int, "max", 0, 2147483647, false},
        {"Int min -2147483648", ParameterType::Int, "min", 0, -2147483647 - 1, false},
        {"Bool on TRUE", ParameterType::Bool, "on", 0, 0, true},
        {"Bool on t", ParameterType::Bool, "on", 0, 0, true},
        {"Bool on yes", ParameterType::Bool, "on", 0, 0, false},
        {"Bool on", ParameterType::Bool, "on", 0, 0, false},
        {"Trigger jump", ParameterType::Trigger, "jump", 0, 0, false},
        {"Trigger jump true", ParameterType::Trigger, "jump", 0, 0, true},
    };
    for (const Case& c : cases) {
        const Parameter p = ParseParameter(c.text);
        EXPECT_EQ(p.type, c.type) << c.text;
        EXPECT_EQ(p.name, IString(c.name)) << c.text;
        // The value is read through the member that matches the type; Bool and Trigger share b.
        switch (c.type) {
        case ParameterType::Float: EXPECT_EQ(p.value.f, c.f) << c.text; break;
        case ParameterType::Int: EXPECT_EQ(p.value.i, c.i) << c.text; break;
        default: EXPECT_EQ(p.value.b, c.b) << c.text; break;
        }
    }
}

TEST(AnimationTexts, MalformedParametersAreRefusedWithTheWholeText)
{
    // Collects the reports made while it is in scope, so it has to exist before the first refusal.
    Reports reports;
    // The refused forms are an unknown type, a missing name, a leading space, a type in the wrong
    // case, a fourth word, integers just outside the 32-bit range and far beyond it, and floats
    // that are not finite. 1e39 belongs to the last group because the largest float is about
    // 3.4e38, while 3e38 above is still accepted.
    for (const char* text : {"Vector speed", "Float", "", " Float speed", "float speed", "Float a 1 2",
                             "Int big 2147483648", "Int small -2147483649", "Int huge 99999999999999999999",
                             "Float x nan", "Float x inf", "Float x -INFINITY", "Float x 1e39"}) {
        EXPECT_EQ(ErrorOf([&] { ParseParameter(text); }), std::string("Cannot read parameter: ") + text);
    }
    EXPECT_EQ(reports.Texts().size(), 13u) << "each refusal is reported";
}

TEST(AnimationTexts, ConditionsByParameterOperatorAndValue)
{
    const FirstNamedList<Parameter> params = Declared();
    // The operator is compared by its number: < is 2, <= is 3, == is 4, >= is 5, > is 6 and != is
    // 7. Reordering the operators would break these rows.
    struct Case {
        const char* text;
        unsigned parameter;
        int op;
    };
    // The last row shows that any word is accepted as the value for a trigger.
    const Case cases[] = {
        {"speed < 1", 0, 2}, {"speed <= 1", 0, 3}, {"speed == 1", 0, 4},   {"speed >= 1", 0, 5},
        {"speed > 0.1", 0, 6}, {"speed != 1", 0, 7}, {"count <= 3", 1, 3}, {"on == true", 2, 4},
        {"jump == true", 3, 4}, {"jump != whatever", 3, 7},
    };
    for (const Case& c : cases) {
        const Condition cond = ParseCondition(c.text, params);
        EXPECT_EQ(cond.parameter, c.parameter) << c.text;
        EXPECT_EQ(cond.op, c.op) << c.text;
    }
    // The text of the value is read by the declared type of the parameter, so the same position in
    // a condition fills f, i or b.
    EXPECT_EQ(ParseCondition("speed > 0.1", params).value.f, 0.1f);
    EXPECT_EQ(ParseCondition("count <= 3", params).value.i, 3);
    EXPECT_TRUE(ParseCondition("on == true", params).value.b);
    EXPECT_FALSE(ParseCondition("on == false", params).value.b);

    // A condition is exactly three words separated by single spaces. "speed > " has an empty
    // value, "speed  0.1" has an empty operator, and "fast" is not declared. The value must also
    // fit its parameter: no infinity for a Float, and nothing beyond 32 bits for an Int.
    for (const char* text : {"speed >> 0.1", "speed > ", "speed >", "speed > 0.1 x", "fast > 1", "", "speed  0.1",
                             "speed > inf", "count == 99999999999"}) {
        EXPECT_EQ(ErrorOf([&] { ParseCondition(text, params); }), std::string("Cannot read condition: ") + text);
    }
}

TEST(AnimatorDescription, DefaultsOfEveryKey)
{
    // The first layer is an empty object, so each of its fields shows a default. In the second,
    // "idle" gives only what a state and a transition need, while "walk" sets the remaining keys.
    AnimatorData data(J(R"({"parameters": ["Float speed 0.5", "Trigger go", "Float speed 9"],
        "layers": [{}, {"name": "top", "weight": 0.25, "blending": "Additive",
                        "mask": {"disabledJoints": ["r.a", "r.b"]},
                        "states": [{"name": "idle", "clipName": "c", "transitions": [{"nextState": "walk"}]},
                                   {"name": "walk", "blendTree": {"parameter": "speed",
                                        "motions": [{"clipName": "c"}, {"clipName": "d", "threshold": 1}]},
                                    "transitions": [{"nextState": "idle", "offset": 0.5, "duration": 0.25,
                                        "hasExitTime": true, "interpolation": "SineIn",
                                        "conditions": ["speed < 0.1", "go == true"]}]}]}]})"));
    ASSERT_EQ(data.GetParameters().Count(), 3);
    EXPECT_EQ(data.GetParameters().Find("speed")->value.f, 0.5f) << "the first of a name is found";
    // The list accepts a second entry of the same name. It can be reached by position only, since
    // Find stops at the first.
    EXPECT_EQ(data.GetParameters()[2].value.value.f, 9.0f) << "and the second kept";
    ASSERT_EQ(data.GetLayers().size(), 2u);
    const LayerData& empty = data.GetLayers()[0];
    EXPECT_EQ(empty.name, IString(""));
    EXPECT_EQ(empty.weight, 1.0f);
    EXPECT_EQ(empty.blending, LayerBlend::Override);
    EXPECT_TRUE(empty.disabledJoints.empty());
    EXPECT_TRUE(empty.states.empty());
    EXPECT_EQ(empty.defaultState, 0u);

    const LayerData& top = data.GetLayers()[1];
    EXPECT_EQ(top.weight, 0.25f);
    EXPECT_EQ(top.blending, LayerBlend::Additive);
    ASSERT_EQ(top.disabledJoints.size(), 2u);
    EXPECT_EQ(top.disabledJoints[1], IString("r.b"));
    const StateData& idle = top.states[0];
    EXPECT_EQ(idle.clipName, IString("c"));
    // A state that plays a single clip has no blend parameter; the field stays 0, which is also a
    // valid position, so it says nothing about the kind of state.
    EXPECT_EQ(idle.blendParameter, 0u);
    const Transition& plain = idle.transitions[0];
    // "walk" is listed after the state that names it, so a transition may point forward: names are
    // matched against all states of the layer, not only those read so far.
    EXPECT_EQ(plain.nextState, 1u);
    EXPECT_EQ(plain.offset, 0.0f);
    EXPECT_EQ(plain.duration, 0.0f);
    EXPECT_FALSE(plain.hasExitTime);
    EXPECT_EQ(plain.interpolation, Interpolation::Linear);
    EXPECT_TRUE(plain.conditions.empty());
    const StateData& walk = top.states[1];
    EXPECT_EQ(walk.clipName, IString(""));
    ASSERT_EQ(walk.motions.size(), 2u);
    EXPECT_EQ(walk.motions[0].threshold, 0.0f);
    EXPECT_EQ(walk.motions[1].clipName, IString("d"));
    const Transition& back = walk.transitions[0];
    EXPECT_EQ(back.nextState, 0u);
    EXPECT_EQ(back.offset, 0.5f);
    EXPECT_EQ(back.duration, 0.25f);
    EXPECT_TRUE(back.hasExitTime);
    EXPECT_EQ(back.interpolation, Interpolation::SineIn);
    ASSERT_EQ(back.conditions.size(), 2u);
    // "go" is the second declared parameter; the repeated "speed" after it does not shift its
    // position.
    EXPECT_EQ(back.conditions[1].parameter, 1u);
}

TEST(AnimatorDescription, DefaultStatesBlendTreesAndWrongTypes)
{
    // The third layer holds the odd states: one with both a clip and a blend tree, one whose tree
    // names no parameter, and one whose keys all have the wrong type.
    const AnimatorData a(J(R"({"parameters": ["Float v"], "layers": [
        {"states": [{"name": "s0"}, {"name": "s1", "isDefault": true}, {"name": "s2", "isDefault": true}]},
        {"states": [{"name": "s0"}, {"name": "s1"}]},
        {"states": [{"name": "both", "clipName": "c", "blendTree": {"parameter": "v", "motions": [{"clipName": "m"}]}},
                    {"name": "noParameter", "blendTree": {"parameter": "", "motions": [{"clipName": "m"}]}},
                    {"name": 5, "clipName": ["x"], "isDefault": "true"}]}]})"));
    EXPECT_EQ(a.GetLayers()[0].defaultState, 2u) << "the last state marked default";
    EXPECT_EQ(a.GetLayers()[1].defaultState, 0u) << "none marked: the first";
    const auto& states = a.GetLayers()[2].states;
    EXPECT_EQ(states[0].clipName, IString("c")) << "a clip name makes a single-clip state";
    EXPECT_TRUE(states[1].motions.empty()) << "a blend tree without parameter has no motions";
    EXPECT_EQ(states[2].name, IString("")) << "a string key of another type reads as empty";
    EXPECT_EQ(states[2].clipName, IString(""));
    EXPECT_EQ(a.GetLayers()[2].defaultState, 0u) << "a boolean key of another type reads as false";
    // Not an object, or lists of other types: nothing.
    EXPECT_TRUE(AnimatorData(J("[1, 2]")).GetLayers().empty());
    // Here both keys exist but hold an object and a string instead of lists. They count as empty,
    // and even the text "Float x" is not read as a parameter.
    EXPECT_TRUE(AnimatorData(J(R"({"layers": {"a": 1}, "parameters": "Float x"})")).GetLayers().empty());
    // A weight of the wrong type reads as 0, not as the default 1 that a missing key gives, so
    // such a layer would have no influence.
    EXPECT_EQ(AnimatorData(J(R"({"layers": [{"weight": "heavy"}]})")).GetLayers()[0].weight, 0.0f);
}

TEST(AnimatorDescription, RefusalsNameWhatIsWrong)
{
    struct Case {
        const char* json;
        const char* error;
    };
    // An entry that is not a string is treated as empty text, so the messages for [5] and for a
    // blending of 1 end without a value or with empty quotes. The enum names are case-sensitive:
    // "linear" is refused although "Linear" is valid.
    const Case cases[] = {
        {R"({"parameters": ["Vector v"]})", "Cannot read parameter: Vector v"},
        {R"({"parameters": [5]})", "Cannot read parameter: "},
        {R"({"parameters": ["Float v"], "layers": [{"states": [{"name": "a",
            "transitions": [{"nextState": "a", "conditions": ["w > 1"]}]}]}]})", "Cannot read condition: w > 1"},
        {R"({"layers": [{"states": [{"name": "a", "transitions": [{"nextState": "b"}]}]}]})",
         "Cannot get key from dictionary."},
        {R"({"layers": [{"states": [{"name": "a", "blendTree": {"parameter": "speed"}}]}]})", "speed not found!"},
        {R"({"layers": [{"blending": "Multiply"}]})", "Unknown layer blending \"Multiply\"."},
        {R"({"layers": [{"blending": 1}]})", "Unknown layer blending \"\"."},
        {R"({"layers": [{"states": [{"name": "a", "transitions": [{"nextState": "a", "interpolation": "linear"}]}]}]})",
         "Unknown interpolation \"linear\"."},
    };
    for (const Case& c : cases) {
        // Made anew for each row, so that the last report can only come from that row.
        Reports reports;
        EXPECT_EQ(ErrorOf([&] { AnimatorData data{J(c.json)}; }), c.error) << c.json;
        ASSERT_FALSE(reports.Texts().empty());
        EXPECT_EQ(reports.Texts().back(), c.error) << "reported as well";
    }
    // Numbers that are not finite cannot come from JSON text; a script's table can hold them.
    Json layer = Json::MakeObject();
    // Set through the Json object because infinity has no JSON notation.
    layer["weight"] = Json(std::numeric_limits<double>::infinity());
    Json data = Json::MakeObject();
    data["layers"].Append(layer);
    EXPECT_EQ(ErrorOf([&] { AnimatorData d{data}; }), "\"weight\" is not a finite number: inf");
    // 1e300 is finite as a double but overflows a float. The check therefore has to cover the
    // narrowed value, or an infinite weight would pass.
    data["layers"][0]["weight"] = Json(1e300);
    EXPECT_EQ(ErrorOf([&] { AnimatorData d{data}; }), "\"weight\" is not a finite number: 1e+300")
        << "beyond the float range";
}

TEST(ClipDescription, DefaultsSamplesAndBinding)
{
    Tree t;
    ClipCollection clips(t.joints);
    // Each sample leaves out something different. A missing time or value repeats the one before
    // it, while a missing interpolation is None and does not repeat: the second sample keeps value
    // 2, the third keeps time 0.5, and the empty fourth takes 0.5 and 4 from the third.
    clips.AddClip(J(R"({"name": "walk", "jointClips": [{"jointName": "r.a.x", "data": [{"samples": [
        {"value": 2}, {"time": 0.5, "interpolation": "QuadIn"}, {"value": 4}, {}]}]},
        {"jointName": "r", "data": [{"variable": "Angle"}]}]})"));
    ASSERT_EQ(clips.GetClipCount(), 1);
    const Clip& walk = clips.GetClip(0);
    EXPECT_FALSE(walk.data->loop);
    EXPECT_EQ(walk.data->time, 0.0f);
    ASSERT_EQ(walk.joints.size(), 2u);
    // The joints are stored as positions in the joint collection, in the order of the clip's joint
    // entries: "r.a.x" is at 2 and the root "r" at 0.
    EXPECT_EQ(walk.joints[0], 2u) << "bound to the joint's position";
    EXPECT_EQ(walk.joints[1], 0u);
    const auto& samples = walk.data->jointClips[0].data[0].samples;
    ASSERT_EQ(samples.size(), 4u);
    const SampleData expected[] = {{Interpolation::None, 0.0f, 2.0f},
                                   {Interpolation::QuadIn, 0.5f, 2.0f},
                                   {Interpolation::None, 0.5f, 4.0f},
                                   {Interpolation::None, 0.5f, 4.0f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(samples[i].interpolation, expected[i].interpolation) << i;
        EXPECT_EQ(samples[i].time, expected[i].time) << i << ": a missing time repeats the previous one";
        EXPECT_EQ(samples[i].value, expected[i].value) << i;
    }
    EXPECT_EQ(walk.data->jointClips[1].data[0].variable, ClipVariable::Angle);
}

TEST(ClipDescription, NamesDuplicatesAndFailures)
{
    Tree t;
    ClipCollection clips(t.joints);
    Reports reports;
    // A missing, empty or non-string name, and data that is no object, make AddClip return without
    // adding anything. ErrorOf gives an empty string when nothing was thrown.
    for (const char* nameless : {R"({"loop": true})", R"({"name": ""})", R"({"name": 1})", "[1]", "null"}) {
        EXPECT_EQ(ErrorOf([&] { clips.AddClip(J(nameless)); }), "") << nameless;
    }
    EXPECT_EQ(clips.GetClipCount(), 0);
    EXPECT_TRUE(reports.Texts().empty()) << "nothing reported either";

    clips.AddClip(J(R"({"name": "c", "loop": true, "time": 2})"));
    // A second clip of the same name is kept, but looking up the name still leads to the first, so
    // it has to be reached by its index.
    clips.AddClip(J(R"({"name": "c", "time": 3})"));
    EXPECT_EQ(clips.GetClipCount(), 2);
    EXPECT_EQ(clips.GetClipIndex("c"), 0u) << "the first of a name";
    EXPECT_EQ(clips.GetClip(1).data->time, 3.0f);
    EXPECT_EQ(ErrorOf([&] { clips.GetClipIndex("nope"); }), "nope not found!");

    LuaTest::LogCapture log;
    const struct {
        const char* json;
        // Each row fails at a deeper level: the joint, then the variable, then the sample. Without
        // a jointName the path is empty, which leaves two spaces in the message.
        const char* error;
    } failures[] = {
        {R"({"name": "bad", "jointClips": [{"jointName": "r.q"}]})", "Add clip failed: r.q not found!"},
        {R"({"name": "bad", "jointClips": [{"data": []}]})", "Add clip failed:  not found!"},
        {R"({"name": "bad", "jointClips": [{"jointName": "r", "data": [{"variable": "Scale"}]}]})",
         "Add clip failed: Unknown clip variable \"Scale\"."},
        {R"({"name": "bad", "jointClips": [{"jointName": "r", "data": [{"samples": [{"interpolation": "Bounce"}]}]}]})",
         "Add clip failed: Unknown interpolation \"Bounce\"."},
    };
    for (const auto& f : failures) EXPECT_EQ(ErrorOf([&] { clips.AddClip(J(f.json)); }), f.error);
    Json clip = J(R"({"name": "bad", "jointClips": [{"jointName": "r", "data": [{"samples": [{}]}]}]})");
    // JSON text cannot express NaN, so it is planted in the parsed description.
    clip["jointClips"][0]["data"][0]["samples"][0]["time"] = Json(std::nan(""));
    EXPECT_EQ(ErrorOf([&] { clips.AddClip(clip); }), "Add clip failed: \"time\" is not a finite number: nan");
    // All the failures happened after the name was accepted, so the clip may be appended only once
    // everything in it has been read and bound.
    EXPECT_EQ(clips.GetClipCount(), 2) << "a failed clip changes nothing";
    EXPECT_TRUE(log.Contains("Add clip failed: r.q not found!")) << "and is logged";
    EXPECT_EQ(ErrorOf([] { ClipCollection none(nullptr); }), "JointCollection is nullptr.");
}

TEST(ClipDescription, AClipCollectionKeepsItsJointsAlive)
{
    // A weak pointer observes the joints without keeping them alive, so only the clip collection
    // can do that once the tree is gone.
    std::weak_ptr<JointCollection> watched;
    std::unique_ptr<ClipCollection> clips;
    {
        Tree t;
        watched = t.joints;
        clips = std::make_unique<ClipCollection>(t.joints);
    }
    EXPECT_FALSE(watched.expired());
    // Adding a clip looks up joint paths, so this also shows that the collection is still usable
    // and not merely allocated.
    clips->AddClip(J(R"({"name": "c", "jointClips": [{"jointName": "r.b"}]})"));
    EXPECT_EQ(clips->GetClip(0).joints[0], 3u);
    // With the clip collection gone nothing may hold the joints any longer; a leftover owner would
    // show up as a leak here.
    clips.reset();
    EXPECT_TRUE(watched.expired());
}
