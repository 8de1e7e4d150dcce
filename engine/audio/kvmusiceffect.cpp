/*
 * Turns encoded music bytes into a mixer handle. Both constructors copy the input into m_data
 * before Open gives the mixer a stream over that copy. A failed load leaves through
 * ReportAndThrow, so a finished object has a handle, which the destructor frees.
 */
#include "audio/kvmusiceffect.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include "core/kvscriptnotify.h"

namespace Kelvane {

MusicEffect::MusicEffect(const Bytes& bytes) : m_data(bytes)
{
    Open();
}

MusicEffect::MusicEffect(const unsigned char* data, unsigned int offset, unsigned int size)
    : m_data(reinterpret_cast<const char*>(data) + offset, static_cast<int>(size))
{
    Open();
}

MusicEffect::~MusicEffect()
{
    if (m_music) Mix_FreeMusic(m_music);
}

void MusicEffect::Open()
{
    SDL_RWops* stream = SDL_RWFromConstMem(m_data.Data(), m_data.Count());
    if (stream == nullptr) ReportAndThrow(IString(SDL_GetError()));
    // The mixer closes the stream when the music is freed.
    m_music = Mix_LoadMUS_RW(stream, 1);
    if (m_music == nullptr) ReportAndThrow(IString(Mix_GetError()));
}

} // namespace Kelvane
