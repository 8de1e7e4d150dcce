#pragma once
// IntegratedClient: the engine's client environment, a main loop that renders. Its start creates
// the graphics device and an off-screen display render target at the window's display
// resolution; every update tick drains its event queue into the input devices, runs audio
// housekeeping, the schedules and update listeners and the scene framework; every frame is drawn
// into the display target (the program's content, the scene's cameras, the OnRender listeners,
// the program's overlay) and then copied to the window, all under the device mutex; a frame that
// draws nothing leaves the window cleared and copies nothing. A client may instead draw its frames
// straight into the window while the display target has the window's size
// (SetDrawsStraightToWindow): the same pixels reach the window without the copy, which on a
// software renderer costs about as much as a full-screen layer, and the display target is then
// not drawn into. The loop ends when the window is
// asked to close or a stop signal arrives; a script call on the main thread that runs long polls
// the window meanwhile, so that closing it stops the script (script/luainterrupt.h).
//
// Programs derive from it and override Start, the update phases, RenderContent,
// PostRenderContent and OnExit, calling the base operations from their overrides. Everything here
// runs on the main thread.
#include <cstdint>
#include <memory>

#include "ecs/kvgameframework.h"
#include "input/kvevent.h"
#include "input/kveventqueue.h"
#include "integrate/kvintegratedenv.h"
#include "type/kvcolor.h"
#include "type/kvrect.h"

namespace Kelvane {

class IntegratedClient : public IntegratedEnv {
public:
    // What the window and the display target are cleared to at the start of every frame.
    static const Color kClearColor;

    // Becomes the main client when there is none; creates the scene framework and makes it the
    // engine's current one.
    IntegratedClient();
    // Frees the framework; a main client stops being main (time queries then read the default
    // record). The device and the display target stay: Game::Exit ends the device.
    ~IntegratedClient() override;

    // Without a graphics device: creates and starts it and makes the display target. Then
    // initialises the framework and installs the mesh render and canvas systems. A standard exception is
    // logged as fatal ("Cannot start integrated client: %s") and propagates.
    void Start() override;
    // Clears the OnRender, OnWindowResize, input and music-finished listeners, exits the
    // framework, then the base OnExit.
    void OnExit() override;
    // Sound housekeeping and the music-finished listeners.
    void PreUpdate() override;
    // Schedules and OnUpdate listeners, then the framework's update.
    void Update() override;
    // End of the tick for the touch panel and the mouse; a stop signal or a close of the window
    // that arrived during the tick clears the running flag, so no further tick of the pass runs.
    void PostUpdate() override;
    // One frame (see the file comment).
    void Render() override;
    // While the window has not been asked to close and no stop signal arrived.
    bool CanRender() override;
    // Clears the running flag: the loop ends after this pass.
    void FixRender() override;
    // Polls the window and the joysticks, then dispatches the queued events.
    void StartProcessEvent() override;
    // The program's scene drawing, into the display target.
    virtual void RenderContent() {}
    // The program's drawing over everything else (its GUI), into the display target.
    virtual void PostRenderContent() {}

    // The queue the window's events go to: hand it to GameWindow::InitWindow.
    EventQueue& GetEventQueue() { return m_eventQueue; }
    void AddEvent(Event&& event) { m_eventQueue.AddEvent(std::move(event)); }
    // Dispatches the queue, oldest first, events added meanwhile included.
    void ProcessEvents() { m_eventQueue.ProcessEvents(); }

    // Fires the OnRender listeners (a failing one is reported and the others still run).
    void RunScriptOnRenderContentCallback();
    Listeners<Callback>& GetOnRenderListeners() { return m_onRender.GetNativeListeners(); }
    Listeners<Callback>& GetOnWindowResizeListeners() { return m_onWindowResize.GetNativeListeners(); }
    EntityID AddOnRenderScriptListener(std::shared_ptr<LuaCallback> callback);
    EntityID AddOnWindowResizeScriptListener(std::shared_ptr<LuaCallback> callback);
    // Removal takes effect at the next firing.
    void RemoveOnRenderScriptListener(EntityID id);
    void RemoveOnWindowResizeScriptListener(EntityID id);

    GameFramework* GetFramework() const { return m_framework.get(); }
    // The display target's id in the device's render-target manager; 0 for a client that did not
    // create the device.
    unsigned int GetDisplayRenderTargetID() const { return m_displayRenderTarget; }
    // Whether frames go straight into the window's back buffer while the display target has the
    // window's size (off by default; see the file comment). A frame drawn so leaves the display
    // target as it was.
    void SetDrawsStraightToWindow(bool on) { m_drawsStraightToWindow = on; }
    bool DrawsStraightToWindow() const { return m_drawsStraightToWindow; }

    // The main client, or null. Setting it also points the time queries at it.
    static void SetMain(IntegratedClient* client);
    static IntegratedClient* GetMain() { return s_pMainIntegratedClient; }

    static IntegratedClient* s_pMainIntegratedClient;

private:
    // A resize event: viewport, sprite projection, display target size, then the listeners.
    void OnWindowResized(const Rect<int, unsigned int>& rect);
    void DisplayRenderTargetBegin();
    // Copies what the frame drew to the window; false when it drew nothing (nothing to show).
    bool DisplayRenderTargetEnd();
    // After a frame whose drawing failed half-way: closes a sprite batch left open and unbinds the
    // render targets bound above the display target.
    void RecoverFrameState();

    EventQueue m_eventQueue;
    CommonListeners<Callback> m_onRender;
    CommonListeners<Callback> m_onWindowResize;
    std::unique_ptr<GameFramework> m_framework;
    unsigned int m_displayRenderTarget = 0;
    // The render-target depth of the device while the display target is bound.
    size_t m_displayTargetDepth = 0;
    // Whether this client installed the window poll for long script calls on its thread.
    bool m_pollsWindowDuringScripts = false;
    // Whether the display target holds only the clear colour (the last frame drew nothing).
    bool m_displayTargetClear = false;
    // The device's write count once the display target was bound and cleared this frame.
    uint64_t m_writesAtFrameStart = 0;
    bool m_drawsStraightToWindow = false;
    // The frame under way draws into the window's back buffer.
    bool m_frameInWindow = false;
};

} // namespace Kelvane
