// The checked font path on arbitrary bytes: a font that passes the checks is asked for glyphs,
// sizes, kerning and the space advance, and glyphs are rasterised into the cache pages. Anything
// the checks let through must not make the rasteriser read outside the file (AddressSanitizer
// watches), loop without end or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "gamefuzz.h"
#include "graphics/font.h"
#include "kvfuzzreader.h"
#include "utils/kvexception.h"

using namespace Kelvane;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("font");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > (1u << 20)) return 0;
    // The first four bytes choose the lookups; the rest is the file.
    KvFuzz::Reader reader(data, 4);
    const unsigned int pixelSize = 1 + reader.Byte() % 64;
    const int first = reader.Byte();
    const int step = 1 + reader.Byte();
    const int count = 1 + reader.Byte() % 32;
    Bytes file;
    file.Resize(static_cast<int>(size - 4));
    for (size_t i = 4; i < size; ++i) file[static_cast<int>(i - 4)] = static_cast<char>(data[i]);
    try {
        Font font("fuzz", file);
        for (int i = 0; i < count; ++i) {
            const int cp = (first + i * step * 97) % 0x11000;
            font.HasGlyph(cp);
            font.AddCharacter(cp, pixelSize);
            font.GetKernAdvance(cp, cp + 1, pixelSize);
        }
        font.GetSpaceAdvance(pixelSize);
    } catch (const Exception&) {
    }
    return 0;
}
