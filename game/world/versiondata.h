#pragma once
// WorldNS::VersionData: "version.dat" of a world folder, the game version and the mods the world
// was saved with, and the check of those mods against the loaded ones.
#include <cstdint>
#include <string>
#include <vector>

namespace WorldNS {

constexpr int32_t GAME_VERSION_ID = 12;
constexpr const char* GAME_VERSION_NAME = "Vorrelite Edition";

struct ModVersionData {
    std::string id;
    std::string displayName;
    std::string version;
};

struct ModCheckResult {
    bool ok = false;
    bool gameVersionOk = false;
    std::vector<ModVersionData> missingMods;
    std::vector<ModVersionData> olderMods;
};

class VersionData {
public:
    // The current game with the loaded mods that use the saver, in load order.
    static VersionData Current();
    static bool Save(const std::string& worldName, const VersionData& data);
    // Reads version.dat (its backup when damaged: a file of wrong types is damaged too, and is kept
    // aside as ".damaged"). Any failure, a missing file included, logs and leaves the current
    // version in the record with what the damaged file gave before its fault; the result is then
    // still true. Reading writes nothing but the backup's restore. False only for an invalid world
    // name.
    // With fromBackup, whether the file was damaged and its backup read and put back.
    static bool Load(const std::string& worldName, VersionData& data, bool* fromBackup = nullptr);

    // Missing mods (no loaded mod has the id) and older ones (the loaded mod's version is below
    // the recorded one); the game version is fine below 13.
    ModCheckResult CheckMods() const;
    int AddMod(const ModVersionData& mod);

    std::string vname;
    int32_t vid = 0;
    std::vector<ModVersionData> vmods;
};

} // namespace WorldNS
