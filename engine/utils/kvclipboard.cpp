/*
 * Passes text between the engine's string type and the platform clipboard, holding no state.
 */
#include "utils/kvclipboard.h"

#include "platform/kvsystemclipboard.h"

namespace Kelvane {

IString Clipboard::GetText() { return IString(Platform::ReadClipboardText()); }

void Clipboard::CopyTextTo(const IString& text) { Platform::WriteClipboardText(text.Str()); }

} // namespace Kelvane
