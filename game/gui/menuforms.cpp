/*
 * Builds two menu forms control by control and gives them their behaviour through stored lambdas.
 * The handlers keep the manager as a plain pointer, so it must outlive every call to them. They
 * read the page to open from the manager at the moment of the click, so the pages may be built in
 * any order. Moves between pages go through GoToPage, except that the settings have an opener of
 * their own.
 */
#include "gui/menuforms.h"

#include <memory>
#include <string>

#include "gui/guibase.h"
#include "gui/guimanager.h"
#include "gui/settingswindow.h"
#include "content/clientconfig.h"
#include "content/langkeys.h"
#include "content/languagestore.h"
#include "utils/kvlog.h"

// The target is checked before anything closes, so a failed move never leaves the player without a
// form. A null from is allowed and just opens the target.
void GoToPage(const std::shared_ptr<GuiBase>& from, const std::shared_ptr<GuiBase>& to)
{
    if (!to) {
        Kelvane::Log::ClientWarn("The page to open is missing; the form stays open.");
        return;
    }
    if (from) from->Close();
    to->Open();
}

std::shared_ptr<GuiBase> BuildMainMenu(GuiManager& manager)
{
    std::shared_ptr<GuiBase> form = GuiBase::Create(manager.GetCollaborators().textRenderer);
    form->AttachToManager(&manager.Context());
    form->width = 400;
    form->height = 300;
    form->shown = false;
    // Positions are relative to the form. Settings and quit share the last row: 192 + a gap of 16
    // + 192 fills the width of 400. The language button starts at -64 and is 48 wide, so it stands
    // left of the form, 16 pixels from its edge.
    const struct {
        int id, text, x, y, w, h;
    } buttons[] = {
        {MainMenuId::SINGLE_PLAYER, LANG_SINGLE_PLAYER, 0, 32, 400, 48},
        {MainMenuId::MULTI_PLAYER, LANG_MULTI_PLAYER, 0, 92, 400, 48},
        {MainMenuId::MODS, LANG_MOD, 0, 152, 400, 48},
        {MainMenuId::DISCORD, LANG_DISCORD, 0, 212, 400, 48},
        {MainMenuId::SETTINGS, LANG_SETTING, 0, 288, 192, 48},
        {MainMenuId::QUIT, LANG_QUIT, 208, 288, 192, 48},
        {MainMenuId::LANGUAGE, LANG_LANGUAGE, -64, 288, 48, 48},
    };
    for (const auto& b : buttons) {
        Button* button = nullptr;
        form->AddButton(b.id, b.text, Kelvane::IString(), b.x, b.y, b.w, b.h, &button);
        if (button && b.id == MainMenuId::LANGUAGE) button->iconTexture = manager.NamedTexture("lang");
    }
    // Under the buttons, the music playing, while the settings' switch asks for it: for a few
    // seconds each time the page opens or a track starts, as text drawn over the sky costs the
    // menu a share of its frame for as long as it stands.
    Label* music = nullptr;
    if (form->AddLabel(MainMenuId::MUSIC, 0, Kelvane::IString(), 0, 344, 400, 24, &music)) {
        music->textAlignment = 36;
        music->SetVisible(false);
    }
    GuiManager* m = &manager;
    // A plain pointer, because a shared one held by the form's own handler would keep the form
    // alive for good. The handler gets the shared pointer back through shared_from_this when it
    // needs one.
    GuiBase* self = form.get();
    // Updates the name has stood since the page opened or the track started.
    const std::shared_ptr<int32_t> musicShown = std::make_shared<int32_t>(0);
    // The open and update handlers share this one counter, so opening the page restarts the time
    // of a name that has not changed.
    form->onOpen = [musicShown](const std::shared_ptr<GuiBase>&) { *musicShown = 0; };
    form->onUpdate = [m, musicShown](const std::shared_ptr<GuiBase>& menu) {
        Label* label = menu->FindAs<Label>(MainMenuId::MUSIC);
        if (!label) return;
        const GuiManager::Collaborators& c = m->GetCollaborators();
        // A missing config, a switch that is off or a missing callback gives an empty name, which
        // hides the label below. Turning the switch on changes the text from empty to the name, so
        // the name gets its full time then too.
        const std::string playing = c.config && c.config->showMusicVersion && c.playingMusic ? c.playingMusic() : "";
        if (playing != label->text.Str()) {
            label->text = Kelvane::IString(playing);
            *musicShown = 0;
        }
        // The count rises before the test and stops at the limit, so it cannot overflow on a menu
        // left open. With a limit of 300 the name shows on updates 1 to 299 and is hidden from the
        // 300th on.
        if (*musicShown < MainMenuId::MUSIC_UPDATES) ++*musicShown;
        label->SetVisible(!playing.empty() && *musicShown < MainMenuId::MUSIC_UPDATES);
    };
    form->onEvent = [m, self](int32_t event, int32_t controlId, Control*, int32_t) {
        if (event != 1) return;
        const std::shared_ptr<GuiBase> menu = self->shared_from_this();
        switch (controlId) {
        case MainMenuId::SINGLE_PLAYER:
        case MainMenuId::MULTI_PLAYER:
            // Both flags are set before the account list opens, so that its open handler already
            // finds the new choice.
            m->GetMenuState()->multiplayer = controlId == MainMenuId::MULTI_PLAYER;
            m->GetMenuState()->join.multiplayer = controlId == MainMenuId::MULTI_PLAYER;
            GoToPage(menu, m->accountList);
            break;
        case MainMenuId::SETTINGS: OpenSettingsFrom(*m, menu); break;
        case MainMenuId::MODS: GoToPage(menu, m->modList); break;
        case MainMenuId::DISCORD: break; // the click sound only: nothing lies behind it
        case MainMenuId::LANGUAGE: GoToPage(menu, m->languageWindow); break;
        case MainMenuId::QUIT:
            if (m->GetCollaborators().requestScreenState) m->GetCollaborators().requestScreenState(7);
            return; // no click sound
        default: return;
        }
        // Reached by the cases that break, even when GoToPage found no page to open.
        GuiManager::PlayClick();
    };
    return form;
}

