#pragma once
// ModLoader: finds the mods under the asset folder "mods" -- the base mod "Grovanthel" first,
// then the other folders in byte order of their names --, reads and checks each one's
// "package.json" into a Mod, and drives the content phases of every mod in load order.
//
// A mod whose folder name or package is refused (a name that is not a plain folder name, a
// package that cannot be read or is cut short, an unknown or newer game edition, an id already
// taken, an object folder outside the mod, a dependency missing or too old) is logged, kept in
// the list of refused mods and left out; the others still load. A failure of another mod's
// content phases (a script of the mod past its time budget included) is thrown as
// ModContentFailure: the game data's loading then starts again with that mod left out whole
// (LeaveOut), so that none of its names or data stay registered. The base mod cannot be left out: its refusal, and a failure of
// its content phases, fail the whole load.
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/contentkinds.h"
#include "content/mod.h"
#include "loader/kindstable.h"
#include "type/kvstring.h"
#include "utils/kvjson.h"

class LoaderWorkers;

// A content phase of a mod other than the base mod failed; what() is the phase's message.
class ModContentFailure : public std::runtime_error {
public:
    ModContentFailure(std::string folder, std::string name, const std::string& message)
        : std::runtime_error(message), m_folder(std::move(folder)), m_name(std::move(name))
    {
    }
    const std::string& Folder() const { return m_folder; }
    const std::string& Name() const { return m_name; }

private:
    std::string m_folder;
    std::string m_name;
};

class ModLoader {
public:
    static constexpr const char* BASE_MOD = "Grovanthel";
    static constexpr const char* PACKAGE_FILE = "package.json";
    static constexpr int CURRENT_VERSION = 12;
    // The whole loading's percent ranges of the two passes; stage 0's fraction is the share of the
    // mods done in the pass.
    static constexpr int REGISTER_FROM = 2;
    static constexpr int REGISTER_TO = 10;
    static constexpr int INITIALIZE_FROM = 10;
    static constexpr int INITIALIZE_TO = 90;

    struct Refusal {
        std::string folder;
        std::string message;
    };

    explicit ModLoader(ModList& modList, const ContentKindTable& kinds = GameContentKinds());
    ~ModLoader();

    // Scans and loads the mods, then runs the first two content phases of every mod.
    // In both passes the kinds' data files (and in the first the packages) are read, parsed and
    // hashed ahead on worker threads (DataFilePrefetch).
    void Register();
    // Runs the third content phase of every mod.
    void Initialize();
    // The mod folders in load order: the base mod's, then the others but the reserved names.
    static std::vector<std::string> ModFolders();
    // The asset path of a mod folder ("mods/<folder>"), the mod's modPath.
    static Kelvane::IString FolderPath(const Kelvane::IString& folderName);
    // Loads the mods of the folders (ModFolders) in order.
    void ScanMods();
    void ScanMods(const std::vector<std::string>& folders);
    // Creates, reads and checks one mod and appends it to the list; throws when it is refused.
    void LoadMod(const Kelvane::IString& folderName, bool isBase);
    // Reads a package text into the mod (the package part of LoadMod): identity, side, object
    // folders, global script paths and the game-version check.
    void ReadPackage(Mod& mod, const std::string& text) const;
    // The same for a package parsed already (any bad JSON in it warned of).
    void ReadParsedPackage(Mod& mod, const Kelvane::Json& package) const;

    const std::vector<Refusal>& Refused() const { return m_refused; }
    // Leaves the mod of this folder out of the scan (a mod whose content failed in an earlier
    // loading): it is refused with the message, and listed with its name in the mod list's left-out
    // mods. Before Register.
    void LeaveOut(const LeftOutMod& mod) { m_leaveOut.push_back(mod); }
    // Of the data files the kinds' readers asked for in both passes: those the read-ahead
    // workers had read, and those read on the spot (not listed by their kind, or not readable
    // quietly). No workers, no read-ahead: then every file counts as read on the spot.
    struct ReadAhead {
        size_t taken = 0;
        size_t onTheSpot = 0;
    };
    const ReadAhead& ReadAheadCounts() const { return m_readAhead; }
    ModList& GetModList() { return m_modList; }

    // Edition name -> version number.
    std::unordered_map<std::string, int> versionHistory;

private:
    // Refuses, after the scan, every mod that needs a mod that is not loaded or is older than it
    // needs (package.json "depends"), by the rule mod packs are held to.
    void RefuseUnmetDependencies();

    ModList& m_modList;
    const ContentKindTable& m_kinds;
    std::vector<Refusal> m_refused;
    std::vector<LeftOutMod> m_leaveOut;
    ReadAhead m_readAhead;
    // The threads of the load's parallel steps, from the first pass to the end of the last.
    std::unique_ptr<LoaderWorkers> m_workers;
};
