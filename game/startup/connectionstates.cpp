// The client's screens of a game: connecting (hosting the chosen world or joining another server),
// joining, in game, leaving and disconnected, the connection thread and the heartbeat watchdog.
#include <cmath>
#include <exception>
#include <thread>

#include "content/gamedebug.h"
#include "content/langkeys.h"
#include "content/languagestore.h"
#include "gui/clientgui.h"
#include "gui/clientinput.h"
#include "gui/serverlist.h"
#include "input/kvgamewindow.h"
#include "net/serverboundwriter.h"
#include "network/kvnetworkclient.h"
#include "network/kvsocket.h"
#include "players/playerclient.h"
#include "platform/kvclock.h"
#include "scripting/clientscripts.h"
#include "startup/intergratedclient.h"
#include "utils/kvlog.h"
#include "world/chunkmanager.h"
#include "world/clientchunksync.h"
#include "world/encodedfile.h"
#include "world/unit.h"

namespace {

// The current language's text of the key.
Kelvane::IString Text(int32_t key) { return LanguageStore::GetInstance().Text(key); }

// The hosted world takes at most this many players.
constexpr int32_t PLAYER_LIMIT = 8;

} // namespace

uint64_t IntergratedClient::NowMs() { return GetClock().TickCount(); }

// ---- requests from the connection ----------------------------------------------------------------

void IntergratedClient::Disconnect(const Kelvane::IString& reason)
{
    m_disconnectReason = reason;
    RequestScreenState(ScreenState::Disconnected);
}

void IntergratedClient::FailConnection(const Kelvane::IString& reason)
{
    Kelvane::Log::ClientWarn("The connection ended: %s", reason.c_str());
    m_connectStep.exchange(static_cast<int>(ConnectStep::Idle));
    Disconnect(reason);
}

void IntergratedClient::OnDisconnect(const std::string& reason) { Disconnect(Kelvane::IString(reason)); }

void IntergratedClient::OnChatLine(const std::string& line)
{
    Kelvane::Log::ClientInfo("%s", line.c_str());
    if (m_world) m_world->Chat().Add(line);
    // The log is drawn in game only: a line that comes before is shown over the screen as well.
    if (m_gui && m_screenState != ScreenState::InGame) m_gui->Manager().AddNotice(line);
}

void IntergratedClient::OnPlayerList(const std::string& text)
{
    if (m_world) m_world->PlayerList().ReadPlayerList(text);
}

void IntergratedClient::OnPing(int32_t roundTrip, int32_t sendInterval)
{
    m_roundTrip = roundTrip;
    m_playerSendInterval = sendInterval;
    m_world->SetPlayerSendInterval(sendInterval);
}

void IntergratedClient::OnOpenRegistration()
{
    if (m_gui) m_gui->Manager().OpenRegisterDialog();
}

void IntergratedClient::OnOpenPasswordInput()
{
    if (m_gui) m_gui->Manager().OpenPasswordDialog();
}

void IntergratedClient::OnEnterGame(PlayerNS::Entity& localPlayer)
{
    m_world->Camera().JumpTo(localPlayer.x + localPlayer.width / 2, localPlayer.y + localPlayer.height / 2);
    RequestScreenState(ScreenState::InGame);
}

void IntergratedClient::OnLocalPlayerPlaced(PlayerNS::Entity& localPlayer) { m_world->PlaceLocalPlayer(localPlayer); }

void IntergratedClient::OnLocalPlayerDying(PlayerNS::Entity& localPlayer) { m_world->LocalPlayerDying(localPlayer); }

void IntergratedClient::OnPortalList(int32_t x, int32_t y, const std::vector<WorldNS::Portal>& portals)
{
    if (m_gui) m_gui->Manager().OfferPortals(x, y, portals);
}

// ---- connecting ----------------------------------------------------------------------------------

