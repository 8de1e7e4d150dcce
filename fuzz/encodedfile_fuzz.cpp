// The save-file container under arbitrary file bytes: the plain readers and the reader with its
// backup. Whatever a damaged file holds, the backup is what comes back, and it is never replaced by
// the damaged file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "gamefuzz.h"
#include "utils/kvbytestream.h"
#include "world/encodedfile.h"

namespace {
std::filesystem::path g_dir;

std::string ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_dir = GameFuzz::QuietScratchFolder("encodedfile") / "files";
    std::filesystem::create_directories(g_dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Kelvane::IString path((g_dir / "f.dat").string());
    const Kelvane::IString bak((g_dir / "f.dat.bak").string());
    std::error_code ec;
    std::filesystem::remove(g_dir / "f.dat.damaged", ec);
    {
        std::ofstream(path.Str(), std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        WorldNS::ReadEncodedText(path);
    } catch (const WorldNS::FileCannotOpenException&) {
    }
    Kelvane::ByteStream out;
    try {
        const int mode = WorldNS::ReadEncodedStream(path, out);
        if (mode != 1 && mode != 2) __builtin_trap();
    } catch (const WorldNS::FileCannotOpenException&) {
    }

    // With a good backup, any main file reads as a text: its own or the backup's.
    if (!WorldNS::SaveEncodedText(bak, "backup")) __builtin_trap();
    const std::string good = ReadAll(bak.Str());
    std::string text;
    try {
        text = WorldNS::ReadEncodedTextWithBackup(path);
    } catch (...) {
        __builtin_trap();
    }
    if (std::filesystem::exists(g_dir / "f.dat.damaged", ec)) {
        if (text != "backup" || ReadAll(bak.Str()) != good || ReadAll(path.Str()) != good) __builtin_trap();
    } else if (ReadAll(bak.Str()) != ReadAll(path.Str())) {
        __builtin_trap();
    }
    return 0;
}
