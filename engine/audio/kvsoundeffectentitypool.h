#pragma once
// SoundEffectEntityPool: the pooled entities of every playing sound (g_soundEffectEntityPool).
#include <array>

#include "audio/kvsoundeffectentity.h"
#include "utils/kvarraylist.h"
#include "utils/kvobjectpool.h"

namespace Kelvane {

class SoundEffectEntityPool {
public:
    // Mixer channels the audio device allocates; sounds use those from kReservedChannels up.
    static constexpr int kChannelCount = 128;
    static constexpr int kReservedChannels = 4;

    SoundEffectEntityPool();
    SoundEffectEntityPool(const SoundEffectEntityPool&) = delete;
    SoundEffectEntityPool& operator=(const SoundEffectEntityPool&) = delete;

    // A fresh entity (initial values), appended to the active list.
    SoundEffectEntity* Create();
    // Releases every entity whose channel no longer plays, or that has none, or is stopped.
    void Update();
    // Stops and releases every entity of that sound, whatever its channel's state.
    void Stop(const SoundEffect* effect);
    // Stops and releases every entity.
    void StopAll();

    const ArrayList<SoundEffectEntity*>& GetActiveEntities() const { return m_active; }
    // Entities handed out and not yet returned to the pool.
    unsigned int CountInUse() const { return m_pool.Count(); }

private:
    friend class SoundEffectEntity;

    // The mixer hands a channel to a new sound only when its previous sound has ended; the
    // entity that had it loses it here, so it can never halt or re-tune the newcomer.
    void ClaimChannel(int channel, SoundEffectEntity* entity);
    void ReleaseChannel(int channel, const SoundEffectEntity* entity);
    void Release(int activeIndex);

    ObjectPool<SoundEffectEntity> m_pool;
    ArrayList<SoundEffectEntity*> m_active;
    std::array<SoundEffectEntity*, kChannelCount> m_channelOwners{};
};

extern SoundEffectEntityPool g_soundEffectEntityPool;

} // namespace Kelvane
