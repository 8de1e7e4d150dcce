#pragma once
// Content digests: a running MD5 over the texts of a mod's package file and data files, so two
// instances that loaded identical mod files can tell so. D(0) is empty and
// D(k) = MD5hex(D(k-1) followed by MD5hex(text k)).
//
// Hashing a mod's data files costs about as much as parsing them, and the hash of a text needs
// nothing the parse gives: while a ContentDigestWorker runs, the loading thread's steps on the
// running digest are handed to a worker thread in order instead of done on the spot, and the
// loading thread goes on parsing. The steps and their order are the same either way, so the
// digests are too.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// The digest being extended: 32 lowercase hexadecimal characters and a zero byte, or empty.
// Used only on the loading thread (or, while a ContentDigestWorker runs, on its thread), one mod
// and one step at a time.
extern char g_currentDigest[33];

// Folds the hexadecimal MD5 of one file's text into g_currentDigest.
void FoldContentDigest(const std::string& fileDigest);
// 32 lowercase hexadecimal digits of the MD5 of all bytes of the text.
std::string ContentMd5(const std::string& text);

// The loading code's steps on g_currentDigest: done at once, or queued in order to the worker of
// the calling thread while one runs (then the pointers given must stay valid, and the digests
// unread by the caller, until the worker has ended).
// Folds the MD5 of the text.
void FoldContentText(std::string text);
// Folds a text's MD5 (ContentMd5) worked out beforehand.
void FoldContentMd5(std::string md5);
// Empties the running digest.
void ResetContentDigest();
// Sets the running digest to a mod's (33 bytes, read when the step runs).
void LoadContentDigest(const char* from);
// Copies the running digest into a mod's (33 bytes).
void StoreContentDigest(char* to);

// While it exists, the digest steps of the thread that made it run on a thread of its own; its
// end waits for every step queued. One pass of the loader makes one. Without a thread to be had,
// or inside another worker's time, it changes nothing.
class ContentDigestWorker {
public:
    ContentDigestWorker();
    ~ContentDigestWorker();
    ContentDigestWorker(const ContentDigestWorker&) = delete;
    ContentDigestWorker& operator=(const ContentDigestWorker&) = delete;

    struct Step {
        enum Kind { FOLD, FOLD_MD5, RESET, LOAD, STORE } kind;
        std::string text;           // FOLD: the text; FOLD_MD5: its MD5
        const char* from = nullptr; // LOAD
        char* to = nullptr;         // STORE
    };
    void Queue(Step step);

    // A text of at least this many bytes wakes the worker; smaller steps wait in the queue.
    static constexpr size_t WAKE_BYTES = 4096;

private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Step> m_steps;
    bool m_ending = false;
    std::thread m_thread;
};
