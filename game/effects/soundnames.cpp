/*
 * Looks up a fixed list of sound and group names in the root name registries and keeps the ids in
 * two globals, so that native code can play by id without a string lookup. Binding has to follow
 * the registration of those names; clearing sets both globals back to zeros. The random draw goes
 * from a group id through the live sound registry to one member's sound id.
 */
#include "effects/soundnames.h"

#include <vector>

#include "content/gamerandom.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "effects/soundregistry.h"

WellKnownSounds g_sounds;
WellKnownSoundGroups g_soundGroups;

namespace {

int SoundId(const char* name) { return RootRegistry(ModKind::SOUND).GetID(name); }
int GroupId(const char* name) { return RootRegistry(ModKind::SOUND_GROUP).GetID(name); }

} // namespace

void WellKnownSoundNames()
{
    // Filled aside and assigned last, so a lookup that throws leaves g_sounds as it was.
    WellKnownSounds s;
    s.bow = SoundId("bow");
    s.lavapop = SoundId("lavapop");
    s.pop = SoundId("pop");
    s.anvilUse = SoundId("anvil_use");
    s.monster = SoundId("monster");
    s.broken = SoundId("broken");
    s.splash = SoundId("splash");
    s.shear = SoundId("shear");
    s.fuse = SoundId("fuse");
    s.fireball = SoundId("fireball");
    s.weapon = SoundId("weapon");
    s.orb = SoundId("orb");
    s.click = SoundId("click");
    // Required to exist, though native code plays them by other ways.
    for (const char* name : {"chest", "shotgun_fire", "fireball2", "rifle_fire", "ghast_charge", "shulker_open",
                             "shulker_close", "drink", "bowhit", "grenade_fire", "system2", "gore1"})
        SoundId(name);
    g_sounds = s;
}

void WellKnownSoundGroupNames()
{
    WellKnownSoundGroups g;
    g.swim = GroupId("swim");
    g.farm = GroupId("farm");
    g.strip = GroupId("strip");
    g.door = GroupId("door");
    g.explode = GroupId("explode");
    g.portal = GroupId("portal");
    g.hit = GroupId("hit");
    g.eat = GroupId("eat");
    // Looked up only so that a missing name raises the error; WellKnownSoundGroups has no field
    // for this id.
    GroupId("stone");
    g.wood = GroupId("wood");
    g.thunder = GroupId("thunder");
    g.rain = GroupId("rain");
    g.enchant = GroupId("enchant");
    g_soundGroups = g;
}

void ClearWellKnownSounds()
{
    g_sounds = WellKnownSounds();
    g_soundGroups = WellKnownSoundGroups();
}

int32_t RandomSoundOfGroup(int32_t groupId)
{
    // The 0 returned here and below is an id that SoundSender::Add ignores, so callers may pass it
    // on unchecked.
    if (!g_soundRegistry) return 0;
    const std::vector<int32_t>& group = g_soundRegistry->GetGroup(groupId);
    if (group.empty()) return 0;
    // The empty test above keeps this modulo from dividing by zero. In a group of 3, a draw of 7
    // picks index 1.
    return group[GameRandomDraw() % group.size()];
}
