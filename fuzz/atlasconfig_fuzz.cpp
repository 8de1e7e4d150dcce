// The atlas configuration reader on arbitrary text: bad JSON, names, folders and patterns are
// logged and skipped, never thrown; every entry it keeps has a file name for its atlas, an image
// folder inside the configuration's folder, a page size of at least 256, and patterns that can be
// matched against a file name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gamefuzz.h"
#include "graphics/atlasresources.h"
#include "utils/kvlog.h"
#include "utils/kvpath.h"

using namespace Kelvane;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("atlasconfig");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<IString> broken;
    const ArrayList<AtlasResources::Entry> entries =
        AtlasResources::ReadConfig("mods/m/gui/atlas_config.json", IString(text), broken);
    for (const AtlasResources::Entry& e : entries) {
        if (!Path::IsValidFileName(e.name) || e.size < 256) abort();
        if (!Path::IsRelativePath("mods/m/gui", e.folder)) abort();
        AtlasResources::MatchAnyPattern("stone_block.png", e.includes);
        AtlasResources::MatchNoPattern("a.png", e.excludes);
    }
    return 0;
}
