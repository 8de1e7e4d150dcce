// The 2-D skeletons against hand-written peers, in one binary and one run.
//
// - BodyUpdate_* vs HandWritten_*: one frame of a body with an animator (64 or 256 joints, as a
//   tree of four children a joint or as a chain; a blend tree of two clips and an Additive layer
//   of a third; 8-key curves on every joint of each clip) against a plain loop that samples the
//   same curves, blends them the same way and rebuilds each joint's matrices once, parents first.
//   Args: joints, shape (0 tree, 1 chain).
// - Render_Bodies vs Render_Quads: 1,000 bodies of 16 textured joints drawn with the joints' own
//   drawing, against the same quads (corners computed once) sent straight to the sprite batcher.
//   The rasteriser discards (GL_RASTERIZER_DISCARD), so the figures are the processor's work;
//   Frame_Bodies adds a whole frame with rasterisation, for llvmpipe's frame time. Run under a
//   display: `xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_skeleton`.
// - Lua_*: `joint.angle = a` and `animator:setFloat("speed", v)` from Lua against a bare
//   lua_CFunction given the same arguments.
// BM_SkeletonRatios times each pair close together over several rounds and reports the medians of
// the ratios.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "graphics/sprite.h"
#include "graphics/texturemanager.h"
#include "kvbenchgraphics.h"
#include "script/kvbindings.h"
#include "skeleton2d/body.h"

using namespace Kelvane;
using namespace Kelvane::Skeleton2D;

namespace {

// Sets engine code for jointed 2-D bodies beside plain code doing the same work, so that the gap
// between the two is the engine's cost. Rig builds the joints and writes the clips as JSON, while
// Peer draws the same keys from the same seeds, so the two agree only as long as they call Noise
// in the same order. The drawing benchmarks share one DrawContext, made on first use, and each Lua
// benchmark opens a state of its own. BM_SkeletonRatios needs no results from the other
// benchmarks: it builds its own rigs and repeats each pair itself.
constexpr int kKeys = 8;
// Both ClipJson and Peer pick the curve with (joint + key) % 4, so neighbouring joints start at
// different curves and one key in four is None.
const Interpolation kCurves[] = {Interpolation::Linear, Interpolation::SineInOut, Interpolation::QuadOut,
                                 Interpolation::None};

// A deterministic value in [-1, 1).
double Noise(unsigned& seed)
{
    // The unsigned product wraps by definition, so a seed gives the same sequence on every run.
    // Since the seed is advanced through the reference, the order of the calls decides which key
    // gets which value.
    seed = seed * 1103515245u + 12345u;
    // Takes bits 8 to 23, as the lowest bits of such a generator repeat after very few steps. 0
    // gives -1, 0x8000 gives 0 and 0xFFFF gives about 0.99997.
    return static_cast<double>((seed >> 8) & 0xFFFF) / 32768.0 - 1.0;
}

// ---- the skeleton and its animation ----------------------------------------------------------

struct Rig {
    std::shared_ptr<JointCollection> joints = std::make_shared<JointCollection>();
    // Dotted names from the root down, by joint number. In the tree, joint 5 hangs from joint 1
    // and is "j0.j1.j5"; the clips name their joints this way.
    std::vector<std::string> paths;
    std::vector<int> parents; // by joint number, parents first
    // Null until Animate() has run; a rig that only lends its parents to a Peer never needs it.
    std::shared_ptr<Body> body;

    Rig(int count, bool chain)
    {
        std::vector<std::shared_ptr<Joint>> all;
        for (int i = 0; i < count; ++i) {
            auto j = std::make_shared<Joint>(IString("j%d", i), Vector2T<double>(), Size<unsigned int>(8, 4));
            if (i == 0) {
                joints->SetRoot(j);
                paths.push_back("j0");
                parents.push_back(-1);
            } else {
                // In the tree, joints 1 to 4 hang from 0 and 5 to 8 from 1; in the chain, each
                // hangs from the one before. Either way the parent's number is the lower one, so
                // it is already in `all`, and Peer can walk the joints in plain number order.
                const int parent = chain ? i - 1 : (i - 1) / 4;
                // The offset of 8 along x is repeated in Peer's positionX; a change to one needs
                // the same change in the other.
                all[size_t(parent)]->AddChild(Vector2T<float>(8, 0), j);
                paths.push_back(paths[size_t(parent)] + ".j" + std::to_string(i));
                parents.push_back(parent);
            }
            all.push_back(j);
        }
    }

