/*
 * Turns JSON into animator layers and animation clips, replacing the names of states, parameters
 * and joints with indexes. The small readers at the top decide what is forgiven, such as a missing
 * key, and what throws, such as an unknown enum name. An animator is read in two passes: raw
 * structs that still hold names, then the final layers, built after the parameters because
 * conditions refer to them. A clip is read as nested samples, then flattened into one key array
 * with a track for each variable that has samples.
 */
#include "skeleton2d/animationdata.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "core/kvscriptnotify.h"
#include "skeleton2d/joint.h"
#include "utils/kvlog.h"

namespace Kelvane {
namespace Skeleton2D {

namespace {

// ---- JSON values ------------------------------------------------------------------------------

// A key's string; "" when absent or not a string.
IString ReadString(const Json& object, const char* key)
{
    const Json* member = object.TryGetMember(key);
    return member != nullptr && member->IsString() ? IString(member->ToString()) : IString();
}

// A key's number narrowed to float; absent: the default; not a number: 0. A value that is not
// finite (after narrowing) is refused.
float ReadNumber(const Json& object, const char* key, float absent)
{
    const Json* member = object.TryGetMember(key);
    if (member == nullptr) return absent;
    if (!member->IsNumber()) return 0.0f;
    const double value = member->ToDouble();
    // A finite double may not fit a float: 1e39 becomes infinity here and is refused by the next
    // line.
    const float narrowed = static_cast<float>(value);
    if (!std::isfinite(narrowed)) throw Exception(IString("\"%s\" is not a finite number: %g", key, value));
    return narrowed;
}

// Unlike ReadNumber, this leaves a value of another type to ToBool instead of testing for it.
bool ReadBool(const Json& object, const char* key, bool absent)
{
    const Json* member = object.TryGetMember(key);
    if (member == nullptr) return absent;
    return member->ToBool();
}

// A key's array (an empty one when absent or not an array).
const Json& ReadList(const Json& object, const char* key)
{
    // Static because a reference is returned: the empty array must outlive the call, and callers
    // can then loop over the result without a null test.
    static const Json empty = Json::MakeArray();
    const Json* member = object.TryGetMember(key);
    return member != nullptr && member->IsArray() ? *member : empty;
}

// An enum name; absent: the default; any other text (and a value that is not a string) refused.
template <class Wrapper>
typename Wrapper::Enum ReadEnum(const Json& object, const char* key, typename Wrapper::Enum absent, const char* what)
{
    const Json* member = object.TryGetMember(key);
    if (member == nullptr) return absent;
    const std::string name = member->ToString();
    for (const EnumName& row : Wrapper::kNames) {
        if (name == row.name) return static_cast<typename Wrapper::Enum>(row.value);
    }
    throw Exception(IString("Unknown %s \"%s\".", what, name.c_str()));
}

// ---- texts ------------------------------------------------------------------------------------

// Split at every single space: two spaces make an empty piece, a space at the end makes none.
std::vector<std::string> Pieces(const char* text)
{
    std::vector<std::string> pieces;
    std::string current;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == ' ') {
            // Pushed even when empty, so "a", two spaces and "b" give three pieces, and the
            // callers count the empty one like the others.
            pieces.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    if (!current.empty()) pieces.push_back(current);
    return pieces;
}

// atof in the C locale (the process keeps LC_NUMERIC at "C"); false for a value beyond the
// float range, infinities and NaN.
bool ReadFloat(const std::string& text, float& out)
{
    errno = 0;
    // No end pointer is taken, so trailing text is ignored and a text without a number reads as 0:
    // "1.5x" gives 1.5 and "abc" gives 0.
    const double value = std::strtod(text.c_str(), nullptr);
    const float narrowed = static_cast<float>(value);
    if (!std::isfinite(value) || !std::isfinite(narrowed)) return false;
    out = narrowed;
    return true;
}

// atoi; false for a value beyond 32 bits.
bool ReadInt(const std::string& text, int32_t& out)
{
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    // errno, cleared above, tells of a value beyond long long; the comparisons catch one that fits
    // 64 bits but not 32, such as 3000000000.
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
    out = static_cast<int32_t>(value);
    return true;
}

// Only the first letter counts: "true" and "T" are true, while "1", "yes" and an empty text are
// false.
bool ReadTruth(const std::string& text) { return !text.empty() && (text[0] == 't' || text[0] == 'T'); }

// Reads the text as the given type and gives false for a number out of range. A bool or trigger
// cannot fail, since any text counts as true or false.
bool ReadValue(ParameterType type, const std::string& text, ParameterValue& out)
{
    // The number readers write nothing when they fail, so clearing first leaves zero bits rather
    // than an old value.
    out.bits = 0;
    switch (type) {
    case ParameterType::Float: return ReadFloat(text, out.f);
    case ParameterType::Int: return ReadInt(text, out.i);
    case ParameterType::Bool:
    case ParameterType::Trigger: out.b = ReadTruth(text); return true;
    }
    return false;
}

} // namespace

// Gives each parameter type one numeric form, with true as 1 and false as 0. An int beyond 2^24
// may be rounded: 16777217 becomes 16777216.
float Parameter::AsFloat() const
{
    switch (type) {
    case ParameterType::Float: return value.f;
    case ParameterType::Int: return static_cast<float>(value.i);
    case ParameterType::Bool:
    case ParameterType::Trigger: return value.b ? 1.0f : 0.0f;
    }
    return 0.0f;
}

// Reads "type name" or "type name value", split at single spaces. The steps share ok, so the first
// failure skips the later ones and ends in a single report that quotes the whole text. With no
// third piece the value stays zero.
Parameter ParseParameter(const char* text)
{
    const char* whole = text ? text : "";
    const std::vector<std::string> pieces = Pieces(whole);
    Parameter p;
    bool ok = pieces.size() == 2 || pieces.size() == 3;
    if (ok) {
        ok = false;
        for (const EnumName& row : ParameterTypeType::kNames) {
            if (pieces[0] == row.name) {
                p.type = static_cast<ParameterType>(row.value);
                ok = true;
            }
        }
    }
    if (ok) {
        p.name = IString(pieces[1]);
        p.value.bits = 0;
        if (pieces.size() == 3) ok = ReadValue(p.type, pieces[2], p.value);
    }
    if (!ok) ReportAndThrow("Cannot read parameter: %s", whole);
    return p;
}

// Reads "name operator value", such as "speed >= 2", against parameters parsed earlier. The result
// holds the parameter's index, so it is only meaningful with a list in the same order. Without its
// spaces, "speed>=2" is one piece and is refused.
Condition ParseCondition(const char* text, const FirstNamedList<Parameter>& parameters)
{
    static const std::pair<const char*, int32_t> kOperators[] = {
        {"<", kLess}, {"<=", kLessEqual}, {"==", kEqual}, {">=", kGreaterEqual}, {">", kGreater}, {"!=", kNotEqual},
    };
    const char* whole = text ? text : "";
    const std::vector<std::string> pieces = Pieces(whole);
    Condition c;
    bool ok = pieces.size() == 3;
    int index = -1;
    if (ok) {
        index = parameters.IndexOf(pieces[0].c_str());
        // A negative index means an unknown name; it has to stop here, before the cast to unsigned
        // and the list access below.
        ok = index >= 0;
    }
    if (ok) {
        ok = false;
        for (const auto& op : kOperators) {
            if (pieces[1] == op.first) {
                c.op = op.second;
                ok = true;
            }
        }
    }
    if (ok) {
        c.parameter = static_cast<unsigned int>(index);
        // The parameter's own type decides how the text is read: "2.7" stays 2.7 for a float but
        // becomes 2 for an int, as parsing stops at the dot.
        ok = ReadValue(parameters[index].value.type, pieces[2], c.value);
    }
    if (!ok) ReportAndThrow("Cannot read condition: %s", whole);
    return c;
}

// ---- animator data ----------------------------------------------------------------------------

namespace {

// A transition as read. Its target stays a name because it may be a state that comes later in the
// list.
struct TransitionRawData {
    IString nextState;
    float offset = 0.0f;
    float duration = 0.0f;
    bool hasExitTime = false;
    Interpolation interpolation = Interpolation::Linear;
    std::vector<IString> conditions;
};

// A state as read, with its blend parameter still a name and its transitions unresolved.
struct StateRawData {
    IString name;
    IString clipName;
    IString blendParameter;
    std::vector<BlendTreeMotionData> motions;
    bool isDefault = false;
    std::vector<TransitionRawData> transitions;
};

// A layer as read. The defaults here equal those that ReadLayer passes for missing keys, so change
// them together.
struct LayerRawData {
    IString name;
    float weight = 1.0f;
    LayerBlend blending = LayerBlend::Override;
    std::vector<IString> disabledJoints;
    std::vector<StateRawData> states;
};

// An element that is not a string becomes an empty text instead of being dropped, which keeps the
// count and positions. In a parameter or condition list, that empty text then fails to parse.
std::vector<IString> ReadStrings(const Json& list)
{
    std::vector<IString> out;
    for (const Json& e : list.Elements()) out.push_back(e.IsString() ? IString(e.ToString()) : IString());
    return out;
}

// Copies one state without looking up any name, so the order of states in the JSON does not matter
// yet. Only malformed values, such as an unknown interpolation, throw here.
StateRawData ReadState(const Json& json)
{
    StateRawData s;
    s.name = ReadString(json, "name");
    s.clipName = ReadString(json, "clipName");
    if (const Json* tree = json.TryGetMember("blendTree")) {
        s.blendParameter = ReadString(*tree, "parameter");
        for (const Json& m : ReadList(*tree, "motions").Elements()) {
            BlendTreeMotionData motion;
            motion.clipName = ReadString(m, "clipName");
            motion.threshold = ReadNumber(m, "threshold", 0.0f);
            s.motions.push_back(motion);
        }
    }
    s.isDefault = ReadBool(json, "isDefault", false);
    for (const Json& t : ReadList(json, "transitions").Elements()) {
        TransitionRawData r;
        r.nextState = ReadString(t, "nextState");
        r.offset = ReadNumber(t, "offset", 0.0f);
        r.duration = ReadNumber(t, "duration", 0.0f);
        r.hasExitTime = ReadBool(t, "hasExitTime", false);
        r.interpolation = ReadEnum<InterpolationType>(t, "interpolation", Interpolation::Linear, "interpolation");
        r.conditions = ReadStrings(ReadList(t, "conditions"));
        s.transitions.push_back(std::move(r));
    }
    return s;
}

LayerRawData ReadLayer(const Json& json)
{
    LayerRawData l;
    l.name = ReadString(json, "name");
    l.weight = ReadNumber(json, "weight", 1.0f);
    l.blending = ReadEnum<LayerBlendType>(json, "blending", LayerBlend::Override, "layer blending");
    if (const Json* mask = json.TryGetMember("mask")) l.disabledJoints = ReadStrings(ReadList(*mask, "disabledJoints"));
    for (const Json& s : ReadList(json, "states").Elements()) l.states.push_back(ReadState(s));
    return l;
}

} // namespace

// Reads the whole JSON into raw structs before filling any member, then resolves names. Parameters
// go first, as blend trees and conditions look them up by name.
AnimatorData::AnimatorData(const Json& json)
{
    try {
        std::vector<IString> parameterTexts = ReadStrings(ReadList(json, "parameters"));
        std::vector<LayerRawData> raw;
        for (const Json& l : ReadList(json, "layers").Elements()) raw.push_back(ReadLayer(l));

        for (const IString& text : parameterTexts) {
            Parameter p = ParseParameter(text.c_str());
            m_parameters.Append(p.name, p);
        }
        for (LayerRawData& r : raw) {
            LayerData layer;
            layer.name = r.name;
            layer.weight = r.weight;
            layer.blending = r.blending;
            layer.disabledJoints = std::move(r.disabledJoints);
            // Made anew for each layer, so a transition can only name a state of its own layer.
            std::unordered_map<std::string, unsigned int> stateIndex;
            // This first loop registers each state, so that the second can resolve a transition to
            // a later state. Of two states with the same name emplace keeps the first, whereas of
            // two marked as default the last one wins.
            for (size_t i = 0; i < r.states.size(); ++i) {
                StateData state;
                state.name = r.states[i].name;
                stateIndex.emplace(state.name.Str(), static_cast<unsigned int>(i));
                if (r.states[i].isDefault) layer.defaultState = static_cast<unsigned int>(i);
                layer.states.push_back(std::move(state));
            }
            for (size_t i = 0; i < r.states.size(); ++i) {
                StateRawData& from = r.states[i];
                StateData& to = layer.states[i];
                to.clipName = from.clipName;
                // With no parameter name the state gets no motions, even if the JSON listed some.
                if (!from.blendParameter.Empty()) {
                    to.blendParameter = static_cast<unsigned int>(m_parameters.GetIndex(from.blendParameter.c_str()));
                    to.motions = std::move(from.motions);
                }
                for (const TransitionRawData& t : from.transitions) {
                    Transition transition;
                    auto it = stateIndex.find(t.nextState.Str());
                    if (it == stateIndex.end()) throw std::runtime_error("Cannot get key from dictionary.");
                    transition.nextState = it->second;
                    transition.offset = t.offset;
                    transition.duration = t.duration;
                    transition.interpolation = t.interpolation;
                    transition.hasExitTime = t.hasExitTime;
                    for (const IString& c : t.conditions) transition.conditions.push_back(ParseCondition(c.c_str(), m_parameters));
                    to.transitions.push_back(std::move(transition));
                }
            }
            m_layers.push_back(std::move(layer));
        }
    } catch (const std::exception& e) {
        // Emptied before the report, so that no half-built layers or parameters remain once an
        // error is raised.
        m_parameters.Clear();
        m_layers.clear();
        ReportAndThrow(IString(e.what()));
    }
}

// ---- clips ------------------------------------------------------------------------------------

std::shared_ptr<ClipData> ClipData::Read(const Json& json)
{
    auto clip = std::make_shared<ClipData>();
    clip->name = ReadString(json, "name");
    clip->loop = ReadBool(json, "loop", false);
    clip->time = ReadNumber(json, "time", 0.0f);
    for (const Json& j : ReadList(json, "jointClips").Elements()) {
        JointClipsData joint;
        joint.jointName = ReadString(j, "jointName");
        for (const Json& v : ReadList(j, "data").Elements()) {
            ClipVariableData variable;
            variable.variable = ReadEnum<ClipVariableType>(v, "variable", ClipVariable::Angle, "clip variable");
            // Carried from sample to sample within one variable: a missing time or value repeats
            // the previous one, or 0 at the start. Samples {time 0, value 5} and {time 1} give the
            // value 5 twice.
            float time = 0.0f, value = 0.0f;
            for (const Json& s : ReadList(v, "samples").Elements()) {
                SampleData sample;
                sample.interpolation = ReadEnum<InterpolationType>(s, "interpolation", Interpolation::None, "interpolation");
                sample.time = time = ReadNumber(s, "time", time);
                sample.value = value = ReadNumber(s, "value", value);
                // Equal times still count as ordered: 0, 0.5, 0.5 keeps the flag, while 0, 0.5,
                // 0.2 clears it. The samples stay in file order either way.
                if (!variable.samples.empty() && sample.time < variable.samples.back().time) variable.ordered = false;
                variable.samples.push_back(sample);
            }
            joint.data.push_back(std::move(variable));
        }
        clip->jointClips.push_back(std::move(joint));
    }
    return clip;
}

namespace {

// Packs the samples of all variables into clip.keys, one run after another, with a track naming
// each run. Runs of 3 and 2 samples give tracks with first 0, count 3 and first 3, count 2.
// clip.joints must already hold one index for each joint clip, in the same order.
void FlattenTracks(Clip& clip)
{
    const std::vector<JointClipsData>& jointClips = clip.data->jointClips;
    for (size_t i = 0; i < jointClips.size(); ++i) {
        for (const ClipVariableData& variable : jointClips[i].data) {
            // A variable without samples gets no track, so each track has at least one key.
            if (variable.samples.empty()) continue;
            ClipTrack track;
            track.joint = clip.joints[i];
            track.first = static_cast<uint32_t>(clip.keys.size());
            track.count = static_cast<uint32_t>(variable.samples.size());
            track.ordered = variable.ordered;
            // None means "as the key before": Linear, None becomes Linear, Linear. Keys ahead of
            // the first named one stay None, and the carry restarts for each variable.
            Interpolation named = Interpolation::None;
            for (const SampleData& s : variable.samples) {
                if (s.interpolation != Interpolation::None) named = s.interpolation;
                clip.keys.push_back(ClipKey{s.time, s.value, named});
            }
            clip.tracks.push_back(track);
        }
    }
}

} // namespace

// The joints are needed by AddClip, which looks up names in them without a null test, so a null
// pointer is reported at once.
ClipCollection::ClipCollection(std::shared_ptr<JointCollection> joints) : m_joints(std::move(joints))
{
    if (!m_joints) ReportAndThrow(IString("JointCollection is nullptr."));
}

// Builds the clip in a local and appends it only when reading, joint lookup and flattening have
// all succeeded, so a failure leaves the collection as it was. A clip with a missing or empty name
// is skipped silently, before its contents are read.
void ClipCollection::AddClip(const Json& json)
{
    const IString name = ReadString(json, "name");
    if (name.Empty()) return;
    Clip clip;
    try {
        clip.data = ClipData::Read(json);
        for (const JointClipsData& j : clip.data->jointClips)
            clip.joints.push_back(m_joints->GetJointIndex(j.jointName.c_str()));
        // Must follow the loop above, which fills the joint indexes that the tracks copy.
        FlattenTracks(clip);
    } catch (const std::exception& e) {
        const IString message("Add clip failed: %s", e.what());
        Log::Error("%s", message.c_str());
        ReportAndThrow(message);
    }
    m_clips.Append(name, std::move(clip));
}

unsigned int ClipCollection::GetClipIndex(const char* name) const
{
    return static_cast<unsigned int>(m_clips.GetIndex(name));
}

} // namespace Skeleton2D
} // namespace Kelvane
