#pragma once
// SaveJournal: writes several files of one world folder as one unit, so that a kill at any moment
// leaves either every one of them as it was or every one of them new.
//
// Each file is first written under its staged name beside it (".<name>.unit"). Commit then
// flushes the staged files -- all written before any is flushed, so that they mostly reach the
// disk together -- and their folders, and writes the journal
// ".save.journal" in the world folder -- itself replaced whole and flushed, and that replacement
// is the moment the unit counts as saved -- naming every file of the unit; then it renames each
// staged file over its file and removes the journal. A file staged with its backup kept has the
// file it replaces renamed to "<name>.bak" first (a rename, no copy): should a kill fall between
// the two renames, Recover puts the staged file in place and the backup stays. Recover, run before a hosted world reads any
// of its files, finishes a committed unit that a kill interrupted (the staged files still there
// are renamed into place) and throws away the staged files of a unit that never committed.
//
// A file of a unit lives one folder below the world folder ("chunks/0.0.dat",
// "players/Ava.dat"): the folder and the name must each be a valid file name, which the journal's
// reader checks again, so no journal sends a rename outside its world.
#include <cstddef>
#include <string>
#include <vector>

namespace WorldNS {

class SaveJournal {
public:
    static constexpr const char* JOURNAL_NAME = ".save.journal";
    // A journal lists at most this many files; one naming more is no journal.
    static constexpr size_t MAX_FILES = 1u << 16;

    explicit SaveJournal(std::string worldFolder);

    // The staged name of a file name.
    static std::string StagedName(const std::string& name) { return "." + name + ".unit"; }
    // Whether folder and name may be a file of a unit.
    static bool IsUnitPath(const std::string& folder, const std::string& name);

    // Writes the bytes whole under the staged name of worldFolder/folder/name (the folder is made
    // when missing). False (logged) when the file cannot be a unit's or cannot be written; the unit
    // can then no longer commit.
    // With keepBackup, the commit keeps the file replaced as "<name>.bak".
    bool Stage(const std::string& folder, const std::string& name, const void* data, size_t count,
               bool keepBackup = false);
    // Commits the files staged so far and puts them in place. False (logged) when the unit did not
    // commit: every file is then as it was, and the staged files are removed.
    bool Commit();
    size_t StagedCount() const { return m_files.size(); }

    // Finishes or throws away what a killed save left in the world folder. True when a committed
    // unit was finished.
    static bool Recover(const std::string& worldFolder);

private:
    void Discard();

    std::string m_worldFolder;
    // "folder/name" of each staged file, in staging order.
    std::vector<std::string> m_files;
    // Per staged file: the file it replaces becomes its backup.
    std::vector<bool> m_keepBackup;
    // The folders staged into, each once.
    std::vector<std::string> m_folders;
    bool m_failed = false;
};

} // namespace WorldNS
