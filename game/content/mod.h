#pragma once
// Mod: what the game keeps about one loaded mod -- its identity from "package.json", its name
// registries, its content containers, its packet buffers and its content digest -- and ModList,
// the loaded mods in load order. Every file of a mod is read below its asset root, "mods/" and
// its folder name; a path that would leave that folder reads as missing.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "content/contentkinds.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "content/topodata.h"
#include "type/kvstring.h"
#include "utils/kvarraylist.h"
#include "utils/kvbytestream.h"
#include "utils/kvcheckedpath.h"

class Mod;

// ModSide: where a mod runs.
namespace ModSide {
enum : int { CLIENT_SERVER = 0, CLIENT_ONLY = 1, SERVER_ONLY = 2 };
}

// The content containers of a mod (ContentIndex 0 to 28).
constexpr int CONTENT_CONTAINER_COUNT = 29;

// A mod's buffers for one direction of its own packets (sent with the mod's index in front). The
// writer collects what a script writes until it is sent; the reader holds a received message while
// the mod's reader runs and is emptied afterwards. Both streams belong to the record: a script
// never leaves the game a pointer to a stream the script owns.
struct ModPacketBuffers {
    explicit ModPacketBuffers(Mod* owner) : mod(owner) {}
    ModPacketBuffers(const ModPacketBuffers&) = delete;
    // Assigning a record copies its streams; the owner stays the mod that holds it.
    ModPacketBuffers& operator=(const ModPacketBuffers& other)
    {
        if (this != &other) {
            writerBuffer = other.writerBuffer;
            readerBuffer = other.readerBuffer;
            hasReader = other.hasReader;
        }
        return *this;
    }
    Mod* mod;
    Kelvane::ByteStream writerBuffer;
    Kelvane::ByteStream readerBuffer;
    // Whether scripts see readerBuffer (nil before the first message, and after nil is assigned).
    bool hasReader = false;
};
// The two directions are two types, for scripts to tell apart.
struct ModServerBoundPacket : ModPacketBuffers {
    using ModPacketBuffers::ModPacketBuffers;
};
struct ModClientBoundPacket : ModPacketBuffers {
    using ModPacketBuffers::ModPacketBuffers;
};

class Mod {
public:
    Mod();
    Mod(const Mod&) = delete;
    Mod& operator=(const Mod&) = delete;

    // Files are named by a path checked where the name entered (CheckedPath::Check: parts
    // separated by "/" or "\\"); one that would leave the mod's folder is logged and reads as
    // missing.
    // Whether the mod holds the file or folder.
    bool Exists(const Kelvane::CheckedPath& path) const;
    // The whole file, empty when there is none; with foldDigest its MD5 is folded into the
    // current digest (also for a missing file: the MD5 of the empty text).
    std::string ReadFile(const Kelvane::CheckedPath& path, bool foldDigest) const;
    std::string ReadText(const Kelvane::CheckedPath& path) const { return ReadFile(path, true); }
    // Whether the mod's version meets the required one, number by number ("1.5.1" meets "1.5",
    // "2.0" does not meet "1.5": every position must be at least the required number).
    bool IsVersionAtLeast(const std::string& required) const;

    // The three content phases, run by the mod loader for every mod in load order (the first two
    // for all mods before the third). Each throws std::runtime_error on any failure.
    // 1: the object folders into the content containers, linked and sorted.
    void LoadContents();
    // 2: ids for every name of the mod, kind by kind.
    void RegisterIDs(const ContentKindTable& kinds);
    // 3: the data of every kind, then the containers are dropped.
    void RegisterData(const ContentKindTable& kinds);

    std::array<NameIdMapper, ModKind::COUNT> registries;
    Kelvane::IString idName;
    std::array<TopoData, CONTENT_CONTAINER_COUNT> contents;
    Kelvane::IString modPath;
    std::string modId;
    std::string displayName;
    std::string version;
    std::string gameVersion;
    // The copy scripts may overwrite; file access does not use it.
    std::string assetRootPath;
    // package.json "depends": the id of each mod this one needs, with the lowest version of it
    // that serves, in the package's order.
    std::vector<std::pair<std::string, std::string>> depends;
    // Why the mod's scripts were stopped after the loading (an entry script that ran past its time
    // budget), empty while they run: the loading screen and the mod list show it.
    std::string scriptsStopped;
    // The content digest (see contentdigest.h), complete once the loader's last pass has run.
    char digest[33] = {};
    bool isBase = false;
    bool useSaver = false;
    int32_t side = ModSide::CLIENT_SERVER;
    int32_t index = 0;
    std::unordered_map<std::string, std::string> objectFolders;
    std::unordered_map<int32_t, Kelvane::IString> globalFolders;
    // The declaration file of each global script kind, checked when the package was read.
    std::unordered_map<int32_t, Kelvane::CheckedPath> globalScripts;
    ModServerBoundPacket serverBoundPacket{this};
    ModClientBoundPacket clientBoundPacket{this};
    Mod* prev = nullptr;
    Mod* next = nullptr;

private:
    // The asset path of a file of the mod, or empty (logged) when the path would leave its folder.
    Kelvane::FixedPath AssetPath(const Kelvane::CheckedPath& path) const;
};

// A mod the loading left out (its package refused, or its content failed to register), with
// what refused it: the mod list shows it.
struct LeftOutMod {
    std::string folder;
    // Its display name when its package was read, else its folder's name.
    std::string name;
    std::string message;
};

class ModList {
public:
    ModList() = default;
    ModList(const ModList&) = delete;
    ModList& operator=(const ModList&) = delete;
    ~ModList();

    // Appends the mod at the end of the load order; its index becomes its position.
    Mod* Append(std::unique_ptr<Mod> mod);
    // Enters the mod into the id map under its modId.
    void Insert(Mod* mod);
    // Takes a mod out of the list before any content of it was read (a mod refused once every
    // package is known); the mods after it move up one index.
    std::unique_ptr<Mod> Remove(Mod* mod);
    // The mod of that id (exact bytes), or null.
    Mod* GetByID(const std::string& id) const;
    int Count() const { return count; }

    std::unordered_map<std::string, Mod*> ids;
    Mod* first = nullptr;
    Mod* last = nullptr;
    int count = 0;
    Kelvane::ArrayList<Mod*> mods;
    // The mods left out, in load order.
    std::vector<LeftOutMod> leftOut;
};
