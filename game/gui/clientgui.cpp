/*
 * Ties the game GUI's parts to the engine's audio, input, window and sprite batch, and runs the
 * menu music. The constructor hooks the sampler to the keyboard and mouse and gives the manager
 * its collaborators; Build later adds the mod list and makes the forms, without which Draw shows
 * nothing. Update fills one input snapshot before the manager's passes run. The music track is
 * loaded on its first start and kept under one id for later starts.
 */
#include "gui/clientgui.h"

#include <exception>
#include <string>

#include "audio/kvaudio.h"
#include "graphics/graphicsdevice.h"
#include "graphics/renderstates.h"
#include "graphics/sprite.h"
#include "input/kvgamewindow.h"
#include "input/kvinput.h"
#include "content/clientconfig.h"
#include "content/loadedmods.h"
#include "content/pathutils.h"
#include "effects/soundregistry.h"
#include "utils/kvassetmanager.h"
#include "utils/kvlog.h"
#include "utils/kvpath.h"

bool MenuMusic::Start(const ClientConfig* config)
{
    if (!Kelvane::g_audio.IsOpened()) return false;
    // Set before the check for a playing track, so a repeated Start still applies a changed
    // volume; a setting of 50 becomes 0.5.
    if (config) Kelvane::g_audio.SetMusicVolume(static_cast<float>(config->musicVolume) / 100.0f);
    if (m_musicId != 0 && Kelvane::g_audio.IsMusicPlaying()) return true;
    const std::string& path = g_musicTable[MENU_TRACK].path;
    if (path.empty()) return false;
    const Kelvane::IString relative = NormalizePath(Kelvane::IString(path));
    if (!Kelvane::Path::IsSafeRelativePath(relative)) {
        Kelvane::Log::ClientWarn("The music path %s leaves the asset folder; no music plays", path.c_str());
        return false;
    }
    try {
        // A loaded track that is no longer playing keeps its id, so it is played again without
        // rereading the file.
        if (m_musicId == 0) {
            const Kelvane::Bytes bytes = Kelvane::AssetManager::ReadAsBytes(Kelvane::Path::Join("assets", relative));
            m_musicId = Kelvane::g_audio.LoadMusicEffectFromMemory(bytes);
        }
        Kelvane::g_audio.PlayMusic(m_musicId, -1, 0, 0);
        return true;
    } catch (const std::exception& e) {
        Kelvane::Log::ClientWarn("The menu music %s cannot be played: %s", path.c_str(), e.what());
        // Zero makes IsStarted and Playing report no music and lets the next Start load the file
        // again.
        m_musicId = 0;
        return false;
    }
}

void MenuMusic::Stop()
{
    if (m_musicId == 0 || !Kelvane::g_audio.IsOpened()) return;
    Kelvane::g_audio.StopMusic(0);
    Kelvane::g_audio.UnloadMusicEffectByID(m_musicId);
    m_musicId = 0;
}

std::string MenuMusic::Playing() const
{
    // The track loops from Start to Stop; the mixer is not asked each frame, since asking takes the
    // audio device's lock.
    if (m_musicId == 0) return "";
    return MusicTitle(g_musicTable[MENU_TRACK]);
}

ClientGui::ClientGui(ClientConfig& config, std::function<void(int32_t)> requestScreenState)
    : m_config(config), m_sounds(&config)
{
    m_sampler.Attach(Kelvane::g_input.GetKeyboard(), Kelvane::g_input.GetMouse());
    m_manager.Reset();
    GuiManager::Collaborators c;
    c.textRenderer = &m_textRenderer;
    c.input = &m_input;
    c.config = &m_config;
    c.screenSize = [](int32_t& w, int32_t& h) {
        const Kelvane::Size<unsigned int> size = Kelvane::g_gameWindow.GetDisplayResolution();
        w = static_cast<int32_t>(size.width);
        h = static_cast<int32_t>(size.height);
    };
    c.requestScreenState = std::move(requestScreenState);
    c.playingMusic = [this] { return m_music.Playing(); };
    m_manager.Bind(c);
}

ClientGui::~ClientGui()
{
    m_music.Stop();
    m_sampler.Detach();
    m_manager.Destroy();
}

void ClientGui::Build()
{
    if (m_manager.IsBuilt()) return;
    TextRenderer::LoadFont();
    // Starts from the set bound in the constructor, so its renderer, input, config and callbacks
    // are passed along with the mod list.
    GuiManager::Collaborators c = m_manager.GetCollaborators();
    c.mods = g_modList.get();
    m_manager.Bind(c);
    m_manager.Build();
}

void ClientGui::EnterMainMenu()
{
    Build();
    m_manager.ShowFirstPage();
    m_music.Start(&m_config);
}

void ClientGui::Update()
{
    int32_t w = 0, h = 0;
    m_manager.ScreenSize(w, h);
    m_sampler.Sample(m_input, Kelvane::g_input.GetKeyboard(), Kelvane::g_input.GetMouse(), static_cast<unsigned int>(w),
                     static_cast<unsigned int>(h));
    m_manager.UpdateInputCapture();
    m_manager.UpdateForms();
    // Last, so that a sound queued during the form pass is heard in the same update.
    m_sounds.PlayPendingSounds();
}

void ClientGui::Draw()
{
    Kelvane::GraphicsDevice* device = Kelvane::g_pGraphicsDevice;
    if (!device || !m_manager.IsBuilt()) return;
    // Source alpha weighs the new pixel and its inverse the old one: at alpha 0.25 a form gives a
    // quarter of the colour and the screen beneath three quarters.
    device->GetBlendState()->SetBlend(Kelvane::Blend::SourceAlpha, Kelvane::Blend::InverseSourceAlpha);
    Kelvane::Sprite& sprite = *device->GetSprite();
    sprite.Begin(Kelvane::Sprite::Unsorted);
    m_manager.DrawForms();
    sprite.End();
}
