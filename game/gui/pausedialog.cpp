/*
 * Builds the pause page's form and wires its three buttons. A handled button plays the click after
 * its action; other controls and events leave the handler early, without a sound.
 */
#include "gui/pausedialog.h"

#include "content/langkeys.h"
#include "gui/formparts.h"
#include "gui/guibase.h"
#include "gui/guimanager.h"
#include "gui/menuforms.h"
#include "gui/settingswindow.h"

std::shared_ptr<GuiBase> BuildPauseDialog(GuiManager& manager)
{
    using namespace PauseDialogId;
    std::shared_ptr<GuiBase> form = FormParts::NewForm(manager, WIDTH, HEIGHT);
    // Keeps input from reaching the game while the page is open.
    form->blocksGameInput = true;
    Label* title = nullptr;
    if (form->AddLabel(TITLE, 0, Kelvane::IString("Pause"), 0, -48, WIDTH, 40, &title)) title->textAlignment = 36;
    form->AddButton(BACK, LANG_BACK_TO_GAME, Kelvane::IString(), 0, 0, WIDTH, 48);
    form->AddButton(SETTINGS, LANG_SETTING, Kelvane::IString(), 0, 60, WIDTH, 48);
    form->AddButton(SAVE_AND_QUIT, LANG_SAVE_AND_QUIT, Kelvane::IString(), 0, 120, WIDTH, 48);

    GuiManager* m = &manager;
    GuiBase* self = form.get();
    // The plain pointer avoids the form owning itself through its own handler. The settings page
    // needs a shared owner, which shared_from_this supplies at the moment of the click.
    form->onEvent = [m, self](int32_t event, int32_t controlId, Control*, int32_t) {
        if (event != 1) return;
        switch (controlId) {
        case BACK: self->Close(); break;
        case SETTINGS: OpenSettingsFrom(*m, self->shared_from_this()); break;
        case SAVE_AND_QUIT:
            // Closed first: the leaving screen resets every window, and the page must not come
            // back with the next game.
            self->Close();
            if (m->GetCollaborators().requestScreenState) m->GetCollaborators().requestScreenState(LEAVING_STATE);
            break;
        default: return;
        }
        GuiManager::PlayClick();
    };
    return form;
}
