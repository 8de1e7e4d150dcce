#pragma once
// Clipboard: plain-text copy and paste with the desktop clipboard, in UTF-8. While the game
// window exists this is the system clipboard; before it exists an in-process clipboard stands
// in, so copy and paste keep working. Failures are silent.
#include "type/kvstring.h"

namespace Kelvane {

class Clipboard {
public:
    Clipboard& operator=(const Clipboard&) { return *this; }
    Clipboard& operator=(Clipboard&&) { return *this; }

    // The clipboard's text, or an empty string when it holds none.
    static IString GetText();
    // Makes text the clipboard's only content (up to its first zero byte).
    static void CopyTextTo(const IString& text);
};

} // namespace Kelvane
