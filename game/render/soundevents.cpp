#include "render/soundevents.h"

#include <memory>

#include "audio/kvaudio.h"
#include "content/gamerandom.h"
#include "content/clientconfig.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "render/soundregistry.h"

WellKnownSounds g_sounds;
WellKnownSoundGroups g_soundGroups;

namespace {

int g_lastAppliedVolume = -99999;

int SoundId(const char* name) { return RootRegistry(ModKind::SOUND).GetID(name); }
int GroupId(const char* name) { return RootRegistry(ModKind::SOUND_GROUP).GetID(name); }

} // namespace

void WellKnownSoundNames()
{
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

void PlaySoundLocal(int32_t soundId)
{
    if (g_soundRegistry && g_soundRegistry->IsSound(soundId)) g_soundRegistry->GetRecord(soundId).pending = true;
}

int32_t RandomSoundOfGroup(int32_t groupId)
{
    if (!g_soundRegistry) return 0;
    const std::vector<int32_t>& group = g_soundRegistry->GetGroup(groupId);
    if (group.empty()) return 0;
    return group[GameRandomDraw() % group.size()];
}

void PlaySoundGroupLocal(int32_t groupId) { PlaySoundLocal(RandomSoundOfGroup(groupId)); }

void PlayClickSound() { PlaySoundLocal(g_sounds.click); }

int ClientSoundPlayer::LastAppliedVolume() { return g_lastAppliedVolume; }

void ClientSoundPlayer::ResetLastAppliedVolume() { g_lastAppliedVolume = -99999; }

void ClientSoundPlayer::PlayPendingSounds()
{
    if (m_config) {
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
