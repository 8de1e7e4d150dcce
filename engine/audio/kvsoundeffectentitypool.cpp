/*
 * Hands out sound entities and takes them back once their channels fall silent. m_active lists the
 * entities in use, and m_channelOwners records which of them holds each mixer channel. Entities
 * update that table themselves through ClaimChannel and ReleaseChannel as they play and stop,
 * while every removal from the list goes through Release.
 */
#include "audio/kvsoundeffectentitypool.h"

#include <SDL_mixer.h>

namespace Kelvane {

SoundEffectEntityPool::SoundEffectEntityPool()
{
    m_active.Vector().reserve(ObjectPool<SoundEffectEntity>::kCount);
}

SoundEffectEntity* SoundEffectEntityPool::Create()
{
    SoundEffectEntity* entity = m_pool.New();
    m_active.Add(entity);
    return entity;
}

void SoundEffectEntityPool::Update()
{
    for (int i = 0; i < m_active.Count();) {
        SoundEffectEntity* entity = m_active[i];
        if (entity->IsChannelPlaying() && entity->m_state != SoundEffectEntity::Stopped) {
            ++i;
            continue;
        }
        // The index stays put, because removal brings another entity to this position.
        Release(i);
    }
}

void SoundEffectEntityPool::Stop(const SoundEffect* effect)
{
    for (int i = 0; i < m_active.Count();) {
        if (m_active[i]->m_effect == effect) {
            Release(i);
        } else {
            ++i;
        }
    }
}

void SoundEffectEntityPool::StopAll()
{
    while (m_active.Count() > 0) Release(m_active.Count() - 1);
}

void SoundEffectEntityPool::Release(int activeIndex)
{
    SoundEffectEntity* entity = m_active[activeIndex];
    // Stopping must come before the return to the pool: it halts the channel and clears the owner
    // entry, which would otherwise point at a recycled entity.
    entity->Stop();
    m_active.RemoveAt(activeIndex);
    m_pool.Delete(entity);
}

void SoundEffectEntityPool::ClaimChannel(int channel, SoundEffectEntity* entity)
{
    if (channel < 0 || channel >= kChannelCount) return;
    SoundEffectEntity* previous = m_channelOwners[static_cast<size_t>(channel)];
    // Without a channel the previous owner no longer touches the mixer, and the next Update
    // releases it.
    if (previous != nullptr && previous != entity) previous->m_channel = kInvalidChannel;
    m_channelOwners[static_cast<size_t>(channel)] = entity;
}

void SoundEffectEntityPool::ReleaseChannel(int channel, const SoundEffectEntity* entity)
{
    if (channel < 0 || channel >= kChannelCount) return;
    if (m_channelOwners[static_cast<size_t>(channel)] == entity) m_channelOwners[static_cast<size_t>(channel)] = nullptr;
}

} // namespace Kelvane
