#pragma once
// ChatForm: the chat box's behaviour. The GUI builds the form (one edit box, control id 1000);
// this binds its callbacks: opening empties the box and gives it the focus (ClearEditBox), and
// the box's events act (OnControlEvent): Enter sends the line, Escape closes, Tab and typing
// drive the completion.
//
// Enter: an empty line is no command (LANG_CHAT_INVALID_COMMAND in the log), a line longer than
// 255 bytes is never sent (LANG_CHAT_COMMAND_TOO_LONG in the log), any other line goes to the
// server as server-bound 27; the box closes in every case. Main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ChatLog;
class EditBox;
class GuiBase;

class ChatForm {
public:
    static constexpr int32_t EDIT_BOX_ID = 1000;
    // The edit box's events.
    static constexpr int32_t EVENT_TEXT_CHANGED = 2;
    static constexpr int32_t EVENT_ENTER = 3;
    static constexpr int32_t EVENT_CLOSE = 4;
    static constexpr int32_t EVENT_TAB = 5;

    // The completion of the line (the commands'): Tab on the box, and the end of a completion
    // when the line changes or the box closes. Unset: Tab does nothing.
    struct Completion {
        std::function<void(EditBox& box)> next;
        std::function<void()> end;
    };

    // Sends a line to the server (server-bound 27).
    using Send = std::function<void(const std::string& line)>;
    static constexpr size_t MAX_LINE_BYTES = 255;

    // Binds the form's callbacks; the log takes the lines the box produces, send sends.
    void Attach(const std::shared_ptr<GuiBase>& form, ChatLog* log, Send send);
    void SetCompletion(Completion completion) { m_completion = std::move(completion); }

    void Open();
    bool IsOpen() const;
    // The form's opening callback: the box emptied, with the focus.
    void ClearEditBox();
    // The form's event callback (events of controls other than the edit box are ignored).
    void OnControlEvent(int32_t event, int32_t controlId);
    // What Enter does with the line.
    void Submit(const std::string& line);

    EditBox* Box() const;

private:
    void EndCompletion();

    std::weak_ptr<GuiBase> m_form;
    ChatLog* m_log = nullptr;
    Send m_send;
    Completion m_completion;
};
