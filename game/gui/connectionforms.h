#pragma once
// The forms of joining a world: the notice that says why a connection ended (its OK leads back to
// the main menu), the password dialog of a world that runs its login system, and the registration
// dialog that chooses a password for a name such a world does not know yet. Built once by the GUI
// manager; the two dialogs answer the server through the manager's collaborators and close. Main
// thread only.
#include <cstdint>
#include <memory>
#include <string>

class GuiBase;
class GuiManager;

namespace NoticeWindowId {
enum : int32_t { TITLE = 107, MESSAGE = 108, OK = 109 };
constexpr int32_t WIDTH = 300;
constexpr int32_t HEIGHT = 230;
} // namespace NoticeWindowId

namespace PasswordDialogId {
enum : int32_t { TITLE = 1160, PLATE = 1161, PASSWORD = 1162, CANCEL = 1163, LOGIN = 1164, MESSAGE = 1165 };
constexpr int32_t WIDTH = 300;
constexpr int32_t HEIGHT = 64;
} // namespace PasswordDialogId

namespace RegisterDialogId {
enum : int32_t {
    TITLE = 1150,
    PLATE = 1151,
    PASSWORD = 1152,
    REPEAT = 1153,
    CANCEL = 1154,
    REGISTER = 1155,
    MESSAGE = 1156
};
constexpr int32_t WIDTH = 300;
constexpr int32_t HEIGHT = 102;
constexpr uint32_t TINT = 0xC8FFFFFFu;
} // namespace RegisterDialogId

namespace ConnectionForms {

// The longest password a world accepts, in code-page widths (a character above 0x7F counts two).
constexpr size_t MAX_PASSWORD = 20;

// The notice: its message line shows the client's disconnect reason while it is shown.
std::shared_ptr<GuiBase> BuildNoticeWindow(GuiManager& manager);
std::shared_ptr<GuiBase> BuildPasswordDialog(GuiManager& manager);
std::shared_ptr<GuiBase> BuildRegisterDialog(GuiManager& manager);

// What the password dialog sends for the typed text: the text when it is 1 to MAX_PASSWORD wide,
// else the empty password (which the world takes as a cancel).
std::string PasswordToSend(const std::string& typed);
// The registration dialog's message for the two entries: the first rule that applies of an empty
// password, one too long, two that differ byte for byte; LANG_NOTHING when they are acceptable.
int32_t RegisterMessage(const std::string& password, const std::string& repeat);
bool IsAcceptableRegistration(const std::string& password, const std::string& repeat);

} // namespace ConnectionForms
