#pragma once
// WorldNS::Data: the in-memory record of one world folder "<data>/worlds/<name>": its settings and
// state in "base.dat", the banned addresses in "blacklist.json" and the registered players in
// "logins.json". Passwords there are stored as salted hashes; a plain-text password left by an
// older save is replaced by its hash the first time it is verified.
//
// World names are folder names: a name that is not a valid single file name is refused by every
// operation here, so none of them reaches outside the worlds folder.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "type/kvstring.h"
#include "utils/kvjson.h"

class Mod;
class ModList;

namespace WorldNS {

// Whether the text is one clean JSON array and nothing else (white space around it aside); parsed
// receives it. A list cut short and closed again by chance, or with text after it, is damaged.
bool ParseJsonArray(const std::string& text, Kelvane::Json& parsed);

struct Portal {
    std::string name;
    std::string playerName;
    int32_t color = static_cast<int32_t>(0xC8969696u);
    int32_t xi = 0;
    int32_t yi = 0;
};

struct LoginData {
    std::string name;
    // A password hash, or an old plain-text password not yet verified.
    std::string password;
};

enum class LoginResult { NO_SUCH_NAME, WRONG_PASSWORD, ACCEPTED };

class Data {
public:
    Data() = default;

    // "<data>/worlds" and "<data>/worlds/<name>"; the name is not checked here.
    static Kelvane::IString WorldsFolder();
    static Kelvane::IString WorldFolder(const std::string& name);
    // A name that may become a world folder.
    static bool IsValidWorldName(const std::string& name);

    // Whether "<data>/worlds/<name>/base.dat" exists (false for an invalid name).
    static bool Exists(const std::string& name);
    // Writes the world folder named by worldName: base.dat, version.dat (the loaded mods that use
    // the saver), blacklist.json and logins.json, each replaced atomically. False when the name is
    // invalid or a write failed (logged).
    bool Save() const;
    // Reads base.dat (its backup when it is damaged), blacklist.json and logins.json into the
    // record; fields the file does not set keep their values, lists are appended to. False for an
    // invalid name, an empty text or a failure of a standard kind (logged). Throws
    // FileCannotOpenException when base.dat and its backup are both unreadable.
    static bool Load(const std::string& name, Data& data);
    // Deletes the world's folder; an empty or invalid name deletes nothing. 0 on success.
    static int Remove(const std::string& name);

    bool IsBanned(const std::string& text) const;
    // Whether a login has the record's name, ignoring ASCII letter case; empty names never match.
    bool HasLogin(const LoginData& login) const;
    // Appends a copy as given (the password is stored as it comes) and returns its index.
    int AddLogin(const LoginData& login);
    // Registers a player: appends the name with a hash of the password. -1 when the name (in any
    // letter case) is taken or empty.
    int RegisterLogin(const std::string& name, const std::string& password);
    // Checks a player's password. An old plain-text entry that matches is replaced by its hash and
    // logins.json is written again.
    LoginResult VerifyLogin(const std::string& name, const std::string& password);

    // A mod's world data as its saver returns it; false when the mod has no saver.
    using ModDataSaver = std::function<bool(const Mod& mod, Kelvane::Json& data)>;
    // Stores in exData, under each loaded mod's id (in load order), what the mod's saver returns.
    // The entry of a mod without a saver stays as the world holds it, and so does that of a mod
    // not loaded now: its data is there again when it comes back.
    void CollectModData(const ModList* mods, const ModDataSaver& saver);
    // Hands each loaded mod (in load order) its entry of exData, when exData is an object holding
    // one under the mod's id.
    using ModDataLoader = std::function<void(const Mod& mod, const Kelvane::Json& data)>;
    void DeliverModData(const ModList* mods, const ModDataLoader& loader) const;

    bool SaveBlacklist() const;
    bool SaveLogins() const;
    bool LoadBlacklist();
    bool LoadLogins();

    // The base.dat object.
    Kelvane::Json ToJson() const;
    void ApplyJson(const Kelvane::Json& object);

    std::string worldName;
    int32_t worldSeed = 0;
    int64_t gameTime = 0;
    int32_t dayTime = 0;
    double realDayTime = 0.0;
    double daySpeed = 1.0;
    int32_t spawnXi = 510;
    int32_t spawnYi = 20;
    int32_t weatherTime = 0;
    int32_t gameMode = 0;
    double windSpeed = 0.0;
    double windAcc = 0.0;
    double weatherRate = 0.0;
    bool isOnWeather = false;
    bool noPvp = false;
    bool noBlowTiles = false;
    bool useLoginSystem = false;
    bool noAllowWrongFormatPlayerName = true;
    bool clientSideCharacters = false;
    std::vector<Portal> portals;
    std::vector<std::string> blacklist;
    std::vector<LoginData> logins;
    Kelvane::Json exData;
    // What the last Load found damaged and how it recovered (a file read from its backup, a list
    // that starts empty), one line each, for the player to be told once; never saved.
    std::vector<std::string> repairs;

private:
    Kelvane::IString FilePath(const char* file) const;
    // Reads a JSON array kept in the world's folder, with its backup: a file that is not a clean
    // array is kept aside as damaged (logged) and its backup read and put back. False when there is
    // none, or neither the file nor its backup reads (list is then empty).
    bool LoadJsonList(const char* fileName, Kelvane::Json& list);
};

} // namespace WorldNS
