#pragma once
// Plain files and folders of the save data: whole text files, folder listings, recursive folder
// deletion and making a folder that is missing.
#include <string>
#include <vector>

#include "type/kvstring.h"

namespace WorldNS {

// The whole file as text; "" (logged) when it cannot be read.
std::string ReadTextFile(const Kelvane::IString& path);
// Replaces the file atomically (one that holds the text already is left as it is); false (logged)
// on failure.
bool SaveTextFile(const Kelvane::IString& path, const std::string& text);
bool PathExists(const Kelvane::IString& path);
// Renames the regular file at path (never a link) to backup, replacing what backup held, so that
// the file about to be written over stays as its last-good copy: a rename, no copy. True when
// there was nothing to keep; false (logged) when it could not be renamed.
bool KeepAsBackup(const std::string& path, const std::string& backup);
// Makes the folder when it does not exist; throws Kelvane::Exception when it cannot.
void EnsureFolder(const Kelvane::IString& path);
// Names of the folders directly under folder (names starting with "." are skipped).
std::vector<std::string> ListSubFolders(const Kelvane::IString& folder);
// Names, without the extension, of the files directly under folder whose extension is the filter
// (with or without its "."; empty for every file).
std::vector<std::string> ListFiles(const Kelvane::IString& folder, const std::string& extension);
// Deletes the folder and everything in it; links inside are removed, never followed. 0 on success
// (also when the folder does not exist), else the system's error number.
int DeleteFolderTree(const Kelvane::IString& folder);

} // namespace WorldNS
