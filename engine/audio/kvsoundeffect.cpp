/*
 * Keeps a sound's encoded file and starts playing instances of it. Construction decodes once as a
 * check and drops the result; GetHandle decodes again when an entity first needs the chunk, and
 * later entities share it. Play takes an entity from the pool, starts it and then applies its
 * settings.
 */
#include "audio/kvsoundeffect.h"

#include <algorithm>

#include <SDL.h>
#include <SDL_mixer.h>

#include "audio/kvsoundeffectentitypool.h"
#include "core/kvscriptnotify.h"

namespace Kelvane {
namespace {

Mix_Chunk* DecodeChunk(const void* data, unsigned int size)
{
    SDL_RWops* stream = SDL_RWFromConstMem(data, static_cast<int>(size));
    if (stream == nullptr) ReportAndThrow(IString(SDL_GetError()));
    // The mixer closes the stream.
    Mix_Chunk* chunk = Mix_LoadWAV_RW(stream, 1);
    if (chunk == nullptr) ReportAndThrow(IString(Mix_GetError()));
    return chunk;
}

} // namespace

SoundEffect::SoundEffect(const Bytes& bytes) : m_file(bytes)
{
    Mix_FreeChunk(DecodeChunk(m_file.Data(), static_cast<unsigned int>(m_file.Count())));
}

SoundEffect::SoundEffect(const unsigned char* data, unsigned int offset, unsigned int size)
    : m_file(reinterpret_cast<const char*>(data + offset), static_cast<int>(size))
{
    Mix_FreeChunk(DecodeChunk(m_file.Data(), size));
}

Mix_Chunk* SoundEffect::GetHandle() const
{
    // A failed decode leaves m_chunk null, so the next call tries again.
    if (m_chunk == nullptr) {
        SDL_RWops* stream = SDL_RWFromConstMem(m_file.Data(), m_file.Count());
        if (stream != nullptr) m_chunk = Mix_LoadWAV_RW(stream, 1);
    }
    return m_chunk;
}

SoundEffect::~SoundEffect()
{
    // No entity may go on naming a sound that is gone.
    g_soundEffectEntityPool.Stop(this);
    // By now the pool has halted this sound's entities, so none of their channels still reads the
    // samples.
    Mix_FreeChunk(m_chunk);
}

SoundEffectEntity* SoundEffect::_GetEntity()
{
    SoundEffectEntity* entity = g_soundEffectEntityPool.Create();
    *entity = SoundEffectEntity(this);
    return entity;
}

bool SoundEffect::Play(float volume, float pan, float pitch)
{
    ++m_playCount;
    SoundEffectEntity* entity = _GetEntity();
    // Starting comes first, because volume and pan reach the mixer only once the entity has a
    // channel.
    entity->Play();
    entity->SetVolume(volume);
    entity->SetPan(pan);
    entity->SetPitch(pitch);
    return true;
}

} // namespace Kelvane
