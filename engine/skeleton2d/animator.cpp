/*
 * Plays the state machines of an animator's layers over a joint collection, one frame per Update,
 * and fires the clip events that playback reaches. UpdateLayer samples the current state, and
 * during a transition its target too, through SampleState and SampleClip, then picks a transition,
 * advances the times and merges the layer's angles into m_variables. Update writes those angles to
 * the joints, clears the triggers and fires the events collected in m_pending last. In each layer,
 * side 0 holds the playback memory of the current state and side 1 that of the target, which moves
 * to side 0 when the transition ends.
 */
#include "skeleton2d/animator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "core/kvscriptnotify.h"
#include "integrate/kvtime.h"
#include "script/luacallback.h"
#include "skeleton2d/joint.h"
#include "utils/kvlog.h"

namespace Kelvane {
namespace Skeleton2D {

namespace {

[[noreturn]] void OutOfRange() { throw std::out_of_range("invalid vector<T> subscript"); }

// A negative int cast to size_t becomes a huge number, so this one comparison refuses negative
// positions as well as those past the end.
template <class T>
const T& At(const std::vector<T>& list, size_t index)
{
    if (index >= list.size()) OutOfRange();
    return list[index];
}
template <class T>
T& At(std::vector<T>& list, size_t index)
{
    if (index >= list.size()) OutOfRange();
    return list[index];
}

// Events at one time point compare by their single-precision values.
bool Near(float a, float b) { return std::fabs(a - b) < 0.0001f; }

// Holds a bool true for the length of a scope. The destructor clears it when the scope is left by
// an exception too, so a failed Update does not block the next one.
struct Flag {
    explicit Flag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~Flag() { m_flag = false; }
    bool& m_flag;
};

// strcmp(a, b) == 0 for the short names of parameters, without a library call.
inline bool SameText(const char* a, const char* b)
{
    // Where one text ends first, its terminator differs from the other's character and the loop
    // stops, so neither text is read past its end: "run" against "runs" ends at the fourth pair
    // with false.
    for (; *a == *b; ++a, ++b) {
        if (*a == '\0') return true;
    }
    return false;
}

} // namespace

// ---- events -----------------------------------------------------------------------------------

EntityID AnimationEvent::AddNativeListener(std::function<void()> listener)
{
    return m_listeners.AddNativeListener(std::move(listener));
}

EntityID AnimationEvent::AddScriptListener(std::shared_ptr<LuaCallback> callback)
{
    return m_listeners.AddScriptListener(std::move(callback));
}

// Outside a firing the lists are flushed at once, so that a removed callback (and what it holds)
// goes now rather than at the event's next crossing.
void AnimationEvent::RemoveNativeListener(const EntityID& id)
{
    m_listeners.RemoveNativeListener(id);
    m_listeners.FlushBoth();
}

void AnimationEvent::RemoveScriptListener(const EntityID& id)
{
    m_listeners.RemoveScriptListener(id);
    m_listeners.FlushBoth();
}

void AnimationEvent::Fire() { m_listeners.Fire(); }

// ---- joint variables ----------------------------------------------------------------------------

void Animator::Variables::Reset(size_t count)
{
    // Stamps begin at 0 and the current stamp at 1, so no joint counts as written yet.
    values.assign(count, 0.0f);
    stamps.assign(count, 0);
    order.clear();
    stamp = 1;
}

// Forgets the frame's joints without touching the arrays: raising the stamp makes the stamps of
// earlier frames stale, so the cost does not grow with the number of joints.
void Animator::Variables::Clear()
{
    order.clear();
    if (++stamp == 0) {
        // After four billion frames the stamps start over.
        std::fill(stamps.begin(), stamps.end(), 0u);
        stamp = 1;
    }
}

void Animator::Variables::Grow(unsigned int joint)
{
    // Makes room for a joint beyond the count given to Reset. The new entries carry stamp 0, which
    // the current stamp never has, so they do not count as written.
    values.resize(joint + 1, 0.0f);
    stamps.resize(joint + 1, 0);
}

// ---- construction -------------------------------------------------------------------------------

Animator::Animator(std::shared_ptr<ClipCollection> clips, std::shared_ptr<AnimatorData> data)
    : m_clips(std::move(clips)), m_data(std::move(data))
{
    if (!m_clips) ReportAndThrow(IString("ClipCollection is nullptr."));
    if (!m_data) ReportAndThrow(IString("AnimatorData is nullptr."));
    // The values are copied, so setting a parameter here changes neither the shared description
    // nor other animators built from it.
    m_parameters = m_data->GetParameters();
    const int clipCount = m_clips->GetClipCount();
    // One event list per clip, by the clip's position. The lists cover the clips present now: the
    // position of a clip added to the collection later lies outside and is refused by At.
    // ResetSide takes its size from here, so this must come before it.
    m_clipEvents.resize(static_cast<size_t>(clipCount));
    for (int c = 0; c < clipCount; ++c) {
        // Ends as the highest joint position used by the clips plus one: positions 0, 2 and 5 give
        // 6.
        for (unsigned int joint : m_clips->GetClip(c).joints) m_jointCount = std::max<size_t>(m_jointCount, joint + 1);
    }
    const JointCollection& joints = *m_clips->GetJoints();
    for (const LayerData& d : m_data->GetLayers()) {
        Layer layer;
        for (const StateData& sd : d.states) {
            State state;
            // A clip name takes precedence: the motions of a state that has both are not bound.
            if (!sd.clipName.Empty()) {
                state.kind = 0;
                state.clip = m_clips->GetClipIndex(sd.clipName.c_str());
            } else {
                state.kind = 1;
                // Stays parallel to the state's motions, so SampleState can use one index for a
                // threshold and its clip.
                for (const BlendTreeMotionData& m : sd.motions) state.blendClips.push_back(m_clips->GetClipIndex(m.clipName.c_str()));
                if (state.blendClips.empty()) {
                    ReportAndThrow("State \"%s\" of layer \"%s\" plays nothing: it has no clip and no blend-tree motions.",
                                   sd.name.c_str(), d.name.c_str());
                }
            }
            layer.states.push_back(std::move(state));
        }
        if (!d.states.empty()) {
            for (const IString& path : d.disabledJoints) {
                const unsigned int joint = joints.GetJointIndex(path.c_str());
                // The flags reach just as far as the highest disabled joint, which is why the
                // merge in UpdateLayer checks the size before reading them.
                if (joint >= layer.disabled.size()) layer.disabled.resize(joint + 1, 0);
                layer.disabled[joint] = 1;
            }
        }
        layer.currentState = d.defaultState;
        m_layers.push_back(std::move(layer));
    }
    for (Layer& layer : m_layers) {
        ResetSide(layer.sides[0]);
        ResetSide(layer.sides[1]);
        layer.variables.Reset(m_jointCount);
    }
    m_variables.Reset(m_jointCount);
}

// The copy shares the clips, the description and the event objects, so a listener on an event that
// existed before copying is called for both animators. The lists of events are separate: an event
// created afterwards belongs to one of them. The name cache and the updating flag are left out, so
// a copy made by a listener during Update is not taken for one that is updating.
Animator::Animator(const Animator& other)
    : m_parameters(other.m_parameters), m_clips(other.m_clips), m_data(other.m_data), m_layers(other.m_layers),
      m_variables(other.m_variables), m_clipEvents(other.m_clipEvents), m_pending(other.m_pending),
      m_jointCount(other.m_jointCount)
{
}

// Returns a side to the state of not having played. Segment -1 makes SampleState choose its clips
// afresh and start them at time 0. A last time of -1 lies below the fractions 0 to 1, so an event
// at time point 0 is raised by the first sample.
void Animator::ResetSide(StateRuntime& side) const
{
    side.blendSegment = -1;
    side.blend[0] = BlendClip();
    side.blend[1] = BlendClip();
    side.lastTimes.assign(m_clipEvents.size(), -1.0f);
}

// ---- parameters -------------------------------------------------------------------------------

Parameter* Animator::FindParameter(const char* name, ParameterType type)
{
    if (name == nullptr) return nullptr;
    int index;
    // The same address may hold another text by now: the text is compared too.
    if (name == m_lastName && SameText(m_parameters[m_lastIndex].name.c_str(), name)) {
        index = m_lastIndex;
    } else {
        index = m_parameters.IndexOf(name);
        if (index < 0) return nullptr;
        // The cache is written before the type is looked at, and the type is checked on both
        // paths. A name that is not found leaves the cache as it was.
        m_lastName = name;
        m_lastIndex = index;
    }
    Parameter& p = m_parameters[index].value;
    return p.type == type ? &p : nullptr;
}

const Parameter* Animator::FindParameter(const char* name, ParameterType type) const
{
    // Getters go through the same cache and may write it, so reading parameters of one animator
    // from two threads needs a lock.
    return const_cast<Animator*>(this)->FindParameter(name, type);
}

void Animator::SetFloat(const char* name, float value)
{
    // An unknown name or a parameter of another type is ignored without a report, as in the other
    // setters; the getters answer 0 or false.
    if (Parameter* p = FindParameter(name, ParameterType::Float)) p->value.f = value;
}
float Animator::GetFloat(const char* name) const
{
    const Parameter* p = FindParameter(name, ParameterType::Float);
    return p ? p->value.f : 0.0f;
}
void Animator::SetInteger(const char* name, int value)
{
    if (Parameter* p = FindParameter(name, ParameterType::Int)) p->value.i = value;
}
int Animator::GetInteger(const char* name) const
{
    const Parameter* p = FindParameter(name, ParameterType::Int);
    return p ? p->value.i : 0;
}
void Animator::SetBool(const char* name, bool value)
{
    if (Parameter* p = FindParameter(name, ParameterType::Bool)) {
        // Writing b sets one byte of the union; clearing the bits first leaves no remains in the
        // others.
        p->value.bits = 0;
        p->value.b = value;
    }
}
bool Animator::GetBool(const char* name) const
{
    const Parameter* p = FindParameter(name, ParameterType::Bool);
    return p ? p->value.b : false;
}
void Animator::SetTrigger(const char* name)
{
    // The trigger stays set until the end of the next Update that gets past its layers and joints,
    // whether or not a transition used it.
    if (Parameter* p = FindParameter(name, ParameterType::Trigger)) {
        p->value.bits = 0;
        p->value.b = true;
    }
}

void Animator::SetLayerTimeScale(int index, float scale)
{
    if (index < 0 || static_cast<size_t>(index) >= m_layers.size()) return;
    // Negative scales and NaN fail the comparison and become 0, which freezes the layer, so layer
    // times do not run backwards through the scale.
    m_layers[static_cast<size_t>(index)].timeScale = scale > 0.0f ? scale : 0.0f;
}

float Animator::GetLayerTimeScale(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_layers.size()) return 0.0f;
    return m_layers[static_cast<size_t>(index)].timeScale;
}

Animator::LayerState Animator::GetLayerState(int index) const
{
    const Layer& l = At(m_layers, static_cast<size_t>(index));
    return LayerState{l.currentState, l.transition, l.stateTime, l.transitionTime, l.timeScale, l.inTransition};
}

std::vector<Animator::JointVariable> Animator::GetJointVariables() const
{
    std::vector<JointVariable> out;
    std::vector<unsigned int> order = m_variables.order;
    // The order list holds joints as they were first written; a sorted copy gives callers
    // ascending joint positions and leaves the animator's own list alone.
    std::sort(order.begin(), order.end());
    for (unsigned int joint : order) out.push_back(JointVariable{joint, ClipVariable::Angle, m_variables.values[joint]});
    return out;
}

// ---- events of clips ------------------------------------------------------------------------------

std::vector<std::shared_ptr<AnimationEvent>>* Animator::EventsOf(const char* clip, bool mustExist) const
{
    // With mustExist an unknown clip name throws from GetClipIndex; without it the answer is a
    // null pointer.
    const int index = mustExist ? static_cast<int>(m_clips->GetClipIndex(clip)) : m_clips->IndexOf(clip);
    if (index < 0) return nullptr;
    return &At(m_clipEvents, static_cast<size_t>(index));
}

std::shared_ptr<AnimationEvent> Animator::CreateEventAtTimePoint(const char* clip, float timePoint)
{
    // Dereferenced without a check because an unknown name throws here. Nothing looks for an event
    // already at this time point, so two calls with equal arguments make two events. The time
    // point is a fraction of the clip's length: one second into a two-second clip is 0.5.
    std::vector<std::shared_ptr<AnimationEvent>>& events = *EventsOf(clip, true);
    auto event = std::make_shared<AnimationEvent>(m_clips->IndexOf(clip), timePoint);
    events.push_back(event);
    return event;
}

std::shared_ptr<AnimationEvent> Animator::TryGetEventAtTimePoint(const char* clip, float timePoint) const
{
    if (const auto* events = EventsOf(clip, false)) {
        for (const auto& event : *events) {
            // Compared exactly, unlike in SampleClip, so the caller must pass the same float the
            // event was created with. Among equal ones the first created is returned.
            if (event->GetTimePoint() == timePoint) return event;
        }
    }
    return nullptr;
}

void Animator::RemoveEventAtTimePoint(const char* clip, float timePoint)
{
    auto* events = EventsOf(clip, false);
    if (events == nullptr) return;
    for (auto it = events->begin(); it != events->end(); ++it) {
        if ((*it)->GetTimePoint() == timePoint) {
            // Removes the first match and leaves later events at the same time point. While events
            // are being fired, the firing list holds its own pointers, so an event removed by a
            // listener before its turn still fires in that frame.
            events->erase(it);
            return;
        }
    }
}

// ---- the frame ----------------------------------------------------------------------------------

void Animator::Update(JointCollection& joints)
{
    try {
        // Tested before Flag is constructed: a nested call that throws here must not clear the
        // flag of the outer Update still running.
        if (m_updating) throw std::runtime_error("the animator is updating already (an event listener may not update it)");
        Flag updating(m_updating);
        m_variables.Clear();
        for (size_t i = 0; i < m_layers.size(); ++i) UpdateLayer(i);

        // Apply; the matrices are rebuilt once, from the root, when any angle changed.
        bool changed = false;
        // Joints that no layer wrote this frame are not in the list and keep their rotation.
        // Positions come from the clips' joint collection and are used on the given one unchanged,
        // so both must have their joints in the same order.
        for (unsigned int position : m_variables.order) {
            if (static_cast<int>(position) >= joints.GetJointCount()) OutOfRange();
            Joint* joint = joints.GetJointAt(static_cast<int>(position));
            if (joint == nullptr) continue; // a removed joint's place
            float& rotation = joint->GetTransform().rotation;
            const float value = m_variables.values[position];
            if (rotation != value) {
                rotation = value;
                changed = true;
            }
        }
        if (changed && joints.GetRoot()) joints.GetRoot()->UpdateMatrices();

        // Cleared after the layers, so that each layer can react to the same trigger, and before
        // the events, so that a trigger set by a listener lasts into the next frame.
        for (int i = 0; i < m_parameters.Count(); ++i) {
            Parameter& p = m_parameters[i].value;
            if (p.type == ParameterType::Trigger) p.value.bits = 0;
        }

        // Taken first: a listener may update, copy or drop things, and what it raises must not
        // fire these events again next frame.
        std::vector<std::shared_ptr<AnimationEvent>> firing;
        firing.swap(m_pending);
        for (const auto& event : firing) event->Fire();
    } catch (const std::exception& e) {
        const IString message("Animator update failed: %s", e.what());
        Log::Error("%s", message.c_str());
        ReportAndThrow(message);
    }
}

// Samples at the times reached by the previous frame, then decides on a transition, then advances.
// A transition chosen now therefore shows from the next frame on. An exception may leave the layer
// partly advanced.
void Animator::UpdateLayer(size_t index)
{
    Layer& layer = m_layers[index];
    const LayerData& data = At(m_data->GetLayers(), index);
    layer.variables.Clear();

    const unsigned int s = layer.currentState;
    const StateData& state = At(data.states, s);
    float w = 1.0f;
    if (layer.inTransition) {
        const Transition& t = At(state.transitions, layer.transition);
        // With linear interpolation, 0.1 s into a transition of 0.4 s gives x = 0.25, so the
        // source weighs 0.75 and the target 0.25. With hasExitTime there is no crossfade: the
        // source keeps weight 1 and the target 0 until the duration has passed.
        if (!t.hasExitTime) {
            const float x = std::clamp(layer.transitionTime / t.duration, 0.0f, 1.0f);
            w = 1.0f - Interpolate(t.interpolation, 0.0f, 1.0f, x);
        }
    }
    SampleState(layer, data, layer.sides[0], s, w, layer.stateTime);
    // New transitions are judged just in the other branch, so a running transition cannot be
    // interrupted.
    if (layer.inTransition) {
        // The target samples on its own side.
        const Transition& t = At(state.transitions, layer.transition);
        SampleState(layer, data, layer.sides[1], t.nextState, 1.0f - w, layer.transitionTime);
    } else {
        // The last transition that may start wins; all are judged from the state as it was.
        int chosen = -1;
        for (size_t k = 0; k < state.transitions.size(); ++k) {
            const Transition& t = state.transitions[k];
            if (t.offset <= layer.stateTime && ConditionsHold(t)) chosen = static_cast<int>(k);
        }
        if (chosen >= 0) {
            const size_t k = static_cast<size_t>(chosen);
            const Transition& t = state.transitions[k];
            // A zero duration switches states at once. It must not become a running transition,
            // whose crossfade divides by the duration.
            if (t.duration == 0.0f) {
                layer.inTransition = false;
                layer.transition = 0;
                layer.currentState = t.nextState;
                layer.stateTime = layer.transitionTime;
                layer.transitionTime = 0.0f;
                ResetSide(layer.sides[0]);
            } else {
                layer.inTransition = true;
                layer.transition = static_cast<unsigned int>(k);
                layer.transitionTime = 0.0f;
                ResetSide(layer.sides[1]);
            }
        }
    }

    const float dt = Time::GetDeltaTime() * layer.timeScale;
    // Both sides advance by the same scaled time step. Blend clips keep times of their own because
    // they may have joined the blend at different moments.
    layer.stateTime += dt;
    for (BlendClip& b : layer.sides[0].blend) b.time += dt;
    if (layer.inTransition) {
        for (BlendClip& b : layer.sides[1].blend) b.time += dt;
        layer.transitionTime += dt;
        // The transition index refers to the source state's list, and state still refers to that
        // source here, since currentState changes below.
        const Transition& t = At(state.transitions, layer.transition);
        if (layer.transitionTime >= t.duration) {
            layer.inTransition = false;
            layer.transition = 0;
            layer.currentState = t.nextState;
            // The target continues from where it was sampled during the transition instead of
            // starting over: ending a 0.2 s transition at 0.21 s gives a state time of 0.21.
            layer.stateTime = layer.transitionTime;
            layer.transitionTime = 0.0f;
            // Keeps the target's blend times and last event times, so events it has already raised
            // do not fire again. The move takes the vector out of side 1; ResetSide gives it its
            // full size back, which SampleClip needs.
            layer.sides[0] = std::move(layer.sides[1]);
            ResetSide(layer.sides[1]);
        }
    }

    // Wrapping: the current state's time against its clip, the blend times against theirs.
    const State& current = At(layer.states, layer.currentState);
    // The wrapped time is what transition offsets are compared with, so an offset beyond the
    // clip's length is not reached. The transition time is left unwrapped because it is measured
    // against the duration; SampleClip wraps its own copy.
    if (current.kind == 0) Wrap(current.clip, layer.stateTime);
    for (StateRuntime& side : layer.sides) {
        // This side has not chosen blend clips since its reset, so there is no clip to wrap
        // against.
        if (side.blendSegment < 0) continue;
        for (BlendClip& b : side.blend) Wrap(b.clip, b.time);
    }

    // Merge.
    for (unsigned int joint : layer.variables.order) {
        if (joint < layer.disabled.size() && layer.disabled[joint]) continue;
        // The weight scales the layer's angle and does not mix it with the layers below. An angle
        // of 20 at weight 0.5 makes 10: on a joint at 30, Additive gives 40 and Override gives 10.
        const float v = layer.variables.values[joint] * data.weight;
        float& g = m_variables.At(joint);
        if (data.blending == LayerBlend::Additive) g += v;
        else g = v;
    }
}

void Animator::Wrap(unsigned int clip, float& time) const
{
    const ClipData& data = *m_clips->GetClip(static_cast<int>(clip)).data;
    const float length = data.time;
    // For a clip of 2 s, a time of 2.5 becomes 0.5 when it loops and 2 when it does not. A length
    // of zero leaves the time alone, which also keeps fmod from dividing by zero.
    if (!(length > 0.0f) || !(time >= length)) return;
    if (data.loop) time = std::clamp(std::fmod(time, length), 0.0f, length);
    else time = length;
}

// True when all conditions hold, so a transition without conditions depends on its offset alone.
// Triggers are read but not consumed here; Update clears them once the layers are done.
bool Animator::ConditionsHold(const Transition& transition) const
{
    for (const Condition& c : transition.conditions) {
        const Parameter& p = m_parameters[static_cast<int>(c.parameter)].value;
        switch (p.type) {
        case ParameterType::Float: {
            const float a = p.value.f, b = c.value.f;
            bool holds = false;
            switch (c.op) {
            case kLess: holds = a < b; break;
            case kLessEqual: holds = a <= b; break;
            case kEqual: holds = a == b; break;
            case kGreaterEqual: holds = a >= b; break;
            case kGreater: holds = a > b; break;
            case kNotEqual: holds = a != b; break;
            default: break;
            }
            if (!holds) return false;
            break;
        }
        case ParameterType::Int: {
            const int32_t a = p.value.i, b = c.value.i;
            bool holds = false;
            switch (c.op) {
            case kLess: holds = a < b; break;
            case kLessEqual: holds = a <= b; break;
            case kEqual: holds = a == b; break;
            case kGreaterEqual: holds = a >= b; break;
            case kGreater: holds = a > b; break;
            case kNotEqual: holds = a != b; break;
            default: break;
            }
            if (!holds) return false;
            break;
        }
        case ParameterType::Bool:
            // A Bool knows equality and inequality; with another operator the condition fails.
            if (c.op == kEqual) {
                if (p.value.b != c.value.b) return false;
            } else if (c.op == kNotEqual) {
                if (p.value.b == c.value.b) return false;
            } else {
                return false;
            }
            break;
        case ParameterType::Trigger:
            // The operator and value of a trigger condition play no part.
            if (!p.value.b) return false;
            break;
        }
    }
    return true;
}

// Samples a state into the layer's variables: a plain clip at the given time, or a blend tree as
// two neighbouring clips, each at its own time kept in the side. The time argument has no effect
// on a blend tree.
void Animator::SampleState(Layer& layer, const LayerData& layerData, StateRuntime& side, unsigned int s, float weight,
                           float time)
{
    if (!(weight > 0.0f)) weight = 0.0f;
    if (weight > 1.0f) weight = 1.0f;
    const State& state = At(layer.states, s);
    if (state.kind == 0) {
        SampleClip(layer, side, state.clip, weight, time);
        return;
    }
    const StateData& data = At(layerData.states, s);
    const float v = m_parameters[static_cast<int>(data.blendParameter)].value.AsFloat();
    const std::vector<unsigned int>& clips = state.blendClips;
    int e = -1;
    for (size_t i = 0; i < data.motions.size(); ++i) {
        // Takes the first motion whose threshold reaches the value. With thresholds 0, 1 and 2, a
        // value of 1.5 stops at index 2, so clips 1 and 2 are blended with f = 0.5.
        if (data.motions[i].threshold >= v) {
            e = static_cast<int>(i);
            break;
        }
    }
    const int oldSegment = side.blendSegment;
    const BlendClip old[2] = {side.blend[0], side.blend[1]};
    int segment;
    unsigned int first, second;
    float f = 0.0f;
    bool between = false;
    // At or below the first threshold, or above the last, one clip plays alone: f stays 0, so the
    // second SampleClip call returns at once.
    if (e == 0) {
        segment = 0;
        first = second = clips.front();
    } else if (e < 0) {
        segment = static_cast<int>(clips.size()) - 1;
        first = second = clips.back();
    } else {
        segment = e - 1;
        first = At(clips, static_cast<size_t>(e - 1));
        second = At(clips, static_cast<size_t>(e));
        const float low = data.motions[static_cast<size_t>(e - 1)].threshold;
        const float high = data.motions[static_cast<size_t>(e)].threshold;
        // The search stopped at the first threshold not below v, so low < v <= high and the
        // divisor is above zero.
        f = (v - low) / (high - low);
        between = true;
    }
    // Segment 0 stands both for the first clip alone and for the blend of the first two, so on a
    // blend the clips are compared as well. Without that, rising past the first threshold would
    // keep the first clip on both places.
    if (segment != oldSegment || oldSegment == -1 || (between && (first != old[0].clip || second != old[1].clip))) {
        side.blendSegment = segment;
        side.blend[0].clip = first;
        side.blend[1].clip = second;
        for (BlendClip& b : side.blend) {
            b.time = 0.0f;
            if (oldSegment == -1) continue;
            // A clip that stays in the blend keeps its time: going from clips 0 and 1 to clips 1
            // and 2, clip 1 plays on and clip 2 starts at 0.
            for (const BlendClip& o : old) {
                if (o.clip == b.clip) {
                    b.time = o.time;
                    break;
                }
            }
        }
    }
    SampleClip(layer, side, side.blend[0].clip, weight * (1.0f - f), side.blend[0].time);
    SampleClip(layer, side, side.blend[1].clip, f * weight, side.blend[1].time);
}

void Animator::SampleClip(Layer& layer, StateRuntime& side, unsigned int c, float weight, float time)
{
    // Without weight the clip raises no events and its last time stays as it was.
    if (!(weight > 0.0f)) return;
    const Clip& clip = m_clips->GetClip(static_cast<int>(c));
    const ClipData& data = *clip.data;
    const float length = data.time;
    if (!(length > 0.0f)) return;
    if (data.loop && time >= length) time = std::fmod(time, length);
    const float n = std::clamp(time / length, 0.0f, 1.0f);

    std::vector<std::shared_ptr<AnimationEvent>>& events = At(m_clipEvents, c);
    float& last = At(side.lastTimes, c);
    // A fraction smaller than the last one means the clip looped or started over, so time points
    // from the beginning up to n count as new.
    if (last > n) last = -1.0f;
    for (const std::shared_ptr<AnimationEvent>& e : events) {
        const float tp = e->GetTimePoint();
        // The tolerance raises an event that n falls just short of, and the test against last
        // keeps it from being raised twice: for time point 0.5, n = 0.49995 raises it, and the
        // next frame finds it near last and skips it.
        if ((n >= tp || Near(n, tp)) && tp > last && !Near(tp, last)) {
            // Two sides or layers playing the same clip in one frame raise its event once.
            if (std::find(m_pending.begin(), m_pending.end(), e) == m_pending.end()) m_pending.push_back(e);
        }
    }
    last = n;

    const ClipKey* const allKeys = clip.keys.data();
    // Tracks of a clip mostly share their key times: the segment the last track found is tried
    // first (for ordered keys, a segment that holds n is the only one).
    uint32_t hint = 0;
    for (const ClipTrack& track : clip.tracks) {
        const ClipKey* const keys = allKeys + track.first;
        // A track has at least one key, so this does not wrap below zero.
        const uint32_t lastKey = track.count - 1;
        float value;
        if (lastKey == 0) {
            value = keys[0].value;
        } else {
            // The first k with time(k) <= n < time(k + 1); with ordered keys the only one.
            uint32_t k;
            if (track.ordered) {
                // The hint may come from a track with more keys; the comparison with lastKey keeps
                // both reads inside this one.
                if (hint < lastKey && keys[hint].time <= n && n < keys[hint + 1].time) {
                    k = hint;
                } else {
                    const ClipKey* after = std::upper_bound(keys, keys + track.count, n,
                                                            [](float t, const ClipKey& key) { return t < key.time; });
                    // For key times 0, 0.5 and 1 and n = 0.6, the first later key is index 2, so k
                    // is 1 and x below becomes 0.2. Before the first key or from the last one on,
                    // k is lastKey and no segment is used.
                    k = after == keys || after == keys + track.count ? lastKey : static_cast<uint32_t>(after - keys) - 1;
                    hint = k;
                }
            } else {
                k = 0;
                while (k < lastKey && !(keys[k].time <= n && n < keys[k + 1].time)) ++k;
            }
            if (k < lastKey) {
                const float x = (n - keys[k].time) / (keys[k + 1].time - keys[k].time);
                value = Interpolate(keys[k].curve, keys[k].value, keys[k + 1].value, x);
            } else if (n >= keys[lastKey].time) {
                value = keys[lastKey].value; // at and after the last key: held
            } else {
                continue; // before the first key
            }
        }
        // Contributions add up, so the two clips of a blend and the two sides of a transition mix
        // by their weights. A joint keyed in just one of them receives that part alone, without
        // being scaled up.
        layer.variables.At(track.joint) += value * weight;
    }
}

} // namespace Skeleton2D
} // namespace Kelvane
