#include "content/datafileprefetch.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/kvthreads.h"
#include "content/contentdigest.h"
#include "content/loaderworkers.h"
#include "content/mod.h"
#include "utils/kvassetmanager.h"
#include "utils/kvjsonstop.h"

namespace {

thread_local DataFilePrefetch* t_prefetch = nullptr;

} // namespace

DataFilePrefetch::DataFilePrefetch(std::vector<Kelvane::IString> modPaths, std::vector<const char*> leading,
                                   std::vector<const char*> files, LoaderWorkers* workers)
    : m_folders(std::move(modPaths))
{
    m_outer = t_prefetch;
    t_prefetch = this;
    for (size_t i = 0; i < m_folders.size(); ++i) m_folderIndex.emplace(m_folders[i].Str(), i);
    if (!workers || workers->Count() == 0 || (leading.empty() && files.empty())) return;

    m_folderJobs.resize(m_folders.size());
    // Each name is checked once, for every folder it is read in.
    std::unordered_map<std::string, size_t> named;
    auto nameOf = [&](const char* file) {
        const auto found = named.emplace(file, m_names.size());
        if (found.second) m_names.push_back(Kelvane::CheckedPath::Check(file));
        return found.first->second;
    };
    auto add = [&](size_t folder, const char* file) {
        Job job;
        job.folder = folder;
        job.file = file;
        job.name = nameOf(file);
        m_folderJobs[folder].push_back(m_jobs.size());
        m_jobs.push_back(std::move(job));
    };
    m_jobs.reserve(m_folders.size() * (leading.size() + files.size()));
    for (const char* file : leading)
        for (size_t folder = 0; folder < m_folders.size(); ++folder) add(folder, file);
    for (size_t folder = 0; folder < m_folders.size(); ++folder)
        for (const char* file : files) add(folder, file);
    m_workers = workers;
    m_workers->Start([this] { Work(); }, static_cast<unsigned>(std::min<size_t>(workers->Count(), m_jobs.size())));
}

DataFilePrefetch::~DataFilePrefetch()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_workers) m_workers->Wait();
    t_prefetch = m_outer;
}

DataFilePrefetch* DataFilePrefetch::OfThisThread() { return t_prefetch; }

const Kelvane::CheckedPath& DataFilePrefetch::SpotName(const char* file)
{
    const auto found = m_spotNames.find(std::string_view(file));
    if (found != m_spotNames.end()) return found->second;
    const std::string& kept = m_spotNameTexts.emplace_back(file);
    return m_spotNames.emplace(std::string_view(kept), Kelvane::CheckedPath::Check(kept)).first->second;
}

bool DataFilePrefetch::Exists(const Mod& mod, const Kelvane::CheckedPath& path)
{
    // A refused name is logged there; development mode also asks the source folders.
    if (!path.IsInside() || Kelvane::AssetManager::IsDevMode()) return mod.Exists(path);
    if (m_existsFolder.Empty() || m_existsFolder != mod.modPath) {
        m_existsFolder = mod.modPath;
        m_existsNode = Kelvane::g_assetRoot.FindFolder(Kelvane::FixedPath::Of(mod.modPath).c_str());
    }
    // A folder the index does not hold has no file there either.
    return m_existsNode && m_existsNode->IsPathExist(path.Fixed().c_str());
}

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

void DataFilePrefetch::Examine(const char* text, size_t size, File& out)
{
    static const char* const kWhiteSpace = " \t\r\n";
    out.size = size;
    const std::string_view view(text, size);
    out.blank = view.find_first_not_of(kWhiteSpace) == std::string_view::npos;
    if (size == 0) return;
    out.value = Kelvane::ParseJsonNotingStop(text, size, out.end, &out.diagnostics, out.cutShort);
    const size_t rest = view.find_first_not_of(kWhiteSpace, out.end);
    out.trailing = rest == std::string_view::npos ? std::string::npos : rest;
}

bool DataFilePrefetch::ReadInto(const Kelvane::FixedPath& asset, std::string& buffer, File& out)
{
    size_t size = 0;
    Kelvane::AssetHash digest;
    if (!Kelvane::AssetManager::TryReadInto(asset, buffer, size, digest)) return false;
    out.md5 = digest.IsDigest() ? digest.Str() : ContentMd5(buffer.data(), size);
    Examine(buffer.data(), size, out);
    return true;
}

