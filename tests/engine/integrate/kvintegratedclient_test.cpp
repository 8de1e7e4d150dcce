// The client under a real window and device (Xvfb, Mesa's software renderer): frames read back
// from the display target and from the window, resizing, closing, stop signals and listeners
// that fail.
#include <gtest/gtest.h>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/kvscriptnotify.h"
#include "ecs/kvgameobject.h"
#include "ecs/kvmeshrendersystem.h"
#include "graphics/baselightingpass.h"
#include "graphics/rendertarget.h"
#include "input/kvinput.h"
#include "integrate/app/kvgame.h"
#include "integrate/app/kvintegratedclient.h"
#include "integrate/kvtime.h"
#include "platform/kvsignals.h"
#include "script/luacallback.h"
#include "script/luainterrupt.h"
#include "script/luavirtualmachine.h"
#include "support/kvclienttest.h"
#include "support/kvgraphicstest.h"
#include "support/kvtestutil.h"

using namespace Kelvane;
using ECS::ComponentID;
using GraphicsTest::MakeImage;
using GraphicsTest::Near;

namespace {

const Color kBlue(0, 0, 255, 255);

// Counts the loop's exits; everything else is the engine's client.
class TestClient : public IntegratedClient {
public:
    void OnExit() override
    {
        ++exits;
        IntegratedClient::OnExit();
    }
    int exits = 0;
};

// Records what the script error notification receives on this thread while the scope lives.
class ReportedErrors {
public:
    ReportedErrors()
    {
        s_texts.clear();
        m_previous = SetCurrentThreadScriptExceptionRaiser([](const char* text) { s_texts.push_back(text); });
    }
    ~ReportedErrors() { SetCurrentThreadScriptExceptionRaiser(m_previous); }
    const std::vector<std::string>& Texts() const { return s_texts; }

private:
    static std::vector<std::string> s_texts;
    ScriptExceptionRaiser m_previous = nullptr;
};
std::vector<std::string> ReportedErrors::s_texts;

class Client : public ::testing::Test {
protected:
    static constexpr unsigned kWidth = 160;
    static constexpr unsigned kHeight = 128;

    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
        IntegratedEnv::SetCurrentClientThread();
        ECS::EntityManager::GetInstance().RemoveAll();
        GraphicsTest::UseShaderAssets();
        StartClient();
    }
    void TearDown() override
    {
        if (client) EndClient();
    }

    void StartClient()
    {
        client = std::make_unique<TestClient>();
        g_gameWindow.InitWindow(&client->GetEventQueue(), "client test", kWidth, kHeight, false,
                                Size<unsigned int>(kWidth, kHeight), kHeight);
        client->Start();
        device = g_pGraphicsDevice;
    }
    // The loop's exit when it has not run, then what a program does after it.
    void EndClient()
    {
        if (client->exits == 0) client->OnExit();
        client.reset();
        Game::Exit();
        device = nullptr;
    }

    void Frame() { ClientTest::Frame(*client); }

    RenderTarget& DisplayTarget() { return *device->GetRenderTargetManager()->Get(client->GetDisplayRenderTargetID()); }

    Color TargetPixel(int x, int y) { return ClientTest::DisplayTargetPixel(*client, x, y); }
    // A pixel of what the window shows (the buffer presented last), rows counted from the top.
    Color WindowPixel(int x, int y)
    {
        glFinish();
        unsigned char p[4] = {};
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, static_cast<int>(g_gameWindow.GetWindowHeight()) - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        glReadBuffer(GL_BACK);
        return Color(p[0], p[1], p[2], p[3]);
    }

    std::unique_ptr<TestClient> client;
    GraphicsDevice* device = nullptr;
};

constexpr double kCubeDistance = 3.0;

// A camera at the origin looking along +Z, and one cube kCubeDistance in front of it.
void MakeScene()
{
    GameObject eye = GameObject::Instantiate();
    eye.AddComponent(ComponentID::Camera);
    GameObject cube = GameObject::Instantiate();
    cube.AddComponent(ComponentID::MeshFilter);
    cube.AddComponent(ComponentID::MeshRenderer);
    cube.GetComponent<ECS::TransformComponent>()->SetPosition(Vector3T<double>(0, 0, kCubeDistance));
}

