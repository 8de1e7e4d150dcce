#pragma once
// Audio: short sound effects on mixer channels (volume and stereo panning) and one stream of
// music with fades, over SDL2_mixer. g_audio is the one instance; it exists on clients only
// once BeginAudioEnv has run. Everything runs on the main thread; the mixer's own thread only
// flags the end of the music, and the finished listeners run at the next Update.
#include <functional>
#include <memory>

#include "audio/kvaudioresources.h"
#include "audio/kvmusiceffect.h"
#include "audio/kvsoundeffect.h"
#include "audio/kvsoundeffectentity.h"
#include "audio/kvsoundeffectentitypool.h"
#include "type/kvstring.h"
#include "utils/kvbytes.h"
#include "utils/kvlisteners.h"

namespace Kelvane {

class AssetBundle;
class LuaCallback;

enum class FadingState : int { NoFading = 0, FadingIn = 1, FadingOut = 2 };

class Audio {
public:
    Audio() = default;
    virtual ~Audio() = default;
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    // Opens the audio device. Where no device opens, falls back to SDL's dummy driver with a
    // warning in the log, so the program always starts (silent when even that fails).
    void BeginAudioEnv();
    // Unloads every sound and music and shuts the audio library down.
    void EndAudioEnv();
    // Whether the mixer's device is open.
    bool IsOpened() const { return m_opened; }

    // A file that cannot be read gives "Cannot open file: %s".
    unsigned int LoadSoundEffectFromFile(const IString& path);
    // A path that names no file of the bundle raises the bundle's error.
    unsigned int LoadSoundEffectFromAssetBundle(const AssetBundle& bundle, const IString& path);
    unsigned int LoadSoundEffectFromMemory(const Bytes& bytes);
    // A range of the buffer; a range outside it is reported and thrown.
    unsigned int LoadSoundEffectFromMemory(const Bytes& bytes, unsigned int offset, unsigned int size);
    unsigned int LoadSoundEffectFromMemory(const unsigned char* data, unsigned int offset, unsigned int size);
    // Stops every entity that plays the sound, then unloads it. Null does nothing.
    void UnloadSoundEffect(std::shared_ptr<SoundEffect> effect);
    void UnloadSoundEffectByID(unsigned int id);
    // An id that names no loaded sound raises std::out_of_range.
    std::shared_ptr<SoundEffect> GetSoundEffect(unsigned int id);

    unsigned int LoadMusicEffectFromFile(const IString& path);
    unsigned int LoadMusicEffectFromAssetBundle(const AssetBundle& bundle, const IString& path);
    unsigned int LoadMusicEffectFromMemory(const Bytes& bytes);
    unsigned int LoadMusicEffectFromMemory(const Bytes& bytes, unsigned int offset, unsigned int size);
    unsigned int LoadMusicEffectFromMemory(const unsigned char* data, unsigned int offset, unsigned int size);
    void UnloadMusicEffect(std::shared_ptr<MusicEffect> music);
    void UnloadMusicEffectByID(unsigned int id);
    std::shared_ptr<MusicEffect> GetMusicEffect(unsigned int id);

    // loops is the mixer's count (-1 repeats forever); a positive fade-in fades from silence;
    // a positive position (milliseconds) starts there.
    void PlayMusic(unsigned int id, int loops, int fadeInMs, int positionMs);
    // Fades out over fadeOutMs when positive, else halts at once.
    void StopMusic(int fadeOutMs);
    void PauseMusic();
    void ResumeMusic();
    bool IsMusicPlaying();
    bool IsMusicPaused();
    FadingState GetMusicFadingState();
    unsigned int GetMusicPlayingTimePoint(unsigned int id);

    void SetMusicVolume(float volume);
    float GetMusicVolume() const { return m_musicVolume; }
    void SetAllSoundEffectVolume(float volume);
    float GetAllSoundEffectVolume() const { return m_soundEffectVolume; }

    // Per update tick: releases finished sounds and, when the music ended since the last call,
    // fires the music-finished listeners.
    void Update();

    Listeners<std::function<void()>>& GetFinishedListener() { return m_finishedListeners.GetNativeListeners(); }
    EntityID AddScriptMusicFinishedListener(std::shared_ptr<LuaCallback> callback);
    void RemoveScriptMusicFinishedListener(EntityID id);
    void ClearAllListeners();

private:
    void OnMusicFinishedCallback();
    bool OpenDevice();

    AudioResourceTable<SoundEffect> m_sounds;
    AudioResourceTable<MusicEffect> m_music;
    float m_musicVolume = 1.0f;
    float m_soundEffectVolume = 1.0f;
    CommonListeners<std::function<void()>> m_finishedListeners;
    bool m_opened = false;
};

extern Audio g_audio;

} // namespace Kelvane