    // Clip i: every joint's angle from 8 keys.
    std::string ClipJson(const char* name, unsigned seed) const
    {
        std::string out = std::string(R"({"name": ")") + name + R"(", "loop": true, "time": 1, "jointClips": [)";
        for (size_t j = 0; j < paths.size(); ++j) {
            out += std::string(j ? "," : "") + R"({"jointName": ")" + paths[j] + R"(", "data": [{"samples": [)";
            for (int k = 0; k < kKeys; ++k) {
                char sample[160];
                // Keys are spread evenly over 0 to 1, at 0, 1/7, 2/7 and so on. Nine significant
                // digits are enough to bring a Noise value back as exactly the float that Peer
                // holds. The comma goes before every sample but the first, so none trails.
                std::snprintf(sample, sizeof sample, R"(%s{"time": %.9g, "value": %.9g, "interpolation": "%s"})", k ? "," : "",
                              double(k) / (kKeys - 1), Noise(seed), InterpolationType(kCurves[(j + k) % 4]).ToJson().ToString().c_str());
                out += sample;
            }
            out += "]}]}";
        }
        return out + "]}";
    }

    // Must run before the first body->Update(), since it creates the body. The seeds 1, 2 and 3
    // are those Peer uses for its clips 0, 1 and 2.
    void Animate()
    {
        auto clips = std::make_shared<ClipCollection>(joints);
        clips->AddClip(Json::Load(ClipJson("a", 1)));
        clips->AddClip(Json::Load(ClipJson("b", 2)));
        clips->AddClip(Json::Load(ClipJson("c", 3)));
        // These numbers are mirrored by hand in Peer::Frame: speed 0.4 between the motions a and b
        // is its f, and the layer weight 0.5 is its factor for clip c. Changing them here alone
        // would make the two sides do different work.
        auto data = std::make_shared<AnimatorData>(Json::Load(R"({"parameters": ["Float speed 0.4"], "layers": [
            {"states": [{"name": "move", "blendTree": {"parameter": "speed", "motions": [{"clipName": "a"},
                {"clipName": "b", "threshold": 1}]}}]},
            {"blending": "Additive", "weight": 0.5, "states": [{"name": "s", "clipName": "c"}]}]})"));
        body = std::make_shared<Body>(joints);
        body->SetAnimator(clips, data);
    }
};

// ---- the hand-written peer ----------------------------------------------------------------------

struct Key {
    float time, value;
    Interpolation curve;
};

// The least state that gives the same pose: keys, one angle and one x offset a joint, and flat
// arrays in joint order. It has no scale, no layers and no lookups by name, so its time is a floor
// for the engine's.
struct Peer {
    int count;
    std::vector<int> parents;
    std::vector<std::vector<Key>> clips[3]; // [clip][joint] keys
    std::vector<float> angles;
    std::vector<double> world; // 6 per joint: m11 m12 m21 m22 m41 m42
    std::vector<float> positionX;
    // One clock per clip. They advance together here, but are kept and wrapped apart, as
    // separately playing clips would be.
    float times[3] = {0, 0, 0};

