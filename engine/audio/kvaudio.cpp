/*
 * Turns files, bundle entries and raw buffers into sounds and music held in two tables, and drives
 * SDL_mixer to play the music. The load calls funnel into the table's Load, whose id later finds
 * the resource again for playing or unloading. BeginAudioEnv has to open the device before
 * playback, and EndAudioEnv undoes it, after which it can be opened anew. The end of a track
 * travels from the mixer's callback through one atomic flag to Update, which runs the listeners.
 */
#include "audio/kvaudio.h"

#include <algorithm>
#include <atomic>

#include <SDL.h>
#include <SDL_mixer.h>

#include "core/kvscriptnotify.h"
#include "platform/kvaudiolibrary.h"
#include "script/luacallback.h"
#include "utils/kvassetbundle.h"
#include "utils/kvfile.h"
#include "utils/kvlog.h"

namespace Kelvane {

// The pool is defined before the audio object so that it outlives it: unloading sounds at exit
// stops their entities.
SoundEffectEntityPool g_soundEffectEntityPool;
Audio g_audio;

namespace {

// Set by the mixer's thread when the music ends; cleared by Audio::Update on the main thread.
std::atomic<bool> s_musicFinished{false};

// Only raises the flag, because SDL_mixer forbids calling its functions from inside this callback
// and a listener may well want to start the next track. SDL_mixer also calls it when playing music
// is halted, so a stopped or replaced track counts as finished too.
void OnMixerMusicFinished()
{
    s_musicFinished.exchange(true);
}

int MixerLevel(float volume)
{
    // The fraction is cut off: 0.5 gives 64 of 128, 0.999 gives 127. The lower bound matters
    // because SDL_mixer takes a negative volume as a question about the current level and changes
    // nothing.
    return std::clamp(static_cast<int>(volume * MIX_MAX_VOLUME), 0, MIX_MAX_VOLUME);
}

Bytes ReadSoundFile(const IString& path)
{
    Bytes bytes;
    if (!File::Open(path, bytes)) ReportAndThrow("Cannot open file: %s", path.c_str());
    return bytes;
}

// The bytes of a file of the bundle; a path it does not hold raises the bundle's error.
Bytes ReadBundleFile(const AssetBundle& bundle, const IString& path)
{
    Bytes bytes;
    bundle.GetFileData(path, bytes);
    return bytes;
}

// The start of the buffer, once the range is known to lie inside it; a range outside it is
// reported and thrown.
const unsigned char* CheckedData(const Bytes& bytes, unsigned int offset, unsigned int size)
{
    // The sum is widened first, since in 32 bits offset 4294967295 plus size 2 would wrap to 1 and
    // pass the check. An empty range right at the end of the buffer is accepted.
    if (static_cast<unsigned long long>(offset) + size > static_cast<unsigned long long>(bytes.Count()))
        ReportAndThrow("Audio data range is outside the buffer (offset=%u, size=%u, buffer=%d)", offset, size,
                       bytes.Count());
    return reinterpret_cast<const unsigned char*>(bytes.Data());
}

} // namespace

bool Audio::OpenDevice()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
        Log::Warn("Failed to init SDL Mixer at SDL_Init(SDL_INIT_AUDIO): %s", SDL_GetError());
        return false;
    }
    Log::Info("SDL Audio Init SUCCESS!");
    // 44.1 kHz, signed 16-bit stereo, mixed 2048 frames at a time, so a sound can start about 46
    // ms late.
    if (Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 2048) < 0) {
        Log::Warn("Failed to init SDL Mixer at Mix_OpenAudio(): %s", Mix_GetError());
        // Gives back the subsystem opened above. If it stayed up, the next attempt would only
        // raise SDL's reference count and keep the current driver, and the switch to the dummy
        // driver would have no effect.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

void Audio::BeginAudioEnv()
{
    // The flag is set only by a successful open, so a repeated call does nothing while the device
    // is open, but tries again after a failure.
    if (m_opened) return;
    // MP3 support is optional: without it the other formats still play.
    const int decoders = Mix_Init(MIX_INIT_MP3);
    if (decoders != MIX_INIT_MP3) Log::Warn("Failed to init SDL Mixer at Mix_Init(flags)! Error: %s", Mix_GetError());

    // The sound library's own complaints (no card, no configuration) go to the log file; what
    // they amount to is said below in one line.
    Platform::RouteAudioLibraryMessagesToLog();
    m_opened = OpenDevice();
    if (!m_opened) {
        // No usable device (no sound card, no sound server): play into SDL's dummy driver so the
        // program runs, silently.
        Log::Warn("No audio device could be opened; falling back to the dummy audio driver.");
        // Override priority makes the hint win over an SDL_AUDIODRIVER environment variable. It
        // has to be set before OpenDevice, as SDL picks the driver when the subsystem starts.
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
        m_opened = OpenDevice();
    }
    if (!m_opened) {
        Log::Error("Audio is unavailable: even the dummy audio driver failed to open.");
        return;
    }
    Log::Info("SDL Mixer Init SUCCESS!");
    SetMusicVolume(1.0f);
    Mix_HookMusicFinished(&OnMixerMusicFinished);
    Mix_AllocateChannels(SoundEffectEntityPool::kChannelCount);
    // Reserved channels are the lowest-numbered ones, which SDL_mixer skips when asked for any
    // free channel. They can only be taken from channels that exist, hence the allocation first.
    Mix_ReserveChannels(SoundEffectEntityPool::kReservedChannels);
}

void Audio::EndAudioEnv()
{
    // Sounds and music are let go while the mixer is still open, because stopping channels and
    // freeing their data are mixer calls.
    m_sounds.ForEachLoaded([this](const std::shared_ptr<SoundEffect>& effect) { UnloadSoundEffect(effect); });
    m_music.ForEachLoaded([this](const std::shared_ptr<MusicEffect>& music) { UnloadMusicEffect(music); });
    g_soundEffectEntityPool.StopAll();
    if (m_opened) {
        // Unhooked before the device closes, so that the shutdown itself does not report a
        // finished track.
        Mix_HookMusicFinished(nullptr);
        Mix_AllocateChannels(0);
        Mix_CloseAudio();
    }
    Mix_Quit();
    // Shuts down every SDL subsystem, not just audio, so nothing else may still be using SDL at
    // this point.
    SDL_Quit();
    m_opened = false;
    // Drops an end of music flagged before or during the shutdown; otherwise the next Update would
    // fire the listeners for it.
    s_musicFinished.exchange(false);
}

unsigned int Audio::LoadSoundEffectFromFile(const IString& path)
{
    return LoadSoundEffectFromMemory(ReadSoundFile(path));
}

unsigned int Audio::LoadSoundEffectFromAssetBundle(const AssetBundle& bundle, const IString& path)
{
    return LoadSoundEffectFromMemory(ReadBundleFile(bundle, path));
}

unsigned int Audio::LoadSoundEffectFromMemory(const Bytes& bytes)
{
    return m_sounds.Load(std::make_shared<SoundEffect>(bytes));
}

unsigned int Audio::LoadSoundEffectFromMemory(const Bytes& bytes, unsigned int offset, unsigned int size)
{
    // CheckedData returns the start of the buffer, not of the range, so the offset still has to go
    // along.
    return LoadSoundEffectFromMemory(CheckedData(bytes, offset, size), offset, size);
}

unsigned int Audio::LoadSoundEffectFromMemory(const unsigned char* data, unsigned int offset, unsigned int size)
{
    return m_sounds.Load(std::make_shared<SoundEffect>(data, offset, size));
}

void Audio::UnloadSoundEffect(std::shared_ptr<SoundEffect> effect)
{
    if (!effect) return;
    g_soundEffectEntityPool.Stop(effect.get());
    m_sounds.Unload(effect);
}

void Audio::UnloadSoundEffectByID(unsigned int id)
{
    // An unknown id throws in the lookup, whereas UnloadSoundEffect ignores a null pointer.
    UnloadSoundEffect(GetSoundEffect(id));
}

std::shared_ptr<SoundEffect> Audio::GetSoundEffect(unsigned int id)
{
    return m_sounds.Get(id);
}

unsigned int Audio::LoadMusicEffectFromFile(const IString& path)
{
    return LoadMusicEffectFromMemory(ReadSoundFile(path));
}

unsigned int Audio::LoadMusicEffectFromAssetBundle(const AssetBundle& bundle, const IString& path)
{
    return LoadMusicEffectFromMemory(ReadBundleFile(bundle, path));
}

unsigned int Audio::LoadMusicEffectFromMemory(const Bytes& bytes)
{
    return m_music.Load(std::make_shared<MusicEffect>(bytes));
}

unsigned int Audio::LoadMusicEffectFromMemory(const Bytes& bytes, unsigned int offset, unsigned int size)
{
    return LoadMusicEffectFromMemory(CheckedData(bytes, offset, size), offset, size);
}

unsigned int Audio::LoadMusicEffectFromMemory(const unsigned char* data, unsigned int offset, unsigned int size)
{
    return m_music.Load(std::make_shared<MusicEffect>(data, offset, size));
}

void Audio::UnloadMusicEffect(std::shared_ptr<MusicEffect> music)
{
    m_music.Unload(music);
}

void Audio::UnloadMusicEffectByID(unsigned int id)
{
    UnloadMusicEffect(GetMusicEffect(id));
}

std::shared_ptr<MusicEffect> Audio::GetMusicEffect(unsigned int id)
{
    return m_music.Get(id);
}

void Audio::PlayMusic(unsigned int id, int loops, int fadeInMs, int positionMs)
{
    // Halting first also ends a running fade-out, which SDL_mixer would otherwise wait for,
    // blocking the caller. It comes before the lookup, so an unknown id throws with the old track
    // already stopped.
    Mix_HaltMusic();
    const std::shared_ptr<MusicEffect> music = GetMusicEffect(id);
    // SDL_mixer counts positions in seconds: 1500 ms becomes 1.5.
    const double position = positionMs * 0.001;
    if (fadeInMs <= 0) {
        if (Mix_PlayMusic(music->GetHandle(), loops) < 0) ReportAndThrow("Mix_PlayMusic Error: %s", Mix_GetError());
        // The position can only be set on music that is already playing, so this follows the
        // start. If seeking fails, the error is thrown while the track plays on from its
        // beginning.
        if (positionMs > 0 && Mix_SetMusicPosition(position) < 0)
            ReportAndThrow("Mix_SetMusicPosition Error: %s", Mix_GetError());
    } else if (positionMs > 0) {
        if (Mix_FadeInMusicPos(music->GetHandle(), loops, fadeInMs, position) < 0)
            ReportAndThrow("Mix_FadeInMusicPos Error: %s", Mix_GetError());
    } else {
        if (Mix_FadeInMusic(music->GetHandle(), loops, fadeInMs) < 0)
            ReportAndThrow("Mix_FadeInMusic Error: %s", Mix_GetError());
    }
}

void Audio::StopMusic(int fadeOutMs)
{
    if (fadeOutMs > 0) {
        // Returns at once; the music still counts as playing until the fade is over, and only then
        // is its end flagged.
        Mix_FadeOutMusic(fadeOutMs);
    } else {
        Mix_HaltMusic();
    }
}

void Audio::PauseMusic()
{
    Mix_PauseMusic();
}

void Audio::ResumeMusic()
{
    Mix_ResumeMusic();
}

bool Audio::IsMusicPlaying()
{
    // Paused music counts as playing here; IsMusicPaused tells the two apart.
    return Mix_PlayingMusic() != 0;
}

bool Audio::IsMusicPaused()
{
    return Mix_PausedMusic() != 0;
}

FadingState Audio::GetMusicFadingState()
{
    switch (Mix_FadingMusic()) {
    case MIX_FADING_IN: return FadingState::FadingIn;
    case MIX_FADING_OUT: return FadingState::FadingOut;
    default: return FadingState::NoFading;
    }
}

unsigned int Audio::GetMusicPlayingTimePoint(unsigned int)
{
    return 0;
}

void Audio::SetMusicVolume(float volume)
{
    m_musicVolume = std::clamp(volume, 0.0f, 1.0f);
    Mix_VolumeMusic(MixerLevel(m_musicVolume));
}

void Audio::SetAllSoundEffectVolume(float volume)
{
    m_soundEffectVolume = std::clamp(volume, 0.0f, 1.0f);
    // Channel -1 means all channels, so this overwrites each channel's level, and the loop below
    // has to come after it.
    Mix_Volume(-1, MixerLevel(m_soundEffectVolume));
    // Sounds that are playing keep their own volume under the new global one.
    for (SoundEffectEntity* entity : g_soundEffectEntityPool.GetActiveEntities())
        if (entity->Avaliable()) entity->SetVolume(entity->GetVolume());
}

void Audio::Update()
{
    g_soundEffectEntityPool.Update();
    // Reads and clears the flag in one step, so an end flagged meanwhile by the mixer's thread is
    // not lost. It is cleared before the listeners run, so an end that they cause themselves is
    // kept for the next Update. Several ends between two updates fire the listeners once.
    if (s_musicFinished.exchange(false)) OnMusicFinishedCallback();
}

EntityID Audio::AddScriptMusicFinishedListener(std::shared_ptr<LuaCallback> callback)
{
    return m_finishedListeners.AddScriptListener(std::move(callback));
}

void Audio::RemoveScriptMusicFinishedListener(EntityID id)
{
    m_finishedListeners.RemoveScriptListener(id);
}

void Audio::ClearAllListeners()
{
    m_finishedListeners.Clear();
}

void Audio::OnMusicFinishedCallback()
{
    m_finishedListeners.Fire();
}

} // namespace Kelvane
