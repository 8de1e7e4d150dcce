/*
 * Saves a group of files under one world folder so that they change together. Stage writes each
 * file under a staged name and records it; Commit flushes them, writes the journal, renames them
 * into place and removes the journal. Any failure before the journal stands leads to Discard,
 * which deletes the staged files and readies the object for another unit. Recover works from the
 * disk alone and must run before the world's files are read: it replays a whole journal, then
 * sweeps away the staged files left over.
 */
#include "world/savejournal.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "content/pathutils.h"
#include "platform/kvfileio.h"
#include "world/savefiles.h"
#include "utils/kvlog.h"

using Kelvane::Log;

namespace fs = std::filesystem;

namespace WorldNS {

namespace {

// Recover compares a journal's first line with this text exactly, so a journal written under
// another header counts as damaged and its unit is not finished.
const char* const kHeader = "Grovanthel save unit 1";
// The journal is a list of short names: anything longer is no journal of ours.
constexpr std::streamoff kMaxJournalBytes = std::streamoff(SaveJournal::MAX_FILES) * 600;

std::string Join(const std::string& a, const std::string& b) { return a + "/" + b; }

// The folder and name of a journal line "folder/name"; false when the line is no file of a unit.
bool SplitEntry(const std::string& line, std::string& folder, std::string& name)
{
    // Split at the first slash: "a/b/c" gives the name "b/c", which IsUnitPath then refuses for
    // its slash.
    const size_t slash = line.find('/');
    if (slash == std::string::npos) return false;
    folder = line.substr(0, slash);
    name = line.substr(slash + 1);
    return SaveJournal::IsUnitPath(folder, name);
}

// The length test asks for at least one character between the dot and the tail: ".a.unit" (7)
// passes, "..unit" (6) does not.
bool IsStagedName(const std::string& name)
{
    const std::string tail = ".unit";
    return name.size() > 1 + tail.size() && name[0] == '.' &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

// A failure is only logged: this runs after renames or removals that can no longer be taken back.
// Commit flushes the staged files' folders itself, since there a failure must still stop the unit.
void FlushFolders(const std::vector<std::string>& folders)
{
    for (const std::string& f : folders)
        if (Kelvane::Platform::FlushFolder(f) != 0) Log::ServerError("Cannot flush folder path: %s", f.c_str());
}

} // namespace

SaveJournal::SaveJournal(std::string worldFolder) : m_worldFolder(std::move(worldFolder)) {}

bool SaveJournal::IsUnitPath(const std::string& folder, const std::string& name)
{
    // The staged name is checked as well because it is six characters longer than the name, so a
    // name can be valid while its staged form is not.
    return folder.find('/') == std::string::npos && name.find('/') == std::string::npos &&
           IsValidFileName(Kelvane::IString(folder)) && IsValidFileName(Kelvane::IString(name)) &&
           IsValidFileName(Kelvane::IString(StagedName(name))) && folder[0] != '.';
}

bool SaveJournal::Stage(const std::string& folder, const std::string& name, const void* data, size_t count,
                        bool keepBackup)
{
    // One failed file spoils the whole unit: later calls write nothing until Commit has discarded
    // it and cleared the flag.
    if (m_failed) return false;
    if (!IsUnitPath(folder, name) || m_files.size() >= MAX_FILES) {
        Log::ServerError("Cannot save %s/%s with its world: no file of the world can be named so.", folder.c_str(),
                         name.c_str());
        m_failed = true;
        return false;
    }
    const std::string dir = Join(m_worldFolder, folder);
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Written in place and flushed at the commit with the unit's other files: a staged file that a
    // kill cuts short is never named by a journal.
    const int err = Kelvane::Platform::WriteFileInPlace(Join(dir, StagedName(name)), data, count);
    if (ec || err != 0) {
        Log::ServerError("Cannot save file path: %s (%s)", Join(dir, name).c_str(),
                         (ec ? ec : std::error_code(err, std::generic_category())).message().c_str());
        m_failed = true;
        return false;
    }
    m_files.push_back(Join(folder, name));
    m_keepBackup.push_back(keepBackup);
    // Many files share a folder, and each folder needs only one flush at the commit.
    if (std::find(m_folders.begin(), m_folders.end(), dir) == m_folders.end()) m_folders.push_back(dir);
    return true;
}

bool SaveJournal::Commit()
{
    // The discard also clears the failure, so the next Stage starts a fresh unit.
    if (m_failed) {
        Discard();
        return false;
    }
    // Every staged file, and its name, is on the disk before the journal names it. Written first
    // and flushed after, the files mostly reach the disk in one go.
    for (const std::string& f : m_files) {
        // Each entry holds exactly one slash: Join put it there, and IsUnitPath let none into the
        // folder or the name.
        const size_t slash = f.find('/');
        const std::string staged = Join(Join(m_worldFolder, f.substr(0, slash)), StagedName(f.substr(slash + 1)));
        if (const int err = Kelvane::Platform::FlushFile(staged)) {
            Log::ServerError("Cannot flush file path: %s (%s)", staged.c_str(),
                             std::error_code(err, std::generic_category()).message().c_str());
            Discard();
            return false;
        }
    }
    for (const std::string& f : m_folders) {
        if (Kelvane::Platform::FlushFolder(f) != 0) {
            Log::ServerError("Cannot flush folder path: %s", f.c_str());
            Discard();
            return false;
        }
    }
    // For two files the journal reads: the header, "chunks/0.0.dat", "players/Ava.dat", "end 2".
    // The closing count lets Recover tell a complete list from one cut short.
    std::string text = std::string(kHeader) + "\n";
    for (const std::string& f : m_files) text += f + "\n";
    text += "end " + std::to_string(m_files.size()) + "\n";
    const std::string journal = Join(m_worldFolder, JOURNAL_NAME);
    if (const int err = Kelvane::Platform::ReplaceFileContents(journal, text.data(), text.size())) {
        Log::ServerError("Cannot save file path: %s (%s)", journal.c_str(),
                         std::error_code(err, std::generic_category()).message().c_str());
        Discard();
        return false;
    }
    // Committed: from here on the next start finishes the unit should this process end.
    bool placed = true;
    // A rename that fails does not stop the loop or turn the result false: the unit is already
    // committed, and the other files still have to go in place.
    for (size_t i = 0; i < m_files.size(); ++i) {
        const std::string& f = m_files[i];
        const size_t slash = f.find('/');
        const std::string dir = Join(m_worldFolder, f.substr(0, slash));
        const std::string name = f.substr(slash + 1);
        // This must come before the rename below, or the backup would be the new file instead of
        // the one it replaces.
        if (m_keepBackup[i]) KeepAsBackup(Join(dir, name), Join(dir, name + ".bak"));
        std::error_code ec;
        fs::rename(Join(dir, StagedName(name)), Join(dir, name), ec);
        if (ec) {
            Log::ServerError("Cannot put %s in place: %s; the next start of the world does.", Join(dir, name).c_str(),
                             ec.message().c_str());
            placed = false;
        }
    }
    // The renames reach the disk before the journal goes. Were its removal to land first, a power
    // cut could leave staged files that no journal names, and Recover would delete them.
    FlushFolders(m_folders);
    // With a file not in place the journal stays, so that Recover can try its rename again.
    if (placed) {
        std::error_code ec;
        fs::remove(journal, ec);
        FlushFolders({m_worldFolder});
    }
    m_files.clear();
    m_keepBackup.clear();
    m_folders.clear();
    return true;
}

void SaveJournal::Discard()
{
    // Errors are ignored: a staged file that stays behind is swept by the next Recover, as no
    // journal names it.
    for (const std::string& f : m_files) {
        const size_t slash = f.find('/');
        std::error_code ec;
        fs::remove(Join(Join(m_worldFolder, f.substr(0, slash)), StagedName(f.substr(slash + 1))), ec);
    }
    m_files.clear();
    m_keepBackup.clear();
    m_folders.clear();
    m_failed = false;
}

// The journal is dealt with before the sweep at the end, because the sweep deletes every staged
// file it finds, including those a whole journal still needs.
bool SaveJournal::Recover(const std::string& worldFolder)
{
    const std::string journal = Join(worldFolder, JOURNAL_NAME);
    std::error_code ec;
    bool finished = false;
    if (fs::is_regular_file(journal, ec)) {
        std::vector<std::string> entries;
        bool whole = false;
        std::ifstream in(journal, std::ios::binary);
        // The size is taken before any line is read, so an oversized file is refused without being
        // loaded.
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        in.seekg(0);
        std::string line;
        if (in && size >= 0 && size <= kMaxJournalBytes && std::getline(in, line) && line == kHeader) {
            while (std::getline(in, line)) {
                if (line.rfind("end ", 0) == 0) {
                    // Whole means that the count matches and nothing follows: after two entries
                    // "end 2" as the last line passes, while "end 3" or further bytes do not.
                    whole = line == "end " + std::to_string(entries.size()) && in.peek() == std::char_traits<char>::eof();
                    break;
                }
                std::string folder, name;
                // A bad line or one entry too many leaves the journal not whole, and then none of
                // its entries is renamed, not even the good ones before it.
                if (!SplitEntry(line, folder, name) || entries.size() >= MAX_FILES) break;
                entries.push_back(line);
            }
        }
        in.close();
        if (whole) {
            std::vector<std::string> folders;
            for (const std::string& e : entries) {
                const size_t slash = e.find('/');
                const std::string dir = Join(worldFolder, e.substr(0, slash));
                const std::string name = e.substr(slash + 1);
                const std::string staged = Join(dir, StagedName(name));
                // A staged file already renamed by the interrupted commit is simply gone.
                if (fs::symlink_status(staged, ec).type() == fs::file_type::regular) {
                    fs::rename(staged, Join(dir, name), ec);
                    if (ec) Log::ServerError("Cannot put %s in place: %s", Join(dir, name).c_str(), ec.message().c_str());
                }
                if (std::find(folders.begin(), folders.end(), dir) == folders.end()) folders.push_back(dir);
            }
            FlushFolders(folders);
            Log::ServerInfo("The world's last save was interrupted after it was complete; its %d files are in place.",
                            static_cast<int>(entries.size()));
            finished = true;
        } else {
            Log::ServerError("The save journal %s is damaged; the files it names keep their last complete save.",
                             journal.c_str());
        }
        // A damaged journal is removed too, so the next start does not meet it again.
        fs::remove(journal, ec);
        FlushFolders({worldFolder});
    }
    // A journal whose write a kill cut short left its temporary file: nothing reads it.
    {
        // The name made for 0, less its last character, is the prefix by which temporary files of
        // the journal are recognised.
        const std::string first = Kelvane::Platform::TemporaryFileName(JOURNAL_NAME, 0);
        const std::string prefix = first.substr(0, first.size() - 1);
        // Names are gathered first and removed after the walk, since a directory iterator need not
        // cope with entries vanishing under it.
        std::vector<fs::path> leftovers;
        for (fs::directory_iterator f(worldFolder, ec), end; !ec && f != end; f.increment(ec))
            if (f->path().filename().string().rfind(prefix, 0) == 0 &&
                fs::symlink_status(f->path(), ec).type() == fs::file_type::regular)
                leftovers.push_back(f->path());
        for (const fs::path& p : leftovers) fs::remove(p, ec);
        ec.clear();
    }
    // What no committed journal names was never saved: staged files of an interrupted unit go.
    for (fs::directory_iterator folder(worldFolder, ec), end; !ec && folder != end; folder.increment(ec)) {
        // Only real folders directly below the world folder are searched, where Stage puts its
        // files; links to folders are passed over.
        if (fs::symlink_status(folder->path(), ec).type() != fs::file_type::directory) continue;
        // A separate error code, so that trouble in one folder does not end the walk over the
        // others.
        std::error_code inner;
        std::vector<fs::path> leftovers;
        for (fs::directory_iterator f(folder->path(), inner); !inner && f != end; f.increment(inner))
            if (IsStagedName(f->path().filename().string()) &&
                fs::symlink_status(f->path(), inner).type() == fs::file_type::regular)
                leftovers.push_back(f->path());
        for (const fs::path& p : leftovers) fs::remove(p, inner);
    }
    return finished;
}

} // namespace WorldNS
