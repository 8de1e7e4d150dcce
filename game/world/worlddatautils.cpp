/*
 * Hashes a typed text into a 32-bit world seed, mixing each character with words of a table that
 * is computed once and then shared by all calls. An empty text takes random draws instead of the
 * hash.
 */
#include "world/worlddatautils.h"

#include "content/gamerandom.h"

const std::array<uint32_t, 1280>& WorldDataUtils::GetSeedTable()
{
    static const std::array<uint32_t, 1280> table = [] {
        std::array<uint32_t, 1280> t{};
        uint32_t seed = 0x00100001;
        for (int i = 0; i < 256; ++i) {
            for (int k = 0; k < 5; ++k) {
                seed = (seed * 125 + 3) % 0x2AAAAB;
                const uint32_t first = seed & 0xFFFF;
                seed = (seed * 125 + 3) % 0x2AAAAB;
                const uint32_t second = seed & 0xFFFF;
                // The generator's output fills i, i + 256 and so on up to i + 1024 before i
                // advances; swapping the loops would change the table and every seed.
                t[i + 256 * k] = (first << 16) | second;
            }
        }
        return t;
    }();
    return table;
}

uint32_t WorldDataUtils::GenerateSeed(const Kelvane::IString& text)
{
    const std::array<uint32_t, 1280>& table = GetSeedTable();
    uint32_t s1 = 0x7FED7FEDu;
    uint32_t s2 = 0xEEEEEEEEu;
    for (const char ch : text.Str()) {
        if (ch == '\0') break;
        int c = static_cast<signed char>(ch);
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        // The signed c runs from -128 to 127, so the index stays within 128 to 383; 'a' becomes
        // 'A' (65) and reads word 321.
        s1 = table[static_cast<size_t>(256 + c)] ^ (s1 + s2);
        s2 = static_cast<uint32_t>(c) + s1 + s2 + (s2 << 5) + 3;
    }
    return s1;
}

int32_t WorldDataUtils::SeedFromText(const Kelvane::IString& text)
{
    if (!text.Empty()) return static_cast<int32_t>(GenerateSeed(text));
    const int32_t r1 = LibraryRandom();
    const int32_t r2 = LibraryRandom();
    return (r1 << 16) | r2;
}
