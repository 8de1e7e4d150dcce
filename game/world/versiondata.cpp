#include "world/versiondata.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "content/loadedmods.h"
#include "content/jsonids.h"
#include "content/mod.h"
#include "utils/kvjson.h"
#include "utils/kvlog.h"
#include "world/encodedfile.h"
#include "world/worlddata.h"

using Kelvane::Json;
using Kelvane::Log;

namespace WorldNS {

namespace {

Kelvane::IString VersionPath(const std::string& worldName)
{
    return Kelvane::IString(Data::WorldFolder(worldName).Str() + "/version.dat");
}

} // namespace

VersionData VersionData::Current()
{
    VersionData v;
    v.vname = GAME_VERSION_NAME;
    v.vid = GAME_VERSION_ID;
    if (g_modList && GameDataLoaded.load()) {
        for (Mod* m = g_modList->first; m; m = m->next)
            if (m->useSaver) v.AddMod({m->modId, m->displayName, m->version});
    }
    return v;
}

bool VersionData::Save(const std::string& worldName, const VersionData& data)
{
    if (!Data::IsValidWorldName(worldName)) return false;
    Json root = Json::MakeObject();
    root["vid"] = Json(data.vid);
    root["vname"] = Json(data.vname);
    Json& mods = root["vmods"];
    mods = Json::MakeArray();
    for (const ModVersionData& m : data.vmods) {
        Json entry = Json::MakeObject();
        entry["id"] = Json(m.id);
        entry["displayName"] = Json(m.displayName);
        entry["version"] = Json(m.version);
        mods.Append(std::move(entry));
    }
    return SaveEncodedText(VersionPath(worldName), root.Dump(), MAX_VERSION_FILE_BYTES);
}

namespace {

// Takes the record's members from the text into data; false when the text is no clean JSON object
// or a member has the wrong type. What was taken before the fault stays in data.
bool ReadRecord(const std::string& text, VersionData& data)
{
    std::vector<std::string> diagnostics;
    const Json root = Json::Load(text, &diagnostics);
    if (!root.IsObject() || !diagnostics.empty()) return false;
    try {
        for (const auto& member : root.Members()) {
            if (member.first == "vname") data.vname = member.second.ToString();
            else if (member.first == "vid") data.vid = member.second.ToInt();
            else if (member.first == "vmods") {
                for (const Json& element : member.second.Elements()) {
                    ModVersionData m;
                    JsonReadString(m.id, element.Get("id"), true);
                    JsonReadString(m.displayName, element.Get("displayName"), true);
                    JsonReadString(m.version, element.Get("version"), true);
                    data.AddMod(m);
                }
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// The record of a version.dat that cannot be read: the current version with what the damaged file
// gave before its fault.
void Fallback(VersionData& data, VersionData&& read)
{
    data = std::move(read);
    Log::Error("The version.dat file cannot be read correctly. System automatically generates the current version.");
}

} // namespace

bool VersionData::Load(const std::string& worldName, VersionData& data, bool* fromBackup)
{
    if (fromBackup) *fromBackup = false;
    if (!Data::IsValidWorldName(worldName)) return false;
    data.vid = GAME_VERSION_ID;
    data.vname = GAME_VERSION_NAME;
    const VersionData before = data;
    // The whole record is checked while the file is read, so that a file of wrong types counts as
    // damaged: it is kept aside and its backup read, and it never replaces the backup. Reading
    // writes nothing else: a damaged file without a usable backup stays where it is and the world's
    // next save replaces it.
    VersionData read = before;
    try {
        ReadEncodedTextWithBackup(VersionPath(worldName), [&](const std::string& t) {
            read = before;
            return ReadRecord(t, read);
        }, fromBackup, MAX_VERSION_FILE_BYTES);
        data = std::move(read);
    } catch (const std::exception&) {
        Fallback(data, std::move(read));
    } catch (const FileCannotOpenException&) {
        Fallback(data, std::move(read));
    }
    return true;
}

ModCheckResult VersionData::CheckMods() const
{
    ModCheckResult r;
    const bool loaded = g_modList && GameDataLoaded.load();
    for (const ModVersionData& m : vmods) {
        const Mod* mod = loaded ? g_modList->GetByID(m.id) : nullptr;
        if (!mod) r.missingMods.push_back(m);
        else if (!mod->IsVersionAtLeast(m.version)) r.olderMods.push_back(m);
    }
    r.gameVersionOk = vid < 13;
    r.ok = r.gameVersionOk && r.missingMods.empty() && r.olderMods.empty();
    return r;
}

int VersionData::AddMod(const ModVersionData& mod)
{
    vmods.push_back(mod);
    return static_cast<int>(vmods.size()) - 1;
}

} // namespace WorldNS
