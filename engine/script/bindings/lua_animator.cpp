// ClipCollection2D, AnimatorData2D, AnimationEvent, Animator2D and JointBody2D: skeleton clips and
// animator descriptions made from tables, running animators with their parameters and events,
// and bodies. Descriptions keep their strings as strings (a clip named "1" stays a name). A body
// is held for the whole of its update, whatever its event listeners do with their handles.
#include "script/bindings/luacatalogue.h"
#include "script/bindings/luagraphicsvalues.h"
#include "script/bindings/lualisteners.h"
#include "script/bindings/luascenevalues.h"
#include "script/bindings/luavectormath.h"
#include "script/luajson.h"

namespace Kelvane {
namespace LuaBind {

// Exposes skeletal animation to Lua. Clip collections and animator data are built from tables by
// way of JSON, a body can be made from a joint collection, and SetAnimator puts clips and data
// together on that body. The body's animator property then gives the wrapper through which
// parameters, triggers, layer time scales and time-point events are reached. Wrappers hold shared
// pointers, and a call on the wrapped object goes through EnsureValid or Get first. The functions
// in the unnamed namespace reach Lua through the member tables at the end.
Skeleton2D::AnimationEvent& AnimationEventHandle::Get() const
{
    // The handle can hold a null pointer, for example when CreateEvent wraps one. The throw has to
    // leave here, because the next line dereferences the pointer.
    if (!event) ReportAndThrow(IString("AnimationEvent is nullptr."));
    return *event;
}

namespace {

using namespace Skeleton2D;

// A table as JSON, strings kept.
Json TableJson(lua_State* L, LuaTable table)
{
    // PopJson takes its value from the top of the stack, so a copy of the table reference is
    // pushed and the argument itself stays at its own index.
    lua_pushvalue(L, table.index);
    return PopJson(L, LuaJsonStrings::KeepStrings);
}

// ---- ClipCollection2D ----

ClipCollectionWrapper MakeClips(const JointCollectionWrapper& joints)
{
    return ClipCollectionWrapper(std::make_shared<ClipCollection>(joints.object));
}
void AddClip(lua_State* L, const ClipCollectionWrapper& c, LuaTable description)
{
    // The conversion is finished before the collection is touched, so an error raised while
    // reading the table leaves the clips as they were.
    const Json json = TableJson(L, description);
    c.EnsureValid().AddClip(json);
}

// ---- AnimatorData2D ----

AnimatorDataWrapper MakeEmptyData() { return AnimatorDataWrapper(); }
AnimatorDataWrapper MakeData(lua_State* L, LuaTable description)
{
    // The JSON is a temporary that ends with this statement, so AnimatorData has to take what it
    // needs during construction.
    return AnimatorDataWrapper(std::make_shared<AnimatorData>(TableJson(L, description)));
}

// ---- AnimationEvent ----

void RemoveEventListener(const AnimationEventHandle& e, const EntityID& id) { e.Get().RemoveScriptListener(id); }
int AddEventListener(lua_State* L)
{
    AnimationEvent& event = AdderSelf<AnimationEventHandle>(L, "addListener", "AddScriptListener").Get();
    // In event:addListener(callback) the event is argument 1, so the callback is argument 2. The
    // lambda captures a local by reference and is valid only while this function runs.
    return AddScriptListener(L, 2, [&](const std::shared_ptr<LuaCallback>& callback) {
        return event.AddScriptListener(callback);
    });
}

// ---- Animator2D ----

AnimatorWrapper MakeEmptyAnimator() { return AnimatorWrapper(); }
// A wrapper without an animator stops at EnsureValid before the name is used; the parameter, event
// and layer functions below rely on the same guard.
void SetFloat(const AnimatorWrapper& a, RequiredText name, float v) { a.EnsureValid().SetFloat(name, v); }
float GetFloat(const AnimatorWrapper& a, RequiredText name) { return a.EnsureValid().GetFloat(name); }
void SetInteger(const AnimatorWrapper& a, RequiredText name, int v) { a.EnsureValid().SetInteger(name, v); }
int GetInteger(const AnimatorWrapper& a, RequiredText name) { return a.EnsureValid().GetInteger(name); }
void SetBool(const AnimatorWrapper& a, RequiredText name, bool v) { a.EnsureValid().SetBool(name, v); }
bool GetBool(const AnimatorWrapper& a, RequiredText name) { return a.EnsureValid().GetBool(name); }
void SetTrigger(const AnimatorWrapper& a, RequiredText name) { a.EnsureValid().SetTrigger(name); }
AnimationEventHandle CreateEvent(const AnimatorWrapper& a, RequiredText clip, float time)
{
    // The pointer is wrapped without a test, so a null result shows up only when the handle is
    // used and Get reports it.
    return AnimationEventHandle{a.EnsureValid().CreateEventAtTimePoint(clip, time)};
}
// nil when there is none.
Pushed GetEvent(lua_State* L, const AnimatorWrapper& a, RequiredText clip, float time)
{
    std::shared_ptr<AnimationEvent> event = a.EnsureValid().TryGetEventAtTimePoint(clip, time);
    // A handle around a null pointer would still count as true in a Lua condition, so null becomes
    // nil instead. The local pointer is empty after the move.
    if (event) PushValue(L, AnimationEventHandle{std::move(event)});
    else lua_pushnil(L);
    // Either branch has pushed exactly one value, which is the count reported here.
    return Pushed{1};
}
void RemoveEvent(const AnimatorWrapper& a, RequiredText clip, float time) { a.EnsureValid().RemoveEventAtTimePoint(clip, time); }
// The layer number goes to the engine as given, with no shift from Lua's counting from 1.
void SetLayerTimeScale(const AnimatorWrapper& a, int layer, float scale) { a.EnsureValid().SetLayerTimeScale(layer, scale); }
float GetLayerTimeScale(const AnimatorWrapper& a, int layer) { return a.EnsureValid().GetLayerTimeScale(layer); }

// ---- JointBody2D ----

BodyWrapper MakeBody() { return BodyWrapper(std::make_shared<Body>()); }
BodyWrapper MakeBodyOf(const JointCollectionWrapper& joints) { return BodyWrapper(std::make_shared<Body>(joints.object)); }
void Update(const BodyWrapper& b, Opt<bool, 1> animate)
{
    const std::shared_ptr<Body> body = b.object; // held until the update ends
    // The check must come before body is dereferenced. The reference it returns is not kept, since
    // a listener may change what the wrapper holds while the update runs; the call below depends
    // on the local pointer alone.
    b.EnsureValid();
    body->Update(animate);
}
void SetAnimator(const BodyWrapper& b, const ClipCollectionWrapper& clips, const AnimatorDataWrapper& data)
{
    // Only the body is checked here; the clip and data pointers are passed on as they are, null
    // included.
    b.EnsureValid().SetAnimator(clips.object, data.object);
}
bool SolveIK(const BodyWrapper& b, const JointWrapper& first, const JointWrapper& second, const V2& target)
{
    // The local pointer keeps the body alive for the whole solve, as in Update.
    const std::shared_ptr<Body> body = b.object;
    b.EnsureValid();
    return body->SolveIK(Single(target), first.object, second.object);
}
bool SolveIKByName(const BodyWrapper& b, RequiredText first, RequiredText second, const V2& target)
{
    const std::shared_ptr<Body> body = b.object;
    const JointCollection& joints = *b.EnsureValid().GetJoints();
    // The argument order matches the overload that takes joints: the first name is the end of the
    // chain and the second its top.
    const std::shared_ptr<Joint> end = joints.GetJoint(first), top = joints.GetJoint(second);
    // A name that finds no joint gives a null pointer, and then the solver is not run.
    if (end && top) body->SolveIK(Single(target), end, top);
    return false;
}
BodyWrapper Clone(const BodyWrapper& b) { return BodyWrapper(b.EnsureValid().Clone()); }
// The result is wrapped unchecked: should the body have no animator to give, the script gets a
// wrapper whose calls stop at EnsureValid.
AnimatorWrapper GetAnimator(const BodyWrapper& b) { return AnimatorWrapper(b.EnsureValid().GetAnimator()); }
JointCollectionWrapper GetJoints(const BodyWrapper& b) { return JointCollectionWrapper(b.EnsureValid().GetJoints()); }

} // namespace

const MemberList* ClipCollection2DMembers()
{
    // Built on the first call and kept until the program ends, so the returned pointer stays valid
    // and is the same each time. The other tables follow this pattern.
    static const MemberList rows{Ctor<&MakeClips>()};
    return &rows;
}

const MemberList* ClipCollection2DExtension()
{
    static const MemberList rows{
        Static<&MakeClips>("new"),
        Method<&AddClip>("addClip", "AddClip"),
    };
    return &rows;
}

const MemberList* AnimatorData2DMembers()
{
    static const MemberList rows{Pure(Ctor<&MakeEmptyData>())};
    return &rows;
}

const MemberList* AnimatorData2DExtension()
{
    static const MemberList rows{Static<&MakeData>("new")};
    return &rows;
}

const MemberList* AnimationEventMembers()
{
    static const MemberList rows{Method<&RemoveEventListener>("RemoveScriptListener", "RemoveScriptListener")};
    return &rows;
}

const MemberList* AnimationEventExtension()
{
    // Raw because AddEventListener reads its arguments from the Lua stack itself and returns the
    // count of its results.
    static const MemberList rows{Raw<&AddEventListener>("addListener")};
    return &rows;
}

const MemberList* Animator2DMembers()
{
    static const MemberList rows{
        Pure(Ctor<&MakeEmptyAnimator>()),
        Method<&SetFloat>("setFloat", "SetFloat"),
        Method<&GetFloat>("getFloat", "GetFloat"),
        Method<&SetInteger>("setInteger", "SetInteger"),
        Method<&GetInteger>("getInteger", "GetInteger"),
        Method<&SetBool>("setBool", "SetBool"),
        Method<&GetBool>("getBool", "GetBool"),
        Method<&SetTrigger>("setTrigger", "SetTrigger"),
        Method<&CreateEvent>("createEventAtTimePoint", "CreateEventAtTimePoint"),
        Method<&GetEvent>("getEventAtTimePoint", "TryGetEventAtTimePoint"),
        Method<&RemoveEvent>("removeEventAtTimePoint", "RemoveEventAtTimePoint"),
        Method<&SetLayerTimeScale>("setLayerTimeScale", "SetLayerTimeScale"),
        Method<&GetLayerTimeScale>("getLayerTimeScale", "GetLayerTimeScale"),
    };
    return &rows;
}

const MemberList* JointBody2DMembers()
{
    // The two solveIK rows share a name and differ in their parameters: one takes joint wrappers,
    // the other joint names.
    static const MemberList rows{
        Ctor<&MakeBody>(),
        Ctor<&MakeBodyOf>(),
        Method<&Update>("update", "Update"),
        Method<&SetAnimator>("setAnimator", "SetAnimator"),
        Method<&SolveIK>("solveIK", "SolveIK"),
        Method<&SolveIKByName>("solveIK", "SolveIK"),
        Method<&Clone>("clone", "Clone"),
    };
    return &rows;
}

const MemberList* JointBody2DExtension()
{
    // Both properties have a getter only, and each read builds a new wrapper around the pointer
    // the body returns.
    static const MemberList rows{
        Static<&MakeBody>("new"),
        Static<&MakeBodyOf>("new"),
        Property<&GetAnimator>("animator"),
        Property<&GetJoints>("joints"),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
