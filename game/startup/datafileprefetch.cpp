#include "startup/datafileprefetch.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/kvthreads.h"
#include "startup/contentdigest.h"
#include "startup/mod.h"
#include "utils/kvassetmanager.h"

namespace {

thread_local DataFilePrefetch* t_prefetch = nullptr;

} // namespace

DataFilePrefetch::DataFilePrefetch(std::vector<Kelvane::IString> modPaths, std::vector<const char*> files,
                                   unsigned workers)
    : m_mods(std::move(modPaths)), m_files(std::move(files))
{
    m_outer = t_prefetch;
    t_prefetch = this;
    if (workers == 0 || m_files.empty()) return;
    m_jobs.reserve(m_mods.size() * m_files.size());
    for (size_t m = 0; m < m_mods.size(); ++m)
        for (const char* file : m_files) {
            Job job;
            job.modIndex = m;
            job.file = file;
            m_jobs.push_back(std::move(job));
        }
    for (size_t i = 0; i < std::min<size_t>(workers, m_jobs.size()); ++i) {
        try {
            m_workers.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break; // fewer workers; with none every file is read here, when it is asked for
        }
    }
}

DataFilePrefetch::~DataFilePrefetch()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers) worker.join();
    t_prefetch = m_outer;
}

DataFilePrefetch* DataFilePrefetch::OfThisThread() { return t_prefetch; }

unsigned DataFilePrefetch::DefaultWorkers()
{
    const unsigned processors = Kelvane::Platform::UsableProcessorCount();
    return std::min(processors - 1, 3u);
}

std::vector<Kelvane::IString> DataFilePrefetch::FoldersOf(const ModList& mods)
{
    std::vector<Kelvane::IString> folders;
    for (const Mod* mod = mods.first; mod; mod = mod->next) folders.push_back(mod->modPath);
    return folders;
}

size_t DataFilePrefetch::IndexOf(const Mod& mod) const
{
    // Mods and folders go in the same order: the search starts at the current one.
    for (size_t i = m_current; i < m_mods.size(); ++i)
        if (m_mods[i] == mod.modPath) return i;
    return m_mods.size();
}

void DataFilePrefetch::Run(Job& job) const
{
    File& out = job.result;
    try {
        // As Mod::Exists and Mod::ReadFile, quietly: a path leaving the mod is left to them.
        const Kelvane::IString asset = Mod::AssetPathIn(m_mods[job.modIndex], job.file);
        job.read = !asset.Empty() && Kelvane::AssetManager::TryReadAsString(asset, out.text);
        if (!job.read) return;
        out.exists = Kelvane::AssetManager::IsPathExist(asset);
        out.md5 = ContentMd5(out.text);
        if (!out.text.empty()) out.value = Kelvane::Json::Parse(out.text, out.end, &out.diagnostics);
    } catch (...) {
        // Out of memory, most likely: the file is read again on the spot, where the error is
        // raised in its place.
        job.read = false;
        out = File();
    }
}

bool DataFilePrefetch::MayStart(const Job& job) const
{
    return job.modIndex <= m_current + LOOKAHEAD && (job.modIndex == m_current || m_held < HELD_BYTES);
}

void DataFilePrefetch::Work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Jobs start in list order; one taken or dropped meanwhile is passed over.
        while (m_next < m_jobs.size() && m_jobs[m_next].state != State::QUEUED) ++m_next;
        if (m_stopping || m_next == m_jobs.size()) return;
        Job& job = m_jobs[m_next];
        if (!MayStart(job)) {
            ++m_waiting;
            m_wake.wait(lock);
            --m_waiting;
            continue;
        }
        ++m_next;
        job.state = State::RUNNING;
        lock.unlock();
        Run(job);
        lock.lock();
        if (job.modIndex < m_current) {
            // The loader left the mod while the file was read.
            job.state = State::DROPPED;
            File dropped = std::move(job.result);
            lock.unlock();
            dropped = File(); // freed outside the lock
            lock.lock();
            continue;
        }
        job.state = State::DONE;
        m_held += job.result.text.size();
        if (m_consumerWaiting) m_done.notify_all();
    }
}

void DataFilePrefetch::Enter(const Mod& mod)
{
    std::vector<File> dropped;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const size_t index = IndexOf(mod);
        if (index == m_mods.size()) return;
        const bool wasFull = m_held >= HELD_BYTES;
        for (Job& job : m_jobs) {
            if (job.modIndex >= index) break;
            if (job.state == State::QUEUED) job.state = State::DROPPED;
            if (job.state != State::DONE) continue;
            m_held -= job.result.text.size();
            dropped.push_back(std::move(job.result));
            job.state = State::DROPPED;
        }
        m_current = index;
        // Waking the workers costs a switch each: they are woken when half the window ahead is
        // free again, and then read that half in one go.
        wake = m_waiting > 0 && m_next < m_jobs.size() &&
               (m_jobs[m_next].modIndex <= m_current + LOOKAHEAD / 2 || (wasFull && m_held < HELD_BYTES));
    }
    if (wake) m_wake.notify_all();
    // The dropped values are freed here, outside the lock.
}

bool DataFilePrefetch::Take(const Mod& mod, const char* file, File& out)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    Job* found = nullptr;
    if (!m_jobs.empty() && m_current < m_mods.size() && m_mods[m_current] == mod.modPath) {
        Job* first = &m_jobs[m_current * m_files.size()];
        for (Job* job = first; job != first + m_files.size(); ++job)
            if (job->state != State::TAKEN && job->state != State::DROPPED && std::strcmp(job->file, file) == 0) {
                found = job;
                break;
            }
    }
    if (!found) {
        ++m_missed;
        return false;
    }
    if (found->state == State::QUEUED) {
        // No worker has come to it: waiting would cost more than reading it here.
        found->state = State::RUNNING;
        lock.unlock();
        Run(*found);
        lock.lock();
    } else {
        m_consumerWaiting = true;
        m_done.wait(lock, [found] { return found->state == State::DONE; });
        m_consumerWaiting = false;
        const bool wasFull = m_held >= HELD_BYTES;
        m_held -= found->result.text.size();
        if (wasFull && m_held < HELD_BYTES && m_waiting > 0) m_wake.notify_all();
    }
    found->state = State::TAKEN;
    if (!found->read) {
        ++m_missed;
        return false;
    }
    ++m_taken;
    out = std::move(found->result);
    return true;
}
