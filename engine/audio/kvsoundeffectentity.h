#pragma once
// SoundEffectEntity: one playing instance of a sound, owning one mixer channel until the sound
// ends. Entities belong to g_soundEffectEntityPool, which releases finished ones at its Update;
// callers keep no pointer to them across ticks.

namespace Kelvane {

class SoundEffect;

// Channel value of an entity that has no mixer channel.
constexpr int kInvalidChannel = -1;

class SoundEffectEntity {
public:
    enum State : int { Playing = 0, Paused = 1, Stopped = 2 };

    SoundEffectEntity() = default;
    explicit SoundEffectEntity(SoundEffect* effect) : m_effect(effect) {}

    void Play();
    void Pause();
    void Resume();
    void Stop();

    void SetPan(float pan);
    void SetVolume(float volume);
    void SetPitch(float pitch);
    float GetPan() const { return m_pan; }
    float GetVolume() const { return m_volume; }
    float GetPitch() const { return m_pitch; }

    // The entity has a mixer channel.
    bool Avaliable() const { return m_channel != kInvalidChannel; }
    // The entity has a channel and the mixer reports it playing (a paused channel counts).
    bool IsChannelPlaying() const;

    SoundEffect* GetEffect() const { return m_effect; }
    int GetState() const { return m_state; }
    int GetChannel() const { return m_channel; }

private:
    friend class SoundEffectEntityPool;

    SoundEffect* m_effect = nullptr;
    int m_state = Playing;
    int m_channel = kInvalidChannel;
    float m_pan = 0.0f;
    float m_volume = 1.0f;
    float m_pitch = 0.0f;
};

} // namespace Kelvane
