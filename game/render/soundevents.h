#pragma once
// Sound events of the client: code marks a sound pending (the menus' "click", sounds the server
// sends), and the client's sound player plays every pending sound once in its next update, at the
// configured volume. A sound marked several times before the update plays once.
//
// The well-known sounds and sound groups that native code plays are bound by name once the mods
// are registered; a missing one stops the loading. Main thread only, apart from the binding on
// the loading thread.
#include <cstdint>

class ClientConfig;

struct WellKnownSounds {
    int32_t bow = 0, lavapop = 0, pop = 0, anvilUse = 0, monster = 0, broken = 0, splash = 0, shear = 0, fuse = 0,
            fireball = 0, weapon = 0, orb = 0, click = 0;
};
struct WellKnownSoundGroups {
    int32_t swim = 0, farm = 0, strip = 0, door = 0, explode = 0, portal = 0, hit = 0, eat = 0, wood = 0,
            thunder = 0, rain = 0, enchant = 0;
};
extern WellKnownSounds g_sounds;
extern WellKnownSoundGroups g_soundGroups;

// Binding steps of the well-known names (each name must be registered: the registry's error).
void WellKnownSoundNames();
void WellKnownSoundGroupNames();
// Forgets the bound ids (the game data's release).
void ClearWellKnownSounds();

// Marks the sound pending; ids that are 0 or beyond the registry, and a missing registry, are
// ignored.
void PlaySoundLocal(int32_t soundId);
// Marks a random sound of the group pending (nothing for an empty or unknown group).
void PlaySoundGroupLocal(int32_t groupId);
// The well-known "click" of every handled button.
void PlayClickSound();
// A random member of the group from the game's random generator; 0 (without a draw) when the
// group is empty or unknown.
int32_t RandomSoundOfGroup(int32_t groupId);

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