    explicit Peer(const Rig& rig) : count(int(rig.parents.size())), parents(rig.parents)
    {
        for (int c = 0; c < 3; ++c) {
            // Joints outside and keys inside, with one seed running through the whole clip, is the
            // order in which ClipJson calls Noise. Swapping the loops would give the peer other
            // keys.
            unsigned seed = unsigned(c + 1);
            clips[c].resize(size_t(count));
            for (int j = 0; j < count; ++j)
                for (int k = 0; k < kKeys; ++k)
                    clips[c][size_t(j)].push_back(Key{float(double(k) / (kKeys - 1)), float(Noise(seed)), kCurves[(j + k) % 4]});
        }
        angles.assign(size_t(count), 0.0f);
        world.assign(size_t(count) * 6, 0.0);
        positionX.assign(size_t(count), 8.0f);
        // The root sits at the origin; every other joint is 8 from its parent.
        positionX[0] = 0.0f;
    }

    // Finds the interval that holds n by a scan from the first key. The intervals are closed on
    // the left and open on the right, so a time that falls on a key belongs to the interval
    // starting there.
    static float Sample(const std::vector<Key>& keys, float n)
    {
        for (int k = 0; k + 1 < kKeys; ++k) {
            if (keys[size_t(k)].time <= n && n < keys[size_t(k) + 1].time) {
                Interpolation curve = keys[size_t(k)].curve;
                // A None key borrows the curve of the nearest earlier key that has one. Joint 1
                // has SineInOut, QuadOut, None, so its third interval runs on QuadOut. Joint 3
                // starts with None and has nothing before it, so None itself goes to Interpolate
                // for its first interval.
                for (int j = k - 1; curve == Interpolation::None && j >= 0; --j) curve = keys[size_t(j)].curve;
                // The place within the interval, from 0 up to 1. For n = 0.5 the keys are at 3/7
                // and 4/7, so x is 0.5.
                const float x = (n - keys[size_t(k)].time) / (keys[size_t(k) + 1].time - keys[size_t(k)].time);
                return Interpolate(curve, keys[size_t(k)].value, keys[size_t(k) + 1].value, x);
            }
        }
        // Reached when n is at or past the last key; the last value is held.
        return keys.back().value;
    }

