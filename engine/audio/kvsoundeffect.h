#pragma once
// SoundEffect: a short sound, played on mixer channels. Its file is checked by decoding it when
// the sound is made, and kept as it came; it is decoded into memory again when first played. (A
// decoded sound is in the device's format, several times the file: the base content's sounds
// held 9 MiB decoded against under 1 MiB as files, most of them never played in a session.)
#include "type/kvstring.h"
#include "utils/kvbytes.h"

struct Mix_Chunk;

namespace Kelvane {

class SoundEffectEntity;

class SoundEffect {
public:
    // The whole buffer, or size bytes at data + offset. Undecodable data is reported and thrown
    // with the mixer's error text.
    explicit SoundEffect(const Bytes& bytes);
    SoundEffect(const unsigned char* data, unsigned int offset, unsigned int size);
    ~SoundEffect();
    SoundEffect(const SoundEffect&) = delete;
    SoundEffect& operator=(const SoundEffect&) = delete;

    // Plays the sound once on a free channel with the given volume (0..1), pan (-1..1) and
    // pitch (stored only). Returns true also when no channel was free.
    bool Play(float volume, float pan, float pitch);

    // The decoded sound, decoded at the first call; null when it cannot be decoded now (no device).
    Mix_Chunk* GetHandle() const;
    bool IsDecoded() const { return m_chunk != nullptr; }
    // How many times Play was called: the record of what was played, also without a device.
    unsigned int GetPlayCount() const { return m_playCount; }

    unsigned int GetID() const { return m_id; }
    void SetID(unsigned int id) { m_id = id; }

    IString name;

private:
    SoundEffectEntity* _GetEntity();

    Bytes m_file;
    mutable Mix_Chunk* m_chunk = nullptr;
    unsigned int m_id = 0;
    unsigned int m_playCount = 0;
};

} // namespace Kelvane
