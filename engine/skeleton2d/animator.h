#pragma once
// Animator: plays animator data on one skeleton. Every frame each layer runs its state machine
// (transitions with conditions on parameters, cross-fades), samples the clips its states play
// (directly or through one-dimensional blend trees), and the layers' results are merged by their
// weights and blend modes into joint angles; then the animation events whose time points were
// crossed fire. Parameters, layer time scales and events are the script's handles on it.
//
// Each layer keeps, for its current state and for the target of a transition, its own blend pair and its own last sampled time of every
// clip, so two layers, or both sides of a transition, never disturb each other's blend pairs or
// event crossings. A curve holds its last key from there on, and a looping clip wraps its time by
// the remainder of its length.
#include <functional>
#include <memory>
#include <vector>

#include "skeleton2d/animationdata.h"
#include "utils/kventitymanager.h"
#include "utils/kvlisteners.h"

namespace Kelvane {

class LuaCallback;

namespace Skeleton2D {

class JointCollection;

// A time point of a clip with listeners, fired by the animator's update when a layer's sampling
// of the clip crosses it.
class AnimationEvent {
public:
    using Listeners = CommonListeners<std::function<void()>>;

    AnimationEvent(int clip, float timePoint) : m_clip(clip), m_timePoint(timePoint) {}

    int GetClip() const { return m_clip; }
    float GetTimePoint() const { return m_timePoint; }

    EntityID AddNativeListener(std::function<void()> listener);
    EntityID AddScriptListener(std::shared_ptr<LuaCallback> callback);
    // Unknown or stale ids are ignored. Outside a firing the listener is dropped at once.
    void RemoveNativeListener(const EntityID& id);
    void RemoveScriptListener(const EntityID& id);
    Listeners& GetListeners() { return m_listeners; }

    // Flushes the lists, then calls the native listeners and then the script listeners.
    void Fire();

private:
    int m_clip;
    float m_timePoint;
    Listeners m_listeners;
};

class Animator {
public:
    struct JointVariable {
        unsigned int joint = 0;
        ClipVariable variable = ClipVariable::Angle;
        float value = 0.0f;
    };

    // Resolves the clips of every state and the masks; a clip name or mask path that is not
    // found ("%s not found!"), or a state that plays nothing (no clip and no motions), is
    // reported and thrown. The clips and data are shared, never changed.
    Animator(std::shared_ptr<ClipCollection> clips, std::shared_ptr<AnimatorData> data);
    // Copies the parameter values and every layer's runtime values; shares the clips, the data
    // and the events (listeners included).
    Animator(const Animator& other);
    Animator& operator=(const Animator&) = delete;

    // One frame on joints (the collection the clips are bound to, or a clone of it). A failure
    // is logged, reported and thrown as "Animator update failed: %s"; an update called from inside
    // one (an event listener) is refused the same way.
    void Update(JointCollection& joints);

    void SetFloat(const char* name, float value);
    float GetFloat(const char* name) const;
    void SetInteger(const char* name, int value);
    int GetInteger(const char* name) const;
    void SetBool(const char* name, bool value);
    bool GetBool(const char* name) const;
    // Stays set until the end of the next update.
    void SetTrigger(const char* name);
    const FirstNamedList<Parameter>& GetParameters() const { return m_parameters; }

    // For 0 <= index < layer count: scale when it is above 0, else 0. Other indices: nothing.
    void SetLayerTimeScale(int index, float scale);
    // 0 outside the layers.
    float GetLayerTimeScale(int index) const;

    // A new event for a clip of the animator's clips ("%s not found!" for another name; an
    // out-of-range error for a clip added after the animator was made).
    std::shared_ptr<AnimationEvent> CreateEventAtTimePoint(const char* clip, float timePoint);
    // The first event of the clip at exactly that time point; empty for a name that is no clip.
    std::shared_ptr<AnimationEvent> TryGetEventAtTimePoint(const char* clip, float timePoint) const;
    // Removes the first such event; nothing for a name that is no clip or no match.
    void RemoveEventAtTimePoint(const char* clip, float timePoint);

