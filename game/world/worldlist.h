#pragma once
// The saved worlds as the world list shows them: every folder under "<data>/worlds" with its
// record, version and mod check. A folder that cannot be read is listed as damaged with the
// reason; it never keeps the others from listing or loading.
#include <string>
#include <vector>

#include "world/versiondata.h"
#include "world/worlddata.h"

namespace WorldNS {

struct WorldListEntry {
    std::string folder;
    bool damaged = false;
    std::string problem;
    Data data;
    bool hasVersion = false;
    VersionData version;
    ModCheckResult modCheck;
    int ModCount() const { return static_cast<int>(version.vmods.size()); }
};

enum class CreateWorldResult { CREATED, INVALID_NAME, EXISTS, SAVE_FAILED };

// In the order the folders are named (byte order). What the reads found damaged and restored
// from backups is in each entry's data.repairs (the files restored, so a second listing finds
// nothing to tell).
std::vector<WorldListEntry> ListWorlds();
// A new world folder with the name, seed and game mode and the defaults for everything else.
CreateWorldResult CreateWorld(const std::string& name, int32_t seed, int32_t gameMode);

} // namespace WorldNS
