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
// then the client leaves through the exit screen, which ends the main loop. A load that left mods
// out names them and their errors under the bar, and stays until a key or mouse button goes down
// or NOTICES_SHOWN_MS have passed before it fades to the menu.
//
// Playing a world of the world list hosts it: the connecting screen loads the world's base.dat
// and starts its server, whose in-process network the client then connects to on a short-lived
// thread of its own; the login goes out and the joining screen waits while the server places the
// player and sends the world around it, until the player's data put the client in game. Leaving
// a game (the leaving screen) shuts the hosted server down, which saves the world, and returns to
// the menu once it has stopped; a connection that ends (the server's reason, a lost heartbeat, a
// world that cannot be read or served, a missing account) shows the reason on the disconnected
// screen, whose OK leads back to the menu. Closing the window while a world is hosted waits for
// its shut-down.
//
// From choosing a world until its surroundings have arrived, the screens say what is under way,
// with a bar of the join's progress (JoinProgress); so does leaving a hosted world while it saves.
//
// A screen change is requested and carried out at the start of the next update; a frame drawn in
// between draws no screen, only the black fade while one is under way (the loading screen hands
// over to the menu at full fade). A frame that draws nothing is not shown at all: the window keeps
// the last screen.
//
// Everything here runs on the main thread; the loading thread shares only the loading-progress
// record and the loaded flag, the connection thread only the connect step (and, read-only while
// it runs, the connection target).
#include <atomic>
#include <cstdint>
#include <memory>

#include "graphics/texture.h"
#include "integrate/app/kvintegratedclient.h"
#include "net/clientboundreader.h"
#include "net/connectiontarget.h"
#include "net/heartbeatwatchdog.h"
#include "net/joindata.h"
#include "scripting/clientscripts.h"
#include "startup/hostedserver.h"
#include "startup/joinprogress.h"
#include "startup/screenstate.h"
#include "type/kvsize.h"
#include "type/kvstring.h"
#include "world/worlddata.h"

#include "client/clientworld.h"

namespace Kelvane {
class NetworkClient;
}

class ClientConfig;
class ClientGui;
class ClientInput;
class GameServerScripts;
namespace CommandNS {
class CommandClient;
}
class LoadingProgress;
class ServerBoundPacketWriter;

class IntergratedClient : public Kelvane::IntegratedClient, public ClientConnectionEvents, public ScriptClient {
public:
    // The logo screen's clear colour and the main menu's background colour.
    static const Kelvane::Color LOGO_BACKGROUND;
    static const Kelvane::Color MENU_BACKGROUND;
    // What the game screen shows where nothing of the world is drawn.
    static const Kelvane::Color IN_GAME_BACKGROUND;
    static constexpr const char* LOADING_IMAGE = "textures/logo\\loading.png";
    // The fade grows by this much per second of loaded data, and the menu lowers it by FADE_OUT;
    // leaving the menu ends it.
    static constexpr float FADE_IN = 1.03f;
    static constexpr float FADE_OUT = 0.53f;
    static constexpr unsigned int FAILURE_SHOWN_MS = 5000;
    // How long a loading screen that names mods left out stays before the menu, unless dismissed.
    static constexpr unsigned int NOTICES_SHOWN_MS = 8000;
    // The menu's view is centred this far down the world, in pixels.
    static constexpr double MENU_VIEW_Y = 6200.0;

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

    // Whether the menus draw their sky (on by default; the development configuration's
    // "menuSky": false shows the plain menu colour instead, for tests that look for the forms).
    bool IsMenuSkyShown() const { return m_menuSkyShown; }
    void SetMenuSkyShown(bool shown) { m_menuSkyShown = shown; }

    // ---- screen states --------------------------------------------------------------------------
    ScreenState GetScreenState() const { return m_screenState; }
    ScreenState GetRequestedScreenState() const { return m_requestedScreenState; }
    // Asks for a screen; the change happens at the start of the next update, the last request
    // winning. A value that names no screen is refused: logged, false.
    bool RequestScreenState(ScreenState state);
    static bool IsScreenStateAvailable(ScreenState state);
    // Makes the requested screen current and runs its entry actions; false when it already is.
    bool ChangeScreenState();
    // The current screen's update.
    void UpdateScreenState();
    // What scripts may ask: leave the game (in game: the leaving screen, which saves a hosted
    // world; disconnected: the menu) and quit (only from the menu). Elsewhere nothing.
    void SaveAndExitGaming() override;
    void QuitGame() override;
    // The client as its scripts see it.
    const ClientCamera* ScriptCamera() override;
    ClientGui* ScriptGui() override { return GetGui(); }
    ServerBoundPacketWriter* ScriptPacketWriter() override { return m_writer.get(); }
    void ScriptAddTextTip(double x, double y, const std::string& text, uint8_t red, uint8_t green, uint8_t blue) override;
    int32_t ScriptScreenState() override { return static_cast<int32_t>(m_screenState); }
    void ScriptStartJoining(const JoinNS::Data& data) override;
    void ScriptRequestDisplayScale(float scale) override;
    float ScriptDisplayScale() override;

