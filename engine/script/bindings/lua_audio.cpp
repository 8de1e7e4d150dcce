// FadingState constants and the Audio module: loading and unloading sounds and music, playing,
// pausing and fading the music, the volumes and the music-finished listeners. Files on disk are
// script file paths (luascriptpaths.h).
#include "audio/kvaudio.h"
#include "script/bindings/luacatalogue.h"
#include "script/bindings/lualisteners.h"
#include "script/bindings/luascriptpaths.h"
#include "script/bindings/luavalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

// Forwards a Lua module of plain functions to the global g_audio object. Loading a sound or a
// piece of music, from disk, a bundle or memory, returns a number, and that id is what playing,
// querying and unloading take afterwards. Pause, resume, stop and fading state take no id, as they
// concern the music as a whole. Volumes pass through a NaN filter on their way in, and listeners
// for the end of the music are added with a callback and removed by id.
float MusicVolume() { return g_audio.GetMusicVolume(); }
unsigned LoadSoundFromFile(ScriptFilePath path) { return g_audio.LoadSoundEffectFromFile(path); }
unsigned LoadSoundFromBundle(const AssetBundle& bundle, IString path)
{
    // The path is looked up inside the bundle, so it is a plain IString and not a ScriptFilePath.
    return g_audio.LoadSoundEffectFromAssetBundle(bundle, path);
}
unsigned LoadSoundFromMemory(const Bytes& bytes) { return g_audio.LoadSoundEffectFromMemory(bytes); }
unsigned LoadSoundFromMemoryRange(const Bytes& bytes, unsigned offset, unsigned size)
{
    // The range form lets several sounds share one byte array; offset and size go to the audio
    // unchanged.
    return g_audio.LoadSoundEffectFromMemory(bytes, offset, size);
}
unsigned LoadMusicFromFile(ScriptFilePath path) { return g_audio.LoadMusicEffectFromFile(path); }
unsigned LoadMusicFromBundle(const AssetBundle& bundle, IString path)
{
    return g_audio.LoadMusicEffectFromAssetBundle(bundle, path);
}
unsigned LoadMusicFromMemory(const Bytes& bytes) { return g_audio.LoadMusicEffectFromMemory(bytes); }
unsigned LoadMusicFromMemoryRange(const Bytes& bytes, unsigned offset, unsigned size)
{
    return g_audio.LoadMusicEffectFromMemory(bytes, offset, size);
}
void PlayMusic(unsigned id, Opt<int, -1> loops, Opt<int> fadeInMs, Opt<int> positionMs)
{
    // Only the id is required. Left out, loops is -1 and both times are 0, so playMusic(id) starts
    // without a fade-in at position 0.
    g_audio.PlayMusic(id, loops, fadeInMs, positionMs);
}
void PauseMusic() { g_audio.PauseMusic(); }
void ResumeMusic() { g_audio.ResumeMusic(); }
bool IsMusicPaused() { return g_audio.IsMusicPaused(); }
bool IsMusicPlaying() { return g_audio.IsMusicPlaying(); }
unsigned GetMusicPlayingTimePoint(unsigned id) { return g_audio.GetMusicPlayingTimePoint(id); }
// Without an argument the fade-out time is 0.
void StopMusic(Opt<int> fadeOutMs) { g_audio.StopMusic(fadeOutMs); }
FadingState GetMusicFadingState() { return g_audio.GetMusicFadingState(); }
// A volume that is not a number is silence: the audio clamps the number to 0..1, which NaN passes.
float Volume(float volume) { return volume == volume ? volume : 0.0f; }
// NaN is not equal to itself, so Volume turns it into 0. A value of 1.5 is equal to itself, passes
// unchanged and is left to the audio's own clamp, which makes it 1.
void SetMusicVolume(float volume) { g_audio.SetMusicVolume(Volume(volume)); }
void SetAllSoundEffectVolume(float volume) { g_audio.SetAllSoundEffectVolume(Volume(volume)); }
void UnloadSound(unsigned id) { g_audio.UnloadSoundEffectByID(id); }
void UnloadMusic(unsigned id) { g_audio.UnloadMusicEffectByID(id); }
// Removal needs the listener's id, not the callback function, so a script has to keep the id for
// as long as it may want to remove the listener.
void RemoveMusicFinishedListener(const EntityID& id) { g_audio.RemoveScriptMusicFinishedListener(id); }

// Audio.addMusicFinishedListener(callback): the callback is argument 1.
int AddMusicFinishedListener(lua_State* L)
{
    // The lambda needs no capture, since g_audio is a global and no object comes with the call.
    return AddScriptListener(L, 1, [](const std::shared_ptr<LuaCallback>& callback) {
        return g_audio.AddScriptMusicFinishedListener(callback);
    });
}

} // namespace

const MemberList* FadingStateMembers()
{
    // The numbers are taken from the C++ enumeration, so they follow any change to it and can be
    // compared with what getMusicFadingState returns.
    static const MemberList rows{
        Constant("NoFading", static_cast<double>(FadingState::NoFading)),
        Constant("FadingIn", static_cast<double>(FadingState::FadingIn)),
        Constant("FadingOut", static_cast<double>(FadingState::FadingOut)),
    };
    return &rows;
}

const MemberList* AudioMembers()
{
    // musicVolume is bound with a getter only, so a change goes through setMusicVolume. The two
    // loadSoundEffectFromMemory rows, and likewise the two for music, differ in whether an offset
    // and a size follow the bytes.
    static const MemberList rows{
        Pure(StaticVar<&MusicVolume>("musicVolume")),
        Static<&LoadSoundFromFile>("loadSoundEffectFromFileSystem"),
        Static<&LoadSoundFromBundle>("loadSoundEffectFromAssetBundle"),
        Static<&LoadSoundFromMemory>("loadSoundEffectFromMemory"),
        Static<&LoadSoundFromMemoryRange>("loadSoundEffectFromMemory"),
        Static<&LoadMusicFromFile>("loadMusicEffectFromFileSystem"),
        Static<&LoadMusicFromBundle>("loadMusicEffectFromAssetBundle"),
        Static<&LoadMusicFromMemory>("loadMusicEffectFromMemory"),
        Static<&LoadMusicFromMemoryRange>("loadMusicEffectFromMemory"),
        Static<&PlayMusic>("playMusic"),
        Static<&PauseMusic>("pauseMusic"),
        Static<&ResumeMusic>("resumeMusic"),
        Static<&IsMusicPaused>("isMusicPaused"),
        Static<&IsMusicPlaying>("isMusicPlaying"),
        Static<&GetMusicPlayingTimePoint>("getMusicPlayingTimePoint"),
        Static<&StopMusic>("stopMusic"),
        Static<&GetMusicFadingState>("getMusicFadingState"),
        Static<&SetMusicVolume>("setMusicVolume"),
        Static<&SetAllSoundEffectVolume>("setAllSoundEffectVolume"),
        Static<&UnloadSound>("unloadSoundEffectByID"),
        Static<&UnloadMusic>("unloadMusicEffectByID"),
        Static<&RemoveMusicFinishedListener>("removeMusicFinishedListener"),
    };
    return &rows;
}

const MemberList* AudioExtension()
{
    // Registered as Raw because the function takes the Lua state and handles the callback argument
    // itself.
    static const MemberList rows{Raw<&AddMusicFinishedListener>("addMusicFinishedListener")};
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
