#include "startup/intergratedclient.h"

#include <stdexcept>

#include "commands/commandchatlines.h"
#include "commands/commandclient.h"
#include "gui/editbox.h"
#include "gui/formplaces.h"
#include "players/playerclient.h"
#include "players/playerentity.h"
#include "graphics/graphicsdevice.h"
#include "gui/accountscreens.h"
#include "gui/clientgui.h"
#include "input/kvgamewindow.h"
#include "utils/kvdebugconfig.h"
#include "utils/kvjson.h"
#include "input/kvinput.h"
#include "modui/modwindow.h"
#include "network/kvnetworkclient.h"
#include "platform/kvclock.h"
#include "platform/kvprocess.h"
#include "scripting/gamevm.h"
#include "scripting/modlisteners.h"
#include "scripting/clientscripts.h"
#include "scripting/npcscripts.h"
#include "scripting/projectilescripts.h"
#include "content/clientconfig.h"
#include "gui/clientinput.h"
#include "content/gamedebug.h"
#include "content/loadingprogress.h"
#include "utils/kvlog.h"
#include "net/serverboundwriter.h"
#include "players/playerclient.h"
#include "scripting/serverscripts.h"
#include "world/chunkmanager.h"
#include "world/chunkworker.h"
#include "world/clientchunksync.h"
#include "input/kvgamewindow.h"

const Kelvane::Color IntergratedClient::LOGO_BACKGROUND(11, 22, 33, 255);
const Kelvane::Color IntergratedClient::MENU_BACKGROUND(0, 0, 255, 255);
const Kelvane::Color IntergratedClient::IN_GAME_BACKGROUND(0, 0, 0, 255);

IntergratedClient::IntergratedClient(uint64_t startTick) : m_startTick(startTick)
{
    // Every screen draws the whole window each frame: the copy from the display target would
    // only move the same pixels again.
    SetDrawsStraightToWindow(true);
}

IntergratedClient::~IntergratedClient() { ReleaseClientWorld(); }

void IntergratedClient::SetUpClientWorld()
{
    if (m_worldSetUp) return;
    SetMaxFPS(GameDebug::GetFlag(GameDebug::MAX_FPS));
    m_input = std::make_unique<ClientInput>();
    m_config = std::make_unique<ClientConfig>();
    m_config->Load();
    m_connectionTarget = std::make_unique<ConnectionTarget>();
    m_networkClient = std::make_unique<Kelvane::NetworkClient>();
    m_writer = std::make_shared<ServerBoundPacketWriter>(m_networkClient.get());
    if (Kelvane::g_debugConfig.HasConfig()) {
        const Kelvane::Json& menuSky = Kelvane::g_debugConfig.GetJson()["menuSky"];
        if (menuSky.IsBoolean()) m_menuSkyShown = menuSky.ToBool();
        if (!m_menuSkyShown) Kelvane::Log::ClientInfo("The menus show their plain colour (development configuration)");
        const Kelvane::Json& logPlaces = Kelvane::g_debugConfig.GetJson()["logPlaces"];
        m_logPlaces = logPlaces.IsBoolean() && logPlaces.ToBool();
    }
    m_gui = std::make_unique<ClientGui>(
        *m_config, [this](int32_t state) { RequestScreenState(static_cast<ScreenState>(state)); });
    // The game's systems, on the window's size (a client without a window starts from the
    // game's window size).
    ClientWorld::Application app;
    app.input = m_input.get();
    app.gui = m_gui.get();
    app.writer = m_writer.get();
    app.preUpdate = [this] { ClientScripts::PreUpdate(*m_input); };
    app.clientSideCharacters = [this] { return m_clientSideCharacters; };
    app.touchControl = [this] { return m_config && m_config->enableTouchPannel; };
    app.npcScripts = &NpcNS::GetScriptHost();
    app.projectileScripts = &ProjectileNS::GetScriptHost();
    const Kelvane::Size<unsigned int> window = Kelvane::g_gameWindow.GetDisplayResolution();
    m_world = std::make_unique<ClientWorld>(window.width != 0 ? static_cast<int32_t>(window.width) : 1080,
                                            window.height != 0 ? static_cast<int32_t>(window.height) : 540, app);
    ClientBoundPacketReader::Context packets;
    packets.events = this;
    packets.writer = m_writer.get();
    packets.sink = m_world.get();
    packets.players = &m_world->Players();
    packets.itemUIs = &m_world->ItemUIs();
    packets.modPackets = &ModListeners::Of(false);
    m_reader = std::make_shared<ClientBoundPacketReader>(packets);
    m_networkClient->RegisterClientBoundProtocols(m_reader);
    AttachCommands();
    m_serverScripts = std::make_unique<GameServerScripts>();
    if (!m_serverFactory) {
        IntegratedServer::Options options;
        options.scripts = m_serverScripts.get();
        options.makeChatLines = &CommandNS::CommandChatLines::Make;
        // Made now, before any world is hosted: a join's chunk jobs then run on a thread that is
        // already up rather than on one the join starts.
        options.chunkWorker = std::make_shared<WorldNS::ChunkWorker>();
        m_serverFactory = IntegratedHostFactory(options);
    }
    m_loadingProgress = std::make_unique<LoadingProgress>();
    m_loadingImage = Kelvane::TextureLocation();
    // A client without a window (tools, benchmarks) draws nothing and loads no picture.
    if (Kelvane::g_pGraphicsDevice) LoadLogoTextures();
    g_pScriptClient = this;
    GuiManager::Collaborators gui = m_gui->Manager().GetCollaborators();
    // A world chosen in the world list: its join request, then the screen that hosts it.
    gui.hostWorld = [this](const JoinNS::Data& request) {
        if (m_screenState != ScreenState::MainMenu) return false;
        m_joinData = request;
        m_joinData.multiplayer = false;
        return RequestScreenState(ScreenState::Connecting);
    };
    // A server chosen in the server list: its address and port, then the connecting screen.
    gui.joinServer = [this](const JoinNS::Data& request) {
        if (m_screenState != ScreenState::MainMenu) return false;
        m_joinData = request;
        m_joinData.multiplayer = true;
        return RequestScreenState(ScreenState::Connecting);
    };
    gui.disconnectReason = [this] { return m_disconnectReason.Str(); };
    gui.skins = RegisteredSkins;
    gui.sendRegistration = [this](const std::string& password) { m_writer->WriteRegistrationPasswordPacket(password); };
    gui.sendLoginPassword = [this](const std::string& password) { m_writer->WriteLoginPasswordPacket(password); };
    GuiManager* manager = &m_gui->Manager();
    gui.openModWindow = [manager](BuiContainerClient& container, int32_t guiId, const ModUIRecord& record) {
        ModWindows::Open(*manager, container, guiId, record);
    };
    m_gui->Manager().Bind(gui);
    m_worldSetUp = true;
}