    // ---- the connection ---------------------------------------------------------------------------
    // Makes the server of a hosted world (the game's own server unless a test gives another).
    void SetHostedServerFactory(HostedServerFactory factory) { m_serverFactory = std::move(factory); }
    // The hosted world's server, null while none is hosted.
    HostedServer* GetHostedServer() { return m_server.get(); }
    // What the server's packets do to the client (the packet reader calls them): the account of
    // the join request; the login accepted; the world's character option (client-bound 4); the
    // round trip; the connection's end with the reason to show (the disconnected screen); a
    // heartbeat; the login system's registration and password windows; the local player made
    // (client-bound 5): the view centres on it and the game begins.
    std::string JoiningAccountName() override { return m_joinData.playerName; }
    void OnLoginSuccess() override {}
    void OnJoined(bool clientSideCharacters) override { m_clientSideCharacters = clientSideCharacters; }
    void OnPing(int32_t roundTrip, int32_t sendInterval) override;
    void OnDisconnect(const std::string& reason) override;
    // The line goes to the log and over the top of the screen.
    void OnChatLine(const std::string& line) override;
    void OnPlayerList(const std::string& text) override;
    void OnHeartbeat() override { m_heartbeat.OnHeartbeat(); }
    void OnOpenRegistration() override;
    void OnOpenPasswordInput() override;
    void OnEnterGame(PlayerNS::Entity& localPlayer) override;
    // Client-bound 63 and 61: the client world places the local player or shows its death.
    void OnLocalPlayerPlaced(PlayerNS::Entity& localPlayer) override;
    void OnLocalPlayerDying(PlayerNS::Entity& localPlayer) override;
    // Client-bound 69: the map's view takes the list.
    void OnPortalList(int32_t x, int32_t y, const std::vector<WorldNS::Portal>& portals) override;
    // The body of the connection thread: connects to the connection target and reports the outcome
    // in the connect step.
    void ConnectThread();
    // The client keeps the account when the world says characters live on the client.
    bool ClientSideCharacters() const { return m_clientSideCharacters; }
    void SetClientSideCharacters(bool on) { m_clientSideCharacters = on; }
    // 1 while the area around the view has not arrived.
    int TerrainPending() const { return m_world ? m_world->TerrainPending() : 0; }
    // The round trip the server last measured (ms) and the player-send interval (ticks).
    int32_t RoundTrip() const { return m_roundTrip; }
    int32_t PlayerSendInterval() const { return m_playerSendInterval; }
    // The centre of the game's view, in pixels.
    double ViewCentreX() const { return m_world->Camera().viewLeft + m_world->Camera().width / 2; }
    double ViewCentreY() const { return m_world->Camera().viewTop + m_world->Camera().height / 2; }

    // ---- what the screens share -----------------------------------------------------------------
    LoadingProgress& GetLoadingProgress() { return *m_loadingProgress; }
    ClientConfig& GetConfig() { return *m_config; }
    ClientInput& GetInput() { return *m_input; }
    // The game GUI of the menus (null before SetUpClientWorld).
    ClientGui* GetGui() { return m_gui.get(); }
    ConnectionTarget& GetConnectionTarget() { return *m_connectionTarget; }
    // The client's game systems: the camera, the copy of the world near the player as its chunk
    // sync fills it, the players.
    ClientWorld& GetWorld() { return *m_world; }
    bool HasWorld() const { return m_world != nullptr; }
    WorldNS::ChunkManager& GetChunks() { return m_world->Chunks(); }
    WorldNS::ClientChunkSync& GetChunkSync() { return m_world->ChunkSync(); }
    PlayerNS::PlayerClient& GetPlayers() { return m_world->Players(); }
    ServerBoundPacketWriter& GetPacketWriter() { return *m_writer; }
    Kelvane::NetworkClient& GetNetworkClient() { return *m_networkClient; }
    ClientHeartbeatWatchdog& GetHeartbeatWatchdog() { return m_heartbeat; }
    JoinNS::Data& GetJoinData() { return m_joinData; }
    WorldNS::Data& GetWorldData() { return m_world->WorldData(); }
    WorldNS::Data& GetMenuWorldData() { return m_world->MenuWorldData(); }
    const Kelvane::IString& GetDisconnectReason() const { return m_disconnectReason; }
    ConnectStep GetConnectStep() const { return static_cast<ConnectStep>(m_connectStep.load()); }