void IntergratedClient::EnterConnecting()
{
    if (!m_worldSetUp) return;
    if (m_joinData.multiplayer) {
        // A port outside 1-65535 names no server: it is refused, never wrapped to 16 bits.
        if (!ServerList::IsValidPort(m_joinData.port)) {
            FailConnection(Text(LANG_SERVER_CANNOT_CONNECT));
            return;
        }
        // This client reaches servers of its own process only: where none listens on the port, a
        // connection would wait for ever, so the join fails at once (a listed server of another
        // machine ends here).
        if (!Kelvane::Socket::FakeHostListens(static_cast<uint16_t>(m_joinData.port))) {
            FailConnection(Text(LANG_SERVER_CANNOT_CONNECT));
            return;
        }
        // Another server: its address is known at once.
        m_connectionTarget->ready.exchange(true);
        m_connectionTarget->address = Kelvane::IString(m_joinData.address);
        m_connectionTarget->port = static_cast<uint16_t>(m_joinData.port);
        m_connectStep.exchange(static_cast<int>(ConnectStep::StartThread));
        return;
    }
    HostWorld();
}

void IntergratedClient::HostWorld()
{
    const std::string& folder = m_joinData.worldName;
    WorldNS::Data world;
    bool loaded = false;
    try {
        loaded = WorldNS::Data::Load(folder, world);
    } catch (const WorldNS::FileCannotOpenException& e) {
        Kelvane::Log::ClientError("The world %s cannot be read: %s (%s)", folder.c_str(), e.Path().c_str(),
                                  e.Reason().c_str());
    } catch (const std::exception& e) {
        Kelvane::Log::ClientError("The world %s cannot be read: %s", folder.c_str(), e.what());
    }
    // A world that cannot be read is not hosted: hosting it would save its defaults over it.
    if (!loaded) {
        FailConnection(Text(LANG_CANNOT_OPEN_FILE));
        return;
    }
    // The world is saved back to the folder it was read from, whatever name it keeps inside.
    world.worldName = folder;
    if (!m_serverFactory) {
        FailConnection(Text(LANG_SERVER_CANNOT_CONNECT));
        return;
    }
    const uint16_t port = static_cast<uint16_t>(GameDebug::GetSinglePlayerPort() & 0xFFFF);
    m_server = m_serverFactory(*m_connectionTarget, world, port, PLAYER_LIMIT);
    bool started = false;
    try {
        started = m_server && m_server->Start();
    } catch (const std::exception& e) {
        Kelvane::Log::ClientError("The server of %s failed to start: %s", folder.c_str(), e.what());
    }
    if (!started) {
        // Nothing of the world was written: the server is freed without a shut-down.
        m_server.reset();
        m_connectionTarget->Clear();
        FailConnection(Text(LANG_SERVER_CANNOT_CONNECT));
        return;
    }
    m_connectStep.exchange(static_cast<int>(ConnectStep::WaitForHost));
}

void IntergratedClient::ConnectThread()
{
    const Kelvane::IString address = m_connectionTarget->address;
    const uint16_t port = m_connectionTarget->port;
    const bool connected = m_networkClient->StartConnectionFake(address, port);
    m_connectStep.exchange(static_cast<int>(connected ? ConnectStep::Connected : ConnectStep::Failed));
}

void IntergratedClient::WaitForConnectThread() const
{
    // The thread is detached and uses the client's network client: it must be done before the
    // client lets go of it. A connection attempt ends by itself.
    while (m_connectStep.load() == static_cast<int>(ConnectStep::Connecting)) Kelvane::Platform::SleepMs(1);
}

void IntergratedClient::UpdateConnecting()
{
    ClientScripts::PreUpdate(*m_input);
    if (m_gui) m_gui->PlayPendingSounds();
    switch (GetConnectStep()) {
    case ConnectStep::WaitForHost:
        if (m_connectionTarget->failed.load()) {
            FailConnection(Text(m_connectionTarget->failureKey.load()));
        } else if (m_connectionTarget->ready.load()) {
            m_connectionTarget->address = Kelvane::IString("127.0.0.1");
            m_connectStep.exchange(static_cast<int>(ConnectStep::StartThread));
        }
        break;
    case ConnectStep::StartThread:
        m_connectStep.exchange(static_cast<int>(ConnectStep::Connecting));
        std::thread(&IntergratedClient::ConnectThread, this).detach();
        break;
    case ConnectStep::Connected:
        m_writer->WriteHandshakePacket();
        m_writer->WriteLoginPacket(m_joinData.playerName);
        m_heartbeat.Reset(NowMs());
        m_connectStep.exchange(static_cast<int>(ConnectStep::Idle));
        RequestScreenState(ScreenState::Joining);
        break;
    case ConnectStep::Failed:
        // Logged like every failed connection; this client reaches in-process servers only.
        FailConnection(Text(LANG_SERVER_CANNOT_CONNECT));
        break;
    case ConnectStep::Connecting:
    case ConnectStep::Idle: break;
    }
}

