// The sound configuration readers and the music list under arbitrary documents: every sound of
// an object element is read once, groups keep only their string members, and the music list
// either fills records or refuses a name with its error.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "gamefuzz.h"
#include "content/enumnametables.h"
#include "effects/soundregistry.h"
#include "utils/kvjson.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("soundconfig");
    FillEnumNameTables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> diagnostics;
    const Kelvane::Json document = Kelvane::Json::Load(text, &diagnostics);

    size_t members = 0;
    for (const Kelvane::Json& element : document.Elements())
        if (element.IsObject()) members += static_cast<size_t>(element.Size());
    const std::vector<SoundDefinition> sounds = ReadSoundDefinitions(document);
    if (sounds.size() != members) __builtin_trap();

    for (const SoundGroupDefinition& group : ReadSoundGroupDefinitions(document)) {
        if (!group.isArray && !group.sounds.empty()) __builtin_trap();
    }

    ClearMusicList();
    try {
        LoadMusicListFromText(text);
    } catch (const std::runtime_error& e) {
        if (std::string(e.what()).rfind("Cannot get string key from mapper:\n", 0) != 0) __builtin_trap();
    }
    return 0;
}
