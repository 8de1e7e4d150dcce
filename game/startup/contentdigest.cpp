#include "startup/contentdigest.h"

#include <cstring>
#include <system_error>
#include <utility>

#include "utils/kvmd5.h"

char g_currentDigest[33];

namespace {

// The worker the calling thread's digest steps go to, or null.
thread_local ContentDigestWorker* t_worker = nullptr;

void Apply(ContentDigestWorker::Step& step)
{
    switch (step.kind) {
    case ContentDigestWorker::Step::FOLD:
        FoldContentDigest(ContentMd5(step.text));
        break;
    case ContentDigestWorker::Step::FOLD_MD5:
        FoldContentDigest(step.text);
        break;
    case ContentDigestWorker::Step::RESET:
        std::memset(g_currentDigest, 0, sizeof g_currentDigest);
        break;
    case ContentDigestWorker::Step::LOAD:
        std::memcpy(g_currentDigest, step.from, sizeof g_currentDigest);
        break;
    case ContentDigestWorker::Step::STORE:
        std::memcpy(step.to, g_currentDigest, sizeof g_currentDigest);
        break;
    }
}

void Do(ContentDigestWorker::Step step)
{
    if (t_worker) t_worker->Queue(std::move(step));
    else Apply(step);
}

} // namespace

std::string ContentMd5(const std::string& text)
{
    return Kelvane::MD5::ToHex(Kelvane::MD5::Of(text.data(), text.size())).Str();
}

void FoldContentDigest(const std::string& fileDigest)
{
    const std::string folded = ContentMd5(std::string(g_currentDigest) + fileDigest);
    std::memcpy(g_currentDigest, folded.data(), 32);
    g_currentDigest[32] = '\0';
}

void FoldContentText(std::string text) { Do({ContentDigestWorker::Step::FOLD, std::move(text)}); }
void FoldContentMd5(std::string md5) { Do({ContentDigestWorker::Step::FOLD_MD5, std::move(md5)}); }
void ResetContentDigest() { Do({ContentDigestWorker::Step::RESET, {}}); }
void LoadContentDigest(const char* from) { Do({ContentDigestWorker::Step::LOAD, {}, from}); }
void StoreContentDigest(char* to) { Do({ContentDigestWorker::Step::STORE, {}, nullptr, to}); }

ContentDigestWorker::ContentDigestWorker()
{
    // Inside another worker's time the steps keep going to that one, which keeps them in order.
    if (t_worker) return;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return; // no thread to be had: the steps are done on the spot, as without a worker
    }
    t_worker = this;
}

ContentDigestWorker::~ContentDigestWorker()
{
    if (!m_thread.joinable()) return;
    t_worker = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void ContentDigestWorker::Queue(Step step)
{
    // Waking the worker costs two context switches: the small steps (a package, a digest copied)
    // wait for the next large text, or for the end of the pass.
    const bool wake = step.kind == Step::FOLD && step.text.size() >= WAKE_BYTES;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_steps.push_back(std::move(step));
    }
    if (wake) m_wake.notify_one();
}

void ContentDigestWorker::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_ending || !m_steps.empty(); });
        if (m_steps.empty()) return; // ending, and every step done
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        lock.unlock();
        Apply(step);
        lock.lock();
    }
}