    // Works in three passes: sample and blend at the current times, advance the clocks, then build
    // the matrices. The first frame therefore shows time 0, and dt only affects the next one.
    void Frame(float dt)
    {
        const float f = 0.4f;
        for (int j = 0; j < count; ++j) {
            const float a = Sample(clips[0][size_t(j)], times[0]);
            const float b = Sample(clips[1][size_t(j)], times[1]);
            const float c = Sample(clips[2][size_t(j)], times[2]);
            // The two motions share a weight of one, and the additive clip is laid on top at half
            // strength. With a = 0.5, b = -0.5 and c = 0.2 this is 0.3 - 0.2 + 0.1 = 0.2.
            angles[size_t(j)] = a * (1 - f) + b * f + c * 0.5f;
        }
        for (float& t : times) {
            t += dt;
            // Keeps the remainder instead of going back to 0, so the loop does not lose time: 1.01
            // becomes 0.01.
            if (t >= 1.0f) t = std::fmod(t, 1.0f);
        }
        // A parent's number is lower than its child's, so its world matrix is finished by the time
        // the child reads it, and one pass is enough.
        for (int j = 0; j < count; ++j) {
            const double c = std::cos(double(angles[size_t(j)])), s = std::sin(double(angles[size_t(j)]));
            const double l41 = positionX[size_t(j)], l42 = 0;
            double* w = &world[size_t(j) * 6];
            const int p = parents[size_t(j)];
            if (p < 0) {
                // Without a parent, the local matrix is the world matrix.
                w[0] = c, w[1] = s, w[2] = -s, w[3] = c, w[4] = l41, w[5] = l42;
                continue;
            }
            const double* q = &world[size_t(p) * 6];
            // Local times parent, with row vectors and the translation in the last row. Under a
            // parent turned a quarter circle (q[0] = 0, q[1] = 1), the offset of 8 along x becomes
            // 8 along y, added to the parent's own position.
            w[0] = c * q[0] + s * q[2];
            w[1] = c * q[1] + s * q[3];
            w[2] = -s * q[0] + c * q[2];
            w[3] = -s * q[1] + c * q[3];
            w[4] = l41 * q[0] + l42 * q[2] + q[4];
            w[5] = l41 * q[1] + l42 * q[3] + q[5];
        }
        // Nothing reads the matrices after this, so their address is handed to the benchmark
        // library to count as used.
        benchmark::DoNotOptimize(world.data());
    }
};

// Building the rig and parsing the clips happen before the loop and are not timed. An item is one
// joint, so the rates for 64 and 256 joints can be compared directly.
void BM_BodyUpdate(benchmark::State& state)
{
    Rig rig(int(state.range(0)), state.range(1) == 1);
    rig.Animate();
    for (auto _ : state) rig.body->Update();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
void BM_HandWritten(benchmark::State& state)
{
    // The rig is needed only for its parent list, so Animate() is left out; Peer makes its own
    // keys.
    Rig rig(int(state.range(0)), state.range(1) == 1);
    Peer peer(rig);
    for (auto _ : state) peer.Frame(1.0f / 60.0f);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
void UpdateArgs(benchmark::internal::Benchmark* b)
{
    for (int n : {64, 256})
        for (int shape : {0, 1}) b->Args({n, shape});
}
BENCHMARK(BM_BodyUpdate)->Apply(UpdateArgs);
BENCHMARK(BM_HandWritten)->Apply(UpdateArgs);

// ---- drawing ------------------------------------------------------------------------------------

constexpr unsigned kWidth = 800, kHeight = 600;
// 16,000 quads a frame for either way of drawing.
constexpr int kBodies = 1000, kJointsPerBody = 16;

// Window, device, texture, bodies and quads for all the drawing benchmarks. Whatever one of them
// changes in the GL state or in the joints is still there for the next.
struct DrawContext {
    DrawContext()
    {
        BenchGraphics::ServeSources();
        device = BenchGraphics::OpenWindowAndDevice(queue, "skeleton bench", kWidth, kHeight);
        ImageInfo image(8, 8, 4);
        for (int i = 0; i < image.data.Count(); ++i) image.data.Data()[i] = char(200);
        const unsigned id =
            device->GetTextureManager()->LoadTextureFromImageInfo(image, TextureMagFilter::Nearest, TextureMinFilter::Nearest);
        texture = TextureLocation(id, false, 1);
        unsigned seed = 7;
        for (int b = 0; b < kBodies; ++b) {
            auto joints = std::make_shared<JointCollection>();
            auto root = std::make_shared<Joint>(IString("r"), Vector2T<double>(), Size<unsigned int>(8, 8));
            joints->SetRoot(root);
            std::vector<std::shared_ptr<Joint>> all{root};
            for (int j = 1; j < kJointsPerBody; ++j) {
                auto joint = std::make_shared<Joint>(IString("j%d", j), Vector2T<double>(), Size<unsigned int>(8, 8));
                // Three children a joint: 1 to 3 hang from the root, 4 to 6 from joint 1, and 13
                // to 15 from joint 4.
                all[size_t((j - 1) / 3)]->AddChild(Vector2T<float>(6, 2), joint);
                joint->GetTransform().rotation = float(Noise(seed));
                all.push_back(joint);
            }
            // An offset of -4 and a size of 8 put each joint's quad from -4 to 4 around its
            // origin, the same corners as those given to `corner` below.
            for (auto& j : all) j->SetTexture("skin", texture, Vector2T<float>(-4, -4), Rect<int, unsigned int>(0, 0, 8, 8));
            // Maps Noise from -1..1 to 40..740 across and 40..540 down, which keeps every root
            // inside the 800 by 600 window.
            root->GetTransform().position = Vector2T<double>(40 + 700 * (Noise(seed) + 1) / 2, 40 + 500 * (Noise(seed) + 1) / 2);
            // Comes after the rotations and the root's position are set, and before ToWorld is
            // read below; the stored corners are fixed from then on.
            root->GetTransform().UpdateMatrix();
            bodies.push_back(joints);
            // The same quads, corners computed once.
            for (auto& j : all) {
                const Transform2D& t = j->GetTransform();
                auto corner = [&](float x, float y, int tx, int ty) {
                    const Vector2T<double> p = t.ToWorld(x, y);
                    return Sprite::VertexInfo{Vector2T<float>(float(p.x), float(p.y)), Point<int>(tx, ty)};
                };
                // Corners go row by row, not round the edge, each with its place in the 8 by 8
                // texture.
                quads.push_back({corner(-4, -4, 0, 0), corner(4, -4, 8, 0), corner(-4, 4, 0, 8), corner(4, 4, 8, 8)});
            }
        }
    }
    // The context is built on the first call, so a run filtered down to updates or Lua opens no
    // window.
    static DrawContext& Get()
    {
        static DrawContext context;
        return context;
    }

    EventQueue queue;
    GraphicsDevice* device = nullptr;
    TextureLocation texture;
    std::vector<std::shared_ptr<JointCollection>> bodies;
    struct Quad {
        Sprite::VertexInfo a, b, c, d;
    };
    // In drawing order: body by body, and within each by joint number.
    std::vector<Quad> quads;
};

// Starts at each body's root with a zero offset, so the joints land where the stored quads are.
// All the bodies go into one Begin/End pair, just as the quads do, which keeps the batching alike.
void DrawBodies(DrawContext& c)
{
    Sprite& sprite = *c.device->GetSprite();
    sprite.Begin();
    for (const auto& b : c.bodies) b->GetRoot()->Render(Vector2T<float>(0, 0));
    sprite.End();
}

void DrawQuads(DrawContext& c)
{
    Sprite& sprite = *c.device->GetSprite();
    const Color white = Color::FromPacked(0xFFFFFFFFu);
    sprite.Begin();
    for (const auto& q : c.quads) sprite.Draw(c.texture, q.a, q.b, q.c, q.d, white, 0.0f);
    sprite.End();
}

// The drawing function is a template argument, so both versions run exactly the same loop around
// it.
template <void (*Draw)(DrawContext&)>
void BM_Render(benchmark::State& state)
{
    DrawContext& c = DrawContext::Get();
    glEnable(GL_RASTERIZER_DISCARD);
    for (auto _ : state) {
        c.device->RenderStart();
        Draw(c);
        // Waits until GL has carried out the frame, so that its work is counted in this iteration
        // and does not pile up for a later one.
        glFinish();
        c.device->RenderEnd();
    }
    // The setting belongs to the shared GL context. Left on, it would make the BM_Frame benchmarks
    // drop their triangles and their clears too.
    glDisable(GL_RASTERIZER_DISCARD);
    state.SetItemsProcessed(state.iterations() * kBodies * kJointsPerBody);
}
void BM_Render_Bodies(benchmark::State& state) { BM_Render<&DrawBodies>(state); }
void BM_Render_Quads(benchmark::State& state) { BM_Render<&DrawQuads>(state); }
BENCHMARK(BM_Render_Bodies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render_Quads)->Unit(benchmark::kMillisecond);

// As a game draws them: each body's update (world boxes, no animator) just before the drawing,
// which then finds its joints in the cache; the update is not timed.
void BM_Render_BodiesAfterUpdate(benchmark::State& state)
{
    DrawContext& c = DrawContext::Get();
    std::vector<std::shared_ptr<Body>> bodies;
    glEnable(GL_RASTERIZER_DISCARD);
    for (auto _ : state) {
        // The pause is inside the loop because each frame needs a fresh update before it; one
        // update ahead of the loop would serve only the first frame.
        state.PauseTiming();
        for (const auto& b : c.bodies) b->GetRoot()->Update();
        state.ResumeTiming();
        c.device->RenderStart();
        DrawBodies(c);
        glFinish();
        c.device->RenderEnd();
    }
    glDisable(GL_RASTERIZER_DISCARD);
    state.SetItemsProcessed(state.iterations() * kBodies * kJointsPerBody);
}
BENCHMARK(BM_Render_BodiesAfterUpdate)->Unit(benchmark::kMillisecond);

template <void (*Draw)(DrawContext&)>
void BM_Frame(benchmark::State& state)
{
    DrawContext& c = DrawContext::Get();
    for (auto _ : state) {
        c.device->RenderStart();
        c.device->Clear(Color(0, 0, 0, 255));
        Draw(c);
        c.device->Present();
        c.device->RenderEnd();
    }
    // One frame an iteration, multiplied by the iterations and divided by the time: 120 iterations
    // in 2 seconds show as 60.
    state.counters["fps"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
void BM_Frame_Bodies(benchmark::State& state) { BM_Frame<&DrawBodies>(state); }
void BM_Frame_Quads(benchmark::State& state) { BM_Frame<&DrawQuads>(state); }
// Wall time, because a software rasteriser works on threads of its own, which the main thread's
// processor time would miss.
BENCHMARK(BM_Frame_Bodies)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Frame_Quads)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// ---- Lua ----------------------------------------------------------------------------------------

int Bare(lua_State*) { return 0; }

const char* const kLuaSetup = R"lua(
local c = JointCollection2D()
joint = Joint2D('r', Vector2(), Size(4, 4))
c.root = joint
local clips = ClipCollection2D(c)
clips:addClip({name = 'c', time = 1, jointClips = {{jointName = 'r', data = {{samples = {{value = 1}}}}}}})
local body = JointBody2D(c)
body:setAnimator(clips, AnimatorData2D.new({parameters = {'Float speed'}, layers = {{states = {{name = 's', clipName = 'c'}}}}}))
animator = body.animator
function loopAngle(n) local j = joint for i = 1, n do j.angle = 0.5 end end
function loopAngleChanging(n) local j = joint for i = 1, n do j.angle = i end end
function loopBareAngle(n) local j, f = joint, bare for i = 1, n do f(j, 0.5) end end
function loopSetFloat(n) local a = animator for i = 1, n do a:setFloat('speed', i) end end
function loopBareSetFloat(n) local a, f = animator, bare for i = 1, n do f(a, 'speed', i) end end
)lua";

struct LuaContext {
    LuaContext()
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        tolua_Kelvane_open(L);
        OpenEngineExtensionBindings(L);
        lua_pushcfunction(L, &Bare);
        lua_setglobal(L, "bare");
        // The script creates engine objects as it loads, so the bindings have to be open by now.
        // If it fails, the loops would not exist, so the message is printed and the run ends.
        if (luaL_dostring(L, kLuaSetup) != 0) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            std::abort();
        }
    }
    ~LuaContext() { lua_close(L); }
    // Runs a global loop function with n passes and returns the processor seconds used. The
    // lookups come before the clock starts, and the single protected call is spread over n passes.
    // The call takes the function and its argument off the stack and leaves no result, so repeated
    // use does not grow the stack.
    double Time(const char* loop, long n)
    {
        lua_getglobal(L, loop);
        lua_pushnumber(L, double(n));
        const std::clock_t start = std::clock();
        if (lua_pcall(L, 1, 0, 0) != 0) std::abort();
        return double(std::clock() - start) / CLOCKS_PER_SEC;
    }
    lua_State* L;
};

// BM_Lua picks a loop by its index here, so a new entry also needs a wider DenseRange below.
const char* const kLuaLoops[] = {"loopAngle", "loopBareAngle", "loopSetFloat", "loopBareSetFloat", "loopAngleChanging"};

void BM_Lua(benchmark::State& state)
{
    LuaContext lua;
    const char* loop = kLuaLoops[state.range(0)];
    // A first run outside the timing, so that first-use costs stay out of the figures.
    lua.Time(loop, 10000);
    for (auto _ : state) lua.Time(loop, 10000);
    state.SetItemsProcessed(state.iterations() * 10000);
    state.SetLabel(loop);
}
BENCHMARK(BM_Lua)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// ---- ratios --------------------------------------------------------------------------------------

constexpr int kRounds = 7;
// Frames per drawing round: enough that a round spans tens of milliseconds of processor time,
// well above the clock's grain and a scheduler tick.
constexpr int kDrawFrames = 40;

// Takes a copy, so the caller's order survives the sort. For the seven rounds it returns the
// fourth smallest; v must not be empty.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Processor seconds for f() run n times (with the rasteriser discarding, the driver's threads
// stay idle).
template <class F>
double CpuSeconds(int n, F&& f)
{
    // std::clock counts the processor time of the whole process, not only of this thread, so
    // waiting is free but work on other threads is included.
    const std::clock_t start = std::clock();
    for (int i = 0; i < n; ++i) f();
    return double(std::clock() - start) / CLOCKS_PER_SEC;
}

void BM_SkeletonRatios(benchmark::State& state)
{
    for (auto _ : state) {
        // Updates.
        for (int n : {64, 256}) {
            for (int shape : {0, 1}) {
                Rig rig(n, shape == 1);
                rig.Animate();
                Peer peer(rig);
                std::vector<double> r;
                // Keeps the joint updates per round equal for both sizes: 3,120 frames of 64
                // joints and 780 frames of 256 both make 199,680.
                const int frames = 20000 / n * 10;
                for (int round = 0; round < kRounds; ++round) {
                    // The two sides run back to back and are divided within the round, so a slow
                    // change in the machine's speed touches both and mostly cancels out.
                    const double ours = CpuSeconds(frames, [&] { rig.body->Update(); });
                    const double theirs = CpuSeconds(frames, [&] { peer.Frame(1.0f / 60.0f); });
                    r.push_back(ours / theirs);
                }
                state.counters[std::string("update_") + std::to_string(n) + (shape ? "_chain" : "_tree") + "_ratio"] = Median(r);
            }
        }
        // Drawing (processor work: the rasteriser discards).
        {
            DrawContext& c = DrawContext::Get();
            glEnable(GL_RASTERIZER_DISCARD);
            // The same frame as in BM_Render, taken as a plain function pointer so that one lambda
            // serves both sides.
            auto frame = [&](void (*draw)(DrawContext&)) {
                c.device->RenderStart();
                draw(c);
                glFinish();
                c.device->RenderEnd();
            };
            std::vector<double> r, ms;
            for (int round = 0; round < kRounds; ++round) {
                const double ours = CpuSeconds(kDrawFrames, [&] { frame(&DrawBodies); });
                const double theirs = CpuSeconds(kDrawFrames, [&] { frame(&DrawQuads); });
                r.push_back(ours / theirs);
                // Seconds for 40 frames to milliseconds for one: 0.2 s gives 5 ms.
                ms.push_back(ours / kDrawFrames * 1000);
            }
            glDisable(GL_RASTERIZER_DISCARD);
            state.counters["render_ratio"] = Median(r);
            state.counters["render_bodies_cpu_ms"] = Median(ms);
        }
        // Lua.
        {
            LuaContext lua;
            const long n = 1000000;
            // One shorter run of every loop before the first round, so that no pair has a cold
            // side.
            for (const char* loop : kLuaLoops) lua.Time(loop, n / 10);
            std::vector<double> angle, angleChanging, setFloat;
            for (int round = 0; round < kRounds; ++round) {
                const double a = lua.Time("loopAngle", n), ab = lua.Time("loopBareAngle", n);
                const double ac = lua.Time("loopAngleChanging", n);
                const double s = lua.Time("loopSetFloat", n), sb = lua.Time("loopBareSetFloat", n);
                angle.push_back(a / ab);
                // Divided by the same bare loop as loopAngle, since the bare function is given the
                // same number of arguments and ignores their values.
                angleChanging.push_back(ac / ab);
                setFloat.push_back(s / sb);
            }
            state.counters["lua_angle_ratio"] = Median(angle);
            state.counters["lua_angle_changing_ratio"] = Median(angleChanging);
            state.counters["lua_set_float_ratio"] = Median(setFloat);
        }
    }
}
// One iteration is enough: the rounds are inside it, and a further iteration would only overwrite
// the counters.
BENCHMARK(BM_SkeletonRatios)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
