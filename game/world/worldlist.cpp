/*
 * Builds the world list from the folders on disk and creates new worlds. Each folder is loaded
 * into its own entry, and a failure is recorded there instead of ending the loop. Creation checks
 * the name and the folder, then lets Data::Save write everything.
 */
#include "world/worldlist.h"

#include <algorithm>

#include "utils/kvlog.h"
#include "world/encodedfile.h"
#include "world/savefiles.h"

using Kelvane::IString;

namespace WorldNS {

std::vector<WorldListEntry> ListWorlds()
{
    std::vector<WorldListEntry> list;
    std::vector<std::string> folders = ListSubFolders(Data::WorldsFolder());
    std::sort(folders.begin(), folders.end());
    for (const std::string& folder : folders) {
        WorldListEntry e;
        e.folder = folder;
        if (!Data::IsValidWorldName(folder)) {
            e.damaged = true;
            e.problem = "not a valid world name";
        } else {
            try {
                if (!Data::Load(folder, e.data)) {
                    e.damaged = true;
                    e.problem = "base.dat cannot be read";
                }
            } catch (const FileCannotOpenException& x) {
                e.damaged = true;
                e.problem = "base.dat cannot be read: " + x.Reason();
            }
        }
        // VersionData::Load gives true even for a missing file and fills in the current version,
        // so the file is looked for first; otherwise hasVersion would be set for worlds without
        // one.
        if (!e.damaged && PathExists(IString(Data::WorldFolder(folder).Str() + "/version.dat"))) {
            bool fromBackup = false;
            e.hasVersion = VersionData::Load(folder, e.version, &fromBackup);
            if (fromBackup)
                e.data.repairs.push_back("The world's version.dat was damaged; its backup was read, and the damaged file "
                                         "is kept beside it.");
            e.modCheck = e.version.CheckMods();
        }
        list.push_back(std::move(e));
    }
    return list;
}

CreateWorldResult CreateWorld(const std::string& name, int32_t seed, int32_t gameMode)
{
    if (!Data::IsValidWorldName(name)) return CreateWorldResult::INVALID_NAME;
    // A leftover folder without base.dat also counts as taken, so a new world does not mix with
    // old files.
    if (Data::Exists(name) || PathExists(Data::WorldFolder(name))) return CreateWorldResult::EXISTS;
    Data data;
    data.worldName = name;
    data.worldSeed = seed;
    data.gameMode = gameMode;
    return data.Save() ? CreateWorldResult::CREATED : CreateWorldResult::SAVE_FAILED;
}

} // namespace WorldNS
