#pragma once
// DataFilePrefetch: while a pass of the mod loader runs, the files its steps are going to ask for
// -- the packages, and the data files of the kinds' readers -- are read, parsed and hashed on
// worker threads ahead of the loading thread. Reading a data file (ReadModDataFile and its strict
// form) or a package then takes the finished file instead of doing that work on the spot. It works
// from the mods' folders, so the first pass can start it before the packages are read; a folder
// whose mod is refused is passed over.
//
// What a reader sees does not change: the same value, the same warnings and errors, raised when
// the file is taken and so on the loading thread and in the same order, and the same steps on
// the running digest (the worker's hash of the text is folded when the file is taken). A file
// the lists do not name, asked for more often than they name it, asked for in a folder the loader
// has left, or one the worker could not read quietly (a packed or compressed asset, a failed read)
// is read on the spot as without a prefetch. So the lists decide only the speed.
//
// A file's digest is the one the asset store's index already has for it where it is a plain object
// of the store; only other files (sources in development mode) are hashed here.
//
// Beyond the files of the mod being read, results wait for at most HELD_BYTES of text. Leaving a
// mod drops what of it was not taken.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "content/nametable.h"
#include "type/kvstring.h"
#include "utils/kvcheckedpath.h"
#include "utils/kvjson.h"

class LoaderWorkers;
class Mod;
namespace Kelvane {
class AssetFolder;
}
class ModList;

class DataFilePrefetch {
public:
    // A file as a worker left it.
    // The text itself is not kept: readers want its value, and only these facts of it.
    struct File {
        bool exists = false;  // Mod::Exists
        size_t size = 0;      // of the text Mod::ReadFile gives: 0 for a missing file
        bool blank = true;    // the text is white space alone (or nothing)
        std::string md5;      // the text's, as the digest folds it
        Kelvane::Json value;  // the text parsed from its start, when it is not empty
        size_t end = 0;       // where the parse stopped
        size_t trailing = std::string::npos; // the first byte after end that is not white space
        std::vector<std::string> diagnostics;
        bool cutShort = false; // the parse stopped before the value's end (Json::Parse)
    };

    // Fills the facts of a text (size, blank, value, end, trailing, diagnostics) into out; a
    // text that is not empty is parsed.
    static void Examine(const char* text, size_t size, File& out);
    // Reads the asset into buffer (kept by the caller from file to file) and fills every fact of
    // it into out, its digest the store's where the store has one. False when the file cannot be
    // read quietly (a packed or compressed asset, a failed read): it is then to be read as
    // Mod::ReadFile reads it, where the error is raised.
    static bool ReadInto(const Kelvane::FixedPath& asset, std::string& buffer, File& out);

    static constexpr size_t HELD_BYTES = size_t{16} << 20;

    // modPaths: the mods' folders ("mods/<folder>") in load order. leading: files of every folder
    // read before any folder's other files (the packages, which the loader reads all first).
    // files: what each mod's readers ask for in this pass, in the order they are likely to ask (a
    // file read twice is named twice). The workers run the prefetch until it ends; with none, or
    // no file, nothing is prefetched. While it exists, the prefetch serves the thread that made it.
    DataFilePrefetch(std::vector<Kelvane::IString> modPaths, std::vector<const char*> leading,
                     std::vector<const char*> files, LoaderWorkers* workers);
    ~DataFilePrefetch();
    DataFilePrefetch(const DataFilePrefetch&) = delete;
    DataFilePrefetch& operator=(const DataFilePrefetch&) = delete;

    // The folders of the listed mods, in load order.
    static std::vector<Kelvane::IString> FoldersOf(const ModList& mods);

    // The loader begins the mod's part of the pass: the results of earlier folders are dropped.
    void Enter(const Mod& mod);
    // The file of the mod folder, named as the lists name it, into out: reads it here when no
    // worker has begun it; while a worker reads it, reads the next files no worker has begun
    // (kept for their own Take) until it is done. False when the file is to be read on the spot.
    bool Take(const Kelvane::IString& modPath, const char* file, File& out);

    // The prefetch serving the calling thread, or null.
    static DataFilePrefetch* OfThisThread();
    // The workers a load wants: one fewer than the processors the process may use (the loading
    // thread is busy too), at most 3: more only contend for memory with each other and the
    // loading thread.
    static unsigned DefaultWorkers();

    // Files taken from the workers, and files asked for that had to be read on the spot.
    size_t Taken() const { return m_taken; }
    size_t Missed() const { return m_missed; }
    // The loading thread's buffer for the files it reads itself.
    std::string& SpotBuffer() { return m_spotBuffer; }
    // The file name checked, for the loading thread reading it itself: each name is checked once
    // for all the mods of the pass, where every mod is asked for every kind's files.
    const Kelvane::CheckedPath& SpotName(const char* file);
    // As mod.Exists(path), for the loading thread: the store's folder of the mod is found once
    // for all the files the mod is asked for, most of which it does not have.
    bool Exists(const Mod& mod, const Kelvane::CheckedPath& path);

private:
    enum class State { QUEUED, RUNNING, DONE, TAKEN, DROPPED };
    struct Job {
        size_t folder = 0;
        const char* file = nullptr;
        size_t name = 0; // the file's checked path in m_names
        State state = State::QUEUED;
        bool read = false; // the worker read the file quietly
        File result;
    };

    // Reads the job's file into buffer (reused from job to job) and leaves its facts.
    void Run(Job& job, std::string& buffer) const;
    void Work();
    bool MayStart(const Job& job) const;
    // The next job that may start now, or null (none left, the results held are too large, or
    // the prefetch stops).
    Job* NextToStart();
    // Drops the result of a done job, handing its memory to dropped.
    void Drop(Job& job, std::vector<File>& dropped);

    std::vector<Kelvane::IString> m_folders;
    std::vector<Kelvane::CheckedPath> m_names;     // the files the lists name
    // The loading thread's only, looked up without making a string of the name: the map's keys
    // view the names kept in m_spotNameTexts.
    struct NameHash {
        size_t operator()(std::string_view name) const { return NameTable::Hash(name); }
    };
    std::unordered_map<std::string_view, Kelvane::CheckedPath, NameHash> m_spotNames;
    std::deque<std::string> m_spotNameTexts;
    std::unordered_map<std::string, size_t> m_folderIndex;
    std::vector<Job> m_jobs;                       // in the order the workers take them
    std::vector<std::vector<size_t>> m_folderJobs; // each folder's jobs

    std::mutex m_mutex;
    std::condition_variable m_wake;  // workers: a job may start, or the end
    std::condition_variable m_done;  // the loading thread: a job is done
    size_t m_next = 0;               // the first job no worker has looked at
    size_t m_current = 0;            // the folder being read
    size_t m_held = 0;               // text bytes of done jobs not taken
    bool m_stopping = false;
    size_t m_waiting = 0;            // workers asleep until a job may start
    bool m_consumerWaiting = false;  // the loading thread asleep until a job is done
    size_t m_taken = 0;
    size_t m_missed = 0;

    std::string m_spotBuffer; // the loading thread's, for files it reads itself
    // The loading thread's: the mod folder last asked about with Exists, and its folder in the
    // store's index (null when the index has none).
    Kelvane::IString m_existsFolder;
    const Kelvane::AssetFolder* m_existsNode = nullptr;
    LoaderWorkers* m_workers = nullptr; // while they run this prefetch
    DataFilePrefetch* m_outer = nullptr;
};