    // What the screen tells of a join under way (or of a hosted world being saved).
    JoinProgress::Status CurrentJoinStatus();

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
    void UpdateConnecting();
    void UpdateJoining();
    void UpdateLeaving();
    void UpdateDisconnected();
    void UpdateInGame();
    // Entry actions.
    void EnterConnecting();
    void HostWorld();
    void LeaveGame();
    // The client's game systems back to their state before any game.
    void ResetClientWorld();
    // What became of the client-bound packets of the game that ends, by id, into the log.
    void LogPacketCounts();
    // The hosted server has stopped: freed.
    void ReleaseStoppedServer();
    // The connection ends with the reason: the disconnected screen shows it.
    void Disconnect(const Kelvane::IString& reason);
    // Ends the connection attempt with the reason.
    void FailConnection(const Kelvane::IString& reason);
    // Returns once no connection thread runs.
    void WaitForConnectThread() const;
    // The menus' steps of the joining, leaving and disconnected screens.
    void UpdateMenuScreen(double scroll, bool forms);
    // The window's size: the camera fits it.
    void FitWindow();
    void CheckHeartbeat();
    uint64_t NowMs();
    // The failed load's part of the logo screen: when to leave.
    void UpdateFailedLoad();
    // Whether the loading's notices have been shown long enough or dismissed (true without any);
    // counts the updates they are shown.
    bool LoadingNoticesShown();
    bool AnyKeyOrButtonPressed() const;
    void SampleInput();
    void ScrollBackground(double distance);
    // The menu's time of day, and its sky.
    void AdvanceMenuClock();

    // Drawing (logoscreen.cpp).
    void RenderLogo();
    // The menu's sky (or its plain colour) and its forms over it.
    void RenderMenuScreen();
    void RenderInGame();
    void LoadLogoTextures();
    void DrawFade(const Kelvane::Size<unsigned int>& display);
    // The status line and bar of a join over the current screen; nothing when not shown.
    void DrawJoinProgress(const JoinProgress::Status& status);

    float DeltaTime() const;
    void LogMainMenuReached();

    uint64_t m_startTick;
    JoinNS::Data m_joinData;
    Kelvane::IString m_disconnectReason;
    ClientHeartbeatWatchdog m_heartbeat;
    Kelvane::TextureLocation m_loadingImage;
    int m_logoFrame = 0;

    std::unique_ptr<ClientConfig> m_config;
    std::unique_ptr<ConnectionTarget> m_connectionTarget;
    std::shared_ptr<ServerBoundPacketWriter> m_writer;
    std::unique_ptr<ClientWorld> m_world;
    std::shared_ptr<ClientBoundPacketReader> m_reader;
    std::unique_ptr<GameServerScripts> m_serverScripts;
    // The client's command parser behind the chat box (commands/commandclient.h).
    std::unique_ptr<CommandNS::CommandClient> m_commands;
    void AttachCommands();
    std::unique_ptr<Kelvane::NetworkClient> m_networkClient;
    std::unique_ptr<ClientInput> m_input;
    std::unique_ptr<LoadingProgress> m_loadingProgress;
    std::unique_ptr<ClientGui> m_gui;
    bool m_worldSetUp = false;
    std::unique_ptr<HostedServer> m_server;
    HostedServerFactory m_serverFactory;
    bool m_clientSideCharacters = false;
    bool m_menuSkyShown = true;
    // The development configuration's "logPlaces": in game, a line of where every window stands
    // (FormPlaces) whenever that changes; the last line written.
    bool m_logPlaces = false;
    std::string m_placesLogged;
    void LogPlaces();
    int32_t m_roundTrip = 0;
    int32_t m_playerSendInterval = 0;

    std::atomic<int> m_connectStep{0};
    ScreenState m_screenState = ScreenState::Logo;
    ScreenState m_requestedScreenState = ScreenState::Logo;
    float m_fade = 0.0f;
    bool m_fadeComplete = false;
    double m_menuBackgroundPosition = 0.0;
    // Updates run since the failed load was first seen.
    unsigned int m_failedUpdates = 0;
    unsigned int m_noticeUpdates = 0;
    bool m_noticesDone = false;
    // For the start-up times in the log.
    bool m_loadSeen = false;
    bool m_mainMenuReached = false;
};
