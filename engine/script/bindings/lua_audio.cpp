// FadingState constants and the Audio module: the music volume and the music-finished
// listeners.
#include "audio/kvaudio.h"
#include "script/bindings/luacatalogue.h"
#include "script/bindings/lualisteners.h"
#include "script/bindings/luavalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

float MusicVolume() { return g_audio.GetMusicVolume(); }
void RemoveMusicFinishedListener(const EntityID& id) { g_audio.RemoveScriptMusicFinishedListener(id); }

// Audio.addMusicFinishedListener(callback): the callback is argument 1.
int AddMusicFinishedListener(lua_State* L)
{
    return AddScriptListener(L, 1, [](const std::shared_ptr<LuaCallback>& callback) {
        return g_audio.AddScriptMusicFinishedListener(callback);
    });
}

} // namespace

const MemberList* FadingStateMembers()
{
    static const MemberList rows{
        Constant("NoFading", static_cast<double>(FadingState::NoFading)),
        Constant("FadingIn", static_cast<double>(FadingState::FadingIn)),
        Constant("FadingOut", static_cast<double>(FadingState::FadingOut)),
    };
    return &rows;
}

const MemberList* AudioMembers()
{
    static const MemberList rows{
        StaticVar<&MusicVolume>("musicVolume"),
        Static<&RemoveMusicFinishedListener>("removeMusicFinishedListener"),
    };
    return &rows;
}

const MemberList* AudioExtension()
{
    static const MemberList rows{Raw<&AddMusicFinishedListener>("addMusicFinishedListener")};
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
