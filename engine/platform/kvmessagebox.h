#pragma once
// Modal message boxes (SDL's simple message box), with a log-only mode in which nothing is shown
// and the call never blocks. Log-only is in force when it was set, when the environment variable
// KV_MESSAGEBOX is "log" (tests and CI), or when no display is available.
namespace Kelvane {

enum class MessageBoxMode { Auto, LogOnly, Show };

void SetMessageBoxMode(MessageBoxMode mode);
MessageBoxMode GetMessageBoxMode();
// Whether ShowErrorMessageBox would only log under the current mode and environment.
bool IsMessageBoxLogOnly();

// Shows an error box with an OK button and waits for it; in log-only mode, or when the box
// cannot be shown, writes the title and text to the log instead. Returns whether a box was shown.
bool ShowErrorMessageBox(const char* title, const char* text);

// How many boxes were asked for in this process (shown or logged); lets tests see the calls.
unsigned GetMessageBoxRequestCount();

} // namespace Kelvane
