#include "players/account.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "content/oldidtable.h"
#include "content/pathutils.h"
#include "entities/packetfields.h"
#include "utils/kvbytestream.h"
#include "utils/kvflatjson.h"
#include "utils/kvfile.h"
#include "utils/kvlog.h"
#include "utils/kvpath.h"
#include "world/encodedfile.h"
#include "world/savefiles.h"

using Kelvane::IString;
using Kelvane::Json;
using Kelvane::Log;

namespace {

constexpr const char* DEFAULT_SKIN = "skin_22";

int SkinIdOfName(const std::string& name) { return RootRegistry(ModKind::SKIN).FindID(name); }

std::string SkinNameOf(int id)
{
    const NameIdMapper& skins = RootRegistry(ModKind::SKIN);
    // An id that names no registered skin is written as no name, which reads back as the default.
    return id >= 1 && id <= skins.Count() ? skins.GetName(id) : std::string();
}

bool IsJsonObjectText(const std::string& text)
{
    std::vector<std::string> diagnostics;
    return Json::Load(text, &diagnostics).IsObject() && diagnostics.empty();
}

} // namespace

void Account::Reset()
{
    name = "default";
    skinId = 1;
    data = Json();
}

void Account::WriteToPacket(Kelvane::ByteStream& stream) const
{
    EntityNS::WritePacketString(stream, name.Str());
    stream.WriteVarInt(skinId);
    Kelvane::FlatJson::Write(data, stream);
}

void Account::ReadFromPacket(Kelvane::ByteStream& stream)
{
    // Read whole before anything changes.
    std::string readName = EntityNS::ReadPacketString(stream);
    int readSkin = stream.ReadIntVarLen();
    Json readData = Kelvane::FlatJson::Read(stream);
    // The skin chooses textures by id: an id from the wire that names no skin is the default.
    if (readSkin < 1 || readSkin > RootRegistry(ModKind::SKIN).Count()) readSkin = SkinIdOfName(DEFAULT_SKIN);
    name = IString(std::move(readName));
    skinId = readSkin;
    data = std::move(readData);
}

IString AccountUtils::AccountsFolder() { return Kelvane::Path::Join(Kelvane::File::GetPersistentDataPath(), "accounts"); }

bool AccountUtils::IsValidName(const std::string& name)
{
    return IsValidFileName(IString(name)) && IsValidFileName(IString(name + ".dat"));
}

IString AccountUtils::FilePath(const std::string& name)
{
    if (!IsValidName(name)) return IString();
    const IString folder = AccountsFolder();
    // The file under the name as given needs no listing of the folder (it is read at every join).
    IString exact(folder.Str() + "/" + name + ".dat");
    std::error_code ec;
    if (std::filesystem::is_regular_file(Kelvane::Path::FixFileSystemPath(exact).Str(), ec)) return exact;
    for (const std::string& stem : WorldNS::ListFiles(folder, "dat"))
        if (EqualsIgnoreCase(IString(stem), IString(name))) return IString(folder.Str() + "/" + stem + ".dat");
    return exact;
}

bool AccountUtils::Exists(const std::string& name)
{
    const IString path = FilePath(name);
    return !path.Empty() && WorldNS::PathExists(path);
}

std::string AccountUtils::Encode(const Account& account)
{
    Json o = Json::MakeObject();
    o["name"] = Json(account.name);
    o["skinId"] = Json(SkinNameOf(account.skinId));
    o["csc"] = account.data;
    return o.Dump();
}

bool AccountUtils::Save(const Account& account)
{
    const IString path = FilePath(account.name.Str());
    if (path.Empty()) {
        Log::Error("Cannot save the account \"%s\": not a valid file name.", account.name.c_str());
        return false;
    }
    try {
        WorldNS::EnsureFolder(AccountsFolder());
    } catch (const std::exception& e) {
        Log::Error("Cannot save the account \"%s\": %s", account.name.c_str(), e.what());
        return false;
    }
    return WorldNS::SaveEncodedText(path, Encode(account));
}

