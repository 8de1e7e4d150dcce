#include "integrate/app/kvintegratedclient.h"

#include <exception>
#include <mutex>

#include "audio/kvaudio.h"
#include "ecs/kvcanvassystems.h"
#include "ecs/kvmeshrendersystem.h"
#include "graphics/graphicsdevice.h"
#include "graphics/rendertarget.h"
#include "graphics/renderthread.h"
#include "graphics/sprite.h"
#include "input/kvgamewindow.h"
#include "input/kvinput.h"
#include "integrate/kvtime.h"
#include "platform/kvdisplayloss.h"
#include "platform/kvsignals.h"
#include "script/luainterrupt.h"
#include "utils/kvlog.h"

namespace Kelvane {

namespace {
// Run by a script call on the main thread that has run long: the window's events are polled (they
// wait in the queue for the next tick), so that its close button still stops the script.
void PollWindowDuringLongScript()
{
    if (g_gameWindow.PollCloseRequest()) LuaInterrupt::RequestStop();
}
} // namespace

const Color IntegratedClient::kClearColor(0, 0, 255, 255);
IntegratedClient* IntegratedClient::s_pMainIntegratedClient = nullptr;

IntegratedClient::IntegratedClient() : IntegratedEnv(true), m_framework(std::make_unique<GameFramework>())
{
    if (s_pMainIntegratedClient == nullptr) SetMain(this);
    GameFramework::SetCurrent(m_framework.get());
    m_eventQueue.SetResizeHandler([this](const Rect<int, unsigned int>& rect) { OnWindowResized(rect); });
}

IntegratedClient::~IntegratedClient()
{
    // Time queries must never reach a client that is gone.
    if (s_pMainIntegratedClient == this) SetMain(nullptr);
    if (m_pollsWindowDuringScripts) LuaInterrupt::SetCurrentThreadLongCallPoll(nullptr);
    m_framework.reset();
    m_onRender.Clear();
    m_onWindowResize.Clear();
}

void IntegratedClient::SetMain(IntegratedClient* client)
{
    s_pMainIntegratedClient = client;
    Time::SetMainClientEnv(client);
}

void IntegratedClient::Start()
{
    try {
        if (g_pGraphicsDevice == nullptr) {
            g_pGraphicsDevice = new GraphicsDevice();
            g_pGraphicsDevice->Start();
            const Size<unsigned int> display = g_gameWindow.GetDisplayResolution();
            m_displayRenderTarget = g_pGraphicsDevice->GetRenderTargetManager()->LoadRenderTarget(
                display.width, display.height, false, 0, DepthFormat::Depth24Stencil8, 0,
                RenderTargetUsage::DiscardContents);
        }
        if (m_displayRenderTarget != 0) {
            LuaInterrupt::SetCurrentThreadLongCallPoll(&PollWindowDuringLongScript);
            m_pollsWindowDuringScripts = true;
        }
        m_framework->Init();
        m_framework->SetMeshRenderSystem(std::make_unique<MeshRenderSystemWrapper>(m_framework.get()));
        m_framework->SetCanvasRenderSystem(std::make_unique<CanvasRenderSystemWrapper>(m_framework.get()));
        m_framework->SetCanvasUpdateSystem(std::make_unique<CanvasUpdateSystemWrapper>(m_framework.get()));
    } catch (const std::exception& e) {
        Log::Fatal("Cannot start integrated client: %s", e.what());
        throw;
    }
}

void IntegratedClient::OnExit()
{
    m_onRender.Clear();
    m_onWindowResize.Clear();
    g_input.ClearAllListeners();
    g_audio.ClearAllListeners();
    m_framework->Exit();
    IntegratedEnv::OnExit();
    if (m_pollsWindowDuringScripts) {
        LuaInterrupt::SetCurrentThreadLongCallPoll(nullptr);
        m_pollsWindowDuringScripts = false;
    }
}

void IntegratedClient::PreUpdate() { g_audio.Update(); }

void IntegratedClient::Update()
{
    IntegratedEnv::Update();
    m_framework->Update();
}

void IntegratedClient::PostUpdate()
{
    g_input.Update();
    // A stop asked for during the tick ends the loop's catch-up; the frame that follows finds it
    // and ends the loop.
    if (Platform::IsStopRequested() || g_gameWindow.IsCloseRequested()) Stop();
}

bool IntegratedClient::CanRender()
{
    // Without a device (never started, or ended) there is nothing to draw with.
    if (Platform::IsStopRequested() || g_pGraphicsDevice == nullptr) return false;
    return g_pGraphicsDevice->CanRender();
}

void IntegratedClient::FixRender()
{
    if (Platform::IsDisplayLost())
        Log::Warn("The display connection was lost, the client is exiting");
    else if (Platform::IsWindowLost())
        Log::Warn("The window was destroyed by another program, the client is exiting");
    else if (Platform::IsStopRequested())
        Log::Info("Stop signal %d received, the client is exiting", Platform::StopSignal());
    Stop();
    // The program is quitting: scripts running now on other threads are stopped too, so that the
    // threads they hold can be joined.
    LuaInterrupt::RequestStop();
}

void IntegratedClient::StartProcessEvent()
{
    g_gameWindow.ProcessInput();
    // The window drains the queue it was opened with; a client whose queue it is not still gets
    // its own events dispatched once per tick.
    if (g_gameWindow.GetEventQueue() != &m_eventQueue) m_eventQueue.ProcessEvents();
}

void IntegratedClient::OnWindowResized(const Rect<int, unsigned int>& rect)
{
    if (GraphicsDevice* device = g_pGraphicsDevice) {
        device->SetViewport(Viewport(rect.x, rect.y, rect.width, rect.height, 0.0f, 1.0f));
        device->OnWindowResize(rect.width, rect.height);
        if (m_displayRenderTarget != 0) {
            const std::shared_ptr<RenderTarget> target = device->GetRenderTargetManager()->Get(m_displayRenderTarget);
            const Size<unsigned int> display = g_gameWindow.GetDisplayResolution();
            if (target->GetWidth() != display.width || target->GetHeight() != display.height) {
                target->SetSize(display.width, display.height);
                m_displayTargetClear = false; // new storage, contents undefined
            }
        }
    }
    FireListeners(m_onWindowResize, "OnWindowResize");
}

void IntegratedClient::RunScriptOnRenderContentCallback() { FireListeners(m_onRender, "OnRender"); }

void IntegratedClient::Render()
{
    GraphicsDevice* device = g_pGraphicsDevice;
    {
        std::lock_guard<std::mutex> lock(device->GetMutex());
        device->RenderStart();
        DisplayRenderTargetBegin();
        RenderContent();
        m_framework->Render();
        RunScriptOnRenderContentCallback();
        PostRenderContent();
        // A frame that drew nothing is not shown: the window keeps the last frame that drew
        // rather than flashing the bare clear colour (a screen that skips a frame while it
        // changes, a program with nothing to draw yet).
        if (DisplayRenderTargetEnd()) device->Present();
        device->RenderEnd();
    }
    g_renderThread.ProcessOpQueue();
}

void IntegratedClient::DisplayRenderTargetBegin()
{
    GraphicsDevice* device = g_pGraphicsDevice;
    m_frameInWindow = false;
    // With a display target the window is cleared at the end of the frame, and only when the copy
    // will not cover it.
    if (m_displayRenderTarget == 0) {
        device->Clear(kClearColor);
        m_writesAtFrameStart = device->GetWriteCount();
        return;
    }
    const std::shared_ptr<RenderTarget> target = device->GetRenderTargetManager()->Get(m_displayRenderTarget);
    if (m_drawsStraightToWindow && target->GetWidth() == g_gameWindow.GetWindowWidth() &&
        target->GetHeight() == g_gameWindow.GetWindowHeight()) {
        // The copy would put every pixel where it was drawn: the frame is drawn there at once. The
        // clear waits for the first drawing, so a frame that clears itself pays for one clear.
        m_frameInWindow = true;
        m_displayTargetDepth = device->GetRenderTargetDepth();
        device->ClearLazily(kClearColor);
        m_writesAtFrameStart = device->GetWriteCount();
        return;
    }
    target->Bind();
    m_displayTargetDepth = device->GetRenderTargetDepth();
    // The target's contents are discarded every frame: without a clear its depth buffer would
    // keep last frame's values and hide what is drawn again at the same place. The clear waits for
    // the first drawing, so a program that clears the target itself pays for one clear; a target
    // that holds nothing but the clear since the last frame needs none. Until this frame ends
    // well its contents are unknown.
    if (!m_displayTargetClear) device->ClearLazily(kClearColor);
    m_displayTargetClear = false;
    m_writesAtFrameStart = device->GetWriteCount();
}

void IntegratedClient::RecoverFrameState()
{
    GraphicsDevice* device = g_pGraphicsDevice;
    Sprite* sprite = device->GetSprite();
    if (sprite != nullptr && sprite->IsRunning()) {
        Log::Warn("A sprite batch was left open in the frame; it is closed");
        sprite->End();
    }
    if (device->GetRenderTargetDepth() > m_displayTargetDepth) {
        Log::Warn("%u render targets were left bound in the frame; they are unbound",
                  static_cast<unsigned>(device->GetRenderTargetDepth() - m_displayTargetDepth));
        while (device->GetRenderTargetDepth() > m_displayTargetDepth) device->PlatformUnBindRenderTarget();
    }
}

bool IntegratedClient::DisplayRenderTargetEnd()
{
    GraphicsDevice* device = g_pGraphicsDevice;
    if (m_displayRenderTarget == 0) return device->GetWriteCount() != m_writesAtFrameStart;
    RecoverFrameState();
    if (m_frameInWindow) {
        // A frame drawn in the window that drew nothing is not presented, and its clear is not
        // carried out over what the window shows.
        const bool drawn = device->GetWriteCount() != m_writesAtFrameStart;
        if (!drawn) device->DropWaitingClear();
        return drawn;
    }
    const bool drawn = device->GetWriteCount() != m_writesAtFrameStart;
    const std::shared_ptr<RenderTarget> target = device->GetRenderTargetManager()->Get(m_displayRenderTarget);
    target->UnBind(); // carries out a clear still waiting
    // A frame that drew and cleared nothing left the target as the window already is: cleared.
    // Copying it would cost a full-screen draw for the same picture.
    if (!drawn) {
        m_displayTargetClear = true;
        device->Clear(kClearColor);
        return false;
    }
    // A target of the window's size is copied as it is, over every pixel of the window.
    if (target->GetWidth() == g_gameWindow.GetWindowWidth() && target->GetHeight() == g_gameWindow.GetWindowHeight() &&
        device->CopyRenderTarget(*target))
        return true;

    device->Clear(kClearColor);
    // An opaque copy; the program's blending is in force again afterwards.
    BlendState& blend = *device->GetBlendState();
    const BlendState programBlend = blend;
    blend.SetBlend(Blend::One, Blend::Zero);
    const float scaleX = static_cast<float>(g_gameWindow.GetWindowWidth()) / static_cast<float>(target->GetWidth());
    const float scaleY = static_cast<float>(g_gameWindow.GetWindowHeight()) / static_cast<float>(target->GetHeight());
    Sprite& sprite = *device->GetSprite();
    sprite.Begin(Sprite::Unsorted);
    sprite.Draw(TextureLocation(target->GetTextureID(), false, 1), Vector2T<float>(0, 0),
                Rect<int, unsigned int>(0, 0, target->GetWidth(), target->GetHeight()), Color(255, 255, 255, 255), 0.0f,
                Vector2T<float>(0, 0), Vector2T<float>(scaleX, scaleY), false, false, 0.0f);
    sprite.End();
    blend = programBlend;
    return true;
}

EntityID IntegratedClient::AddOnRenderScriptListener(std::shared_ptr<LuaCallback> callback)
{
    return m_onRender.AddScriptListener(std::move(callback));
}

EntityID IntegratedClient::AddOnWindowResizeScriptListener(std::shared_ptr<LuaCallback> callback)
{
    return m_onWindowResize.AddScriptListener(std::move(callback));
}

void IntegratedClient::RemoveOnRenderScriptListener(EntityID id) { m_onRender.RemoveScriptListener(id); }

void IntegratedClient::RemoveOnWindowResizeScriptListener(EntityID id) { m_onWindowResize.RemoveScriptListener(id); }

} // namespace Kelvane
