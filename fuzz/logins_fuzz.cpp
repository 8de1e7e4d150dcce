// "logins.json" under arbitrary text: read, looked up, written and read again with the same
// non-empty entries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gamefuzz.h"
#include "world/savefiles.h"
#include "world/worlddata.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("logins");
    WorldNS::EnsureFolder(WorldNS::Data::WorldsFolder());
    WorldNS::EnsureFolder(WorldNS::Data::WorldFolder("Fuzz"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    WorldNS::Data d;
    d.worldName = "Fuzz";
    if (!WorldNS::SaveTextFile(Kelvane::IString(WorldNS::Data::WorldFolder("Fuzz").Str() + "/logins.json"), text))
        __builtin_trap();
    d.LoadLogins();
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
