#pragma once
// The user's folders and the desktop shell.
#include <string>

namespace Kelvane {
namespace Platform {

// The per-user base folder under which the product's data folder lives: $XDG_DATA_HOME when it
// is an absolute path, otherwise $HOME/.local/share (the home folder from the user database
// when HOME is unset). The folder is created (with its parents) when missing. On failure returns
// false and sets errorCode to the system error number.
bool UserDocumentsBase(std::string& path, int& errorCode);

// Asks the desktop to show the folder (xdg-open) without waiting for it. False when no opener
// could be started.
bool OpenFolderWindow(const std::string& path);

} // namespace Platform
} // namespace Kelvane
