// The client's screen state machine: requests, entry actions and the per-screen updates.
#include <cmath>
#include <algorithm>

#include "graphics/graphicsdevice.h"
#include "graphics/texturemanager.h"
#include "gui/clientgui.h"
#include "input/kvgamewindow.h"
#include "input/kvinput.h"
#include "network/kvnetworkclient.h"
#include "platform/kvclock.h"
#include "platform/kvlargeblock.h"
#include "content/gamerandom.h"
#include "scripting/clientscripts.h"
#include "gui/clientinput.h"
#include "content/loadedmods.h"
#include "content/mod.h"
#include "content/gamedebug.h"
#include "startup/gamemain.h"
#include "startup/intergratedclient.h"
#include "content/loadingprogress.h"
#include "utils/kvlog.h"

const char* ScreenStateName(ScreenState state)
{
    switch (state) {
    case ScreenState::Logo: return "Logo";
    case ScreenState::MainMenu: return "MainMenu";
    case ScreenState::Connecting: return "Connecting";
    case ScreenState::Joining: return "Joining";
    case ScreenState::Leaving: return "Leaving";
    case ScreenState::Disconnected: return "Disconnected";
    case ScreenState::InGame: return "InGame";
    case ScreenState::Exit: return "Exit";
    }
    return "Unknown";
}

bool IntergratedClient::IsScreenStateAvailable(ScreenState state)
{
    return static_cast<int32_t>(state) >= static_cast<int32_t>(ScreenState::Logo) &&
           static_cast<int32_t>(state) <= static_cast<int32_t>(ScreenState::Exit);
}

bool IntergratedClient::RequestScreenState(ScreenState state)
{
    if (!IsScreenStateAvailable(state)) {
        Kelvane::Log::ClientError("There is no screen %d; the request is ignored", static_cast<int>(state));
        return false;
    }
    m_requestedScreenState = state;
    return true;
}

void IntergratedClient::SaveAndExitGaming()
{
    if (m_screenState == ScreenState::InGame) RequestScreenState(ScreenState::Leaving);
    else if (m_screenState == ScreenState::Disconnected) RequestScreenState(ScreenState::MainMenu);
}

void IntergratedClient::QuitGame()
{
    if (m_screenState == ScreenState::MainMenu) RequestScreenState(ScreenState::Exit);
}

const ClientCamera* IntergratedClient::ScriptCamera() { return HasWorld() ? &GetWorld().Camera() : nullptr; }

void IntergratedClient::ScriptStartJoining(const JoinNS::Data& data)
{
    if (m_screenState != ScreenState::MainMenu) return;
    m_joinData = data;
    RequestScreenState(ScreenState::Connecting);
}

// The camera applies the scale at its next fit to the window, capped there to the view's limits.
void IntergratedClient::ScriptRequestDisplayScale(float scale)
{
    if (!std::isfinite(scale) || !HasWorld()) return;
    GetWorld().Camera().requestedZoom = scale;
}

float IntergratedClient::ScriptDisplayScale() { return HasWorld() ? GetWorld().Camera().zoom : 1.0f; }

void IntergratedClient::ScriptAddTextTip(double x, double y, const std::string& text, uint8_t red, uint8_t green,
                                         uint8_t blue)
{
    if (HasWorld()) GetWorld().Tips().AddTextTip(x, y, text, red, green, blue);
}

bool IntergratedClient::ChangeScreenState()
{
    if (m_requestedScreenState == m_screenState) return false;
    // The fade belongs to the loading screen's hand-over to the menu, and only the menu lowers it:
    // a menu left before it has cleared would leave every later screen, the game too, dimmed.
    if (m_screenState == ScreenState::MainMenu) m_fade = 0.0f;
    m_screenState = m_requestedScreenState;
    Kelvane::Log::ClientInfo("Screen: %s", ScreenStateName(m_screenState));
    switch (m_screenState) {
    case ScreenState::MainMenu:
        // The loading thread is done with textures: the manager no longer needs to lock.
        if (Kelvane::g_pGraphicsDevice)
            Kelvane::g_pGraphicsDevice->GetTextureManager()->SetLoadingThreadEnabled(false);
        m_menuBackgroundPosition = static_cast<double>(GameRandomDraw() & 2047);
        // The loading (or the world just left) freed far more than the menu will take again: the
        // heaps give it back, and keep no more than the run's slack and a frame's freed top from now on.
        Kelvane::Platform::KeepHeapSlack(GameMain::RUN_HEAP_SLACK);
        Kelvane::Platform::KeepFreedHeapTop(GameMain::RUN_HEAP_TOP);
        Kelvane::Platform::GiveBackFreeHeap();
        LogMainMenuReached();
        // A client made without a window (tests, tools) has no GUI to show.
        if (m_gui) {
            m_gui->EnterMainMenu();
            if (m_gui->Manager().noticeWindow) m_gui->Manager().noticeWindow->Close();
        }
        break;
    case ScreenState::Connecting: EnterConnecting(); break;
    case ScreenState::Leaving:
    case ScreenState::Disconnected: LeaveGame(); break;
    case ScreenState::InGame: m_world->EnterGame(); break;
    default: break;
    }
    return true;
}

