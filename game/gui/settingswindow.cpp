/*
 * Builds the settings form and ties its controls to the client configuration in both directions.
 * Opening the form copies the configuration into the controls through FillSettings; the event
 * handler then writes each accepted change back at once and refreshes the volume captions. OK
 * saves the configuration and returns to the page that OpenSettingsFrom recorded in the manager.
 * The callbacks fetch the configuration anew when they run, and it may be null.
 */
#include "gui/settingswindow.h"

#include <algorithm>

#include "audio/kvaudio.h"
#include "content/clientconfig.h"
#include "content/langkeys.h"
#include "content/languagestore.h"
#include "content/textfill.h"
#include "gui/formparts.h"
#include "gui/guibase.h"
#include "gui/guimanager.h"
#include "gui/menuforms.h"
#include "gui/scrollbar.h"

using namespace SettingsWindowId;

namespace {

void ShowVolume(GuiBase& form, int32_t captionId, int32_t key, int32_t value)
{
    if (Label* caption = form.FindAs<Label>(captionId)) {
        caption->textId = 0;
        caption->text = Kelvane::IString(VolumeCaption(key, value));
    }
}

void HearMusicAt(int32_t volume)
{
    // Turns percent into a fraction: 50 becomes 0.5. The cast comes before the division, since
    // integer division would give 0 for everything below 100.
    if (Kelvane::g_audio.IsOpened()) Kelvane::g_audio.SetMusicVolume(static_cast<float>(volume) / 100.0f);
}

// Fills the controls in from the configuration without raising their events.
void FillSettings(GuiBase& form, const ClientConfig& config)
{
    const struct {
        int32_t slider, caption, key, value;
    } volumes[] = {{MUSIC, MUSIC_CAPTION, LANG_MUSIC_VOLUME, config.musicVolume},
                   {SOUND, SOUND_CAPTION, LANG_SOUND_VOLUME, config.soundVolume}};
    for (const auto& v : volumes) {
        Slider* slider = form.FindAs<Slider>(v.slider);
        if (!slider) continue;
        slider->SetValue(v.value, false);
        // Captioned from the slider rather than the configuration, so the text matches whatever
        // value the slider kept.
        ShowVolume(form, v.caption, v.key, slider->value);
    }
    if (Button* show = form.FindAs<Button>(SHOW_MUSIC)) show->checked = config.showMusicVersion;
    if (Button* touch = form.FindAs<Button>(TOUCH)) touch->checked = config.enableTouchPannel;
}

} // namespace

std::string VolumeCaption(int32_t key, int32_t value)
{
    return FillInNumbers(LanguageStore::GetInstance().Text(key).Str(), {value});
}

std::shared_ptr<GuiBase> BuildSettingsWindow(GuiManager& manager)
{
    std::shared_ptr<GuiBase> form = FormParts::NewForm(manager, WIDTH, HEIGHT);
    // Over a game the player does not walk while moving a slider.
    form->blocksGameInput = true;
    FormParts::CentredLabel(*form, TITLE, LANG_SETTING, 0, -48, WIDTH, 40);
    // Created with key 0 because the text carries a number; ShowVolume fills it in when the form
    // opens.
    FormParts::CentredLabel(*form, MUSIC_CAPTION, 0, 0, 0, WIDTH, 48);
    form->AddSlider(MUSIC, 60);
    FormParts::CentredLabel(*form, SOUND_CAPTION, 0, 0, 120, WIDTH, 48);
    form->AddSlider(SOUND, 180);
    form->AddCheckBox(SHOW_MUSIC, LANG_SHOW_MUSIC_INFO, 240, false);
    form->AddCheckBox(TOUCH, LANG_TOUCH_PANNEL_INFO, 300, false);
    form->AddButton(OK, LANG_OK, Kelvane::IString(), 0, 360, WIDTH, 48);

    GuiManager* m = &manager;
    // A raw pointer, because the form owns the handler that captures it: a shared_ptr there would
    // keep the form alive for ever.
    GuiBase* self = form.get();
    form->onOpen = [m](const std::shared_ptr<GuiBase>& opened) {
        if (const ClientConfig* config = m->GetCollaborators().config) FillSettings(*opened, *config);
    };
    form->onEvent = [m, self](int32_t event, int32_t controlId, Control* control, int32_t) {
        ClientConfig* config = m->GetCollaborators().config;
        switch (controlId) {
        case MUSIC:
        case SOUND: {
            const Slider* slider = dynamic_cast<const Slider*>(control);
            // Without a configuration, or with a value outside 0-100, nothing is stored and the
            // caption stays as it was.
            if (event != GuiEvent::CLICK || !slider || !config || slider->value < 0 || slider->value > 100) return;
            const bool music = controlId == MUSIC;
            (music ? config->musicVolume : config->soundVolume) = slider->value;
            ShowVolume(*self, music ? MUSIC_CAPTION : SOUND_CAPTION, music ? LANG_MUSIC_VOLUME : LANG_SOUND_VOLUME,
                       slider->value);
            if (music) HearMusicAt(slider->value);
            return;
        }
        case SHOW_MUSIC:
        case TOUCH: {
            const Button* box = dynamic_cast<const Button*>(control);
            if (event != GuiEvent::TOGGLE || !box || !config) return;
            (controlId == SHOW_MUSIC ? config->showMusicVersion : config->enableTouchPannel) = box->checked;
            return;
        }
        case OK: {
            if (event != GuiEvent::CLICK) return;
            // The changes are already in the configuration, so this only writes them out; without
            // one, OK still leaves the page.
            if (config) config->Save();
            // The lock gives null when the recorded page no longer exists, and the main menu then
            // takes its place.
            std::shared_ptr<GuiBase> back = m->settingsReturn.lock();
            if (!back) back = m->mainMenu;
            GoToPage(self->shared_from_this(), back);
            GuiManager::PlayClick();
            return;
        }
        default: return;
        }
    };
    return form;
}

void OpenSettingsFrom(GuiManager& manager, const std::shared_ptr<GuiBase>& from)
{
    if (!manager.settings) return;
    // Recorded before the switch, so that OK can find its way back.
    manager.settingsReturn = from;
    GoToPage(from, manager.settings);
}