struct V3 {
    double x, y, z;
    V3 operator-(const V3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    V3 operator*(double s) const { return {x * s, y * s, z * s}; }
    double Dot(const V3& o) const { return x * o.x + y * o.y + z * o.z; }
    double Length() const { return std::sqrt(Dot(*this)); }
    V3 Unit() const { return *this * (1.0 / Length()); }
};

// The colour the lighting gives the cube's near face at the pixel (x, y) of a target of
// width x height, for an albedo and no specular map, with the light where the mesh render
// system left it. In view space: the face is the plane z = -(distance - 0.5), facing the viewer.
Color LitNearFace(const Color& albedo, int x, int y, unsigned width, unsigned height, const MatrixT<float>& projection)
{
    const double depth = kCubeDistance - 0.5;
    const double ndcX = (x + 0.5) * 2.0 / width - 1.0;
    const double ndcY = 1.0 - (y + 0.5) * 2.0 / height;
    const V3 p{ndcX * depth / projection._11, ndcY * depth / projection._22, -depth};
    const V3 n{0, 0, 1};
    const double a = MeshRenderSystemWrapper::GetLightAngle();
    const float angle = static_cast<float>(a);
    // The camera looks along world +Z: view space mirrors x and z.
    const Vector3T<float> lw = MeshRenderSystemWrapper::GetLightWorldPosition();
    const V3 lamp{-lw.x, lw.y, -lw.z};
    const V3 sun{0.1f * angle - 0.2f, 0.2f * angle - 1.0f, -0.3f};
    const double sunTerm = 0.05 + 0.84 * std::max(n.Dot((sun * -1.0).Unit()), 0.0);
    const V3 toLamp = lamp - p;
    const double d = toLamp.Length();
    const double attenuation = 1.0 / (1.0 + 0.09 * d + 0.032 * d * d);
    const double lampTerm = attenuation * (0.05 + 0.8 * std::max(n.Dot(toLamp.Unit()), 0.0));
    auto channel = [&](int c) { return static_cast<int>(std::lround(std::min(255.0, c * (sunTerm + lampTerm)))); };
    return Color(channel(albedo.red), channel(albedo.green), channel(albedo.blue), 255);
}

} // namespace

TEST_F(Client, StartMakesTheDeviceAndADisplayTargetAtTheDisplayResolution)
{
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(IntegratedClient::GetMain(), client.get());
    EXPECT_EQ(Time::GetMainClientEnv(), client.get());
    EXPECT_EQ(GameFramework::GetCurrent(), client->GetFramework());
    ASSERT_NE(client->GetDisplayRenderTargetID(), 0u);
    EXPECT_EQ(DisplayTarget().GetWidth(), kWidth);
    EXPECT_EQ(DisplayTarget().GetHeight(), kHeight);
    EXPECT_EQ(DisplayTarget().GetDepthFormat(), DepthFormat::Depth24Stencil8);
    ASSERT_NE(client->GetFramework()->GetMeshRenderSystem(), nullptr);
    EXPECT_NE(MeshRenderSystemWrapper::GetLightingPass(), nullptr);

    // A second client is not the main one, and a device that exists is not made again.
    {
        IntegratedClient second;
        second.Start();
        EXPECT_EQ(IntegratedClient::GetMain(), client.get());
        EXPECT_EQ(g_pGraphicsDevice, device);
        EXPECT_EQ(second.GetDisplayRenderTargetID(), 0u);
        second.OnExit();
    }
    // A main client that goes takes the time queries' record with it.
    client->OnExit();
    TestClient* const gone = client.get();
    client.release();
    delete gone;
    EXPECT_EQ(IntegratedClient::GetMain(), nullptr);
    EXPECT_EQ(Time::GetMainClientEnv(), nullptr);
    EXPECT_FLOAT_EQ(Time::GetDeltaTime(), 1.0f / 60.0f);
    Game::Exit();
}

