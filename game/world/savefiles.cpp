#include "world/savefiles.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "utils/kvfile.h"
#include "utils/kvlog.h"

using Kelvane::File;
using Kelvane::IString;
using Kelvane::Log;

namespace WorldNS {

std::string ReadTextFile(const IString& path)
{
    IString text;
    if (!File::Open(path, text)) {
        Log::Error("Bad file when reading : %s", path.c_str());
        return std::string();
    }
    return text.Str();
}

bool SaveTextFile(const IString& path, const std::string& text)
{
    // A file that holds these bytes already stays as it is: no write, no flush to wait for.
    if (Kelvane::OpenedFolder().Holds(path.Str(), text.data(), text.size())) return true;
    if (!File::Save(path, IString(text))) {
        Log::Error("Bad file when saving : %s", path.c_str());
        return false;
    }
    return true;
}

bool PathExists(const IString& path) { return File::IsPathExist(path); }

bool KeepAsBackup(const std::string& path, const std::string& backup)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // A link at the file's place is no file of ours to keep: it is replaced, never followed.
    if (fs::symlink_status(path, ec).type() != fs::file_type::regular) return true;
    fs::rename(path, backup, ec);
    if (ec) {
        Log::ServerError("Cannot keep %s as its backup %s: %s", path.c_str(), backup.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

void EnsureFolder(const IString& path)
{
    if (!PathExists(path)) File::MakeFolder(path);
}

std::vector<std::string> ListSubFolders(const IString& folder)
{
    std::vector<std::string> names;
    const Kelvane::ArrayList<IString> found = File::GetAllSubFolders(folder, false);
    for (const IString& name : found.Vector()) names.push_back(name.Str());
    return names;
}

std::vector<std::string> ListFiles(const IString& folder, const std::string& extension)
{
    std::vector<std::string> names;
    const Kelvane::ArrayList<IString> found = File::GetAllFiles(folder, IString(extension), true, false, false);
    for (const IString& name : found.Vector()) names.push_back(name.Str());
    return names;
}

int DeleteFolderTree(const IString& folder)
{
    namespace fs = std::filesystem;
    if (folder.Empty()) return 0;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(folder.Str(), ec);
    if (ec || !fs::exists(status)) return 0;
    // A link is removed as a link; what it points to is not this folder's to delete.
    if (fs::is_symlink(status)) {
        fs::remove(folder.Str(), ec);
        return ec ? ec.value() : 0;
    }
    if (!fs::is_directory(status)) return ENOTDIR;
    fs::remove_all(folder.Str(), ec);
    return ec ? ec.value() : 0;
}

} // namespace WorldNS
