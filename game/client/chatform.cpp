/*
 * Turns what happens in the form's edit box into a sent line, a message in the log or a completion
 * call. The form is held weakly and the box is looked up again at each use, so once the form is
 * gone, opening, clearing and the box's events do nothing. Submit and EndCompletion need neither,
 * and they skip a log or callback that is not set.
 */
#include "client/chatform.h"

#include "client/chatlog.h"
#include "content/langkeys.h"
#include "content/languagestore.h"
#include "gui/editbox.h"
#include "gui/guibase.h"

void ChatForm::Attach(const std::shared_ptr<GuiBase>& form, ChatLog* log, Send send)
{
    m_form = form;
    m_log = log;
    m_send = std::move(send);
    if (!form) return;
    // Both callbacks keep a bare this, so this object must outlive the last open or event of the
    // form.
    form->onOpen = [this](const std::shared_ptr<GuiBase>&) { ClearEditBox(); };
    form->onEvent = [this](int32_t event, int32_t controlId, Control*, int32_t) { OnControlEvent(event, controlId); };
}

EditBox* ChatForm::Box() const
{
    const std::shared_ptr<GuiBase> form = m_form.lock();
    return form ? form->FindAs<EditBox>(EDIT_BOX_ID) : nullptr;
}

void ChatForm::Open()
{
    if (const std::shared_ptr<GuiBase> form = m_form.lock()) form->Open();
}

bool ChatForm::IsOpen() const
{
    const std::shared_ptr<GuiBase> form = m_form.lock();
    // An open request counts before the form is shown, and a close request ends it while the form
    // still shows.
    return form && (form->shown || form->openRequested) && !form->closeRequested;
}

void ChatForm::ClearEditBox()
{
    EditBox* box = Box();
    if (!box) return;
    box->Clear();
    if (const std::shared_ptr<GuiBase> form = m_form.lock()) form->SetFocus(box);
}

void ChatForm::OnControlEvent(int32_t event, int32_t controlId)
{
    if (controlId != EDIT_BOX_ID) return;
    const std::shared_ptr<GuiBase> form = m_form.lock();
    EditBox* box = Box();
    // A box that is closing takes nothing more: Enter held and Enter typed in one update would
    // otherwise send the line twice.
    if (!form || !box || form->closeRequested || !form->shown) return;
    switch (event) {
    case EVENT_ENTER:
        Submit(box->text.Str());
        form->Close();
        EndCompletion();
        break;
    case EVENT_TAB:
        if (m_completion.next) m_completion.next(*box);
        break;
    case EVENT_CLOSE:
        form->Close();
        EndCompletion();
        break;
    case EVENT_TEXT_CHANGED: EndCompletion(); break;
    default: break;
    }
}

void ChatForm::Submit(const std::string& line)
{
    const auto tell = [this](int32_t key) {
        if (m_log) m_log->Add(LanguageStore::GetInstance().Text(key).Str());
    };
    if (line.empty()) {
        tell(LANG_CHAT_INVALID_COMMAND);
        return;
    }
    // The limit counts bytes, not characters: 255 pass and 256 are refused, so characters of
    // several bytes reach it sooner.
    if (line.size() > MAX_LINE_BYTES) {
        tell(LANG_CHAT_COMMAND_TOO_LONG);
        return;
    }
    if (m_send) m_send(line);
}

void ChatForm::EndCompletion()
{
    if (m_completion.end) m_completion.end();
}
