#include "startup/intergratedclient.h"

#include <stdexcept>

#include "graphics/graphicsdevice.h"
#include "gui/clientgui.h"
#include "input/kvgamewindow.h"
#include "input/kvinput.h"
#include "network/kvnetworkclient.h"
#include "platform/kvclock.h"
#include "platform/kvprocess.h"
#include "scripting/clientscripts.h"
#include "content/clientconfig.h"
#include "gui/clientinput.h"
#include "content/gamedebug.h"
#include "content/loadingprogress.h"
#include "utils/kvlog.h"

const Kelvane::Color IntergratedClient::LOGO_BACKGROUND(11, 22, 33, 255);
const Kelvane::Color IntergratedClient::MENU_BACKGROUND(0, 0, 255, 255);

IntergratedClient::IntergratedClient(uint64_t startTick) : m_startTick(startTick) {}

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
    m_loadingProgress = std::make_unique<LoadingProgress>();
    m_loadingImage = Kelvane::TextureLocation();
    LoadLogoTextures();
    g_pScriptClient = this;
    m_gui = std::make_unique<ClientGui>(
        *m_config, [this](int32_t state) { RequestScreenState(static_cast<ScreenState>(state)); });
    // A world chosen in the world list: its join request, then the screen that hosts it. Left
    // unset while this client has no such screen: the menus then draw the worlds disabled.
    if (IsScreenStateAvailable(ScreenState::Connecting)) {
        GuiManager::Collaborators gui = m_gui->Manager().GetCollaborators();
        gui.hostWorld = [this](const JoinNS::Data& request) {
            m_joinData = request;
            return RequestScreenState(ScreenState::Connecting);
        };
        m_gui->Manager().Bind(gui);
    }
    m_worldSetUp = true;
}

void IntergratedClient::ReleaseClientWorld()
{
    if (!m_worldSetUp) return;
    ClientScripts::Exit();
    if (g_pScriptClient == this) g_pScriptClient = nullptr;
    m_gui.reset();
    m_loadingProgress.reset();
    m_networkClient.reset();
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
    m_input->enabled = true;
    ChangeScreenState();
    if (m_screenState == ScreenState::Exit) Stop();
    UpdateScreenState();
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
        RenderMenuBackground();
        if (m_gui) m_gui->Draw();
        break;
    default: break;
    }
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
    ClearAllSchedules();
    ClientScripts::Exit();
    if (m_networkClient) m_networkClient->Close();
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