void IntergratedClient::ReleaseClientWorld()
{
    if (!m_worldSetUp) return;
    WaitForConnectThread();
    // A client that did not pass through OnExit (its loop failed) still saves the hosted world.
    if (m_server) {
        try {
            m_server->RequestShutdown(true);
        } catch (const std::exception& e) {
            Kelvane::Log::ClientError("The hosted server failed while shutting down: %s", e.what());
        }
        m_server.reset();
    }
    ClientScripts::RunExitHooks();
    ClearAllSchedules();
    ClientScripts::Stop();
    if (g_pScriptClient == this) g_pScriptClient = nullptr;
    m_loadingProgress.reset();
    if (m_networkClient) {
        m_networkClient->Close();
        m_networkClient->UnregisterClientBoundProtocols(m_reader);
    }
    m_serverScripts.reset();
    m_reader.reset();
    m_world.reset();
    m_writer.reset();
    m_networkClient.reset();
    m_gui.reset();
    m_connectionTarget.reset();
    m_config.reset();
    m_input.reset();
    m_worldSetUp = false;
}

float IntergratedClient::DeltaTime() const { return GetUpdateTimeInfo().deltaTime; }

void IntergratedClient::Update()
{
    if (!m_worldSetUp) throw std::logic_error("The client's systems are not set up");
    Kelvane::IntegratedClient::Update();
    FitWindow();
    m_input->enabled = true;
    ChangeScreenState();
    if (m_screenState == ScreenState::Exit) Stop();
    UpdateScreenState();
    // The client's mod hooks that ran away and were switched off, told as a chat line is.
    for (const std::string& line : GameVM::GetInstance().TakeRunawayNotices(false)) OnChatLine(line);
    // The hosted server ticks on this thread, once per client update.
    if (m_server) m_server->Tick();
}

void IntergratedClient::FitWindow()
{
    const Kelvane::Size<unsigned int> window = Kelvane::g_gameWindow.GetDisplayResolution();
    if (window.width == 0 || window.height == 0) return;
    m_world->FitWindow(static_cast<int32_t>(window.width), static_cast<int32_t>(window.height));
}

void IntergratedClient::RenderContent()
{
    // A change not yet carried out: nothing of the client's own this frame.
    if (m_screenState != m_requestedScreenState) return;
    switch (m_screenState) {
    case ScreenState::Logo: RenderLogo(); break;
    case ScreenState::MainMenu:
    case ScreenState::Connecting:
    case ScreenState::Joining:
    case ScreenState::Leaving:
    case ScreenState::Disconnected:
        RenderMenuScreen();
        break;
    case ScreenState::InGame:
        RenderInGame();
        if (m_gui && m_gui->Manager().GetCollaborators().textRenderer) {
            int32_t w = 0, h = 0;
            m_gui->Manager().ScreenSize(w, h);
            m_world->DrawChatOverlays(*m_gui->Manager().GetCollaborators().textRenderer, w, h);
        }
        if (m_gui) m_gui->Draw();
        if (m_logPlaces) LogPlaces();
        break;
    default: break;
    }
    DrawJoinProgress(CurrentJoinStatus());
}

