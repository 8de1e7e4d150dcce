#pragma once
// AtlasResources: at every start the asset system packs the PNG images that "atlas_config.json"
// files of the asset index declare into atlas pages in the per-user atlas folder, with one JSON
// description per atlas, the list of atlas names "base.json" and the file list
// "assets_cache.json"; an atlas whose images and settings have not changed is not packed again.
// Configurations come from mods: a bad one (not JSON, a name that is no file name, a folder that
// climbs out, a pattern that does not compile) is logged and its atlas skipped, as is a missing or
// damaged description of an earlier run; start-up goes on.
#include <regex>
#include <vector>

#include "type/kvstring.h"
#include "utils/kvarraylist.h"

namespace Kelvane {

class AssetFile;
class AssetFolder;

class AtlasResources {
public:
    // Patterns longer than this are refused (they are matched against every image name).
    static constexpr size_t MAX_PATTERN_LENGTH = 256;
    // Patterns whose repetition counts multiply past this are refused: the compiled pattern holds
    // a copy of a repeated part per count.
    static constexpr size_t MAX_PATTERN_COPIES = 4096;

    // One entry of a configuration file, checked.
    struct Entry {
        IString name;
        // The image folder: the configuration's folder joined with "path".
        IString folder;
        // At least 256.
        unsigned int size = 256;
        std::vector<std::regex> includes;
        std::vector<std::regex> excludes;
    };

    // The whole step, on the index root, writing into the atlas folder on disk.
    static void GenerateAtlases(AssetFolder& root, const IString& atlasFolder);

    // Reads one configuration (its asset path names it in messages and gives the folder its
    // entries are relative to). Bad entries are logged and left out; the names of atlases that
    // lost an entry are added to broken.
    static ArrayList<Entry> ReadConfig(const IString& configPath, const IString& text, std::vector<IString>& broken);

    // Width and height from the PNG header (bytes 16-23); false for a file shorter than that.
    static bool ReadPNGSize(const AssetFile& file, int& width, int& height);
    static bool MatchAnyPattern(const IString& name, const std::vector<std::regex>& patterns);
    static bool MatchNoPattern(const IString& name, const std::vector<std::regex>& patterns);
};

} // namespace Kelvane
