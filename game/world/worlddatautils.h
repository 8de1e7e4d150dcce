#pragma once
// WorldDataUtils: the world seed made from a text.
#include <array>
#include <cstdint>

#include "type/kvstring.h"

class WorldDataUtils {
public:
    // The string hash of the MPQ archive format (hash type 1) over the text up to its first zero
    // byte, blind to ASCII letter case; bytes above 127 count as negative (signed) values. The
    // empty text gives 0x7FED7FED.
    static uint32_t GenerateSeed(const Kelvane::IString& text);
    // The seed of a new world from the text the player typed: GenerateSeed of it, or for an empty
    // text two draws of the 15-bit library generator, (r1 << 16) | r2 with r1 drawn first, so
    // the seed is never negative.
    static int32_t SeedFromText(const Kelvane::IString& text);
    // The format's 1280-word crypt table, built on first use.
    static const std::array<uint32_t, 1280>& GetSeedTable();
};
