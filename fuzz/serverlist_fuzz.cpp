// "servers.json" under arbitrary bytes, read from its text and from the file. Whatever was read
// saves to a text that reads back into the same list; a file the list refuses as damaged is kept
// aside whole, never written over, and the list is then empty.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gamefuzz.h"
#include "gui/serverlist.h"

namespace {

bool SameList(const ServerList& a, const ServerList& b)
{
    if (a.Count() != b.Count()) return false;
    for (int32_t i = 0; i < a.Count(); ++i) {
        const ServerListEntry& x = a.Entries()[static_cast<size_t>(i)];
        const ServerListEntry& y = b.Entries()[static_cast<size_t>(i)];
        if (x.name.Str() != y.name.Str() || x.address.Str() != y.address.Str() || x.port != y.port) return false;
    }
    return true;
}

std::string ReadWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("serverlist");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    ServerList list;
    const bool read = list.LoadFromText(text);
    if (!read && list.Count() != 0) __builtin_trap();
    ServerList back;
    if (!back.LoadFromText(list.ToText()) || !SameList(list, back) || back.ToText() != list.ToText()) __builtin_trap();

    // The same bytes as the file.
    const std::filesystem::path folder = GameFuzz::Folder() / "list";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / ServerList::FILE_NAME;
    std::ofstream(file, std::ios::binary) << text;
    ServerList fromFile;
    fromFile.Add(ServerListEntry(Kelvane::IString("stale"), Kelvane::IString("x"), 1));
    const bool loaded = fromFile.Load(Kelvane::IString(file.string()));
    if (loaded != (read && !text.empty())) __builtin_trap();
    if (loaded && !SameList(fromFile, list)) __builtin_trap();
    if (!loaded && fromFile.Count() != 0) __builtin_trap();
    const std::filesystem::path aside = folder / (std::string(ServerList::FILE_NAME) + ".damaged");
    if (!text.empty() && !read) {
        // Kept aside whole; a save starts a new file beside it.
        if (std::filesystem::exists(file) || ReadWhole(aside) != text) __builtin_trap();
        fromFile.Add(ServerListEntry(Kelvane::IString("n"), Kelvane::IString("a"), 80));
        if (!fromFile.Save(Kelvane::IString(file.string())) || ReadWhole(aside) != text) __builtin_trap();
    } else if (std::filesystem::exists(aside) || ReadWhole(file) != text) {
        __builtin_trap();
    }
    return 0;
}