// A camera and a lit, textured cube: the expected image in the display target and on the window.
TEST_F(Client, ACameraSeesTheLitTexturedCubeInTheTargetAndOnTheWindow)
{
    MakeScene();
    // Four texels, nearest filtering: each quarter of the near face shows one.
    const Color texels[4] = {Color(200, 40, 40, 255), Color(40, 200, 40, 255), Color(40, 40, 200, 255),
                             Color(200, 200, 40, 255)};
    const unsigned diffuse = device->GetTextureManager()->LoadTextureFromImageInfo(
        MakeImage(2, 2, [&](unsigned x, unsigned y) { return texels[y * 2 + x]; }), TextureMagFilter::Nearest,
        TextureMinFilter::Nearest);
    const unsigned black = device->GetTextureManager()->LoadTextureFromImageInfo(
        MakeImage(1, 1, [](unsigned, unsigned) { return Color(0, 0, 0, 255); }), TextureMagFilter::Nearest,
        TextureMinFilter::Nearest);
    BaseLightingPass& pass = *MeshRenderSystemWrapper::GetLightingPass();

    // Without a diffuse map nothing is drawn, yet the light moves.
    const float angleBefore = MeshRenderSystemWrapper::GetLightAngle();
    Frame();
    EXPECT_FLOAT_EQ(MeshRenderSystemWrapper::GetLightAngle(), angleBefore + 0.05f);
    EXPECT_TRUE(Near(TargetPixel(80, 64), kBlue, 0));
    EXPECT_EQ(device->GetDrawCallsLastFrame(), 0u) << "nothing drawn yet";

    pass.SetDiffuseMap(diffuse);
    pass.SetSpecularMap(black);
    // The program's blending survives the frame's opaque copy to the window.
    device->GetBlendState()->SetBlend(Blend::SourceAlpha, Blend::InverseSourceAlpha);
    Frame();
    EXPECT_EQ(device->GetBlendState()->GetColorSourceBlend(), Blend::SourceAlpha);
    EXPECT_EQ(device->GetBlendState()->GetColorDestinationBlend(), Blend::InverseSourceAlpha);

    const MatrixT<float>& projection = client->GetFramework()->GetCurrentScene()[0].entries[0].projectionMatrix;
    // The cube's near face spans +-0.5 / 2.5 of the view; the camera mirrors world x.
    const int half = static_cast<int>(0.5 / 2.5 * projection._22 * kHeight / 2);
    ASSERT_GT(half, 8);
    const int cx = kWidth / 2, cy = kHeight / 2;
    const struct {
        int x, y;
        Color albedo;
    } quarters[] = {
        {cx - half / 2, cy - half / 2, texels[3]}, // top left: world +x, +y: u 1, v 1
        {cx + half / 2, cy - half / 2, texels[2]}, // top right: u 0, v 1
        {cx - half / 2, cy + half / 2, texels[1]}, // bottom left: u 1, v 0
        {cx + half / 2, cy + half / 2, texels[0]}, // bottom right: u 0, v 0
    };
    for (const auto& q : quarters) {
        const Color expected = LitNearFace(q.albedo, q.x, q.y, kWidth, kHeight, projection);
        EXPECT_TRUE(Near(TargetPixel(q.x, q.y), expected, 3, false)) << q.x << "," << q.y;
        EXPECT_TRUE(Near(WindowPixel(q.x, q.y), expected, 3, false)) << q.x << "," << q.y;
    }
    // Just outside the face: the cleared background, in the target and on the window.
    for (const int dx : {-half - 3, half + 3}) {
        EXPECT_TRUE(Near(TargetPixel(cx + dx, cy), kBlue, 0)) << dx;
        EXPECT_TRUE(Near(WindowPixel(cx + dx, cy), kBlue, 0)) << dx;
    }
    EXPECT_TRUE(Near(WindowPixel(cx, cy - half - 3), kBlue, 0));
}

