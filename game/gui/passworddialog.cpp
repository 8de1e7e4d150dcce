/*
 * Builds the dialog that asks for a login password and hands the answer to the sendLoginPassword
 * collaborator. Both buttons end in that one call: login passes what PasswordToSend lets through,
 * cancel passes an empty string. Either way the dialog then closes.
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

namespace ConnectionForms {

// Gives the typed text back unchanged, or an empty string when it is empty or too wide. The limit
// counts width in code page 936, not the bytes of the string.
std::string PasswordToSend(const std::string& typed)
{
    const size_t width = Kelvane::StringUtils::GetCodePage936Width(typed.data(), typed.size());
    return width >= 1 && width <= MAX_PASSWORD ? typed : std::string();
}

std::shared_ptr<GuiBase> BuildPasswordDialog(GuiManager& manager)
{
    using namespace PasswordDialogId;
    std::shared_ptr<GuiBase> form = NewForm(manager, WIDTH, HEIGHT);
    form->AddPictureBox(PLATE, manager.NamedTexture("base"), 0, -48, WIDTH, 40, 0xC8FFFFFFu, true);
    if (Label* title = CentredLabel(*form, TITLE, LANG_LOGIN, 0, -48, WIDTH, 40)) title->textScale = 0.8f;
    form->AddEditBox(PASSWORD, LANG_PASSWORD, Kelvane::IString(), 16, 16, 268, 32);
    form->AddButton(CANCEL, LANG_CANCEL, Kelvane::IString(), 0, 92, 145, 36);
    form->AddButton(LOGIN, LANG_LOGIN_OK, Kelvane::IString(), 155, 92, 145, 36);
    Label* message = nullptr;
    if (form->AddLabel(MESSAGE, 0, Kelvane::IString(), 0, 224, WIDTH, 40, &message)) message->textScale = 0.8f;

    GuiManager* m = &manager;
    GuiBase* self = form.get();
    // Clears what an earlier opening left in the box, as the form can be opened again.
    form->onOpen = [](const std::shared_ptr<GuiBase>& dialog) {
        if (EditBox* box = dialog->FindAs<EditBox>(PASSWORD)) box->Clear();
    };
    form->onEvent = [m, self](int32_t, int32_t controlId, Control*, int32_t) {
        if (controlId != CANCEL && controlId != LOGIN) return;
        // Stays empty for cancel, and also when the password box is not found.
        std::string password;
        if (controlId == LOGIN)
            if (const EditBox* box = self->FindAs<EditBox>(PASSWORD)) password = PasswordToSend(box->text.Str());
        if (m->GetCollaborators().sendLoginPassword) m->GetCollaborators().sendLoginPassword(password);
        self->Close();
        GuiManager::PlayClick();
    };
    return form;
}

} // namespace ConnectionForms
