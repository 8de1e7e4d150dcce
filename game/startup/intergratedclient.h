#pragma once
// IntergratedClient: the game's application object, the one object the engine's main loop drives.
// It owns the client's systems, runs the screen state machine every update and draws the current
// screen every frame.
//
// The screens: the logo and loading screen while the game data load (a pulsing logo, the
// loading's progress under it, a fade to black once the data are in), then the main menu (its
// background colour, fading in from black). A failed load stays on the loading screen with the
// failure shown, until a key or mouse button goes down, the window is closed, or -- unless the
// debug switch "enableModPacker" asks to wait for the player -- FAILURE_SHOWN_MS have passed;
// then the client leaves through the exit screen, which ends the main loop.
//
// A screen change is requested and carried out at the start of the next update; a frame drawn in
// between draws no screen, only the black fade while one is under way (the loading screen hands
// over to the menu at full fade). Screens whose systems this client does not have yet
// (connecting, joining, leaving, disconnected, in game) are refused when requested.
//
// Everything here runs on the main thread; the loading thread shares only the loading-progress
// record and the loaded flag.
#include <atomic>
#include <cstdint>
#include <memory>

#include "graphics/texture.h"
#include "integrate/app/kvintegratedclient.h"
#include "net/connectiontarget.h"
#include "net/heartbeatwatchdog.h"
#include "net/joindata.h"
#include "startup/screenstate.h"
#include "type/kvsize.h"
#include "type/kvstring.h"
#include "world/worlddata.h"

namespace Kelvane {
class NetworkClient;
}

class ClientConfig;
class ClientGui;
class ClientInput;
class LoadingProgress;

class IntergratedClient : public Kelvane::IntegratedClient {
public:
    // The logo screen's clear colour and the main menu's background colour.
    static const Kelvane::Color LOGO_BACKGROUND;
    static const Kelvane::Color MENU_BACKGROUND;
    static constexpr const char* LOADING_IMAGE = "textures/logo\\loading.png";
    // The fade grows by this much per second of loaded data, and the menu lowers it by FADE_OUT.
    static constexpr float FADE_IN = 1.03f;
    static constexpr float FADE_OUT = 0.53f;
    static constexpr unsigned int FAILURE_SHOWN_MS = 5000;

    // startTick: the tick count (milliseconds) at which the program started, for the start-up
    // time logged when the main menu is first reached.
    explicit IntergratedClient(uint64_t startTick = 0);
    ~IntergratedClient() override;

    // Builds the client's systems (configuration, loading-progress record, connection target,
    // network client, input, logo texture) once the window and the device exist and before the
    // game data load. Reads "config.json" from the working folder.
    void SetUpClientWorld();
    // Frees them again; the destructor does it when it has not been done.
    void ReleaseClientWorld();

    void Update() override;
    void RenderContent() override;
    void PostRenderContent() override;
    void OnExit() override;

    // ---- screen states --------------------------------------------------------------------------
    ScreenState GetScreenState() const { return m_screenState; }
    ScreenState GetRequestedScreenState() const { return m_requestedScreenState; }
    // Asks for a screen; the change happens at the start of the next update, the last request
    // winning. A screen this client cannot show yet is refused: logged, false.
    bool RequestScreenState(ScreenState state);
    static bool IsScreenStateAvailable(ScreenState state);
    // Makes the requested screen current and runs its entry actions; false when it already is.
    bool ChangeScreenState();
    // The current screen's update.
    void UpdateScreenState();

    // ---- what the screens share -----------------------------------------------------------------
    LoadingProgress& GetLoadingProgress() { return *m_loadingProgress; }
    ClientConfig& GetConfig() { return *m_config; }
    ClientInput& GetInput() { return *m_input; }
    // The game GUI of the menus (null before SetUpClientWorld).
    ClientGui* GetGui() { return m_gui.get(); }
    ConnectionTarget& GetConnectionTarget() { return *m_connectionTarget; }
    Kelvane::NetworkClient& GetNetworkClient() { return *m_networkClient; }
    ClientHeartbeatWatchdog& GetHeartbeatWatchdog() { return m_heartbeat; }
    JoinNS::Data& GetJoinData() { return m_joinData; }
    WorldNS::Data& GetWorldData() { return m_worldData; }
    WorldNS::Data& GetMenuWorldData() { return m_menuWorldData; }
    const Kelvane::IString& GetDisconnectReason() const { return m_disconnectReason; }
    ConnectStep GetConnectStep() const { return static_cast<ConnectStep>(m_connectStep.load()); }

    // The black overlay's opacity, 0 to 1, and whether the logo's fade has reached 1.
    float GetFade() const { return m_fade; }
    bool IsFadeComplete() const { return m_fadeComplete; }
    double GetMenuBackgroundPosition() const { return m_menuBackgroundPosition; }
    const Kelvane::TextureLocation& GetLoadingImage() const { return m_loadingImage; }
    int GetLogoFrame() const { return m_logoFrame; }

private:
    // Per-screen updates.
    void UpdateLogo();
    void UpdateMainMenu();
    // The failed load's part of the logo screen: when to leave.
    void UpdateFailedLoad();
    void SampleInput();
    void ScrollBackground(double distance);
    // The menu's time of day.
    void AdvanceMenuClock();

    // Drawing (logoscreen.cpp).
    void RenderLogo();
    void RenderMenuBackground();
    void LoadLogoTextures();
    void DrawFade(const Kelvane::Size<unsigned int>& display);

    float DeltaTime() const;
    void LogMainMenuReached();

    uint64_t m_startTick;
    WorldNS::Data m_worldData;
    JoinNS::Data m_joinData;
    Kelvane::IString m_disconnectReason;
    ClientHeartbeatWatchdog m_heartbeat;
    WorldNS::Data m_menuWorldData;
    Kelvane::TextureLocation m_loadingImage;
    int m_logoFrame = 0;

    std::unique_ptr<ClientConfig> m_config;
    std::unique_ptr<ConnectionTarget> m_connectionTarget;
    std::unique_ptr<Kelvane::NetworkClient> m_networkClient;
    std::unique_ptr<ClientInput> m_input;
    std::unique_ptr<LoadingProgress> m_loadingProgress;
    std::unique_ptr<ClientGui> m_gui;
    bool m_worldSetUp = false;

    std::atomic<int> m_connectStep{0};
    ScreenState m_screenState = ScreenState::Logo;
    ScreenState m_requestedScreenState = ScreenState::Logo;
    float m_fade = 0.0f;
    bool m_fadeComplete = false;
    double m_menuBackgroundPosition = 0.0;
    // Updates run since the failed load was first seen.
    unsigned int m_failedUpdates = 0;
    // For the start-up times in the log.
    bool m_loadSeen = false;
    bool m_mainMenuReached = false;
};
