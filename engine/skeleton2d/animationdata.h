#pragma once
// Skeleton animation data, read from JSON: clips (keyframe curves per joint) and animator
// descriptions (parameters, layers of state machines with blend trees and transitions), with
// the textual forms of parameters ("Float speed 0.5") and conditions ("speed > 0.1") inside them.
//
// Reading is strict where a value would otherwise be lost or invented: an enum name outside its
// map, a number that is not finite, an integer beyond 32 bits and a text of the wrong shape are
// refused with a reported Exception naming the value. Absent keys take their defaults.
#include <cstdint>
#include <memory>
#include <vector>

#include "skeleton2d/firstnamedlist.h"
#include "skeleton2d/interpolation.h"
#include "type/kvstring.h"
#include "utils/kvenumtype.h"
#include "utils/kvjson.h"

namespace Kelvane {
namespace Skeleton2D {

class JointCollection;

#define KV_CLIP_VARIABLE_NAMES(X) X(Angle)
KV_ENUM_TYPE(ClipVariable, KV_CLIP_VARIABLE_NAMES);
#define KV_PARAMETER_TYPE_NAMES(X) X(Float) X(Bool) X(Int) X(Trigger)
KV_ENUM_TYPE(ParameterType, KV_PARAMETER_TYPE_NAMES);
#define KV_LAYER_BLEND_NAMES(X) X(Override) X(Additive)
KV_ENUM_TYPE(LayerBlend, KV_LAYER_BLEND_NAMES);

// The 32 bits of a parameter or condition value, read by the parameter's type.
union ParameterValue {
    float f;
    int32_t i;
    bool b;
    uint32_t bits;
};

struct Parameter {
    IString name;
    ParameterType type = ParameterType::Float;
    ParameterValue value{};

    // The value as a number whatever the type (a Bool or Trigger is 0 or 1).
    float AsFloat() const;
};

// Condition operators as the compiled records keep them.
enum ConditionOperator : int32_t {
    kLess = 2,
    kLessEqual = 3,
    kEqual = 4,
    kGreaterEqual = 5,
    kGreater = 6,
    kNotEqual = 7,
};

struct Condition {
    unsigned int parameter = 0; // index into the parameters
    int32_t op = kEqual;
    ParameterValue value{};
};

struct Transition {
    unsigned int nextState = 0; // index into the layer's states
    float offset = 0.0f;
    float duration = 0.0f;
    Interpolation interpolation = Interpolation::Linear;
    bool hasExitTime = false;
    std::vector<Condition> conditions;
};

struct BlendTreeMotionData {
    IString clipName;
    float threshold = 0.0f;
};

struct StateData {
    IString name;
    IString clipName;
    unsigned int blendParameter = 0; // 0 without a blend tree
    std::vector<BlendTreeMotionData> motions;
    std::vector<Transition> transitions;
};

struct LayerData {
    IString name;
    float weight = 1.0f;
    LayerBlend blending = LayerBlend::Override;
    std::vector<IString> disabledJoints;
    std::vector<StateData> states;
    unsigned int defaultState = 0;
};

// Parses one parameter text; refused as "Cannot read parameter: %s" with the whole text.
Parameter ParseParameter(const char* text);
// Parses one condition text against the declared parameters; refused as
// "Cannot read condition: %s" with the whole text.
Condition ParseCondition(const char* text, const FirstNamedList<Parameter>& parameters);

class AnimatorData {
public:
    // Builds the whole description or throws (reported) with the text of the first failure.
    explicit AnimatorData(const Json& json);

    const FirstNamedList<Parameter>& GetParameters() const { return m_parameters; }
    const std::vector<LayerData>& GetLayers() const { return m_layers; }

private:
    FirstNamedList<Parameter> m_parameters;
    std::vector<LayerData> m_layers;
};

struct SampleData {
    Interpolation interpolation = Interpolation::None;
    float time = 0.0f;  // fraction of the clip's length
    float value = 0.0f;
};

struct ClipVariableData {
    ClipVariable variable = ClipVariable::Angle;
    std::vector<SampleData> samples;
    // The key times never decrease: the key of a time is then found by halving.
    bool ordered = true;
};

struct JointClipsData {
    IString jointName;
    std::vector<ClipVariableData> data;
};

struct ClipData {
    IString name;
    bool loop = false;
    float time = 0.0f; // seconds
    std::vector<JointClipsData> jointClips;

    // Reads a clip object (strict as above).
    static std::shared_ptr<ClipData> Read(const Json& json);
};

// A key as sampling reads it: the curve is the one the key is interpolated by (its own, or when it
// names None the last one named before it, None when there is none).
struct ClipKey {
    float time = 0.0f;
    float value = 0.0f;
    Interpolation curve = Interpolation::None;
};

// One variable of a joint clip that has keys: its joint's position and where its keys lie in the
// clip's key list.
struct ClipTrack {
    unsigned int joint = 0;
    uint32_t first = 0;
    uint32_t count = 0;
    bool ordered = true;
};

struct Clip {
    std::shared_ptr<ClipData> data;
    // Per joint clip, the position of its joint in the bound joint collection.
    std::vector<unsigned int> joints;
    // The variables with keys in the order of the data, and their keys one after another: what a
    // frame samples, read front to back.
    std::vector<ClipTrack> tracks;
    std::vector<ClipKey> keys;
};

// The clips of one skeleton, bound to its joint collection (which it keeps alive).
class ClipCollection {
public:
    // An empty joint collection pointer is refused ("JointCollection is nullptr.").
    explicit ClipCollection(std::shared_ptr<JointCollection> joints);

    // Adds a clip whose "name" is a non-empty string; any other description adds nothing. A
    // failure leaves the collection unchanged: logged, reported and thrown as "Add clip failed: %s".
    void AddClip(const Json& json);
    // The position of the first clip of the name; absent: "%s not found!".
    unsigned int GetClipIndex(const char* name) const;
    int IndexOf(const char* name) const { return m_clips.IndexOf(name); }
    int GetClipCount() const { return m_clips.Count(); }
    // Out of range: std::out_of_range "invalid vector<T> subscript".
    const Clip& GetClip(int position) const { return m_clips[position].value; }
    const std::shared_ptr<JointCollection>& GetJoints() const { return m_joints; }

private:
    std::shared_ptr<JointCollection> m_joints;
    FirstNamedList<Clip> m_clips;
};

} // namespace Skeleton2D
} // namespace Kelvane
