#pragma once
// SoundEffect: a short sound decoded completely into memory, played on mixer channels.
#include "type/kvstring.h"
#include "utils/kvbytes.h"

struct Mix_Chunk;

namespace Kelvane {

class SoundEffectEntity;

class SoundEffect {
public:
    // Decode the whole buffer, or size bytes at data + offset. Undecodable data is reported and
    // thrown with the mixer's error text.
    explicit SoundEffect(const Bytes& bytes);
    SoundEffect(const unsigned char* data, unsigned int offset, unsigned int size);
    ~SoundEffect();
    SoundEffect(const SoundEffect&) = delete;
    SoundEffect& operator=(const SoundEffect&) = delete;

    // Plays the sound once on a free channel with the given volume (0..1), pan (-1..1) and
    // pitch (stored only). Returns true also when no channel was free.
    bool Play(float volume, float pan, float pitch);

    Mix_Chunk* GetHandle() const { return m_chunk; }
    // How many times Play was called: the record of what was played, also without a device.
    unsigned int GetPlayCount() const { return m_playCount; }

    unsigned int GetID() const { return m_id; }
    void SetID(unsigned int id) { m_id = id; }

    IString name;

private:
    SoundEffectEntity* _GetEntity();

    Mix_Chunk* m_chunk = nullptr;
    unsigned int m_id = 0;
    unsigned int m_playCount = 0;
};

} // namespace Kelvane
