#pragma once
// DataFilePrefetch: while a pass of the mod loader runs, the data files the kinds' readers are
// going to ask for are read, parsed and hashed on worker threads, a few mods ahead of the loading
// thread. It works from the mods' folders, so the first pass can start it before the mods'
// packages are read; a folder whose mod is refused is passed over. Reading a data file (ReadModDataFile and its strict form) then takes the finished file
// instead of doing that work on the spot.
//
// What a reader sees does not change: the same value, the same warnings and errors, raised when
// the file is taken and so on the loading thread and in the same order, and the same steps on
// the running digest (the worker's hash of the text is folded when the file is taken). A file
// the list does not name, asked for more often than the list names it, asked for while another
// mod is being read, or one the worker could not read quietly (a packed or compressed asset, a
// failed read) is read on the spot as without a prefetch. So the lists decide only the speed.
//
// Results wait for at most LOOKAHEAD mods beyond the one being read and, beyond that one's own
// files, for at most HELD_BYTES of text. Leaving a mod drops what of it was not taken.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "type/kvstring.h"
#include "utils/kvjson.h"

class Mod;
class ModList;

class DataFilePrefetch {
public:
    // A data file as a worker left it.
    struct File {
        bool exists = false;  // Mod::Exists
        std::string text;     // Mod::ReadFile: empty for a missing file
        std::string md5;      // the text's, as the digest folds it
        Kelvane::Json value;  // the text parsed from its start, when it is not empty
        size_t end = 0;       // where the parse stopped
        std::vector<std::string> diagnostics;
    };

    static constexpr size_t LOOKAHEAD = 8;
    static constexpr size_t HELD_BYTES = size_t{64} << 20;

    // modPaths: the mods' folders ("mods/<folder>") in load order. files: what each mod's readers
    // ask for in this pass, in the order they are likely to ask (a file read twice is named
    // twice). With no worker, or no file, nothing is prefetched. While it exists, the prefetch
    // serves the thread that made it.
    DataFilePrefetch(std::vector<Kelvane::IString> modPaths, std::vector<const char*> files,
                     unsigned workers = DefaultWorkers());
    // The folders of the listed mods, in load order.
    static std::vector<Kelvane::IString> FoldersOf(const ModList& mods);
    ~DataFilePrefetch();
    DataFilePrefetch(const DataFilePrefetch&) = delete;
    DataFilePrefetch& operator=(const DataFilePrefetch&) = delete;

    // The loader begins the mod's part of the pass: the results of earlier folders are dropped,
    // and the workers may go LOOKAHEAD folders beyond its own.
    void Enter(const Mod& mod);
    // The mod's file, named as the list names it, into out: waits for a worker that is reading
    // it, reads it here when no worker has begun. False when the file is to be read on the spot.
    bool Take(const Mod& mod, const char* file, File& out);

    // The prefetch serving the calling thread, or null.
    static DataFilePrefetch* OfThisThread();
    // One worker fewer than the processors the process may use (the loading thread is busy too),
    // at most 3: more only contend for memory with each other and the loading thread.
    static unsigned DefaultWorkers();

    // Files taken from the workers, and files asked for that had to be read on the spot.
    size_t Taken() const { return m_taken; }
    size_t Missed() const { return m_missed; }

private:
    enum class State { QUEUED, RUNNING, DONE, TAKEN, DROPPED };
    struct Job {
        size_t modIndex = 0; // of its folder
        const char* file = nullptr;
        State state = State::QUEUED;
        bool read = false; // the worker read the file quietly
        File result;
    };

    void Run(Job& job) const;
    void Work();
    bool MayStart(const Job& job) const;
    size_t IndexOf(const Mod& mod) const;

    std::vector<Kelvane::IString> m_mods;
    std::vector<const char*> m_files;
    std::vector<Job> m_jobs;

    std::mutex m_mutex;
    std::condition_variable m_wake; // workers: a job may start, or the end
    std::condition_variable m_done; // the loading thread: a job is done
    size_t m_next = 0;              // the first job no worker has looked at
    size_t m_current = 0;           // the mod being read
    size_t m_held = 0;              // text bytes of done jobs of later mods
    bool m_stopping = false;
    size_t m_waiting = 0;            // workers asleep until a job may start
    bool m_consumerWaiting = false;  // the loading thread asleep until a job is done
    size_t m_taken = 0;
    size_t m_missed = 0;

    std::vector<std::thread> m_workers;
    DataFilePrefetch* m_outer = nullptr;
};
