/*
 * Requests and playback meet in the pending flags of the sound registry: the free functions only
 * set a flag, and PlayPendingSounds later walks the records, clears each flag it finds and starts
 * the effect. The configured volume is applied before any of them starts.
 */
#include "render/soundevents.h"

#include <memory>

#include "audio/kvaudio.h"
#include "content/clientconfig.h"
#include "effects/soundregistry.h"

namespace {

int g_lastAppliedVolume = -99999;

} // namespace

void PlaySoundLocal(int32_t soundId)
{
    if (g_soundRegistry && g_soundRegistry->IsSound(soundId)) g_soundRegistry->GetRecord(soundId).pending = true;
}

void PlaySoundGroupLocal(int32_t groupId) { PlaySoundLocal(RandomSoundOfGroup(groupId)); }

void PlayClickSound() { PlaySoundLocal(g_sounds.click); }

int ClientSoundPlayer::LastAppliedVolume() { return g_lastAppliedVolume; }

void ClientSoundPlayer::ResetLastAppliedVolume() { g_lastAppliedVolume = -99999; }

void ClientSoundPlayer::PlayPendingSounds()
{
    if (m_config) {
        // Truncated to steps of 1/128: a setting of 50 gives 64, which reaches the engine as 0.5.
        const int volume = static_cast<int>(m_config->soundVolume / 100.0 * 128.0);
        if (volume != g_lastAppliedVolume) {
            g_lastAppliedVolume = volume;
            Kelvane::g_audio.SetAllSoundEffectVolume(static_cast<float>(volume) * 0.0078125f);
        }
    }
    if (!g_soundRegistry) return;
    for (int id = 1; id < g_soundRegistry->SoundCount(); ++id) {
        SoundRegistry::Record& record = g_soundRegistry->GetRecord(id);
        if (!record.pending) continue;
        // Cleared before the sound-on test, so a sound marked while sound is off is dropped, not
        // played once it returns.
        record.pending = false;
        if (!m_soundOn || record.soundEffectId == 0) continue;
        // A sound the engine no longer holds plays nothing.
        std::shared_ptr<Kelvane::SoundEffect> effect;
        try {
            effect = Kelvane::g_audio.GetSoundEffect(record.soundEffectId);
        } catch (const std::out_of_range&) {
        }
        if (effect) effect->Play(1.0f, 0.0f, 0.0f);
    }
}
