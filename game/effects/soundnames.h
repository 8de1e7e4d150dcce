#pragma once
// The well-known sounds and sound groups that native code plays, on the server and the client
// alike, bound by name once the mods are registered (a missing one stops the loading), and the
// draw of a random member of a sound group.
#include <cstdint>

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

// A random member of the group from the game's random generator; 0 (without a draw) when the
// group is empty or unknown, or when there is no sound registry.
int32_t RandomSoundOfGroup(int32_t groupId);
