// App and GameWindow: the application's identity and folders, and the window's caption, size and
// display resolution, as module variables.
#include "input/kvgamewindow.h"
#include "script/bindings/luacatalogue.h"
#include "script/bindings/luavalues.h"
#include "utils/kvapplication.h"
#include "utils/kvfile.h"

namespace Kelvane {
namespace LuaBind {

namespace {

// Gives Lua a view of two engine globals, g_application and g_gameWindow, plus the folder paths
// from File. Each function is a getter without arguments, bound as a variable, so a script's read
// calls it and sees the value of that moment. No setters are bound here.
IString AppName() { return g_application.appName; }
IString CompanyName() { return g_application.companyName; }
// The two folders are filled on first use, as the engine's start does.
IString DataPath() { return File::GetDataPath(); }
IString PersistentDataPath() { return File::GetPersistentDataPath(); }
IString EngineVersion() { return g_application.engineVersion; }
bool IsMobile() { return g_application.IsMobilePlatform(); }
bool IsPC() { return g_application.IsPCPlatform(); }

IString Caption() { return g_gameWindow.GetCaption(); }
unsigned Width() { return g_gameWindow.GetWindowWidth(); }
unsigned Height() { return g_gameWindow.GetWindowHeight(); }
bool FullScreen() { return g_gameWindow.IsFullScreen(); }
// The size comes back by value, so a script that changes its copy does not change the display.
Size<unsigned int> DisplayResolution() { return g_gameWindow.GetDisplayResolution(); }

} // namespace

const MemberList* AppMembers()
{
    // The two folder rows are left out of Pure because their first read may do the work of finding
    // the folder; the other rows just read the application object.
    static const MemberList rows{
        Pure(StaticVar<&AppName>("appName")),
        Pure(StaticVar<&CompanyName>("companyName")),
        StaticVar<&DataPath>("dataPath"),
        StaticVar<&PersistentDataPath>("persistentDataPath"),
        Pure(StaticVar<&EngineVersion>("engineVersion")),
        Pure(StaticVar<&IsMobile>("isMobile")),
        Pure(StaticVar<&IsPC>("isPC")),
    };
    return &rows;
}

const MemberList* GameWindowMembers()
{
    static const MemberList rows{
        Pure(StaticVar<&Caption>("caption")),
        Pure(StaticVar<&Width>("width")),
        Pure(StaticVar<&Height>("height")),
        Pure(StaticVar<&FullScreen>("fullScreen")),
    };
    return &rows;
}

const MemberList* GameWindowExtension()
{
    // Kept in a table of its own, apart from the window's plain number, text and flag values
    // above.
    static const MemberList rows{Pure(StaticVar<&DisplayResolution>("displayResolution"))};
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
