#pragma once
// MusicEffect: an encoded music stream that the mixer decodes while it plays. The object keeps
// its own copy of the bytes, because the mixer reads them for the whole life of the stream.
#include "type/kvstring.h"
#include "utils/kvbytes.h"

struct _Mix_Music;

namespace Kelvane {

class MusicEffect {
public:
    explicit MusicEffect(const Bytes& bytes);
    MusicEffect(const unsigned char* data, unsigned int offset, unsigned int size);
    ~MusicEffect();
    MusicEffect(const MusicEffect&) = delete;
    MusicEffect& operator=(const MusicEffect&) = delete;

    _Mix_Music* GetHandle() const { return m_music; }

    unsigned int GetID() const { return m_id; }
    void SetID(unsigned int id) { m_id = id; }

    IString name;

private:
    void Open();

    Bytes m_data;
    _Mix_Music* m_music = nullptr;
    unsigned int m_id = 0;
};

} // namespace Kelvane
