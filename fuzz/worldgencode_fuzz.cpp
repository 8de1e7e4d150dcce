// The statement language: any text through the compiler, and every program it accepts run over a
// small area. A compile ends with a program or an error; an accepted program must run without
// touching memory outside its value stack and variables, leave the stack as it found it, and be
// installed the same again from its saved configuration.
//
// Input: byte 0 chooses the area (width and height 1-4, a position near the chunk's edges), byte
// 1 the chunk; the rest is the program text.
#include <cstdint>
#include <cstdio>
#include <string>

#include "gamefuzz.h"
#include "worldgen/buffercode.h"
#include "worldgen/noise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (GameFuzz::QuietScratchFolder("worldgencode"), true);
    (void)quiet;
    static Noise noise = [] {
        Noise n;
        n.SetSeed(12345);
        return n;
    }();
    if (size < 2) return 0;
    const int w = 1 + (data[0] & 3), h = 1 + ((data[0] >> 2) & 3);
    const int x = (data[0] & 0x40) ? 1024 - w : 0, y = (data[0] & 0x80) ? 1024 - h : 0;
    const int32_t cx = static_cast<int8_t>(data[1]), cy = static_cast<int8_t>(data[1] ^ 0x5A);
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    GeneratorNS::BufferCode code;
    try {
        code.CompileCode(text);
    } catch (const std::exception&) {
        // Refused: the code object still holds no program, and running it is an error.
        try {
            code.RunArea(x, y, w, h, cx * 1024, cy * 1024, noise);
            std::abort();
        } catch (const std::out_of_range&) {
        }
        return 0;
    }
    code.RunArea(x, y, w, h, cx * 1024, cy * 1024, noise);
    if (code.MaxStackDepth() != code.CompiledDepth()) std::abort();
    // The saved configuration installs the same commands and runs the same.
    const GeneratorNS::BufferCode::Config config = code.GetConfig();
    GeneratorNS::BufferCode copy;
    copy.SetConfig(config);
    if (copy.GetEnvironment().commands != code.GetEnvironment().commands) std::abort();
    if (copy.MaxStackDepth() != code.MaxStackDepth()) std::abort();
    code.ResetVariables();
    code.RunArea(x, y, w, h, cx * 1024, cy * 1024, noise);
    copy.RunArea(x, y, w, h, cx * 1024, cy * 1024, noise);
    for (int i = 0; i < copy.GetEnvironment().variables.Count(); ++i) {
        const auto& a = code.GetEnvironment().variables[i];
        const auto& b = copy.GetEnvironment().variables[i];
        if (a.type != b.type) std::abort();
        if (a.type == GeneratorNS::BufferCode::Var::INT && a.value.i != b.value.i) std::abort();
    }
    return 0;
}
