/*
 * Carries the player's settings between the fields and a JSON file. Load chooses the file and
 * hands its text to LoadFromText, which overwrites only the fields whose keys appear and then
 * publishes the language; Save writes what ToText builds.
 */
#include "content/clientconfig.h"

#include <cstring>

#include "content/modjson.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"
#include "utils/kvlog.h"
#include "utils/kvpath.h"

using Kelvane::Json;

int32_t g_currentLanguageId = 1;

Kelvane::IString ClientConfig::UserPath()
{
    return Kelvane::Path::Join(Kelvane::File::GetPersistentDataPath(), FILE_NAME);
}

void ClientConfig::Load() { Load(UserPath(), Kelvane::IString(FILE_NAME)); }

void ClientConfig::Load(const Kelvane::IString& path, const Kelvane::IString& formerPath)
{
    // The former file counts only while the new one is missing, so it cannot override settings
    // saved since.
    if (!Kelvane::File::IsPathExist(path) && Kelvane::File::IsPathExist(formerPath)) {
        Kelvane::Bytes bytes;
        if (Kelvane::File::Open(formerPath, bytes) && Kelvane::File::Save(path, bytes)) {
            Kelvane::Log::Info("The settings of %s are kept in %s from now on", formerPath.c_str(), path.c_str());
        } else {
            // Read where they are; the next save writes the player's file.
            Load(formerPath);
            return;
        }
    }
    Load(path);
}

void ClientConfig::Load(const Kelvane::IString& path)
{
    // Each early return here leaves g_currentLanguageId as it was, along with the fields.
    if (!Kelvane::File::IsPathExist(path)) return;
    Kelvane::IString text;
    if (!Kelvane::File::Open(path, text)) {
        Kelvane::Log::Error("Bad file when reading : %s", path.c_str());
        return;
    }
    if (text.Empty()) return;
    LoadFromText(text.Str());
}

void ClientConfig::LoadFromText(const std::string& text)
{
    const Json document = ParseModJson(text, FILE_NAME);
    // Keys are tied to fields by these two tables; a new setting needs a row here and a line in
    // ToText, or it will not survive a save and reload.
    struct IntKey {
        const char* key;
        int32_t* field;
    } ints[] = {{"languageId", &languageId}, {"musicVolume", &musicVolume}, {"soundVolume", &soundVolume}};
    struct BoolKey {
        const char* key;
        bool* field;
    } switches[] = {{"showMusicVersion", &showMusicVersion},
                    {"knowTrash", &knowTrash},
                    {"knowOperation", &knowOperation},
                    {"enableTouchPannel", &enableTouchPannel}};
    for (const Json::Member& member : document.Members()) {
        // A wrong type does not keep the default: "musicVolume": "80" is a string, so the volume
        // becomes 0, not 100.
        for (const IntKey& k : ints)
            if (member.first == k.key) *k.field = member.second.IsNumber() ? member.second.ToInt() : 0;
        for (const BoolKey& k : switches)
            if (member.first == k.key) *k.field = member.second.ToBool();
    }
    // Runs even when the text has no "languageId"; the field's present value is published then.
    g_currentLanguageId = languageId;
}

std::string ClientConfig::ToText() const
{
    // Built afresh from the fields, so unknown keys in a loaded file are gone after the next save.
    Json document = Json::MakeObject();
    document["languageId"] = languageId;
    document["musicVolume"] = musicVolume;
    document["soundVolume"] = soundVolume;
    document["showMusicVersion"] = showMusicVersion;
    document["knowTrash"] = knowTrash;
    document["knowOperation"] = knowOperation;
    document["enableTouchPannel"] = enableTouchPannel;
    return document.Dump(1, "  ");
}

void ClientConfig::Save() const { Save(UserPath()); }

void ClientConfig::Save(const Kelvane::IString& path) const
{
    // The caller is not told of a failure; the fields keep their values, so a later Save can write
    // them.
    if (!Kelvane::File::Save(path, Kelvane::IString(ToText())))
        Kelvane::Log::Error("Bad file when saving : %s", path.c_str());
}
