#pragma once
// Small PCM WAV files made in memory for the audio tests: 16-bit stereo at 44100 Hz, every
// sample the same value, so mixed output can be checked exactly.
#include <cstdint>
#include <cstring>

#include "utils/kvbytes.h"

namespace KvTest {

inline Kelvane::Bytes MakeWav(double seconds, int16_t sample = 10000, int rate = 44100, int channels = 2)
{
    const uint32_t frames = static_cast<uint32_t>(rate * seconds);
    const uint32_t dataSize = frames * static_cast<uint32_t>(channels) * 2u;
    Kelvane::Bytes b(static_cast<int>(44 + dataSize));
    char* p = b.Data();
    auto put32 = [&](int at, uint32_t v) { std::memcpy(p + at, &v, 4); };
    auto put16 = [&](int at, uint16_t v) { std::memcpy(p + at, &v, 2); };
    std::memcpy(p, "RIFF", 4);
    put32(4, 36 + dataSize);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, static_cast<uint16_t>(channels));
    put32(24, static_cast<uint32_t>(rate));
    put32(28, static_cast<uint32_t>(rate * channels * 2));
    put16(32, static_cast<uint16_t>(channels * 2));
    put16(34, 16);
    std::memcpy(p + 36, "data", 4);
    put32(40, dataSize);
    for (uint32_t i = 0; i < frames * static_cast<uint32_t>(channels); ++i) std::memcpy(p + 44 + i * 2, &sample, 2);
    return b;
}

} // namespace KvTest