// ---- the screens around a game ---------------------------------------------------------------------

void IntergratedClient::UpdateMenuScreen(double scroll, bool forms)
{
    SampleInput();
    if (m_gui) {
        if (forms) m_gui->Update();
        else m_gui->PlayPendingSounds();
    }
    ScrollBackground(scroll);
    ClientScripts::PreUpdate(*m_input);
    AdvanceMenuClock();
}

void IntergratedClient::CheckHeartbeat()
{
    if (m_heartbeat.Check(NowMs())) {
        Kelvane::Log::ClientWarn("No heartbeat came from the server for %llu ms; the connection is dropped",
                                 static_cast<unsigned long long>(ClientHeartbeatWatchdog::TIMEOUT_MS));
        Disconnect(Text(LANG_CLIENT_HEART_BEAT_OUT_OF_TIME));
    }
}

void IntergratedClient::UpdateJoining()
{
    UpdateMenuScreen(8.0, true);
    m_world->ChunkSync().ApplyReceivedSections();
    m_world->CheckTerrain(m_menuBackgroundPosition, MENU_VIEW_Y);
    m_input->EndTick();
    CheckHeartbeat();
}

void IntergratedClient::ReleaseStoppedServer()
{
    m_server.reset();
    Kelvane::Log::ClientInfo("The server is closed and released.");
}

void IntergratedClient::UpdateLeaving()
{
    UpdateMenuScreen(8.0, false);
    m_input->EndTick();
    if (!m_server) {
        RequestScreenState(ScreenState::MainMenu);
    } else if (m_server->IsStopped()) {
        ReleaseStoppedServer();
        RequestScreenState(ScreenState::MainMenu);
    }
    // Otherwise the server goes on saving, ticked by Update, until it has stopped.
}

void IntergratedClient::UpdateDisconnected()
{
    UpdateMenuScreen(8.0, true);
    m_world->ChunkSync().ApplyReceivedSections();
    m_world->CheckTerrain(m_menuBackgroundPosition, MENU_VIEW_Y);
    m_input->EndTick();
    if (m_server && m_server->IsStopped()) ReleaseStoppedServer();
    // The notice waits until a hosted world is saved: its OK leads to the menu, which must not be
    // reached while the server still writes the world.
    if (!m_server && m_gui) m_gui->Manager().OpenNotice();
}

void IntergratedClient::UpdateInGame()
{
    SampleInput();
    m_world->Tick();
    m_input->EndTick();
    CheckHeartbeat();
}

// ---- leaving -------------------------------------------------------------------------------------

void IntergratedClient::LeaveGame()
{
    if (!m_worldSetUp) return;
    // The scripts' character data go into the account before the player is gone.
    if (m_clientSideCharacters) m_world->Players().SaveLocalAccount();
    WaitForConnectThread();
    m_networkClient->Close();
    LogPacketCounts();
    ResetClientWorld();
    m_connectionTarget->Clear();
    m_connectStep.exchange(static_cast<int>(ConnectStep::Idle));
    if (m_server) m_server->RequestShutdown(false);
}

void IntergratedClient::LogPacketCounts()
{
    if (!m_reader) return;
    const std::string counts = m_reader->TakeCounts();
    if (!counts.empty()) Kelvane::Log::ClientInfo("Client-bound packets of this game: %s", counts.c_str());
}

void IntergratedClient::ResetClientWorld()
{
    if (m_gui) m_gui->Manager().CloseAllWindows(false);
    m_world->Reset();
    m_clientSideCharacters = false;
}
