// The 2-D skeletons on arbitrary input. The first byte chooses what the rest is:
//   0  an animator description (JSON text), read, then played on a fixed skeleton when it builds;
//   1  a clip (JSON text) added to a fixed skeleton's clips, then played when it was added;
//   2  a parameter text, then the same text as a condition against a few parameters;
//   3+ operations on a fixed animated body: updates, parameters (NaN and infinities among the
//      numbers), triggers, layer time scales, events and their listeners (which try to update
//      the body again, replace its animator and clone it), flips, IK targets, clones and moves
//      of joints (cycles among them).
// Whatever is given, a failure is a reported Exception and nothing crashes or leaks.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kvfuzzreader.h"
#include "skeleton2d/body.h"

using namespace Kelvane;
using namespace Kelvane::Skeleton2D;

namespace {

// r (4 x 4) > a (at (2, 0)) > x (at (0, 2)); r > b (at (-2, 0)).
std::shared_ptr<JointCollection> Skeleton()
{
    auto joints = std::make_shared<JointCollection>();
    auto named = [](const char* n) {
        return std::make_shared<Joint>(IString(n), Vector2T<double>(), Size<unsigned int>(4, 4));
    };
    auto r = named("r"), a = named("a"), x = named("x"), b = named("b");
    joints->SetRoot(r);
    r->AddChild(Vector2T<float>(2, 0), a);
    a->AddChild(Vector2T<float>(0, 2), x);
    r->AddChild(Vector2T<float>(-2, 0), b);
    return joints;
}

const char* kClips[] = {
    R"({"name": "swing", "loop": true, "time": 1, "jointClips": [{"jointName": "r.a", "data": [{"samples": [
        {"time": 0, "value": 0, "interpolation": "SineInOut"}, {"time": 0.5, "value": 1}, {"time": 1, "value": 0}]}]}]})",
    R"({"name": "bend", "time": 0.5, "jointClips": [{"jointName": "r.a.x", "data": [{"samples": [
        {"value": -1, "interpolation": "QuadOut"}, {"time": 1, "value": 1}]}]}, {"jointName": "r.b", "data": [{"samples": [{"value": 2}]}]}]})",
    R"({"name": "still", "loop": true, "time": 2, "jointClips": [{"jointName": "r", "data": [{"samples": [{"value": 0.5}]}]}]})",
};

const char* kData = R"({"parameters": ["Float speed 0.5", "Int n 1", "Bool on", "Trigger go"], "layers": [
    {"states": [{"name": "move", "blendTree": {"parameter": "speed", "motions": [{"clipName": "still"},
        {"clipName": "swing", "threshold": 1}, {"clipName": "bend", "threshold": 2}]},
        "transitions": [{"nextState": "hit", "duration": 0.2, "conditions": ["go == true"]},
                        {"nextState": "hit", "offset": 3, "conditions": ["n >= 2", "on == true"]}]},
     {"name": "hit", "clipName": "bend", "transitions": [{"nextState": "move", "duration": 0.3, "hasExitTime": true,
        "interpolation": "SineOutIn", "conditions": ["speed < 0.2"]}]}]},
    {"blending": "Additive", "weight": 0.5, "mask": {"disabledJoints": ["r.b"]}, "states": [{"name": "s", "clipName": "swing"}]}]})";

// The fixed texts, parsed once: every run builds its clips and animator from the same documents.
const std::vector<Json>& ClipDocuments()
{
    static const std::vector<Json> documents = [] {
        std::vector<Json> out;
        for (const char* c : kClips) out.push_back(Json::Load(c));
        return out;
    }();
    return documents;
}

const Json& DataDocument()
{
    static const Json document = Json::Load(kData);
    return document;
}

std::shared_ptr<ClipCollection> Clips(const std::shared_ptr<JointCollection>& joints)
{
    auto clips = std::make_shared<ClipCollection>(joints);
    for (const Json& c : ClipDocuments()) clips->AddClip(c);
    return clips;
}

// The input's text parsed, its complaints kept rather than written: most inputs are refused, and a
// line to the terminal for each was the larger part of a run.
Json LoadQuietly(const std::string& text)
{
    std::vector<std::string> diagnostics;
    return Json::Load(text, &diagnostics);
}

// The numbers the operations take: small values, a few edges, or raw bits.
float Number(KvFuzz::Reader& in)
{
    static const float kEdges[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1e30f, -1e30f, INFINITY, -INFINITY, NAN};
    const uint8_t kind = in.Byte();
    if (kind < 64) return static_cast<float>(static_cast<int8_t>(in.Byte())) / 16.0f;
    if (kind < 128) return kEdges[in.Byte() % (sizeof kEdges / sizeof kEdges[0])];
    float f;
    in.Bytes(&f, sizeof f);
    return f;
}

void Play(const std::shared_ptr<JointCollection>& joints, const std::shared_ptr<ClipCollection>& clips,
          const std::shared_ptr<AnimatorData>& data, int frames)
{
    Body body(joints);
    try {
        body.SetAnimator(clips, data);
    } catch (const std::exception&) {
        return;
    }
    for (int i = 0; i < frames; ++i) {
        try {
            body.Update();
        } catch (const std::exception&) {
        }
    }
}