void IntergratedClient::LogPlaces()
{
    if (!m_gui || !m_world) return;
    const GuiManager& manager = m_gui->Manager();
    int32_t w = 0, h = 0;
    manager.ScreenSize(w, h);
    std::vector<FormPlace> places = FormPlaces::Shown(manager);
    FormPlace chat;
    chat.name = "chatlog";
    m_world->Chat().Extent(w, h, chat.form.x, chat.form.y, chat.form.width, chat.form.height);
    chat.parts.push_back(chat.form);
    if (!chat.form.Empty()) places.push_back(chat);
    std::string line = FormPlaces::Line(w, h, places);
    if (line == m_placesLogged) return;
    m_placesLogged = std::move(line);
    Kelvane::Log::ClientInfo("[places] %s", m_placesLogged.c_str());
}

JoinProgress::Status IntergratedClient::CurrentJoinStatus()
{
    const bool pending = m_world && m_world->TerrainPending() != 0;
    JoinProgress::Arrival arrival;
    if (pending && m_screenState == ScreenState::InGame) {
        const ClientWorld::Arrival a = m_world->TerrainArrival();
        arrival.done = a.done;
        arrival.total = a.total;
    }
    return JoinProgress::Of(m_screenState, GetConnectStep(), m_server != nullptr, pending, arrival);
}

void IntergratedClient::PostRenderContent()
{
    const bool changing = m_screenState != m_requestedScreenState;
    if (m_screenState != ScreenState::Logo && !changing) ClientScripts::Render();
    // The fade covers the menu fading in and any frame drawn while a screen change waits for the
    // next update: such a frame draws no screen, and the loading screen hands over to the menu at
    // full fade, so the frame between them is as black as both, never the bare clear colour.
    const bool logoDrawsFade = m_screenState == ScreenState::Logo && !changing;
    if (m_fade > 0.0f && !logoDrawsFade) DrawFade(Kelvane::g_gameWindow.GetDisplayResolution());
}

void IntergratedClient::OnExit()
{
    // The mods' exit hooks still find their schedules (to remove them, or to read them); what
    // they leave, or make, goes with the rest before the machine stops.
    ClientScripts::RunExitHooks();
    ClearAllSchedules();
    ClientScripts::Stop();
    // The hosted world is saved before the program goes on: the server ticks here until its
    // shut-down is complete.
    if (m_server) {
        m_server->RequestShutdown(true);
        m_server.reset();
    }
    WaitForConnectThread();
    if (m_networkClient) m_networkClient->Close();
    LogPacketCounts();
    Kelvane::IntegratedClient::OnExit();
}

void IntergratedClient::LogMainMenuReached()
{
    if (m_mainMenuReached) return;
    m_mainMenuReached = true;
    const uint64_t now = Kelvane::Platform::TickCountMs();
    Kelvane::Log::Info("Main menu reached %llu ms after start; resident memory %.1f MB",
                       static_cast<unsigned long long>(now - m_startTick),
                       static_cast<double>(Kelvane::Platform::ProcessWorkingSetBytes()) / 1048576.0);
}

// The chat box's lines go through the client's command parse: chat and accepted commands to the
// server, "/help" answered here, errors to the log; Tab completes in the box, and editing the line
// or closing the box ends a completion. The local player's command game mode and op level decide
// what it may use.
void IntergratedClient::AttachCommands()
{
    m_commands = std::make_unique<CommandNS::CommandClient>();
    ClientWorld* world = m_world.get();
    CommandNS::CommandClient::Targets targets;
    targets.addLogLine = [world](const std::string& line) { world->Chat().Add(line); };
    targets.playerNames = [world] {
        std::vector<std::string> names;
        for (const auto& row : world->PlayerList().Rows()) names.push_back(row.name.Str());
        return names;
    };
    targets.sendLine = [this](const std::string& line) {
        if (m_writer) m_writer->WriteChatPacket(line);
    };
    m_commands->SetTargets(std::move(targets));
    const auto rights = [world](int32_t& gameMode, int32_t& op) {
        const PlayerNS::Entity* local = world->Players().GetLocalPlayer();
        gameMode = local ? local->commandGameMode : 0;
        op = local ? local->op : 0;
    };
    CommandNS::CommandClient* commands = m_commands.get();
    world->SetChatLineHandler([commands, rights](const std::string& line) {
        int32_t gameMode = 0, op = 0;
        rights(gameMode, op);
        commands->Enter(line, gameMode, op);
    });
    ChatForm::Completion completion;
    completion.next = [commands, rights](EditBox& box) {
        int32_t gameMode = 0, op = 0;
        rights(gameMode, op);
        std::string line = box.text.Str();
        size_t caret = line.size();
        if (commands->Tab(line, caret, gameMode, op)) {
            box.SetText(Kelvane::IString(line));
            box.SetCaret(static_cast<int32_t>(caret));
        }
    };
    completion.end = [commands] { commands->ClearCompletions(); };
    world->ChatBox().SetCompletion(std::move(completion));
}