// A frame that draws nothing costs the window's clear: the display target, clear already, is neither
// cleared again nor copied, and still reads as cleared; it is not presented either, so the window
// goes on showing the last frame that drew. A frame that draws is copied and presented as before,
// and the next empty frame clears the target again.
TEST_F(Client, AFrameThatDrawsNothingNeitherClearsNorCopiesAClearTarget)
{
    const Color red(255, 0, 0, 255);
    bool draw = false;
    client->GetOnRenderListeners().Add([&] {
        if (draw) device->DrawRect2D(Rect<float, unsigned int>(2, 2, 8, 8), red, 0.0f);
    });
    const struct {
        bool draw;
        uint64_t writes;     // clears and draws of the frame
        unsigned drawCalls;  // of the frame
        Color at5;           // at (5, 5) in the target and on the window
        uint64_t presents;   // of the frame
    } frames[] = {
        {false, 2, 0, kBlue, 0}, // a new target: the window's clear and the target's
        {false, 1, 0, kBlue, 0}, // the window's clear only
        // The rectangle and the copy (the target was clear), which covers the window: no clear
        // of the window, and the copy draws nothing.
        {true, 2, 1, red, 1},
        {false, 2, 0, kBlue, 0}, // the target is cleared again, nothing is copied
        {false, 1, 0, kBlue, 0},
    };
    for (size_t i = 0; i < sizeof(frames) / sizeof(frames[0]); ++i) {
        SCOPED_TRACE(i);
        draw = frames[i].draw;
        const uint64_t before = device->GetWriteCount();
        const uint64_t presentsBefore = device->GetPresentCount();
        Frame();
        EXPECT_EQ(device->GetWriteCount() - before, frames[i].writes);
        EXPECT_EQ(device->GetPresentCount() - presentsBefore, frames[i].presents);
        EXPECT_EQ(device->GetDrawCalls(), frames[i].drawCalls);
        EXPECT_TRUE(Near(TargetPixel(5, 5), frames[i].at5, 0));
        EXPECT_TRUE(Near(WindowPixel(5, 5), frames[i].at5, 0));
        EXPECT_TRUE(Near(WindowPixel(40, 40), kBlue, 0));
    }
}

// A client drawing straight into the window: each frame reaches the window as the copy would have
// brought it, with no copy and one clear, and the display target is left as it was.
TEST_F(Client, FramesDrawnStraightIntoTheWindowShowTheSamePixelsWithoutTheCopy)
{
    const Color red(255, 0, 0, 255);
    bool draw = false;
    client->GetOnRenderListeners().Add([&] {
        if (draw) device->DrawRect2D(Rect<float, unsigned int>(2, 2, 8, 8), red, 0.0f);
    });
    // The target holds a drawn frame, which the frames drawn straight into the window leave there.
    draw = true;
    Frame();
    ASSERT_TRUE(Near(TargetPixel(5, 5), red, 0));
    client->SetDrawsStraightToWindow(true);
    const struct {
        bool straight;
        bool draw;
        uint64_t writes; // clears, draws and copies of the frame
        Color at5;       // at (5, 5) on the window
    } frames[] = {
        {true, false, 0, red},  // nothing drawn: not presented, the window keeps the last frame
        {true, true, 2, red},   // the window's clear and the rectangle: no copy
        {true, false, 0, red},
        {false, true, 3, red},  // through the target again: its clear, the rectangle, the copy
        {true, true, 2, red},
    };
    for (size_t i = 0; i < sizeof(frames) / sizeof(frames[0]); ++i) {
        SCOPED_TRACE(i);
        client->SetDrawsStraightToWindow(frames[i].straight);
        draw = frames[i].draw;
        const uint64_t before = device->GetWriteCount();
        Frame();
        EXPECT_EQ(device->GetWriteCount() - before, frames[i].writes);
        EXPECT_TRUE(Near(WindowPixel(5, 5), frames[i].at5, 0));
        EXPECT_TRUE(Near(WindowPixel(40, 40), kBlue, 0));
        EXPECT_TRUE(Near(TargetPixel(5, 5), red, 0)) << "the target keeps its last frame";
    }
}

TEST_F(Client, EveryCameraRunMovesTheLightAlongItsCircle)
{
    GameObject::Instantiate().AddComponent(ComponentID::Camera);
    GameObject second = GameObject::Instantiate();
    second.AddComponent(ComponentID::Camera);
    second.GetComponent<ECS::CameraComponent>()->SetTargetDisplay(5);
    float angle = MeshRenderSystemWrapper::GetLightAngle();
    Frame();
    Frame();
    // Two cameras, two frames: four steps, summed in single precision.
    for (int i = 0; i < 4; ++i) angle += 0.05f;
    EXPECT_EQ(MeshRenderSystemWrapper::GetLightAngle(), angle);
    const Vector3T<float> light = MeshRenderSystemWrapper::GetLightWorldPosition();
    EXPECT_FLOAT_EQ(light.x, 2 * std::cos(angle));
    EXPECT_FLOAT_EQ(light.y, 3.0f);
    EXPECT_FLOAT_EQ(light.z, 2 * std::sin(angle));
}