// A language takes effect as soon as its button is clicked, while the window stays open. OK then
// saves the config and leads back to the main menu.
std::shared_ptr<GuiBase> BuildLanguageWindow(GuiManager& manager)
{
    std::shared_ptr<GuiBase> form = GuiBase::Create(manager.GetCollaborators().textRenderer);
    form->AttachToManager(&manager.Context());
    form->width = 300;
    form->height = 240;
    form->shown = false;
    Label* title = nullptr;
    form->AddLabel(LanguageWindowId::TITLE, LANG_SELECT_LANGUAGE, Kelvane::IString(), 24, -32, 252, 32, &title);
    if (title) {
        title->textAlignment = 36;
        title->textScale = 0.8f;
    }
    // Each language in its own tongue, so that a player who cannot read the current one finds it.
    for (int k = 0; k < LANGUAGE_COUNT; ++k)
        form->AddButton(LanguageWindowId::FIRST_LANGUAGE + k, 0,
                        Kelvane::IString(LanguageStore::GetInstance().OwnName(k + 1)), 25, 12 + 50 * k, 250, 44);
    Label* note = nullptr;
    // The note and the OK button move down with the number of languages. With two, the note lies
    // at 12 + 100 + 48 = 160 and OK at 208.
    form->AddLabel(LanguageWindowId::NOTE, LANG_TRANSLATE_INFO, Kelvane::IString(), 24, 12 + 50 * LANGUAGE_COUNT + 48,
                   252, 32, &note);
    if (note) note->textAlignment = 36;
    Button* ok = nullptr;
    form->AddButton(LanguageWindowId::OK, LANG_OK, Kelvane::IString(), 25, 12 + 50 * LANGUAGE_COUNT + 96, 250, 44, &ok);
    if (ok) ok->textScale = 0.75f;

    GuiManager* m = &manager;
    GuiBase* self = form.get();
    form->onEvent = [m, self](int32_t, int32_t controlId, Control*, int32_t) {
        ClientConfig* config = m->GetCollaborators().config;
        if (controlId >= LanguageWindowId::FIRST_LANGUAGE &&
            controlId < LanguageWindowId::FIRST_LANGUAGE + LANGUAGE_COUNT) {
            // NOTE is the id just before FIRST_LANGUAGE, so this gives language numbers from 1, as
            // OwnName was given above: button 2004 is language 2. LanguageNames counts from 0,
            // hence n - 1.
            const int n = controlId - LanguageWindowId::NOTE;
            // Choosing the current language again reloads nothing and only clicks.
            if (config && n != config->languageId) {
                Kelvane::Log::ClientInfo("Language: %s", LanguageNames[n - 1]);
                config->languageId = n;
                // A language that cannot be read leaves English on the screen; the game goes on.
                LanguageStore::GetInstance().SelectOrEnglish(n);
            }
            GuiManager::PlayClick();
        } else if (controlId == LanguageWindowId::OK) {
            if (config) config->Save();
            GoToPage(self->shared_from_this(), m->mainMenu);
            GuiManager::PlayClick();
        }
    };
    return form;
}
