/*
 * Drives one mixer channel for one instance of a sound. Play obtains a channel and claims it in
 * the pool's owner table, and Stop halts it and gives the claim back. The setters store clamped
 * values whether or not a channel is held, but pass them to the mixer only when there is one.
 */
#include "audio/kvsoundeffectentity.h"

#include <algorithm>

#include <SDL_mixer.h>

#include "audio/kvaudio.h"

namespace Kelvane {
namespace {

int ChannelLevel(float scaled)
{
    // Scales 0..1 to the mixer's range, dropping the fraction: with MIX_MAX_VOLUME at 128, 0.3
    // gives 38.4 and so 38.
    return std::clamp(static_cast<int>(scaled * MIX_MAX_VOLUME), 0, MIX_MAX_VOLUME);
}

} // namespace

void SoundEffectEntity::Play()
{
    // An entity that still holds a channel never takes a second one: a playing sound is left alone
    // and a paused one goes on from where it stood.
    if (m_channel != kInvalidChannel) {
        if (m_state == Playing) return;
        if (m_state == Paused) {
            Mix_Resume(m_channel);
            m_state = Playing;
            return;
        }
    }
    if (m_effect != nullptr && m_effect->GetHandle() != nullptr) {
        const int channel = Mix_PlayChannel(-1, m_effect->GetHandle(), 0);
        m_channel = channel < 0 ? kInvalidChannel : channel;
        if (m_channel != kInvalidChannel) g_soundEffectEntityPool.ClaimChannel(m_channel, this);
    } else {
        m_channel = kInvalidChannel;
    }
    // This is set even when no channel was found; the pool's next Update then releases the entity,
    // because it has no playing channel.
    m_state = Playing;
}

void SoundEffectEntity::Pause()
{
    if (m_channel == kInvalidChannel || m_state != Playing) return;
    Mix_Pause(m_channel);
    m_state = Paused;
}

void SoundEffectEntity::Resume()
{
    if (m_channel == kInvalidChannel) {
        Play();
        return;
    }
    if (m_state == Paused) {
        Mix_Resume(m_channel);
        m_state = Playing;
    }
}

void SoundEffectEntity::Stop()
{
    if (m_channel != kInvalidChannel) {
        Mix_HaltChannel(m_channel);
        g_soundEffectEntityPool.ReleaseChannel(m_channel, this);
        m_channel = kInvalidChannel;
    }
    m_state = Stopped;
}

void SoundEffectEntity::SetVolume(float volume)
{
    m_volume = std::clamp(volume, 0.0f, 1.0f);
    if (m_channel != kInvalidChannel) Mix_Volume(m_channel, ChannelLevel(g_audio.GetAllSoundEffectVolume() * m_volume));
}

void SoundEffectEntity::SetPan(float pan)
{
    m_pan = std::clamp(pan, -1.0f, 1.0f);
    if (m_channel == kInvalidChannel) return;
    // Pan -1 gives right 0 and left 255, pan 0 gives 128 and 127, and pan 1 gives 256, which the
    // clamp brings to 255 so that it fits a Uint8.
    const int right = std::clamp(static_cast<int>((m_pan + 1.0f) * 128.0f), 0, 255);
    Mix_SetPanning(m_channel, static_cast<Uint8>(255 - right), static_cast<Uint8>(right));
}

void SoundEffectEntity::SetPitch(float pitch)
{
    m_pitch = std::clamp(pitch, -1.0f, 1.0f);
}

bool SoundEffectEntity::IsChannelPlaying() const
{
    return m_channel != kInvalidChannel && Mix_Playing(m_channel) != 0;
}

} // namespace Kelvane