// The window grows: on the next frame the viewport, the display target and the camera's projection
// follow, the resize listeners have run once, and the cube keeps its shape on screen.
TEST_F(Client, AResizeGivesTheNewSizeOnTheNextFrame)
{
    MakeScene();
    const unsigned diffuse = device->GetTextureManager()->LoadTextureFromImageInfo(
        MakeImage(1, 1, [](unsigned, unsigned) { return Color(220, 220, 220, 255); }), TextureMagFilter::Nearest,
        TextureMinFilter::Nearest);
    MeshRenderSystemWrapper::GetLightingPass()->SetDiffuseMap(diffuse);
    int resizes = 0;
    client->GetOnWindowResizeListeners().Add([&] { ++resizes; });
    Frame();
    const MatrixT<float> before = client->GetFramework()->GetCurrentScene()[0].entries[0].projectionMatrix;

    const unsigned wide = 2 * kWidth;
    glfwSetWindowSize(g_gameWindow.GetPlatformWindow(), static_cast<int>(wide), static_cast<int>(kHeight));
    ASSERT_TRUE(KvTest::PumpUntil([&] { client->StartProcessEvent(); },
                                  [&] { return g_gameWindow.GetWindowWidth() == wide; }, 5000));
    EXPECT_EQ(resizes, 1);
    EXPECT_EQ(device->GetViewport(), Viewport(0, 0, wide, kHeight, 0.0f, 1.0f));
    EXPECT_EQ(DisplayTarget().GetWidth(), wide);
    EXPECT_EQ(DisplayTarget().GetHeight(), kHeight);

    Frame();
    const MatrixT<float>& after = client->GetFramework()->GetCurrentScene()[0].entries[0].projectionMatrix;
    EXPECT_FLOAT_EQ(after._11, before._11 / 2) << "twice the aspect";
    EXPECT_FLOAT_EQ(after._22, before._22);
    // The face is as many pixels wide as before, around the new centre; a stale projection would
    // have stretched it to twice that.
    const int half = static_cast<int>(0.5 / 2.5 * after._22 * kHeight / 2);
    const int cx = static_cast<int>(wide / 2), cy = kHeight / 2;
    EXPECT_FALSE(Near(WindowPixel(cx, cy), kBlue, 40));
    EXPECT_FALSE(Near(WindowPixel(cx + half - 2, cy), kBlue, 40));
    EXPECT_TRUE(Near(WindowPixel(cx + half + 3, cy), kBlue, 0));
    EXPECT_TRUE(Near(WindowPixel(cx - half - 3, cy), kBlue, 0));
    // One copy across the whole window, not the old size's image repeated.
    EXPECT_TRUE(Near(WindowPixel(cx / 2, cy), kBlue, 0));
}

// Closing the window, SIGINT and SIGTERM all end the loop the same way: no tick and no frame after
// the request (though the loop is behind), one exit, and Run returns.
TEST_F(Client, CloseRequestsAndStopSignalsEndTheLoopCleanly)
{
    enum Stop { CloseWindow, Interrupt, Terminate };
    for (const Stop stop : {CloseWindow, Interrupt, Terminate}) {
        SCOPED_TRACE(stop);
        if (!client) StartClient();
        Platform::InstallStopSignalHandlers();
        bool requested = false;
        int framesAfterRequest = 0;
        int updatesAfterRequest = 0;
        int frames = 0;
        // Asked during an update tick, as a window event or a signal would be seen, by a tick slow
        // enough to leave the loop behind.
        client->GetOnUpdateListeners().Add([&] {
            if (requested) ++updatesAfterRequest;
            if (frames < 2 || requested) return;
            requested = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(3 * IntegratedEnv::SKIP_TICKS));
            if (stop == CloseWindow) glfwSetWindowShouldClose(g_gameWindow.GetPlatformWindow(), GLFW_TRUE);
            if (stop == Interrupt) std::raise(SIGINT);
            if (stop == Terminate) std::raise(SIGTERM);
        });
        client->GetOnRenderListeners().Add([&] {
            ++frames;
            if (requested) ++framesAfterRequest;
        });
        client->Run();
        EXPECT_EQ(client->exits, 1);
        EXPECT_EQ(frames, 2);
        EXPECT_EQ(framesAfterRequest, 0);
        EXPECT_EQ(updatesAfterRequest, 0);
        EXPECT_FALSE(client->IsRunning());
        EXPECT_EQ(Platform::StopSignal(), stop == Interrupt ? SIGINT : stop == Terminate ? SIGTERM : 0);
        Platform::ClearStopRequest();
        Platform::RemoveStopSignalHandlers();
        EndClient();
    }
}