void Drive(KvFuzz::Reader& in)
{
    const std::shared_ptr<JointCollection> joints = Skeleton();
    const std::shared_ptr<ClipCollection> clips = Clips(joints);
    const auto data = std::make_shared<AnimatorData>(DataDocument());
    auto body = std::make_shared<Body>(joints);
    body->SetAnimator(clips, data);
    std::shared_ptr<Body> other;
    const char* names[] = {"speed", "n", "on", "go", "nope"};
    const char* clipNames[] = {"swing", "bend", "still", "nope"};
    const char* paths[] = {"r", "r.a", "r.a.x", "r.b", "r.q"};
    int steps = 0;
    while (!in.Empty() && ++steps < 2000) {
        const uint8_t op = in.Byte();
        try {
            switch (op % 16) {
            case 0:
            case 1: body->Update((op & 16) == 0); break;
            case 2: body->GetAnimator()->SetFloat(names[in.Byte() % 5], Number(in)); break;
            case 3: body->GetAnimator()->SetInteger(names[in.Byte() % 5], static_cast<int8_t>(in.Byte())); break;
            case 4: body->GetAnimator()->SetBool(names[in.Byte() % 5], in.Byte() & 1); break;
            case 5: body->GetAnimator()->SetTrigger(names[in.Byte() % 5]); break;
            case 6: body->GetAnimator()->SetLayerTimeScale(static_cast<int8_t>(in.Byte()) % 4, Number(in)); break;
            case 7: {
                auto event = body->GetAnimator()->CreateEventAtTimePoint(clipNames[in.Byte() % 4], Number(in));
                const uint8_t what = in.Byte();
                std::weak_ptr<Body> weak = body;
                event->AddNativeListener([weak, what, clips, data, &other] {
                    auto b = weak.lock();
                    if (!b) return;
                    switch (what % 4) {
                    case 0: b->Update(); break; // refused
                    case 1: b->SetAnimator(clips, data); break;
                    case 2: other = b->Clone(); break;
                    default: b->GetAnimator()->RemoveEventAtTimePoint("swing", 0.5f); break;
                    }
                });
                break;
            }
            case 8: body->GetAnimator()->RemoveEventAtTimePoint(clipNames[in.Byte() % 4], Number(in)); break;
            case 9: body->GetAnimator()->TryGetEventAtTimePoint(clipNames[in.Byte() % 4], Number(in)); break;
            case 10: body->GetJoints()->SetFlip(in.Byte() & 1); break;
            case 11: {
                const float x = Number(in), y = Number(in);
                body->SolveIK(Vector2T<float>(x, y), body->GetJoints()->GetJoint(paths[in.Byte() % 5]),
                              body->GetJoints()->GetJoint(paths[in.Byte() % 5]));
                break;
            }
            case 12: other = body->Clone(); break;
            case 13:
                if (other && other->GetAnimator()) std::swap(body, other);
                break;
            case 14: {
                // Moves, with cycles among them; the animator keeps working on the places left.
                auto from = body->GetJoints()->GetJoint(paths[in.Byte() % 5]);
                auto to = body->GetJoints()->GetJoint(paths[in.Byte() % 5]);
                if (from && to) to->AddChild(Vector2T<float>(Number(in), 0), from, in.Byte() & 1);
                break;
            }
            default: body->SetAnimator(clips, data); break;
            }
        } catch (const std::exception&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0]) {
    case 0: {
        std::shared_ptr<AnimatorData> description;
        try {
            description = std::make_shared<AnimatorData>(LoadQuietly(text));
        } catch (const std::exception&) {
            return 0;
        }
        const auto joints = Skeleton();
        Play(joints, Clips(joints), description, 8);
        return 0;
    }
    case 1: {
        const auto joints = Skeleton();
        auto clips = std::make_shared<ClipCollection>(joints);
        try {
            clips->AddClip(LoadQuietly(text));
        } catch (const std::exception&) {
            return 0;
        }
        if (clips->GetClipCount() == 0) return 0;
        const std::string name = clips->GetClip(0).data->name.Str();
        Json description = Json::Load(R"({"layers": [{"states": [{"name": "s"}]}]})");
        description["layers"][0]["states"][0]["clipName"] = Json(name);
        Play(joints, clips, std::make_shared<AnimatorData>(description), 8);
        return 0;
    }
    case 2: {
        FirstNamedList<Parameter> declared;
        for (const char* p : {"Float speed", "Int n", "Bool on", "Trigger go"}) {
            Parameter parameter = ParseParameter(p);
            declared.Append(parameter.name, parameter);
        }
        try {
            ParseParameter(text.c_str());
        } catch (const std::exception&) {
        }
        try {
            ParseCondition(text.c_str(), declared);
        } catch (const std::exception&) {
        }
        return 0;
    }
    default: {
        KvFuzz::Reader in(data + 1, size - 1);
        Drive(in);
        return 0;
    }
    }
}