    const std::shared_ptr<ClipCollection>& GetClips() const { return m_clips; }
    const std::shared_ptr<AnimatorData>& GetData() const { return m_data; }

    // The runtime of a layer, for inspection.
    struct LayerState {
        unsigned int currentState;
        unsigned int transition;
        float stateTime;
        float transitionTime;
        float timeScale;
        bool inTransition;
    };
    int GetLayerCount() const { return static_cast<int>(m_layers.size()); }
    LayerState GetLayerState(int index) const;
    // This frame's merged result, in joint order.
    std::vector<JointVariable> GetJointVariables() const;
    // Events waiting to fire (between a sampling and the end of the update).
    int GetPendingEventCount() const { return static_cast<int>(m_pending.size()); }

private:
    struct BlendClip {
        unsigned int clip = 0;
        float time = 0.0f;
    };
    // What one state of a layer remembers between frames.
    struct StateRuntime {
        int blendSegment = -1;
        BlendClip blend[2];
        // By clip position: the clip's normalized time at its previous sampling here, -1 at first.
        std::vector<float> lastTimes;
    };
    struct State {
        int kind = 0; // 0 single clip, 1 blend tree
        unsigned int clip = 0;
        std::vector<unsigned int> blendClips;
    };
    // Per joint position, the sum of this frame's values of one list (one variable: Angle).
    // A position is present when its stamp is the list's current one: emptying the list moves to
    // the next stamp instead of visiting what it held.
    struct Variables {
        std::vector<float> values;
        std::vector<uint32_t> stamps;
        std::vector<unsigned int> order; // the positions present, in the order first touched
        uint32_t stamp = 1;
        void Reset(size_t count);
        void Clear();
        bool Present(unsigned int joint) const { return joint < stamps.size() && stamps[joint] == stamp; }
        float& At(unsigned int joint)
        {
            if (joint >= values.size()) Grow(joint);
            if (stamps[joint] != stamp) {
                stamps[joint] = stamp;
                values[joint] = 0.0f;
                order.push_back(joint);
            }
            return values[joint];
        }
        void Grow(unsigned int joint);
    };
    struct Layer {
        std::vector<State> states;
        // The runtime of the current state (0) and of the target of the transition under way (1).
        StateRuntime sides[2];
        unsigned int currentState = 0;
        unsigned int transition = 0;
        float stateTime = 0.0f;
        float transitionTime = 0.0f;
        float timeScale = 1.0f;
        bool inTransition = false;
        Variables variables;
        std::vector<unsigned char> disabled; // by joint position
    };

    void UpdateLayer(size_t index);
    bool ConditionsHold(const Transition& transition) const;
    void ResetSide(StateRuntime& side) const;
    void SampleState(Layer& layer, const LayerData& layerData, StateRuntime& side, unsigned int state, float weight,
                     float time);
    void SampleClip(Layer& layer, StateRuntime& runtime, unsigned int clip, float weight, float time);
    void Wrap(unsigned int clip, float& time) const;
    Parameter* FindParameter(const char* name, ParameterType type);
    const Parameter* FindParameter(const char* name, ParameterType type) const;
    // The event list of a clip: a name that is no clip is refused ("%s not found!") when mustExist,
    // else gives null; a clip added after the animator was made: std::out_of_range.
    std::vector<std::shared_ptr<AnimationEvent>>* EventsOf(const char* clip, bool mustExist) const;

    FirstNamedList<Parameter> m_parameters;
    std::shared_ptr<ClipCollection> m_clips;
    std::shared_ptr<AnimatorData> m_data;
    std::vector<Layer> m_layers;
    Variables m_variables;
    // By clip position, for the clips the collection held when the animator was made.
    mutable std::vector<std::vector<std::shared_ptr<AnimationEvent>>> m_clipEvents;
    std::vector<std::shared_ptr<AnimationEvent>> m_pending;
    size_t m_jointCount = 0;
    bool m_updating = false;
    // The last name looked up and its parameter: scripts set the same few parameters every frame,
    // with the same (interned) text.
    mutable const char* m_lastName = nullptr;
    mutable int m_lastIndex = -1;
};

} // namespace Skeleton2D
} // namespace Kelvane
