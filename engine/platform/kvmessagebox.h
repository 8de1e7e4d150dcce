#pragma once
// Modal message boxes (SDL's simple message box), with a log-only mode in which nothing is shown
// and the call never blocks.
//
// A process starts in LogOnly: tests, tools and servers never wait on a box nobody can answer
// (a test run under xvfb has a display, but no one to press OK). The game program switches to
// Auto when it starts its client; Auto shows boxes unless the environment variable KV_MESSAGEBOX
// is "log" (or CI is set), or no display is available; KV_MESSAGEBOX=show forces them.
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
