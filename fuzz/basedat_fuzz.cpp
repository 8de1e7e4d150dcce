// "base.dat" under arbitrary text: the load never throws a standard error out, and whatever it read
// saves to a file that loads back into a record that saves the same text. (Numbers are written with
// the JSON writer's precision, so the first save may round what the text held; from then on the
// record is stable.)
#include <cstddef>
#include <cstdint>
#include <string>

#include "gamefuzz.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"
#include "world/encodedfile.h"
#include "world/savefiles.h"
#include "world/worlddata.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("basedat");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Kelvane::IString folder = WorldNS::Data::WorldFolder("Fuzz");
    WorldNS::DeleteFolderTree(folder);
    WorldNS::EnsureFolder(WorldNS::Data::WorldsFolder());
    WorldNS::EnsureFolder(folder);
    if (!WorldNS::SaveEncodedText(Kelvane::IString(folder.Str() + "/base.dat"), text)) __builtin_trap();

    WorldNS::Data d;
    bool loaded = false;
    try {
        loaded = WorldNS::Data::Load("Fuzz", d);
    } catch (const WorldNS::FileCannotOpenException&) {
        // A text that is no JSON object counts as damage, and there is no backup.
        return 0;
    }
    if (!loaded) return 0;

    d.worldName = "Fuzz";
    d.blacklist.clear();
    d.logins.clear();
    if (!d.Save()) __builtin_trap();
    WorldNS::Data back;
    if (!WorldNS::Data::Load("Fuzz", back)) __builtin_trap();
    back.worldName = "Fuzz";
    if (back.ToJson().Dump() != d.ToJson().Dump()) __builtin_trap();
    return 0;
}