CreateAccountResult AccountUtils::Create(const Account& account)
{
    if (!IsValidName(account.name.Str())) return CreateAccountResult::INVALID_NAME;
    if (Exists(account.name.Str())) return CreateAccountResult::EXISTS;
    return Save(account) ? CreateAccountResult::CREATED : CreateAccountResult::SAVE_FAILED;
}

namespace {

// Reads the account file at path (the file FilePath found for name) into account.
bool LoadAccountAt(const IString& path, const std::string& name, Account& account)
{
    if (path.Empty()) return false;
    std::string text;
    try {
        text = WorldNS::ReadEncodedTextWithBackup(path, IsJsonObjectText);
    } catch (const WorldNS::FileCannotOpenException&) {
        return false;
    }
    if (text.empty()) return false;
    const Json root = Json::Load(text);
    Account read = account;
    for (const auto& member : root.Members()) {
        const Json& v = member.second;
        if (member.first == "name") {
            read.name = IString(v.ToString());
        } else if (member.first == "skinId") {
            if (v.IsNumber()) {
                read.skinId = g_oldIdTable.Convert(OldIdTable::SKINS, v.ToInt());
            } else if (v.IsString()) {
                read.skinId = SkinIdOfName(v.ToString());
            } else {
                // A value of another kind names no skin; the account still loads.
                Log::Warn("Account %s: \"skinId\" is neither a name nor a number; the default skin is used.",
                          name.c_str());
                read.skinId = 0;
            }
        } else if (member.first == "csc") {
            read.data = v;
        }
    }
    if (read.skinId == 0) read.skinId = SkinIdOfName(DEFAULT_SKIN);
    account = std::move(read);
    return true;
}

} // namespace

bool AccountUtils::Load(const std::string& name, Account& account) { return LoadAccountAt(FilePath(name), name, account); }

AccountLoadResult AccountUtils::TryLoad(const std::string& name, Account& account) noexcept
{
    try {
        // A damaged file is moved aside by the read: whether there was one is asked first. A
        // backup alone counts, since the read restores it. The folder is listed once for both.
        const IString path = FilePath(name);
        const bool present = !path.Empty() && (WorldNS::PathExists(path) ||
                                               WorldNS::PathExists(IString(path.Str() + WorldNS::BACKUP_SUFFIX)));
        if (LoadAccountAt(path, name, account)) return AccountLoadResult::LOADED;
        return present ? AccountLoadResult::UNREADABLE : AccountLoadResult::MISSING;
    } catch (const std::exception& e) {
        Log::Error("Cannot read the account \"%s\": %s", name.c_str(), e.what());
    } catch (const WorldNS::FileCannotOpenException& e) {
        Log::Error("Cannot read the account \"%s\": %s", name.c_str(), e.Reason().c_str());
    } catch (...) {
        Log::Error("Cannot read the account \"%s\".", name.c_str());
    }
    return AccountLoadResult::UNREADABLE;
}

void AccountUtils::Remove(const std::string& name)
{
    if (name.empty()) return;
    const IString path = FilePath(name);
    if (path.Empty()) return;
    // The backup goes too: a later load would otherwise bring the account back from it.
    try {
        Kelvane::File::RemoveFile(path);
        Kelvane::File::RemoveFile(IString(path.Str() + WorldNS::BACKUP_SUFFIX));
    } catch (const std::exception& e) {
        Log::Error("Cannot remove the account \"%s\": %s", name.c_str(), e.what());
    }
}

std::vector<std::string> AccountUtils::List()
{
    std::vector<std::string> names;
    for (std::string& stem : WorldNS::ListFiles(AccountsFolder(), "dat"))
        if (IsValidName(stem)) names.push_back(std::move(stem));
    std::sort(names.begin(), names.end());
    return names;
}
