/*
 * Builds the dialog that asks for a new password twice and passes it to the sendRegistration
 * collaborator. RegisterMessage is the one judge of the two entries: its key is shown under the
 * boxes, and IsAcceptableRegistration lets the register button send only when that key is
 * LANG_NOTHING. Cancel sends an empty password, which the register button can never send.
 */
#include "content/langkeys.h"
#include "gui/connectionforms.h"
#include "gui/editbox.h"
#include "gui/formparts.h"
#include "gui/guibase.h"
#include "gui/guimanager.h"
#include "utils/kvstringutils.h"

using FormParts::CentredLabel;
using FormParts::NewForm;
using FormParts::ShowKey;

namespace ConnectionForms {

// The first problem found wins, so an empty or too wide password is reported before a mismatch.
// Width is counted in code page 936, as for the login password, and a width of exactly
// MAX_PASSWORD is accepted.
int32_t RegisterMessage(const std::string& password, const std::string& repeat)
{
    if (password.empty()) return LANG_REGISTER_INFO_PASSWORD_NOT_EMPTY;
    if (Kelvane::StringUtils::GetCodePage936Width(password.data(), password.size()) > MAX_PASSWORD)
        return LANG_REGISTER_INFO_PASSWORD_WRONG_LENGTH;
    if (password != repeat) return LANG_REGISTER_INFO_PASSWORD_NOT_MATCH;
    return LANG_NOTHING;
}

bool IsAcceptableRegistration(const std::string& password, const std::string& repeat)
{
    return RegisterMessage(password, repeat) == LANG_NOTHING;
}

std::shared_ptr<GuiBase> BuildRegisterDialog(GuiManager& manager)
{
    using namespace RegisterDialogId;
    std::shared_ptr<GuiBase> form = NewForm(manager, WIDTH, HEIGHT);
    const int32_t base = manager.NamedTexture("base");
    form->hasBackground = true;
    form->backgroundTexture = base;
    form->frameTexture = base;
    form->backgroundColour = TINT;
    form->AddPictureBox(PLATE, base, 0, -48, WIDTH, 40, TINT, true);
    if (Label* title = CentredLabel(*form, TITLE, LANG_REGISTER, 0, -48, WIDTH, 40)) title->textScale = 0.8f;
    form->AddEditBox(PASSWORD, LANG_PASSWORD, Kelvane::IString(), 16, 16, 268, 32);
    form->AddEditBox(REPEAT, LANG_PASSWORD_REPEAT, Kelvane::IString(), 16, 60, 268, 32);
    form->AddButton(CANCEL, LANG_CANCEL, Kelvane::IString(), 0, 130, 145, 36);
    form->AddButton(REGISTER, LANG_REGISTER_OK, Kelvane::IString(), 155, 130, 145, 36);
    if (Label* message = CentredLabel(*form, MESSAGE, LANG_REGISTER_INFO_PASSWORD_NOT_EMPTY, 0, 224, WIDTH, 40))
        message->textScale = 0.8f;

    GuiManager* m = &manager;
    GuiBase* self = form.get();
    // Reads both boxes at the time of the call. A box that is not found reads as empty, which
    // RegisterMessage refuses for the first box and reports as a mismatch for the second.
    const auto entries = [self](std::string& password, std::string& repeat) {
        const EditBox* first = self->FindAs<EditBox>(PASSWORD);
        const EditBox* second = self->FindAs<EditBox>(REPEAT);
        password = first ? first->text.Str() : std::string();
        repeat = second ? second->text.Str() : std::string();
    };
    // The message is reset along with the boxes, so that it fits the empty entries and not those
    // of an earlier opening.
    form->onOpen = [](const std::shared_ptr<GuiBase>& dialog) {
        for (const int32_t id : {PASSWORD, REPEAT})
            if (EditBox* box = dialog->FindAs<EditBox>(id)) box->Clear();
        ShowKey(dialog->FindAs<Label>(MESSAGE), LANG_REGISTER_INFO_PASSWORD_NOT_EMPTY);
    };
    form->onEvent = [m, self, entries](int32_t event, int32_t controlId, Control*, int32_t) {
        const auto send = [m](const std::string& password) {
            if (m->GetCollaborators().sendRegistration) m->GetCollaborators().sendRegistration(password);
        };
        std::string password, repeat;
        entries(password, repeat);
        switch (controlId) {
        case PASSWORD:
        case REPEAT:
            // The message is judged again from both boxes whichever of them raised the event,
            // because a change in either can make or break the match. Returning here leaves out
            // the click sound.
            if (event == GuiEvent::TOGGLE) ShowKey(self->FindAs<Label>(MESSAGE), RegisterMessage(password, repeat));
            return;
        case CANCEL:
            // The empty password: the world takes it as a cancel.
            send(std::string());
            self->Close();
            break;
        case REGISTER:
            // Refused entries keep the dialog open with the boxes as they are, though the click
            // still plays.
            if (IsAcceptableRegistration(password, repeat)) {
                send(password);
                self->Close();
            }
            break;
        default: return;
        }
        GuiManager::PlayClick();
    };
    return form;
}

} // namespace ConnectionForms