void IntergratedClient::UpdateScreenState()
{
    // While the connection thread connects it owns the network client.
    if (GetConnectStep() != ConnectStep::Connecting) m_networkClient->Update();
    if (m_requestedScreenState != m_screenState) return;
    switch (m_screenState) {
    case ScreenState::Logo: UpdateLogo(); break;
    case ScreenState::MainMenu: UpdateMainMenu(); break;
    case ScreenState::Connecting: UpdateConnecting(); break;
    case ScreenState::Joining: UpdateJoining(); break;
    case ScreenState::Leaving: UpdateLeaving(); break;
    case ScreenState::Disconnected: UpdateDisconnected(); break;
    case ScreenState::InGame: UpdateInGame(); break;
    case ScreenState::Exit: break;
    }
    if (m_screenState != ScreenState::Logo) ClientScripts::Update(m_server != nullptr);
}

void IntergratedClient::UpdateLogo()
{
    const bool loaded = GameDataLoaded.load();
    if (loaded && !m_loadSeen) {
        m_loadSeen = true;
        Kelvane::Log::Info("Game data loaded %llu ms after start",
                           static_cast<unsigned long long>(Kelvane::Platform::TickCountMs() - m_startTick));
        // The mods' entry scripts run while the loading screen still shows: one that runs away is
        // stopped past its budget and named under the bar with the mods the loading left out.
        if (!ClientScripts::IsStarted()) ClientScripts::Start();
        if (g_modList) {
            for (const Mod* mod = g_modList->first; mod; mod = mod->next)
                if (!mod->scriptsStopped.empty())
                    m_loadingProgress->AddNotice("The mod \"" + mod->displayName + "\": " + mod->scriptsStopped);
        }
    }
    // Mods the loading left out are named under the bar: the screen stays, before its fade, until
    // the player dismisses it or NOTICES_SHOWN_MS have passed.
    if (loaded && !LoadingNoticesShown()) return;
    if (loaded) {
        m_fade += DeltaTime() * FADE_IN;
        if (m_fade >= 1.0f) {
            m_fade = 1.0f;
            m_fadeComplete = true;
        }
    }
    if (loaded && m_fadeComplete) {
        RequestScreenState(ScreenState::MainMenu);
        if (!ClientScripts::IsStarted()) ClientScripts::Start();
    }
    else if (m_loadingProgress->Failed()) UpdateFailedLoad();
}

bool IntergratedClient::AnyKeyOrButtonPressed() const
{
    Kelvane::Keyboard& keyboard = Kelvane::g_input.GetKeyboard();
    bool pressed = Kelvane::g_input.GetMouse().GetPressedFlags() != 0;
    for (int key = 1; key < ClientInput::KEY_COUNT && !pressed; ++key)
        pressed = keyboard.IsKeyPressed(static_cast<Kelvane::Keys>(key));
    return pressed;
}

bool IntergratedClient::LoadingNoticesShown()
{
    if (m_noticesDone || m_loadingProgress->Notices().empty()) return true;
    ++m_noticeUpdates;
    m_noticesDone = AnyKeyOrButtonPressed() || m_noticeUpdates * SKIP_TICKS >= NOTICES_SHOWN_MS;
    return m_noticesDone;
}

void IntergratedClient::UpdateFailedLoad()
{
    if (m_failedUpdates == 0)
        Kelvane::Log::ClientError("The game data could not be loaded; the client closes");
    ++m_failedUpdates;
    const bool dismissed = AnyKeyOrButtonPressed();
    const bool waitForPlayer = GameDebug::GetFlag(GameDebug::ENABLE_MOD_PACKER);
    const bool shownLongEnough = m_failedUpdates * SKIP_TICKS >= FAILURE_SHOWN_MS;
    if (dismissed || (shownLongEnough && !waitForPlayer)) RequestScreenState(ScreenState::Exit);
}

void IntergratedClient::SampleInput()
{
    // The mouse in the camera's view.
    const ClientCamera& camera = m_world->Camera();
    m_input->SampleMouse(Kelvane::g_input.GetMouse(), static_cast<unsigned int>(camera.width),
                         static_cast<unsigned int>(camera.height));
    // Keys typed into a text box are the text's: the game reads none of them (Escape apart).
    m_input->blocked = m_gui && m_gui->Manager().IsTyping();
    m_input->SampleKeys(Kelvane::g_input.GetKeyboard());
}

void IntergratedClient::ScrollBackground(double distance)
{
    m_menuBackgroundPosition += distance;
    m_world->Camera().JumpTo(m_menuBackgroundPosition, MENU_VIEW_Y);
}

namespace {

double WrapDayTime(double time)
{
    if (time > 86400.0) return time - 86400.0;
    if (time < 0.0) return time + 86400.0;
    return time;
}

} // namespace

void IntergratedClient::AdvanceMenuClock()
{
    WorldNS::Data& menu = m_world->MenuWorldData();
    menu.realDayTime = WrapDayTime(menu.realDayTime + 30.0);
    menu.dayTime = static_cast<int32_t>(WrapDayTime(static_cast<double>(static_cast<int64_t>(menu.realDayTime))));
    // The menu sky follows the clock.
    m_world->UpdateMenuSky();
}

void IntergratedClient::UpdateMainMenu()
{
    if (m_fade > 0.0f) m_fade = std::max(0.0f, m_fade - DeltaTime() * FADE_OUT);
    SampleInput();
    if (m_gui) m_gui->Update();
    ScrollBackground(4.0);
    ClientScripts::PreUpdate(*m_input);
    AdvanceMenuClock();
    m_input->EndTick();
}
