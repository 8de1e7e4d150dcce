/*
 * Builds texture atlases from the configs under the asset root, packing again only those that no
 * longer match what an earlier run left. Config entries are merged into one request per atlas
 * name, and each request is compared with the description stored in the atlas folder. A stale
 * atlas loses its old files, goes through Atlas::Pack and gets new pages, then a new description.
 * If at least one was packed, the list of names and the hash listing of the folder are written
 * last. The descriptions are both output and the memory of the next run.
 */
#include "graphics/atlasresources.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "graphics/atlas.h"
#include "graphics/image.h"
#include "platform/kvclock.h"
#include "utils/kvassetfile.h"
#include "utils/kvassetfolder.h"
#include "utils/kvassetmanager.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"
#include "utils/kvlog.h"
#include "utils/kvpath.h"
#include "utils/kvstringutils.h"

namespace Kelvane {

namespace {

const char* const kConfigName = "atlas_config.json";

// The asset start-up runs the builder through the asset manager's hook.
const bool kHooked = (AssetManager::SetAtlasGenerator(&AtlasResources::GenerateAtlases), true);

struct PathAndHash {
    IString path;
    IString hash;
};

// What the config entries of one atlas name ask for together: the largest page size and the images
// of each entry. Sizes of 512 and 1024 give one atlas at 1024.
struct Request {
    unsigned int size = 0;
    std::vector<PathAndHash> images;
};

// An atlas as its description on disk tells it: count is the number of page files to delete when
// it is replaced, and hashes maps each image path to the hash it was packed with.
struct Previous {
    int count = 0;
    unsigned int size = 0;
    std::unordered_map<std::string, std::string> hashes;
};

// The name ui and index 0 give ui___0.png. ReadConfig refuses names holding ___, which keeps the
// page files of different atlases apart.
IString PagePath(const IString& folder, const IString& name, int index)
{
    return Path::Join(folder, IString("%s___%d.png", name.c_str(), index));
}

// Patterns come from mods, and the standard library's backtracking matcher takes exponential time
// on patterns such as ".*.*.*...x": its automaton matcher (no back-references, which are then
// refused as not compiling) takes time in proportion to the name's length times the pattern's.
#ifdef __GLIBCXX__
constexpr std::regex::flag_type kPatternFlags = std::regex::ECMAScript | std::regex_constants::__polynomial;
#else
constexpr std::regex::flag_type kPatternFlags = std::regex::ECMAScript;
#endif

// How many copies of its atoms compiling the pattern makes: each count of a repetition ("{n}",
// "{n,m}") or back-reference multiplies it, saturated just past the limit. The standard library
// copies a repeated atom once per count and reads the counts into a long without a check, so a
// count of twenty digits overflows inside it and "a{9999}{9999}" exhausts memory.
size_t PatternCopies(const std::string& pattern)
{
    // One above the limit is enough to mean too many. The result is an upper estimate, since
    // counts are multiplied even when they stand side by side: a{2,5}b{3} gives 5 x 3 = 15.
    constexpr size_t over = AtlasResources::MAX_PATTERN_COPIES + 1;
    // Leaves i on the first character after the digits and returns 0 when there are none. Holding
    // the value just past the limit keeps a long run of digits from wrapping round to a small
    // number.
    const auto number = [&](size_t& i) {
        size_t value = 0;
        for (; i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9'; ++i)
            value = std::min(over, value * 10 + static_cast<size_t>(pattern[i] - '0'));
        return value;
    };
    size_t copies = 1;
    for (size_t i = 0; i < pattern.size();) {
        const char c = pattern[i++];
        size_t count = 0;
        // An escaped character other than a digit is skipped whole, so that an escaped brace is
        // not read as the start of a count.
        if (c == '\\' && i < pattern.size()) {
            if (pattern[i] < '0' || pattern[i] > '9') {
                ++i;
                continue;
            }
            count = number(i);
        } else if (c == '{') {
            // The larger bound counts: {2,5} gives 5, and {3,} gives 3 because the open bound
            // reads as 0.
            count = number(i);
            if (i < pattern.size() && pattern[i] == ',') count = std::max(count, number(++i));
        } else {
            continue;
        }
        // A count of 0 is taken as 1, or a single {0} would wipe out the product and hide the
        // other counts.
        copies = std::min(over, copies * std::max<size_t>(count, 1));
    }
    return copies;
}

// Appends the list's patterns to out; a list that is absent or not an array means no patterns and
// succeeds. The first bad pattern fills error and returns false with the earlier ones left in out,
// so the caller must drop the entry.
bool Compile(const Json* list, std::vector<std::regex>& out, IString& error)
{
    if (list == nullptr || !list->IsArray()) return true;
    for (int i = 0; i < list->Size(); ++i) {
        const Json& item = (*list)[static_cast<size_t>(i)];
        const std::string pattern = item.IsString() ? item.ToString() : std::string();
        if (pattern.size() > AtlasResources::MAX_PATTERN_LENGTH) {
            error = IString("pattern longer than %zu characters", AtlasResources::MAX_PATTERN_LENGTH);
            return false;
        }
        if (PatternCopies(pattern) > AtlasResources::MAX_PATTERN_COPIES) {
            error = IString("pattern \"%s\" repeats more than %zu times", pattern.c_str(), AtlasResources::MAX_PATTERN_COPIES);
            return false;
        }
        try {
            out.emplace_back(pattern, kPatternFlags);
        } catch (const std::regex_error& e) {
            error = IString("pattern \"%s\" does not compile: %s", pattern.c_str(), e.what());
            return false;
        }
    }
    return true;
}

// The earlier run's atlases; a name whose description is missing or damaged is logged and left
// out, so that it is packed again when it is still requested.
std::map<std::string, Previous> ReadPrevious(const IString& folder)
{
    std::map<std::string, Previous> previous;
    const IString basePath = Path::Join(folder, "base.json");
    if (!File::IsPathExist(basePath)) return previous;
    const Json names = Json::Load(File::ReadAsString(basePath));
    if (!names.IsArray()) {
        Log::Error("[AssetSystem][TexturePacker] %s is not a list of atlas names", basePath.c_str());
        return previous;
    }
    for (int i = 0; i < names.Size(); ++i) {
        const Json& item = names[static_cast<size_t>(i)];
        const IString name = item.IsString() ? item.ToIString() : IString();
        // The name becomes part of paths that are read here and deleted later, so it must be a
        // valid file name. A repeated name keeps the first description read for it.
        if (!Path::IsValidFileName(name) || previous.count(name.Str())) continue;
        const IString descriptionPath = Path::Join(folder, name + ".json");
        IString text;
        if (!File::IsPathExist(descriptionPath) || !File::Open(descriptionPath, text)) {
            Log::Error("[AssetSystem][TexturePacker] atlas \"%s\": its description cannot be read", name.c_str());
            continue;
        }
        const Json description = Json::Load(text);
        const Json* count = description.TryGetMember("atlasCount");
        const Json* size = description.TryGetMember("size");
        const Json* elements = description.TryGetMember("elements");
        if (!count || !count->IsIntegral() || !size || !size->IsNumber() || !elements || !elements->IsObject() ||
            count->ToInt() < 0) {
            Log::Error("[AssetSystem][TexturePacker] atlas \"%s\": its description is damaged", name.c_str());
            continue;
        }
        Previous p;
        p.count = count->ToInt();
        // A negative size becomes 0, which equals no requested size, as those are at least 256;
        // the atlas is then packed again.
        p.size = static_cast<unsigned int>(std::max(0, size->ToInt()));
        for (const auto& member : elements->Members()) {
            const Json* hash = member.second.TryGetMember("hash");
            p.hashes[member.first] = hash && hash->IsString() ? hash->ToString() : std::string();
        }
        previous.emplace(name.Str(), std::move(p));
    }
    return previous;
}

void WriteJson(const IString& path, const Json& json)
{
    if (!File::Save(path, IString(json.Dump(1, "  ")))) Log::Error("[AssetSystem][TexturePacker] cannot write %s", path.c_str());
}

} // namespace

// The whole name must match: the pattern ui does not match ui_1.png, but ui.* does. An empty list
// matches nothing.
bool AtlasResources::MatchAnyPattern(const IString& name, const std::vector<std::regex>& patterns)
{
    for (const std::regex& pattern : patterns)
        if (std::regex_match(name.Str(), pattern)) return true;
    return false;
}

bool AtlasResources::MatchNoPattern(const IString& name, const std::vector<std::regex>& patterns)
{
    return !MatchAnyPattern(name, patterns);
}

// Takes the size from the header without decoding the image: a PNG starts with an 8-byte signature
// and the length and type of the IHDR chunk, 4 bytes each, so width and height follow at offsets
// 16 and 20 as big-endian 32-bit numbers. The bytes 00 00 02 80 give 640.
bool AtlasResources::ReadPNGSize(const AssetFile& file, int& width, int& height)
{
    if (file.size < 24) return false;
    const Bytes header = file.Read(true, 16, 8);
    if (header.Count() != 8) return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(header.Data());
    width = static_cast<int>(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
    height = static_cast<int>(uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7]);
    return true;
}

// Turns one config into entries with compiled patterns and a resolved image folder. A bad entry
// costs only itself here: it is logged, its name is appended to broken for GenerateAtlases, and
// the reading goes on.
ArrayList<AtlasResources::Entry> AtlasResources::ReadConfig(const IString& configPath, const IString& text,
                                                             std::vector<IString>& broken)
{
    ArrayList<Entry> entries;
    std::vector<std::string> diagnostics;
    const Json config = Json::Load(text.Str(), &diagnostics);
    if (!diagnostics.empty() || !config.IsArray()) {
        Log::Error("[AssetSystem][TexturePacker] %s is not a list of atlas entries", configPath.c_str());
        return entries;
    }
    const IString configFolder = Path::GetParentDirectory(configPath);
    for (int i = 0; i < config.Size(); ++i) {
        const Json& item = config[static_cast<size_t>(i)];
        if (!item.IsObject()) continue;
        const Json* name = item.TryGetMember("name");
        const Json* path = item.TryGetMember("path");
        const Json* size = item.TryGetMember("size");
        Entry entry;
        entry.name = name && name->IsString() ? name->ToIString() : IString();
        const IString relative = path && path->IsString() ? path->ToIString() : IString();
        IString error;
        // The chain stops at the first fault, so an entry gets one message. The empty branch means
        // the includes failed, and it keeps the excludes from being compiled after that. The error
        // text, not Compile's result, decides below.
        if (!Path::IsValidFileName(entry.name) || entry.name.Str().find("___") != std::string::npos)
            error = IString("invalid atlas name \"%s\"", entry.name.c_str());
        else if (!relative.Empty() && !Path::IsSafeRelativePath(relative))
            error = IString("invalid image folder \"%s\"", relative.c_str());
        else if (!Compile(item.TryGetMember("includes"), entry.includes, error))
            ;
        else
            Compile(item.TryGetMember("excludes"), entry.excludes, error);
        if (!error.Empty()) {
            Log::Error("[AssetSystem][TexturePacker] %s, entry %d: %s; the atlas is skipped", configPath.c_str(), i,
                       error.c_str());
            if (!entry.name.Empty()) broken.push_back(entry.name);
            continue;
        }
        double requested = 0;
        if (size && size->IsNumber()) requested = size->ToDouble();
        // A size that is missing, not a number or below 256 becomes 256. The cap comes before the
        // cast because converting a double too large for an unsigned int is undefined; Pack
        // applies its own, lower limit later.
        entry.size = requested >= 256 ? static_cast<unsigned int>(std::min(requested, 1e9)) : 256u;
        entry.folder = relative.Empty() ? configFolder : Path::Join(configFolder, relative);
        entries.Add(std::move(entry));
    }
    return entries;
}

void AtlasResources::GenerateAtlases(AssetFolder& root, const IString& atlasFolder)
{
    std::map<std::string, Previous> previous = ReadPrevious(atlasFolder);

    ArrayList<IString> configs;
    root.CollectFiles(configs, IString(), IString(), kConfigName, IString(), false, false, true);
    std::sort(configs.begin(), configs.end());

    std::map<std::string, Request> requests;
    std::vector<IString> broken;
    for (const IString& configPath : configs) {
        const AssetFile* file = root.FindFile(configPath.c_str());
        if (file == nullptr) continue;
        const Bytes bytes = file->Read(false, 0, 0);
        const IString text = IString::FromBytes(bytes.Data(), static_cast<size_t>(bytes.Count()));
        for (const Entry& entry : ReadConfig(configPath, text, broken)) {
            const AssetFolder* folder = root.FindFolder(entry.folder.c_str());
            if (folder == nullptr) continue;
            ArrayList<IString> images;
            folder->CollectFiles(images, IString(), IString(), IString(), ".png", false, false, true);
            if (images.Count() == 0) continue;
            Request& request = requests[entry.name.Str()];
            request.size = std::max(request.size, entry.size);
            for (const IString& image : images) {
                const IString name = Path::GetFileName(image);
                // Patterns see the file name without its folder. An empty include list lets
                // everything in, and an exclude wins over an include: with ui.* included and
                // ui_old.* excluded, ui_1.png is taken and ui_old1.png is not.
                if ((!entry.includes.empty() && !MatchAnyPattern(name, entry.includes)) ||
                    (!entry.excludes.empty() && !MatchNoPattern(name, entry.excludes)))
                    continue;
                const IString path = Path::Join(entry.folder, image);
                const AssetFile* imageFile = root.FindFile(path.c_str());
                request.images.push_back({path, imageFile ? imageFile->hash.Text() : IString()});
            }
        }
    }
    // One bad entry withdraws the whole atlas, even when other entries of that name are good.
    // Otherwise it would be packed from part of its images and replace the earlier one.
    for (const IString& name : broken) requests.erase(name.Str());

    bool changed = false;
    ArrayList<IString> names;
    for (auto& [name, request] : requests) {
        names.Add(IString(name));
        // Pack lowers the size in the same way and the description records the lowered value.
        // Compared raw, a request of 10000 would never equal the stored 8192, and the atlas would
        // be packed in every run.
        const unsigned int pageSize = std::min(request.size, Atlas::MAX_PAGE);
        auto old = previous.find(name);
        // With equal counts it is enough to look up the requested images: if a and b were packed
        // and a and c are asked for, c is not found; if only a is asked for, the counts differ.
        bool upToDate = old != previous.end() && old->second.size == pageSize &&
                        old->second.hashes.size() == request.images.size();
        for (size_t i = 0; upToDate && i < request.images.size(); ++i) {
            auto h = old->second.hashes.find(request.images[i].path.Str());
            upToDate = h != old->second.hashes.end() && h->second == request.images[i].hash.Str();
        }
        if (upToDate) continue;

        changed = true;
        const uint64_t start = Platform::TickCountMs();
        if (old != previous.end()) {
            // The description goes first and is written again only after the new pages. If the run
            // is cut short in between, the next one finds no description and packs the atlas
            // again.
            const IString description = Path::Join(atlasFolder, IString(name) + ".json");
            if (File::IsPathExist(description)) File::RemoveFile(description);
            // All the old pages go, as the new set may be smaller: after 3 pages and now 2,
            // ui___2.png would stay behind and be listed in assets_cache.json.
            for (int i = 0; i < old->second.count; ++i) {
                const IString page = PagePath(atlasFolder, IString(name), i);
                if (File::IsPathExist(page)) File::RemoveFile(page);
            }
            previous.erase(old);
        }
        // Pack keeps the input order among images of equal area, so sorting by path makes the
        // layout independent of the order in which the files were collected.
        std::sort(request.images.begin(), request.images.end(),
                  [](const PathAndHash& a, const PathAndHash& b) { return a.path.Str() < b.path.Str(); });
        Atlas::PackerInput input;
        input.size = request.size;
        for (const PathAndHash& image : request.images) {
            const AssetFile* file = root.FindFile(image.path.c_str());
            int width = 0, height = 0;
            if (file == nullptr || !ReadPNGSize(*file, width, height) || width <= 0 || height <= 0) {
                Log::Error("[AssetSystem][TexturePacker] atlas \"%s\": %s is not a PNG image; it is left out", name.c_str(),
                           image.path.c_str());
                continue;
            }
            input.elements.Add(Atlas::PackerInput::Element(image.path, image.hash, static_cast<unsigned>(width),
                                                           static_cast<unsigned>(height)));
        }
        const Atlas::PackerOutput output = Atlas::Pack(input, root);
        for (int i = 0; i < output.pages.Count(); ++i)
            Image::SaveAsPNGToFile(*output.pages[i], PagePath(atlasFolder, IString(name), i));
        // ReadPrevious reads atlasCount, size and each element's path and hash back, so a change
        // to those names or types must be made on both sides. Only images that were placed appear
        // here.
        Json description = Json::MakeObject();
        description["atlasCount"] = Json(output.pages.Count());
        description["size"] = Json(static_cast<int>(output.size));
        Json elements = Json::MakeObject();
        for (const Atlas::PackerOutput::Element& e : output.elements) {
            Json element = Json::MakeObject();
            element["hash"] = Json(e.hash);
            element["index"] = Json(static_cast<int>(e.index));
            Json area = Json::MakeObject();
            area["x"] = Json(static_cast<int>(e.x));
            area["y"] = Json(static_cast<int>(e.y));
            area["width"] = Json(static_cast<int>(e.width));
            area["height"] = Json(static_cast<int>(e.height));
            element["area"] = std::move(area);
            elements[e.path.Str()] = std::move(element);
        }
        description["elements"] = std::move(elements);
        WriteJson(Path::Join(atlasFolder, IString(name) + ".json"), description);
        Log::Info("[AssetSystem][TexturePacker] atlas \"%s\" generated in %dms", name.c_str(),
                  static_cast<int>(Platform::TickCountMs() - start));
    }
    // A skipped atlas that an earlier run made stays listed: its pages are still good.
    for (const IString& name : broken)
        if (previous.count(name.Str()) && !names.Contains(name)) names.Add(name);
    if (!changed) return;

    Json list = Json::MakeArray();
    for (const IString& name : names) list.Append(Json(name));
    WriteJson(Path::Join(atlasFolder, "base.json"), list);

    // The hashes are taken from the files on disk, so this must follow the writing of the pages,
    // the descriptions and base.json.
    ArrayList<IString> files = File::GetAllFiles(atlasFolder, IString(), false, false, false);
    std::sort(files.begin(), files.end());
    Json entries = Json::MakeArray();
    for (const IString& fileName : files) {
        // The listing cannot hold its own hash, since writing it changes the file.
        if (fileName == "assets_cache.json") continue;
        const Bytes data = File::ReadAsBytes(Path::Join(atlasFolder, fileName));
        Json entry = Json::MakeObject();
        entry["hash"] = Json(StringUtils::GetMD5(reinterpret_cast<const unsigned char*>(data.Data()), 0,
                                                 static_cast<unsigned>(data.Count())));
        entry["size"] = Json(data.Count());
        entry["name"] = Json(fileName);
        entries.Append(std::move(entry));
    }
    Json cache = Json::MakeObject();
    cache["files"] = std::move(entries);
    WriteJson(Path::Join(atlasFolder, "assets_cache.json"), cache);
}

} // namespace Kelvane
