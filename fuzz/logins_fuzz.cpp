// "logins.json" under arbitrary text: read, looked up, written and read again with the same
// non-empty entries. The input is the file's text, and after a "|||" the text of its backup when
// there is one. A file that is refused is never lost: it is kept aside, byte for byte.
//
// Each run starts from an empty world folder: the damaged copies a run keeps aside would
// otherwise pile up over runs, and every later run would look for a free name past all of them.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "gamefuzz.h"
#include "world/encodedfile.h"
#include "world/savefiles.h"
#include "world/worlddata.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("logins");
    WorldNS::EnsureFolder(WorldNS::Data::WorldsFolder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find("|||");
    const std::string text = input.substr(0, cut);
    const Kelvane::IString folder = WorldNS::Data::WorldFolder("Fuzz");
    WorldNS::DeleteFolderTree(folder);
    WorldNS::EnsureFolder(folder);
    const std::string path = folder.Str() + "/logins.json";
    if (!WorldNS::SaveTextFile(Kelvane::IString(path), text)) __builtin_trap();
    if (cut != std::string::npos &&
        !WorldNS::SaveTextFile(Kelvane::IString(path + WorldNS::BACKUP_SUFFIX), input.substr(cut + 3)))
        __builtin_trap();

    WorldNS::Data d;
    d.worldName = "Fuzz";
    d.LoadLogins();
    // A refused file is kept under the damaged name with the text it held.
    if (!d.repairs.empty()) {
        std::ifstream kept(path + WorldNS::DAMAGED_SUFFIX, std::ios::binary);
        if (!kept || std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()) != text)
            __builtin_trap();
    }
    size_t kept = 0;
    for (const WorldNS::LoginData& l : d.logins) {
        if (!l.name.empty() && !d.HasLogin(l)) __builtin_trap();
        if (!l.name.empty() && !l.password.empty()) ++kept;
    }
    if (!d.SaveLogins()) __builtin_trap();
    WorldNS::Data back;
    back.worldName = "Fuzz";
    back.LoadLogins();
    if (back.logins.size() != kept) __builtin_trap();
    return 0;
}