void DataFilePrefetch::Run(Job& job, std::string& buffer) const
{
    File& out = job.result;
    try {
        // As Mod::Exists and Mod::ReadFile, quietly: a path leaving the mod is left to them.
        const Kelvane::FixedPath asset = m_names[job.name].In(m_folders[job.folder]);
        job.read = !asset.Empty() && ReadInto(asset, buffer, out);
        if (!job.read) return;
        out.exists = Kelvane::AssetManager::IsPathExist(asset);
    } catch (...) {
        // Out of memory, most likely: the file is read again on the spot, where the error is
        // raised in its place.
        job.read = false;
        out = File();
    }
}

bool DataFilePrefetch::MayStart(const Job& job) const { return job.folder <= m_current || m_held < HELD_BYTES; }

DataFilePrefetch::Job* DataFilePrefetch::NextToStart()
{
    // Jobs start in list order; one taken or dropped meanwhile is passed over.
    while (m_next < m_jobs.size() && m_jobs[m_next].state != State::QUEUED) ++m_next;
    if (m_stopping || m_next == m_jobs.size() || !MayStart(m_jobs[m_next])) return nullptr;
    return &m_jobs[m_next];
}

void DataFilePrefetch::Drop(Job& job, std::vector<File>& dropped)
{
    if (job.state == State::DONE) {
        m_held -= job.result.size;
        dropped.push_back(std::move(job.result));
    }
    job.state = State::DROPPED;
}

void DataFilePrefetch::Work()
{
    std::string buffer; // this worker's, for every file it reads in the pass
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        Job* const next = NextToStart();
        if (!next) {
            if (m_stopping || m_next == m_jobs.size()) return;
            ++m_waiting;
            m_wake.wait(lock);
            --m_waiting;
            continue;
        }
        Job& job = *next;
        ++m_next;
        job.state = State::RUNNING;
        lock.unlock();
        Run(job, buffer);
        lock.lock();
        if (job.folder < m_current) {
            // The loader left the folder while the file was read.
            job.state = State::DROPPED;
            File dropped = std::move(job.result);
            lock.unlock();
            dropped = File(); // freed outside the lock
            lock.lock();
            continue;
        }
        job.state = State::DONE;
        m_held += job.result.size;
        if (m_consumerWaiting) m_done.notify_all();
    }
}

void DataFilePrefetch::Enter(const Mod& mod)
{
    std::vector<File> dropped;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_folderIndex.find(mod.modPath.Str());
        if (found == m_folderIndex.end() || found->second < m_current) return;
        for (size_t folder = m_current; folder < found->second && folder < m_folderJobs.size(); ++folder)
            for (const size_t index : m_folderJobs[folder])
                if (m_jobs[index].state == State::QUEUED || m_jobs[index].state == State::DONE)
                    Drop(m_jobs[index], dropped);
        m_current = found->second;
        // Workers wait only while the results held are too large: room made, or the new
        // folder's own files, let them go on.
        wake = m_waiting > 0 &&
               (m_held < HELD_BYTES || (m_next < m_jobs.size() && m_jobs[m_next].folder <= m_current));
    }
    if (wake) m_wake.notify_all();
    // The dropped values are freed here, outside the lock.
}

bool DataFilePrefetch::Take(const Kelvane::IString& modPath, const char* file, File& out)
{
    if (m_jobs.empty()) {
        // Nothing is read ahead (no workers): no worker shares the counts.
        ++m_missed;
        return false;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    Job* found = nullptr;
    const auto folder = m_folderIndex.find(modPath.Str());
    if (folder != m_folderIndex.end() && folder->second >= m_current && folder->second < m_folderJobs.size()) {
        for (const size_t index : m_folderJobs[folder->second]) {
            Job& job = m_jobs[index];
            if (job.state != State::TAKEN && job.state != State::DROPPED && std::strcmp(job.file, file) == 0) {
                found = &job;
                break;
            }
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
        Run(*found, m_spotBuffer);
        lock.lock();
    } else {
        // While a worker reads the wanted file, this thread reads the next file no worker has
        // begun instead of sleeping: with fewer workers than it takes to keep ahead (one, on two
        // processors) the files are read two at a time rather than one.
        while (found->state != State::DONE) {
            Job* next = NextToStart();
            if (!next) {
                m_consumerWaiting = true;
                m_done.wait(lock, [found] { return found->state == State::DONE; });
                m_consumerWaiting = false;
                break;
            }
            ++m_next;
            next->state = State::RUNNING;
            lock.unlock();
            Run(*next, m_spotBuffer);
            lock.lock();
            // Only this thread leaves folders: the file's folder is not left.
            next->state = State::DONE;
            m_held += next->result.size;
        }
        const bool wasFull = m_held >= HELD_BYTES;
        m_held -= found->result.size;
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
