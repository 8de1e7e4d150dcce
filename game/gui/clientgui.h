#pragma once
// ClientGui: what the client's menu screens need of the game GUI, in one place -- the GUI
// manager with its text renderer and input snapshot, the pending-sound player and the menu
// music. The client makes it with its other systems, builds the GUI once the game data are
// loaded, and runs it in the screens that show forms: the frame's input goes to the forms, pending
// sounds play, and the forms are drawn over the screen's own content. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gui/clientinputstate.h"
#include "gui/guimanager.h"
#include "render/soundevents.h"
#include "render/textrenderer.h"

class ClientConfig;

// The music of the menus: the track "menu1" of the music list, looped.
class MenuMusic {
public:
    // The music-list index of the menu's track.
    static constexpr int MENU_TRACK = 20;

    // Loads and starts the track unless it is already playing; false when there is nothing to
    // play (no audio device, no track in the list, or a file the mixer cannot read).
    bool Start(const ClientConfig* config);
    void Stop();
    bool IsStarted() const { return m_musicId != 0; }
    // The track's name and author while it plays ("Morning Grove - Grovanthel"), else empty.
    std::string Playing() const;

private:
    unsigned int m_musicId = 0;
};

class ClientGui {
public:
    ClientGui(ClientConfig& config, std::function<void(int32_t state)> requestScreenState);
    ~ClientGui();
    ClientGui(const ClientGui&) = delete;
    ClientGui& operator=(const ClientGui&) = delete;

    // Builds the forms once the game data are loaded (safe to call again), and loads the
    // monospace face their text is drawn with.
    void Build();
    // Entering the main-menu state: the main menu as the first page, the menu music.
    void EnterMainMenu();
    // One update of the forms in a screen that shows them (the menus, joining, disconnected, in
    // game): the frame's input, the pointer's capture, the form pass, the pending sounds.
    void Update();
    // The screens without forms only play what is pending.
    void PlayPendingSounds() { m_sounds.PlayPendingSounds(); }
    // Draws the forms inside a sprite batch of its own.
    void Draw();

    GuiManager& Manager() { return m_manager; }
    ClientInputState& Input() { return m_input; }
    InputSampler& Sampler() { return m_sampler; }
    ClientSoundPlayer& Sounds() { return m_sounds; }
    MenuMusic& Music() { return m_music; }

private:
    ClientConfig& m_config;
    TextRenderer m_textRenderer;
    ClientInputState m_input;
    InputSampler m_sampler;
    GuiManager m_manager;
    ClientSoundPlayer m_sounds;
    MenuMusic m_music;
};
