/*
 * Turns a world record into JSON and back, and keeps it on disk with its ban and login lists. Save
 * writes the ToJson object, the version record and both lists into the folder that worldName
 * names. Load parses base.dat, hands it to ApplyJson, then reads the lists through a second record
 * bound to the folder's own name and appends them. Both list readers go through LoadJsonList,
 * which decides between the file, its backup and an empty list. Logins are changed in memory
 * first; besides Save, only a verified plain-text password writes them out.
 */
#include "world/worlddata.h"

#include <exception>

#include "content/mod.h"
#include "content/pathutils.h"
#include "utils/kvfile.h"
#include "utils/kvlog.h"
#include "utils/kvpath.h"
#include "world/encodedfile.h"
#include "world/passwordhash.h"
#include "world/savefiles.h"
#include "world/versiondata.h"

using Kelvane::IString;
using Kelvane::Json;
using Kelvane::Log;

namespace WorldNS {

namespace {

// Whether the text is one clean JSON object; parsed receives it, so that it is parsed only once.
bool ParseJsonObject(const std::string& text, Json& parsed)
{
    // An object that came with any diagnostic counts as damaged too, so that the reader turns to
    // the backup instead of taking a partial record. The output is overwritten even when the
    // answer is false.
    std::vector<std::string> diagnostics;
    parsed = Json::Load(text, &diagnostics);
    return parsed.IsObject() && diagnostics.empty();
}

// An int as is, a double truncated toward zero; ok tells whether it was a number.
int32_t IntOf(const Json& value, bool& ok) { return value.ToInt(ok); }

} // namespace

// Whether the text is one clean JSON array and nothing else (white space around it aside); parsed
// receives it. A list cut short and closed again by chance, or with text after it, is damaged.
bool ParseJsonArray(const std::string& text, Json& parsed)
{
    std::vector<std::string> diagnostics;
    // Parse moves the offset past the value it read, which lets the last line look at the rest.
    // For "[1] x" the search from the offset finds the x and the text is refused; for "[1]" with a
    // line break after it nothing is found and it is accepted.
    size_t offset = 0;
    parsed = Json::Parse(text, offset, &diagnostics);
    if (!parsed.IsArray() || !diagnostics.empty()) return false;
    return text.find_first_not_of(" \t\r\n", offset) == std::string::npos;
}

IString Data::WorldsFolder() { return Kelvane::Path::Join(Kelvane::File::GetPersistentDataPath(), "worlds"); }

// Joins the name as it comes, so callers check it with IsValidWorldName before they touch the
// path.
IString Data::WorldFolder(const std::string& name) { return IString(WorldsFolder().Str() + "/" + name); }

bool Data::IsValidWorldName(const std::string& name) { return IsValidFileName(IString(name)); }

IString Data::FilePath(const char* file) const { return IString(WorldFolder(worldName).Str() + "/" + file); }

bool Data::Exists(const std::string& name)
{
    // The name is checked first, so an invalid one is not looked up on disk at all. A folder
    // without base.dat does not count as a world here.
    return IsValidWorldName(name) && PathExists(IString(WorldFolder(name).Str() + "/base.dat"));
}

Json Data::ToJson() const
{
    Json o = Json::MakeObject();
    o["name"] = Json(worldName);
    o["seed"] = Json(worldSeed);
    // The 64-bit time is stored as two 32-bit halves. A gameTime of 6442450944 (0x180000000) gives
    // timeFirst 1 and timeSecond -2147483648: the low half may look negative, and ApplyJson undoes
    // that by reading it back as unsigned.
    o["timeFirst"] = Json(static_cast<int32_t>(gameTime >> 32));
    o["timeSecond"] = Json(static_cast<int32_t>(static_cast<uint32_t>(gameTime & 0xFFFFFFFFu)));
    o["dayTime"] = Json(dayTime);
    o["daySpeed"] = Json(daySpeed);
    o["weather"] = Json(isOnWeather);
    o["weatherTime"] = Json(weatherTime);
    o["windSpeed"] = Json(windSpeed);
    o["windAcc"] = Json(windAcc);
    o["spawnXi"] = Json(spawnXi);
    o["spawnYi"] = Json(spawnYi);
    o["noPvp"] = Json(noPvp);
    o["gameMode"] = Json(gameMode);
    o["noBlowTiles"] = Json(noBlowTiles);
    o["useLoginSystem"] = Json(useLoginSystem);
    o["noAllowWrongFormatPlayerName"] = Json(noAllowWrongFormatPlayerName);
    o["clientSideCharacters"] = Json(clientSideCharacters);
    o["exData"] = exData;
    Json& list = o["portals"];
    list = Json::MakeArray();
    for (const Portal& p : portals) {
        Json e = Json::MakeObject();
        e["xi"] = Json(p.xi);
        e["yi"] = Json(p.yi);
        e["color"] = Json(p.color);
        // Empty names are left out; ApplyJson then keeps the empty default of a new Portal, so the
        // round trip gives the same portal.
        if (!p.name.empty()) e["name"] = Json(p.name);
        if (!p.playerName.empty()) e["playerName"] = Json(p.playerName);
        list.Append(std::move(e));
    }
    return o;
}

void Data::ApplyJson(const Json& object)
{
    // Unlike most fields, the time does not keep its earlier value: it ends at 0 when the object
    // holds neither half, and a half that is absent or not a number counts as 0.
    gameTime = 0;
    if (!object.IsObject()) return;
    uint32_t high = 0, low = 0;
    for (const auto& member : object.Members()) {
        const std::string& key = member.first;
        const Json& v = member.second;
        bool ok = false;
        if (key == "name") worldName = v.ToString();
        else if (key == "seed") worldSeed = v.ToInt();
        else if (key == "dayTime") {
            dayTime = v.ToInt();
            // AdvanceDayTime steps realDayTime and derives dayTime from it, so both must be set
            // here; otherwise the first tick would overwrite the loaded time. Only whole seconds
            // are stored, so a fraction of a second is lost over a save.
            realDayTime = dayTime;
        } else if (key == "weatherTime") weatherTime = v.ToInt();
        else if (key == "gameMode") gameMode = v.ToInt();
        else if (key == "spawnXi") spawnXi = v.ToInt();
        else if (key == "spawnYi") spawnYi = v.ToInt();
        else if (key == "timeFirst") {
            const int32_t h = IntOf(v, ok);
            if (ok) high = static_cast<uint32_t>(h);
        } else if (key == "timeSecond") {
            const int32_t l = IntOf(v, ok);
            if (ok) low = static_cast<uint32_t>(l);
        } else if (key == "daySpeed") daySpeed = v.ToDouble();
        else if (key == "windSpeed") windSpeed = v.ToDouble();
        else if (key == "windAcc") windAcc = v.ToDouble();
        else if (key == "weather") isOnWeather = v.ToBool();
        else if (key == "noPvp") noPvp = v.ToBool();
        else if (key == "noBlowTiles") noBlowTiles = v.ToBool();
        else if (key == "useLoginSystem") useLoginSystem = v.ToBool();
        else if (key == "clientSideCharacters") clientSideCharacters = v.ToBool();
        else if (key == "noAllowWrongFormatPlayerName") noAllowWrongFormatPlayerName = v.ToBool();
        else if (key == "exData") exData = v;
        else if (key == "portals") {
            // Portals are appended to those already in the record, so applying an object twice
            // doubles them. An element that is not an object still adds a portal, with the default
            // color at 0, 0.
            for (const Json& e : v.Elements()) {
                Portal p;
                if (e.IsObject()) {
                    for (const auto& pm : e.Members()) {
                        if (pm.first == "xi") p.xi = pm.second.ToInt();
                        else if (pm.first == "yi") p.yi = pm.second.ToInt();
                        else if (pm.first == "color") p.color = pm.second.ToInt();
                        else if (pm.first == "name") p.name = pm.second.ToString();
                        else if (pm.first == "playerName") p.playerName = pm.second.ToString();
                    }
                }
                portals.push_back(std::move(p));
            }
        }
    }
    // The halves are joined as unsigned values. With a signed low half, sign extension would fill
    // the upper 32 bits with ones and wipe out the high half whenever bit 31 is set.
    gameTime = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
    // Worlds saved before the switch existed keep accepting any player name.
    if (!object.HasKey("noAllowWrongFormatPlayerName")) noAllowWrongFormatPlayerName = false;
}

bool Data::Save() const
{
    // ApplyJson takes worldName from the file unchecked, so the name has to pass here before it
    // becomes part of a path that is written to.
    if (!IsValidWorldName(worldName)) {
        Log::Error("Cannot save the world \"%s\": not a valid folder name.", worldName.c_str());
        return false;
    }
    const Json base = ToJson();
    const IString folder = WorldFolder(worldName);
    try {
        EnsureFolder(WorldsFolder());
        EnsureFolder(folder);
        for (const char* sub : {"chunks", "players", "advancements"}) EnsureFolder(IString(folder.Str() + "/" + sub));
    } catch (const std::exception& e) {
        Log::Error("Cannot save the world \"%s\": %s", worldName.c_str(), e.what());
        return false;
    }
    // Each file is replaced on its own (a kill leaves it old or new); the folder's new names are
    // flushed to disk once, after the last.
    Kelvane::FileSaveBatch batch;
    // Each write stands to the left of "&& ok", so it runs even when an earlier one failed, and
    // one bad file does not keep the others from being saved. Finish comes first in the return for
    // the same reason.
    bool ok = SaveEncodedText(FilePath("base.dat"), base.Dump());
    ok = VersionData::Save(worldName, VersionData::Current()) && ok;
    ok = SaveBlacklist() && ok;
    ok = SaveLogins() && ok;
    return batch.Finish() && ok;
}

bool Data::Load(const std::string& name, Data& data)
{
    if (!IsValidWorldName(name)) {
        Log::Error("Failed to read world:%s %s", name.c_str(), "not a valid folder name");
        return false;
    }
    try {
        // The check parses the file that is finally read (the backup's when the main file fails it).
        Json parsed;
        bool fromBackup = false;
        const std::string text =
            ReadEncodedTextWithBackup(IString(WorldFolder(name).Str() + "/base.dat"),
                                      [&parsed](const std::string& t) { return ParseJsonObject(t, parsed); }, &fromBackup);
        // Leaves before ApplyJson, so the caller's record is untouched when there is no text.
        if (text.empty()) return false;
        data.ApplyJson(parsed);
        // Cleared only once base.dat has been applied, so the notes describe this load alone,
        // while the lists below are added to what the record already holds.
        data.repairs.clear();
        if (fromBackup)
            data.repairs.push_back("The world's base.dat was damaged; its backup was read, and the damaged file is "
                                   "kept beside it.");
        // The files beside base.dat belong to the folder that was read, whatever name it records.
        Data folder;
        folder.worldName = name;
        // The results are not looked at: a world without a ban or login file is still a loaded
        // world, and a damaged list reports itself through the repairs copied below.
        folder.LoadBlacklist();
        folder.LoadLogins();
        data.blacklist.insert(data.blacklist.end(), folder.blacklist.begin(), folder.blacklist.end());
        data.logins.insert(data.logins.end(), folder.logins.begin(), folder.logins.end());
        data.repairs.insert(data.repairs.end(), folder.repairs.begin(), folder.repairs.end());
        return true;
    } catch (const std::exception& e) {
        // FileCannotOpenException is not caught by this handler and reaches the caller, which must
        // handle it as ListWorlds does.
        Log::Error("Failed to read world:%s %s", name.c_str(), e.what());
        return false;
    }
}

int Data::Remove(const std::string& name)
{
    // An empty name would make WorldFolder point at the worlds folder itself, and deleting that
    // would take every world with it.
    if (name.empty()) return 0;
    if (!IsValidWorldName(name)) {
        Log::Error("Cannot remove the world \"%s\": not a valid folder name.", name.c_str());
        return -1;
    }
    return DeleteFolderTree(WorldFolder(name));
}

bool Data::IsBanned(const std::string& text) const
{
    // The match is exact, letter case included, unlike the name comparison for logins.
    for (const std::string& b : blacklist)
        if (b == text) return true;
    return false;
}

bool Data::HasLogin(const LoginData& login) const
{
    for (const LoginData& l : logins)
        if (EqualsIgnoreCase(IString(l.name), IString(login.name))) return true;
    return false;
}

int Data::AddLogin(const LoginData& login)
{
    // No check for a name already present is made here, since LoadLogins adds stored entries as
    // they are; RegisterLogin does that check for new players.
    logins.push_back(login);
    return static_cast<int>(logins.size()) - 1;
}

int Data::RegisterLogin(const std::string& name, const std::string& password)
{
    // HasLogin compares names only, so the password can stay empty in the probe. The new entry
    // lives in memory until SaveLogins or Save is called.
    if (name.empty() || HasLogin({name, std::string()})) return -1;
    return AddLogin({name, HashPassword(password)});
}

LoginResult Data::VerifyLogin(const std::string& name, const std::string& password)
{
    // The first entry with the name decides, and a later duplicate is not tried even when its
    // password would match.
    for (LoginData& l : logins) {
        if (!EqualsIgnoreCase(IString(l.name), IString(name))) continue;
        if (IsPasswordHash(l.password))
            return VerifyPasswordHash(l.password, password) ? LoginResult::ACCEPTED : LoginResult::WRONG_PASSWORD;
        // An old plain-text entry: compared once more as text, then stored as a hash.
        if (l.password.empty() || l.password != password) return LoginResult::WRONG_PASSWORD;
        // The hash must be in the record before SaveLogins runs, because that writes the whole
        // list from memory.
        l.password = HashPassword(password);
        SaveLogins();
        return LoginResult::ACCEPTED;
    }
    return LoginResult::NO_SUCH_NAME;
}

bool Data::SaveBlacklist() const
{
    if (!IsValidWorldName(worldName)) return false;
    Json list = Json::MakeArray();
    for (const std::string& b : blacklist)
        if (!b.empty()) list.Append(Json(b));
    const std::string text = list.Dump();
    // The bound is tested before the write, so a list that is too large leaves the file on disk as
    // it was and gives false.
    return WithinStoreBound(FilePath("blacklist.json"), text.size(), MAX_STORE_FILE_BYTES) &&
           SaveTextFile(FilePath("blacklist.json"), text);
}

bool Data::SaveLogins() const
{
    if (!IsValidWorldName(worldName)) return false;
    Json list = Json::MakeArray();
    for (const LoginData& l : logins) {
        // An entry lacking a name or a password is dropped from the file but stays in memory. The
        // others are written as [name, password], the order LoadLogins reads by index.
        if (l.name.empty() || l.password.empty()) continue;
        Json pair = Json::MakeArray();
        pair.Append(Json(l.name));
        pair.Append(Json(l.password));
        list.Append(std::move(pair));
    }
    const std::string text = list.Dump();
    return WithinStoreBound(FilePath("logins.json"), text.size(), MAX_STORE_FILE_BYTES) &&
           SaveTextFile(FilePath("logins.json"), text);
}

bool Data::LoadJsonList(const char* fileName, Json& list)
{
    if (!IsValidWorldName(worldName)) return false;
    const IString path = FilePath(fileName);
    // Only a clean array is taken: a file that is anything else is damaged, never an empty list,
    // since the next save would write the empty list over the registered logins and bans.
    const auto isList = [&list](const std::string& text) { return ParseJsonArray(text, list); };
    bool missing = false;
    bool fromBackup = false;
    try {
        // The returned text is not needed, since isList has already parsed the accepted one into
        // list.
        ReadPlainTextWithBackup(path, isList, &missing, &fromBackup);
        if (fromBackup)
            repairs.push_back(std::string("The world's ") + fileName + " was damaged; its backup was read, and the "
                              "damaged file is kept beside it.");
    } catch (const FileCannotOpenException& e) {
        // No backup to fall back to: the damaged file is kept aside all the same, so that the
        // world's next save does not write over what is left of it.
        Log::Error("The %s of the world \"%s\" cannot be read, nor a backup of it (%s); the world starts with an "
                   "empty list",
                   fileName, worldName.c_str(), e.Reason().c_str());
        KeepDamagedAside(path);
        repairs.push_back(std::string("The world's ") + fileName + " was damaged and has no backup: it starts empty, "
                          "and the damaged file is kept beside it.");
        // The failed check may have left something parsed in list, so it is reset before the
        // caller sees it.
        list = Json::MakeArray();
        return false;
    }
    // A missing file also gives false, but without a repair note, as a world may simply have no
    // such list.
    return !missing;
}

bool Data::LoadBlacklist()
{
    Json list;
    if (!LoadJsonList("blacklist.json", list)) return false;
    for (const Json& e : list.Elements()) {
        std::string s = e.ToString();
        if (!s.empty()) blacklist.push_back(std::move(s));
    }
    return true;
}

bool Data::LoadLogins()
{
    Json list;
    if (!LoadJsonList("logins.json", list)) return false;
    // Adds to the logins already held, so a second call on the same record repeats them.
    for (const Json& e : list.Elements()) AddLogin({e[0].ToString(), e[1].ToString()});
    return true;
}

void Data::CollectModData(const ModList* mods, const ModDataSaver& saver)
{
    // Calling an empty std::function would throw, so an unset saver ends the work here.
    if (!mods || !saver) return;
    for (const Mod* mod = mods->first; mod; mod = mod->next) {
        Json data;
        if (!saver(*mod, data)) continue;
        // exData is turned into an object only once a saver has returned data. If it was an object
        // already, just this mod's entry is replaced and other ids keep theirs.
        if (!exData.IsObject()) exData = Json::MakeObject();
        exData[mod->modId] = std::move(data);
    }
}

void Data::DeliverModData(const ModList* mods, const ModDataLoader& loader) const
{
    if (!mods || !loader || !exData.IsObject()) return;
    for (const Mod* mod = mods->first; mod; mod = mod->next) {
        // A mod without an entry is skipped, so its loader is not called with an empty value.
        if (const Json* entry = exData.TryGetMember(mod->modId)) loader(*mod, *entry);
    }
}

} // namespace WorldNS
