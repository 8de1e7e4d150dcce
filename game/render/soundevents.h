#pragma once
// Sound events of the client: code marks a sound pending (the menus' "click", sounds the server
// sends), and the client's sound player plays every pending sound once in its next update, at the
// configured volume. A sound marked several times before the update plays once.
//
// The well-known sounds and their binding live with the server's sound sender (effects/
// soundnames.h). Main thread only.
#include <cstdint>

#include "effects/soundnames.h"

class ClientConfig;

// Marks the sound pending; ids that are 0 or beyond the registry, and a missing registry, are
// ignored.
void PlaySoundLocal(int32_t soundId);
// Marks a random sound of the group pending (nothing for an empty or unknown group).
void PlaySoundGroupLocal(int32_t groupId);
// The well-known "click" of every handled button.
void PlayClickSound();

// The client's sound player.
class ClientSoundPlayer {
public:
    explicit ClientSoundPlayer(const ClientConfig* config) : m_config(config) {}

    // Applies the configured sound volume when it changed, then plays each pending sound once
    // (only while sound is on) and clears its mark.
    void PlayPendingSounds();
    void SetSoundOn(bool on) { m_soundOn = on; }
    bool IsSoundOn() const { return m_soundOn; }

    // The last volume applied to the engine (0..128), shared by every player like the engine's
    // own setting; -99999 before the first.
    static int LastAppliedVolume();
    static void ResetLastAppliedVolume();

private:
    const ClientConfig* m_config;
    bool m_soundOn = true;
};
