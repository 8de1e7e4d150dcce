#pragma once
// Accounts: the local identities a player joins worlds with, one encoded save file per name in
// "<data>/accounts". Names are compared without regard to ASCII letter case, on disk too: the
// file of an account is found whatever the case of its name, so "Bob" and "bob" are one account
// with one file.
#include <string>
#include <vector>

#include "type/kvstring.h"
#include "utils/kvjson.h"

class Account {
public:
    Account() { Reset(); }
    // Name "default", skin 1, no client-side character data.
    void Reset();

    Kelvane::IString name;
    int skinId = 1;
    // Client-side character data ("csc").
    Kelvane::Json data;
};

enum class CreateAccountResult { CREATED, INVALID_NAME, EXISTS, SAVE_FAILED };

class AccountUtils {
public:
    static Kelvane::IString AccountsFolder();
    // A name that may become an account file name.
    static bool IsValidName(const std::string& name);
    // The file of the account: the existing "<name>.dat" in any letter case, else the exact one.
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
    // Deletes the account's file (and its backup); nothing for an empty or invalid name.
    static void Remove(const std::string& name);
    // The names of the account files, sorted.
    static std::vector<std::string> List();
};
