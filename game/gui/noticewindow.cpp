/*
 * Builds the window that tells why a connection ended. Its update handler copies the current
 * reason from the manager's collaborators into the message label, and its OK button asks for
 * screen state 1 and closes the window.
 */
#include "content/langkeys.h"
#include "gui/connectionforms.h"
#include "gui/formparts.h"
#include "gui/guibase.h"
#include "gui/guimanager.h"

using FormParts::CentredLabel;
using FormParts::NewForm;

namespace ConnectionForms {

std::shared_ptr<GuiBase> BuildNoticeWindow(GuiManager& manager)
{
    using namespace NoticeWindowId;
    std::shared_ptr<GuiBase> form = NewForm(manager, WIDTH, HEIGHT);
    if (Label* title = CentredLabel(*form, TITLE, LANG_BAD_CONNECTION, 0, -48, WIDTH, 40)) title->textScale = 0.8f;
    if (Label* message = CentredLabel(*form, MESSAGE, LANG_ERROR_MESSAGE, 0, 0, WIDTH, 40)) message->textScale = 0.8f;
    Button* ok = nullptr;
    if (form->AddButton(OK, LANG_OK, Kelvane::IString(), 25, 60, 250, 44, &ok)) ok->textScale = 0.7f;

    GuiManager* m = &manager;
    GuiBase* self = form.get();
    // Every frame it is shown, so that a reason that changes while it is up is what it says.
    form->onUpdate = [m](const std::shared_ptr<GuiBase>& notice) {
        const auto& reason = m->GetCollaborators().disconnectReason;
        Label* message = notice->FindAs<Label>(MESSAGE);
        // Without a reason callback the label keeps the general error text it was built with.
        if (!message || !reason) return;
        message->textId = LANG_NOTHING;
        message->text = Kelvane::IString(reason());
    };
    // The form owns this handler, so it holds a plain pointer to the form; a shared one would keep
    // the form alive for ever.
    form->onEvent = [m, self](int32_t, int32_t controlId, Control*, int32_t) {
        if (controlId != OK) return;
        if (m->GetCollaborators().requestScreenState) m->GetCollaborators().requestScreenState(1);
        self->Close();
        GuiManager::PlayClick();
    };
    return form;
}

} // namespace ConnectionForms