// A script on the main thread that does not return still hears the window's close button: the
// client's poll for long script calls sees it and the script is stopped with an error; the loop
// then ends as after any close.
TEST_F(Client, ClosingTheWindowStopsAScriptThatDoesNotReturn)
{
    LuaVirtualMachine vm;
    vm.Start();
    vm.RunCode("return function() while true do local f = function() end end end");
    client->AddOnUpdateScriptListener(std::make_shared<LuaCallback>(&vm));
    int updates = 0;
    client->GetOnUpdateListeners().Add([&] { ++updates; });
    glfwSetWindowShouldClose(g_gameWindow.GetPlatformWindow(), GLFW_TRUE);
    const std::string logged = KvTest::Logged([&] { client->Run(); });
    EXPECT_EQ(client->exits, 1);
    EXPECT_EQ(updates, 1);
    EXPECT_NE(logged.find(LuaInterrupt::kStoppedText), std::string::npos) << logged;
    vm.Shutdown();
}

// Listeners that throw, or that leave a sprite batch open and a render target bound, are
// reported; the loop goes on and the frames still reach the window.
TEST_F(Client, FailingListenersAreReportedAndTheLoopGoesOn)
{
    ReportedErrors reported;
    const unsigned spare = device->GetRenderTargetManager()->LoadRenderTarget(16, 16, false, 0, DepthFormat::None, 0,
                                                                              RenderTargetUsage::DiscardContents);
    int laterRenders = 0;
    client->GetOnUpdateListeners().Add([] { throw std::runtime_error("update listener broke"); });
    client->GetOnRenderListeners().Add([] { throw std::runtime_error("render listener broke"); });
    client->GetOnRenderListeners().Add([&] {
        device->GetRenderTargetManager()->Get(spare)->Bind();
        device->GetSprite()->Begin();
        throw std::logic_error("left things open");
    });
    client->GetOnRenderListeners().Add([&] {
        if (++laterRenders == 3) glfwSetWindowShouldClose(g_gameWindow.GetPlatformWindow(), GLFW_TRUE);
    });
    int updates = 0;
    client->GetOnUpdateListeners().Add([&] { ++updates; });
    const std::string logged = KvTest::Logged([&] { client->Run(); });
    EXPECT_EQ(client->exits, 1);
    EXPECT_EQ(laterRenders, 3);
    EXPECT_GE(updates, 3);
    const std::vector<std::string>& texts = reported.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "update listener broke"), updates);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "render listener broke"), laterRenders);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "left things open"), laterRenders);
    EXPECT_NE(logged.find("[ERROR]OnRender listener failed: render listener broke"), std::string::npos) << logged;
    EXPECT_NE(logged.find("render targets were left bound"), std::string::npos) << logged;
    EXPECT_FALSE(device->HasRenderTargetBound());
    EXPECT_FALSE(device->GetSprite()->IsRunning());
    EXPECT_TRUE(Near(WindowPixel(10, 10), kBlue, 0));
}

// Events queued on the client reach the input devices at the next tick, and the tick's end
// clears the instant flags.
TEST_F(Client, QueuedEventsAreDispatchedOncePerTick)
{
    bool downSeen = false, upSeen = false, pressedDuring = false;
    client->GetOnUpdateListeners().Add([&] {
        const Mouse& mouse = g_input.GetMouse();
        downSeen = mouse.IsLeftButtonInstantDown();
        upSeen = mouse.IsLeftButtonInstantUp();
        pressedDuring = mouse.IsLeftButtonPressed();
    });
    client->AddEvent(Event::TouchDownEvent(TouchEventElement(0, Vector2T<float>(0.5f, 0.5f), Vector2T<float>())));
    client->AddEvent(Event::TouchUpEvent(TouchEventElement(0, Vector2T<float>(0.5f, 0.5f), Vector2T<float>())));
    Frame();
    EXPECT_TRUE(downSeen);
    EXPECT_TRUE(upSeen);
    // A click quicker than the tick is held during the tick and released at its end.
    EXPECT_TRUE(pressedDuring);
    EXPECT_FALSE(g_input.GetMouse().IsLeftButtonPressed());
    EXPECT_FALSE(g_input.GetMouse().IsLeftButtonInstantDown());
    EXPECT_FALSE(g_input.GetMouse().IsLeftButtonInstantUp());
    EXPECT_TRUE(client->GetEventQueue().Empty());
}
