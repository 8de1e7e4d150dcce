#pragma once
// Accounts: the local identities a player joins worlds with, one encoded save file per name in
// "<data>/accounts". Names are compared without regard to ASCII letter case, on disk too: the
// file of an account is found whatever the case of its name, so "Bob" and "bob" are one account
// with one file.
#include <string>
#include <vector>

#include "type/kvstring.h"
#include "utils/kvjson.h"

namespace Kelvane {
class ByteStream;
}

class Account {
public:
    Account() { Reset(); }
    // Name "default", skin 1, no client-side character data.
    void Reset();

    Kelvane::IString name;
    int skinId = 1;
    // Client-side character data ("csc").
    Kelvane::Json data;

    // The packet form (server-bound 5, client-bound 5 and 6): packet string name; varint skinId;
    // the data as flat JSON (structure stream and data stream, each a varint length and bytes).
    void WriteToPacket(Kelvane::ByteStream& stream) const;
    // Reads the packet form; the account is unchanged when the packet is short or malformed
    // (std::overflow_error or std::runtime_error). A skin id that names no registered skin
    // becomes "skin_22" as on loading.
    void ReadFromPacket(Kelvane::ByteStream& stream);
};

enum class AccountLoadResult { LOADED, MISSING, UNREADABLE };

enum class CreateAccountResult { CREATED, INVALID_NAME, EXISTS, SAVE_FAILED };

class AccountUtils {
public:
    static Kelvane::IString AccountsFolder();
    // A name that may become an account file name.
    static bool IsValidName(const std::string& name);
    // The file of the account: the existing "<name>.dat" (the name as given first, then in any
    // letter case), else the exact one.
    // Empty for an invalid name.
    static Kelvane::IString FilePath(const std::string& name);

    static bool Exists(const std::string& name);
    // The JSON object text: "name", "skinId" (the skin's registry name), "csc".
    static std::string Encode(const Account& account);
    // Writes the account's file (making the folder); false for an invalid name or a failed write.
    static bool Save(const Account& account);
    // Saves a new account; refused when an account of that name exists in any letter case.
    static CreateAccountResult Create(const Account& account);
    // Fills account from its file (its backup when damaged). False, with the account unchanged,
    // when there is no readable file or its text is empty. Unknown skins become "skin_22".
    static bool Load(const std::string& name, Account& account);
    // Load for callers that must not throw (the join, inside the packet layer): MISSING when no
    // file of that name exists (or the name cannot be one), UNREADABLE when it exists but
    // neither it nor its backup reads; the account is unchanged unless LOADED.
    static AccountLoadResult TryLoad(const std::string& name, Account& account) noexcept;
    // Deletes the account's file (and its backup); nothing for an empty or invalid name.
    static void Remove(const std::string& name);
    // The names of the account files, sorted.
    static std::vector<std::string> List();
};
