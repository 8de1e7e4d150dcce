#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "game/world/fakeloaderhost.h"
#include "support/kvtestfiles.h"
#include "support/kvtestutil.h"
#include "blockentities/entityfactory.h"
#include "blockentities/machines.h"
#include "blocks/blockdatatable.h"
#include "game/items/itemfixture.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "world/chunkcapture.h"
#include "world/chunkfiles.h"
#include "world/chunkloader.h"
#include "world/chunkmanager.h"
#include "world/chunkworker.h"
#include "world/encodedfile.h"
#include "world/savefiles.h"
#include "world/savejournal.h"
#include "world/sessionview.h"
#include "world/worldmap.h"

using namespace WorldNS;
using KvTest::Logged;
using WorldTest::FakeLoaderHost;
using WorldTest::FakeSession;
using KvTest::Contains;

namespace {

// Events of the test's server in the order they happened, from any thread.
class EventLog {
public:
    void Add(std::string e)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(e));
    }
    std::vector<std::string> Get()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

enum class Failure { NONE, STANDARD, CANNOT_OPEN, OTHER };

// Chunk files in memory: a read marks cell (0, 0) of the buffer, a save notes the chunk. It can be
// told to fail, or to hold its next job until released.
class TestSerializer : public ChunkSerializer {
public:
    explicit TestSerializer(EventLog* events = nullptr) : m_events(events) {}

    bool HasFile(int32_t cx, int32_t cy) override { return files.count({cx, cy}) != 0; }
    bool Load(ChunkBuffer& buffer) override
    {
        Gate();
        ++loads;
        buffer.At(0, 0).frontTag = 0xF11E;
        buffer.At(5, 5).word1 = 3;
        Fail();
        if (!unreadable) return true;
        // As a damaged file: the buffer emptied, the chunk to be generated.
        buffer.At(0, 0).frontTag = 0;
        buffer.At(5, 5).word1 = 0;
        return false;
    }
    void Save(ChunkBuffer& buffer) override
    {
        Gate();
        ++saves;
        mostExpanded.store(std::max(mostExpanded.load(), buffer.ExpandedSectionCount()));
        if (m_events) m_events->Add("save " + std::to_string(buffer.cx) + "," + std::to_string(buffer.cy));
        Fail();
    }

    void FailWith(Failure f) { failure.store(static_cast<int>(f)); }
    void Hold()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = true;
        m_entered = false;
    }
    bool Entered()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entered;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_hold = false;
        }
        m_cv.notify_all();
    }

    std::set<std::pair<int32_t, int32_t>> files;
    // Every file read fails as a damaged one does.
    std::atomic<bool> unreadable{false};
    std::atomic<int> loads{0};
    std::atomic<int> saves{0};
    // The most expanded sections a saved buffer held.
    std::atomic<int> mostExpanded{0};
    std::atomic<int> failure{0};

private:
    void Gate()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entered = true;
        m_cv.wait(lock, [this] { return !m_hold; });
    }
    void Fail()
    {
        switch (static_cast<Failure>(failure.exchange(0))) {
        case Failure::STANDARD: throw std::runtime_error("the disk is full");
        case Failure::CANNOT_OPEN: throw FileCannotOpenException("chunks/0.0.dat", "missing");
        case Failure::OTHER: throw 42;
        case Failure::NONE: break;
        }
    }

    EventLog* m_events;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_hold = false;
    bool m_entered = false;
};

// Generation that counts and marks the chunk by its coordinates.
class CountingGenerator : public ChunkGenerator {
public:
    void ThreadStarted() override { ++started; }
    void ThreadStopping() override { ++stopping; }
    void Generate(ChunkBuffer& buffer) override
    {
        ++generated;
        buffer.At(1, 1).frontTag = static_cast<uint32_t>(buffer.cx * 1000 + buffer.cy);
    }
    std::atomic<int> started{0};
    std::atomic<int> stopping{0};
    std::atomic<int> generated{0};
};

bool WaitReady(const ChunkBuffer& b) { return KvTest::WaitFor([&] { return b.IsReady(); }, 20000); }

} // namespace

// ---- the chunk thread -------------------------------------------------------------------------

TEST(ChunkThread, EachJobKindRunsItsWorkLogsItAndSetsTheReadyFlag)
{
    struct Case {
        int32_t type;
        const char* started;
        const char* finished;
        int loads, generated, saves;
    };
    const Case cases[] = {
        {ChunkThread::READ_JOB, "Reading chunk(2,-1)...", "Chunk(2,-1) read successfully. (", 1, 0, 0},
        {ChunkThread::GENERATE_JOB, "Generating chunk(2,-1)...", "Chunk(2,-1) generated successfully. (", 0, 1, 0},
        {ChunkThread::SAVE_JOB, "Saving chunk(2,-1)...", "Chunk(2,-1) saved successfully. (", 0, 0, 1},
    };
    for (const Case& c : cases) {
        TestSerializer serializer;
        CountingGenerator generator;
        ChunkThread thread(serializer, generator);
        thread.SetChunkLog(true);
        ChunkBuffer buffer(ChunkBuffer::LOAD, 2, -1);
        const std::string log = Logged([&] {
            thread.Start();
            ASSERT_TRUE(thread.Submit(&buffer, c.type));
            ASSERT_TRUE(WaitReady(buffer));
            ASSERT_TRUE(KvTest::WaitFor([&] { return !thread.IsPending(); }));
            thread.Stop();
        });
        EXPECT_TRUE(Contains(log, c.started)) << log;
        EXPECT_TRUE(Contains(log, c.finished)) << log;
        EXPECT_EQ(serializer.loads, c.loads);
        EXPECT_EQ(generator.generated, c.generated);
        EXPECT_EQ(serializer.saves, c.saves);
        EXPECT_FALSE(buffer.Failed());
        EXPECT_EQ(generator.started, 1) << "the world generation starts on the thread";
        EXPECT_EQ(generator.stopping, 1);
        EXPECT_FALSE(thread.IsRunning());
    }
}

TEST(ChunkThread, TheChunkLogSwitchSilencesTheJobLines)
{
    TestSerializer serializer;
    CountingGenerator generator;
    ChunkThread thread(serializer, generator);
    ChunkBuffer buffer(ChunkBuffer::LOAD, 0, 0);
    const std::string log = Logged([&] {
        thread.Start();
        thread.Submit(&buffer, ChunkThread::GENERATE_JOB);
        ASSERT_TRUE(WaitReady(buffer));
        thread.Stop();
    });
    EXPECT_FALSE(Contains(log, "Generating")) << log;
    EXPECT_EQ(generator.generated, 1);
}

TEST(ChunkThread, AFailingJobIsLoggedAndFinishedAndTheThreadGoesOn)
{
    struct Case {
        int32_t type;
        Failure failure;
        const char* logged;
    };
    const Case cases[] = {
        {ChunkThread::READ_JOB, Failure::STANDARD, "The read of chunk(0,0) failed: the disk is full"},
        {ChunkThread::READ_JOB, Failure::CANNOT_OPEN, "The read of chunk(0,0) failed: cannot open chunks/0.0.dat"},
        {ChunkThread::SAVE_JOB, Failure::OTHER, "The save of chunk(0,0) failed: an unknown error"},
    };
    for (const Case& c : cases) {
        TestSerializer serializer;
        CountingGenerator generator;
        ChunkThread thread(serializer, generator);
        ChunkBuffer failing(ChunkBuffer::LOAD, 0, 0);
        ChunkBuffer next(ChunkBuffer::LOAD, 0, 1);
        serializer.FailWith(c.failure);
        const std::string log = Logged([&] {
            thread.Start();
            thread.Submit(&failing, c.type);
            ASSERT_TRUE(WaitReady(failing)) << "a failed job is finished all the same";
            ASSERT_TRUE(KvTest::WaitFor([&] { return !thread.IsPending(); }));
            ASSERT_TRUE(thread.Submit(&next, ChunkThread::READ_JOB));
            ASSERT_TRUE(WaitReady(next)) << "the thread goes on after a failure";
            thread.Stop();
        });
        EXPECT_TRUE(Contains(log, c.logged)) << log;
        EXPECT_TRUE(failing.Failed());
        if (c.type == ChunkThread::READ_JOB) {
            EXPECT_EQ(failing.At(0, 0).frontTag, 0u) << "a half-read chunk comes up empty";
            EXPECT_EQ(failing.At(5, 5).word1, 0u);
        }
        EXPECT_FALSE(next.Failed());
        EXPECT_EQ(next.At(0, 0).frontTag, 0xF11Eu);
    }
}

TEST(ChunkThread, AReadThatFindsNoReadableFileGeneratesTheChunkInstead)
{
    TestSerializer serializer;
    serializer.unreadable = true;
    CountingGenerator generator;
    ChunkThread thread(serializer, generator);
    thread.SetChunkLog(true);
    ChunkBuffer buffer(ChunkBuffer::LOAD, 3, 2);
    const std::string log = Logged([&] {
        thread.Start();
        ASSERT_TRUE(thread.Submit(&buffer, ChunkThread::READ_JOB));
        ASSERT_TRUE(WaitReady(buffer));
        thread.Stop();
    });
    EXPECT_TRUE(Contains(log, "Chunk(3,2) has no readable file; generating it.")) << log;
    EXPECT_TRUE(Contains(log, "Chunk(3,2) generated successfully.")) << log;
    EXPECT_FALSE(Contains(log, "read successfully")) << log;
    EXPECT_EQ(serializer.loads, 1);
    EXPECT_EQ(generator.generated, 1);
    EXPECT_EQ(buffer.At(1, 1).frontTag, 3002u) << "the generated chunk";
    EXPECT_EQ(buffer.At(0, 0).frontTag, 0u);
    EXPECT_FALSE(buffer.Failed());
}

// Only a chunk that was read from its file is settled, right after the read and before it is
// marked as read; generated chunks, saves and reads that fell back to generating are not.
TEST(ChunkThread, OnlyChunksReadFromTheirFilesAreSettled)
{
    struct Case {
        int32_t type;
        bool unreadable;
        int settled;
    };
    const Case cases[] = {{ChunkThread::READ_JOB, false, 1},
                          {ChunkThread::READ_JOB, true, 0},
                          {ChunkThread::GENERATE_JOB, false, 0},
                          {ChunkThread::SAVE_JOB, false, 0}};
    for (const Case& c : cases) {
        TestSerializer serializer;
        serializer.unreadable = c.unreadable;
        CountingGenerator generator;
        ChunkThread thread(serializer, generator);
        int settled = 0;
        bool sawReadMark = true, sawFileContent = false;
        thread.SetReadSettle([&](ChunkBuffer& b) {
            ++settled;
            sawReadMark = b.ReadFromFile();
            sawFileContent = b.At(0, 0).frontTag == 0xF11Eu;
        });
        ChunkBuffer buffer(c.type == ChunkThread::SAVE_JOB ? ChunkBuffer::SAVE : ChunkBuffer::LOAD, 1, 1);
        Logged([&] { thread.RunJob(buffer, c.type); });
        EXPECT_EQ(settled, c.settled) << c.type << " " << c.unreadable;
        if (c.settled) {
            EXPECT_TRUE(sawFileContent);
            EXPECT_FALSE(sawReadMark);
            EXPECT_TRUE(buffer.ReadFromFile());
        }
    }
}

TEST(ChunkThread, StopWaitsForTheJobUnderWay)
{
    TestSerializer serializer;
    CountingGenerator generator;
    ChunkThread thread(serializer, generator);
    ChunkBuffer buffer(ChunkBuffer::SAVE, 0, 0);
    serializer.Hold();
    thread.Start();
    ASSERT_TRUE(thread.Submit(&buffer, ChunkThread::SAVE_JOB));
    ASSERT_TRUE(KvTest::WaitFor([&] { return serializer.Entered(); }));
    thread.RequestStop();
    EXPECT_TRUE(thread.IsRunning()) << "the save is still under way";
    EXPECT_FALSE(buffer.IsReady());
    EXPECT_FALSE(thread.Submit(&buffer, ChunkThread::SAVE_JOB)) << "one job at a time";
    serializer.Release();
    thread.Stop();
    EXPECT_TRUE(buffer.IsReady()) << "the save completed before the thread left";
    EXPECT_EQ(serializer.saves, 1);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(ChunkThread, AJobStillWaitingWhenStopIsSeenIsNotRun)
{
    TestSerializer serializer;
    CountingGenerator generator;
    ChunkThread thread(serializer, generator);
    ChunkBuffer buffer(ChunkBuffer::LOAD, 0, 0);
    ASSERT_TRUE(thread.Submit(&buffer, ChunkThread::READ_JOB));
    thread.RequestStop();
    thread.Start();
    thread.Stop();
    EXPECT_FALSE(buffer.IsReady());
    EXPECT_EQ(serializer.loads, 0);
}

TEST(ChunkThread, AnUnknownJobTypeIsDroppedWithoutTheReadyFlag)
{
    TestSerializer serializer;
    CountingGenerator generator;
    ChunkThread thread(serializer, generator);
    ChunkBuffer buffer(ChunkBuffer::LOAD, 0, 0);
    thread.Start();
    ASSERT_TRUE(thread.Submit(&buffer, 4));
    ASSERT_TRUE(KvTest::WaitFor([&] { return thread.JobsDone() == 1 && !thread.IsPending(); }));
    EXPECT_FALSE(buffer.IsReady());
    EXPECT_EQ(serializer.loads + serializer.saves + generator.generated, 0);
    ChunkBuffer next(ChunkBuffer::LOAD, 0, 0);
    EXPECT_TRUE(thread.Submit(&next, ChunkThread::GENERATE_JOB)) << "the record is free again";
    EXPECT_TRUE(WaitReady(next));
}

// Jobs handed over one after another, each buffer read back by the submitting thread: the hand-off
// must publish everything the job wrote (ThreadSanitizer checks it in the sanitizer build).
TEST(ChunkThread, AThousandJobsAreHandedOverInTurn)
{
    TestSerializer serializer;
    CountingGenerator generator;
    ChunkThread thread(serializer, generator);
    thread.Start();
    constexpr int JOBS = 1000;
    int wrong = 0;
    for (int i = 0; i < JOBS; ++i) {
        const int32_t type = ChunkThread::READ_JOB + i % 3;
        auto buffer = std::make_unique<ChunkBuffer>(type == ChunkThread::SAVE_JOB ? ChunkBuffer::SAVE : ChunkBuffer::LOAD, i, -i);
        ASSERT_TRUE(KvTest::WaitFor([&] { return !thread.IsPending(); }));
        ASSERT_TRUE(thread.Submit(buffer.get(), type));
        ASSERT_TRUE(WaitReady(*buffer));
        if (type == ChunkThread::READ_JOB && buffer->At(0, 0).frontTag != 0xF11Eu) ++wrong;
        if (type == ChunkThread::GENERATE_JOB && buffer->At(1, 1).frontTag != static_cast<uint32_t>(i * 1000 - i)) ++wrong;
    }
    ASSERT_TRUE(KvTest::WaitFor([&] { return !thread.IsPending(); }));
    thread.Stop();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(thread.JobsDone(), uint64_t(JOBS));
    EXPECT_EQ(serializer.loads + generator.generated + serializer.saves, JOBS);
}

// ---- the chunk worker a chunk thread's loop may run on ---------------------------------------------

namespace {

// Generation that notes the thread each generation and each start of world generation ran on.
class ThreadNotingGenerator : public ChunkGenerator {
public:
    void ThreadStarted() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        startedOn.push_back(std::this_thread::get_id());
    }
    void Generate(ChunkBuffer& buffer) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        generatedOn.push_back(std::this_thread::get_id());
        buffer.At(2, 3).frontTag = 77;
    }
    std::mutex mutex;
    std::vector<std::thread::id> startedOn;
    std::vector<std::thread::id> generatedOn;
};

// One generation through the thread, waited for; the buffer's mark read back.
bool GenerateOneOn(ChunkThread& thread)
{
    ChunkBuffer buffer(ChunkBuffer::LOAD, 1, 1);
    if (!KvTest::WaitFor([&] { return !thread.IsPending(); }) || !thread.Submit(&buffer, ChunkThread::GENERATE_JOB))
        return false;
    return WaitReady(buffer) && KvTest::WaitFor([&] { return !thread.IsPending(); }) && buffer.At(2, 3).frontTag == 77;
}

} // namespace

// Worlds hosted one after another lend the same worker: each one's loop (world generation
// started and stopped) runs there in turn, and each stop waits for its own loop only.
TEST(ChunkThread, WorldsHostedInTurnRunTheirLoopsOnTheLentWorker)
{
    auto worker = std::make_shared<ChunkWorker>();
    TestSerializer serializer;
    ThreadNotingGenerator first, second;
    {
        ChunkThread thread(serializer, first, worker);
        thread.Start();
        EXPECT_TRUE(thread.IsOnWorker());
        EXPECT_TRUE(thread.IsRunning());
        EXPECT_TRUE(worker->IsBusy());
        EXPECT_TRUE(GenerateOneOn(thread));
        thread.Stop();
        EXPECT_FALSE(thread.IsRunning()) << "the loop has returned when Stop does";
        EXPECT_FALSE(thread.IsOnWorker());
    }
    EXPECT_FALSE(worker->IsBusy());
    EXPECT_EQ(worker->LoopsDone(), 1u);
    {
        ChunkThread thread(serializer, second, worker);
        thread.Start();
        EXPECT_TRUE(thread.IsOnWorker());
        EXPECT_TRUE(GenerateOneOn(thread));
    } // the destructor stops it
    EXPECT_EQ(worker->LoopsDone(), 2u);
    ASSERT_EQ(first.generatedOn.size(), 1u);
    ASSERT_EQ(second.generatedOn.size(), 1u);
    ASSERT_EQ(first.startedOn.size(), 1u);
    EXPECT_EQ(first.generatedOn[0], second.generatedOn[0]) << "both ran on the worker";
    EXPECT_EQ(first.startedOn[0], first.generatedOn[0]) << "world generation starts where it runs";
    EXPECT_NE(first.generatedOn[0], std::this_thread::get_id());
}

// A second world hosted while the worker is taken starts a thread of its own; stopping it does
// not wait for the first, and the first still works and stops.
TEST(ChunkThread, AWorldHostedWhileTheWorkerIsTakenStartsItsOwnThread)
{
    auto worker = std::make_shared<ChunkWorker>();
    TestSerializer serializer;
    ThreadNotingGenerator onWorker, onOwn;
    ChunkThread first(serializer, onWorker, worker);
    ChunkThread second(serializer, onOwn, worker);
    first.Start();
    second.Start();
    EXPECT_TRUE(first.IsOnWorker());
    EXPECT_FALSE(second.IsOnWorker());
    EXPECT_TRUE(second.IsRunning());
    EXPECT_TRUE(GenerateOneOn(second));
    second.Stop();
    EXPECT_FALSE(second.IsRunning());
    EXPECT_TRUE(first.IsRunning()) << "the worker's loop goes on";
    EXPECT_TRUE(GenerateOneOn(first));
    first.Stop();
    EXPECT_FALSE(first.IsRunning());
    ASSERT_EQ(onWorker.generatedOn.size(), 1u);
    ASSERT_EQ(onOwn.generatedOn.size(), 1u);
    EXPECT_NE(onWorker.generatedOn[0], onOwn.generatedOn[0]);
    EXPECT_EQ(worker->LoopsDone(), 1u);
}

// A ticket names one loop: a wait for a loop that has returned does not wait for the loop that
// took the worker after it. A loop that throws is logged and counts as returned; a worker
// destroyed while a loop runs waits for it.
TEST(ChunkWorker, EachTicketWaitsForItsOwnLoop)
{
    std::atomic<bool> releaseSecond{false};
    std::atomic<int> ran{0};
    ChunkWorker worker;
    EXPECT_EQ(worker.Run(nullptr), 0u) << "nothing to run";
    const uint64_t first = worker.Run([&] { ++ran; });
    ASSERT_NE(first, 0u);
    worker.Wait(first);
    EXPECT_EQ(ran, 1);
    const uint64_t second = worker.Run([&] {
        while (!releaseSecond.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++ran;
    });
    ASSERT_GT(second, first);
    EXPECT_EQ(worker.Run([&] { ran += 100; }), 0u) << "one loop at a time";
    worker.Wait(first); // returns at once: that loop is done
    EXPECT_TRUE(worker.IsBusy());
    releaseSecond = true;
    worker.Wait(second);
    EXPECT_EQ(ran, 2);
    std::string log = Logged([&] {
        const uint64_t throwing = worker.Run([] { throw std::runtime_error("the generator broke"); });
        ASSERT_NE(throwing, 0u);
        worker.Wait(throwing);
    });
    EXPECT_TRUE(Contains(log, "the generator broke")) << log;
    EXPECT_FALSE(worker.IsBusy());
    EXPECT_EQ(worker.LoopsDone(), 3u);
    {
        std::atomic<bool> done{false};
        auto last = std::make_unique<ChunkWorker>();
        ASSERT_NE(last->Run([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            done = true;
        }),
                  0u);
        last.reset();
        EXPECT_TRUE(done.load()) << "the destructor waited for the loop";
    }
}

// ---- the chunk loader -----------------------------------------------------------------------------

namespace {

class ChunkLoaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        host.world.worldName = "LoaderTest";
        EnsureFolder(Data::WorldsFolder());
        EnsureFolder(Data::WorldFolder("LoaderTest"));
        Make(generator);
    }
    void TearDown() override
    {
        loader.reset();
        DeleteFolderTree(Data::WorldFolder("LoaderTest"));
    }
    void Make(ChunkGenerator& gen, int workers = 1) { Make(gen, serializer, workers); }
    void Make(ChunkGenerator& gen, ChunkSerializer& files, int workers = 1, int capture = 0)
    {
        loader.reset();
        ChunkLoader::Options options;
        options.sectionWorkers = workers;
        options.sectionPauseMs = 0;
        options.captureLoadedChunks = capture;
        loader = std::make_unique<ChunkLoader>(chunks, host, files, gen, options);
        loader->SetBlockEntities(entityBlocks, entityFactory);
        loader->StartThread();
    }
    void Tick() { loader->Update(); }
    // Ticks until the condition holds (a safety bound keeps a broken loader from hanging the test).
    bool TickUntil(const std::function<bool()>& done) { return KvTest::PumpUntil([this] { Tick(); }, done, 30000); }
    bool Idle() { return !loader->IsJobPending() && !loader->JobBuffer() && !loader->IsSavePassRunning(); }
    // Ticks until the loader has nothing to do: no job, and a tick starts none.
    bool Settle()
    {
        return TickUntil([this] {
            if (!Idle()) return false;
            Tick();
            return Idle();
        });
    }
    int Ticket(int x, int y) { return chunks.GetTicket(x, y); }

    EventLog events;
    ChunkManager chunks;
    FakeLoaderHost host;
    TestSerializer serializer{&events};
    CountingGenerator generator;
    // What loaded chunks make their block entities with; null: records stay records.
    const BlockDataTable* entityBlocks = nullptr;
    const BlockNS::EntityFactory* entityFactory = nullptr;
    std::unique_ptr<ChunkLoader> loader;
};

} // namespace

TEST_F(ChunkLoaderTest, ChunkZeroZeroIsLoadedFirstFromItsFileOrGenerated)
{
    for (bool hasFile : {false, true}) {
        chunks.Reset();
        if (hasFile) serializer.files.insert({0, 0});
        Make(generator);
        const std::string log = Logged([&] { ASSERT_TRUE(TickUntil([&] { return chunks.GetChunk(0, 0) != nullptr; })); });
        EXPECT_TRUE(Contains(log, hasFile ? "Reading chunk(0,0)..." : "Generating chunk(0,0)...")) << log;
        EXPECT_TRUE(Contains(log, "Chunk(0,0) loaded. 1 chunks exist.")) << log;
        // The loaded chunk holds what the job put in the buffer.
        if (hasFile) EXPECT_EQ(chunks.GetChunk(0, 0)->At(0, 0).frontTag, 0xF11Eu);
        else EXPECT_EQ(chunks.GetChunk(0, 0)->At(1, 1).frontTag, 0u);
        EXPECT_EQ(loader->JobBuffer(), nullptr);
    }
}

// A chunk read or made comes in expanded whole, as its job wrote it; the ticks then bring it back
// to the compact form a few columns of sections at a time, and any section a write expanded later
// when the turn comes round again.
TEST_F(ChunkLoaderTest, TicksCompactALoadedChunkAFewColumnsAtATime)
{
    ASSERT_TRUE(TickUntil([&] { return chunks.GetChunk(0, 0) != nullptr; }));
    Chunk* c = chunks.GetChunk(0, 0);
    EXPECT_TRUE(c->IsPlain()) << "no pass over the cells lengthened the job";
    Tick();
    EXPECT_EQ(c->ExpandedSectionCount(), SECTION_COUNT - ChunkLoader::COMPACT_COLUMNS_PER_TICK * SECTIONS_PER_SIDE);
    for (int t = 1; t < SECTIONS_PER_SIDE / ChunkLoader::COMPACT_COLUMNS_PER_TICK; ++t) Tick();
    ASSERT_EQ(chunks.GetChunk(0, 0), c);
    EXPECT_EQ(c->ExpandedSectionCount(), 0);
    EXPECT_EQ(chunks.ReadUnit(1, 1)->frontTag, 0u);

    chunks.GetUnit(700, 300)->frontTag = 77;
    EXPECT_EQ(c->ExpandedSectionCount(), 1);
    Tick();
    EXPECT_EQ(c->ExpandedSectionCount(), 0) << "the one expanded column is found in one tick";
    EXPECT_EQ(chunks.ReadUnit(700, 300)->frontTag, 77u);
}

// The section workers start when the first chunk job is handed over, while the job runs, not at
// the first section sent; a compressor whose tasks run on the caller's thread starts none.
TEST_F(ChunkLoaderTest, TheSectionWorkersStartWithTheFirstChunkJob)
{
    EXPECT_FALSE(loader->Compressor().WorkersRunning());
    Tick();
    ASSERT_TRUE(loader->IsJobPending() || loader->JobBuffer() != nullptr) << "chunk (0,0) was asked for";
    EXPECT_TRUE(loader->Compressor().WorkersRunning()) << "before the job is done or any section is sent";
    EXPECT_TRUE(loader->Compressor().Nodes().Empty());
    ASSERT_TRUE(TickUntil([&] { return chunks.GetChunk(0, 0) != nullptr; }));

    SectionCompressor onCaller(chunks, 1, 0, true);
    onCaller.StartWorkers();
    EXPECT_FALSE(onCaller.WorkersRunning());
}

TEST_F(ChunkLoaderTest, ASessionsNearSquareIsLoadedAndItsTicketsSurroundTheCentre)
{
    FakeSession& s = host.AddSession(1, 100, 100);
    s.view.viewReady = 0;
    ASSERT_TRUE(Settle());
    // The near and load squares around (100, 100) reach chunks -1 and 0 both ways.
    EXPECT_EQ(chunks.ChunkCount(), 4);
    for (auto c : {std::make_pair(-1, -1), std::make_pair(-1, 0), std::make_pair(0, -1), std::make_pair(0, 0)})
        EXPECT_NE(chunks.GetChunk(c.first, c.second), nullptr) << c.first << "," << c.second;
    // Chunks loaded after the centre's section became active get their tickets at the next full
    // recompute, every 64 ticks.
    for (int i = 0; i < 64; ++i) Tick();

    // Tickets of the range of section columns -5..10 and rows -3..8.
    struct Case {
        int sx, sy, ticket;
    };
    const Case cases[] = {
        {-1, 1, 4}, {6, 4, 4},   {2, 2, 4},   {-2, 1, 3}, {7, 4, 3}, {-3, 2, 3}, {-4, 2, 2},
        {-5, 2, 1}, {10, 2, 1},  {2, -3, 1},  {2, 8, 1},  {2, -2, 2}, {2, 7, 2}, {-6, 2, 0},
        {11, 2, 0}, {2, 9, 0},   {-5, -3, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Ticket(c.sx * 32, c.sy * 32), c.ticket) << c.sx << "," << c.sy;
    EXPECT_EQ(s.view.viewReady, 1);
}

TEST_F(ChunkLoaderTest, ASessionAtAChunkBorderGivesTicketsOnBothSides)
{
    host.AddSession(1, 1024, 500);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Ticket(1000, 500), 4);
    EXPECT_EQ(Ticket(1050, 500), 4);
    EXPECT_EQ(Ticket(1024 + 300, 500), 0);
}

// Tickets are given again where a session moved, and taken back where it left; the spawn sums of
// a tick are cleared at the next, wherever they were written.
TEST_F(ChunkLoaderTest, TicketsFollowAMovingSessionAndSpawnSumsLastOneTick)
{
    FakeSession& s = host.AddSession(1, 300, 300);
    ASSERT_TRUE(Settle());
    for (int i = 0; i < 64; ++i) Tick();
    ASSERT_EQ(Ticket(300, 300), ChunkLoader::ACTIVE_TICKET);
    s.view.SetViewCenter(700, 700);
    Tick(); // the centre's section is not active: tickets are given again at once
    EXPECT_EQ(Ticket(700, 700), ChunkLoader::ACTIVE_TICKET);
    int left = 0;
    for (int x = 0; x < 1024; x += 32)
        for (int y = 0; y < 1024; y += 32) {
            const bool near = std::abs(x + 16 - 700) < 300 && std::abs(y + 16 - 700) < 250;
            if (!near) left += Ticket(x, y) != 0;
        }
    EXPECT_EQ(left, 0) << "no section far from the session keeps a ticket";

    Chunk& c = *chunks.GetChunk(0, 0);
    c.AddSpawnSum(SectionIndex(40, 900), 0, 2.5);
    c.AddSpawnSum(SectionIndex(40, 900), 1, 1.0);
    c.AddSpawnSum(SectionIndex(1000, 10), 1, 4.0);
    EXPECT_EQ(c.GetSection(SectionIndex(40, 900)).spawnSums[0], 2.5);
    Tick();
    for (const int index : {SectionIndex(40, 900), SectionIndex(1000, 10)})
        EXPECT_EQ(c.GetSection(index).spawnSums, (std::array<double, 2>{0.0, 0.0})) << index;
}

TEST_F(ChunkLoaderTest, ChunksNoKeepSquareReachesAreUnloadedOneATickButChunkZeroStays)
{
    ASSERT_TRUE(Settle()); // chunk (0, 0)
    for (int cx : {1, 2, 3}) chunks.AddChunk(cx, 0);
    chunks.AddChunk(4, 3); // deep: dropped without a save
    host.AddSession(1, 3 * 1024 + 512, 512); // keeps chunk (3, 0)
    // The session's load square is loaded already, so every tick unloads or saves.
    int unloads = 0;
    const std::string log = Logged([&] {
        for (int round = 0; round < 200 && !(chunks.ChunkCount() == 2 && Idle()); ++round) {
            ASSERT_TRUE(KvTest::WaitFor([&] { return !loader->IsJobPending(); }, 20000));
            const int before = chunks.ChunkCount();
            Tick();
            EXPECT_GE(chunks.ChunkCount(), before - 1) << "at most one chunk a tick";
            unloads += before - chunks.ChunkCount();
        }
    });
    EXPECT_EQ(unloads, 3);
    EXPECT_NE(chunks.GetChunk(0, 0), nullptr);
    EXPECT_NE(chunks.GetChunk(3, 0), nullptr);
    EXPECT_EQ(serializer.saves, 0) << "unloaded chunks wait for the next save";
    EXPECT_EQ(loader->WaitingChunks(), 2u) << "chunks (1, 0) and (2, 0); the deep chunk is not saved";
    EXPECT_TRUE(Contains(log, "Chunk(1,0) unloaded. 4 chunks left.")) << log;
    EXPECT_TRUE(Contains(log, "Chunk(4,3) unloaded.")) << log;
    // The next save writes them with the loaded chunks, all in one unit.
    loader->SaveAll();
    Logged([&] { ASSERT_TRUE(Settle()); });
    EXPECT_EQ(events.Get(), (std::vector<std::string>{"save 0,0", "save 3,0", "save 1,0", "save 2,0"}));
    EXPECT_EQ(host.unitsCommitted, 1);
    EXPECT_EQ(loader->WaitingChunks(), 0u);
}

// A chunk unloaded since the last save comes back from memory with what it held, not from its
// older file; once saved, it is read from its file again.
TEST_F(ChunkLoaderTest, AChunkLoadedAgainBeforeTheNextSaveComesBackAsItLeft)
{
    ASSERT_TRUE(Settle());
    serializer.files.insert({1, 0});
    chunks.AddChunk(1, 0)->At(7, 7).frontTag = 4242;
    FakeSession& s = host.AddSession(1, 512, 512); // keeps chunk (0, 0) only
    Logged([&] { ASSERT_TRUE(TickUntil([&] { return chunks.GetChunk(1, 0) == nullptr; })); });
    ASSERT_EQ(loader->WaitingChunks(), 1u);
    const int loads = serializer.loads;
    s.view.SetViewCenter(1024 + 512, 512);
    Logged([&] { ASSERT_TRUE(TickUntil([&] { return chunks.GetChunk(1, 0) != nullptr; })); });
    EXPECT_EQ(chunks.GetChunk(1, 0)->At(7, 7).frontTag, 4242u);
    EXPECT_EQ(serializer.loads, loads) << "no file was read";
    EXPECT_EQ(loader->WaitingChunks(), 0u);
    EXPECT_EQ(serializer.saves, 0);
}

// Unloaded chunks are held up to MAX_WAITING_CHUNKS; at the bound a save starts at once, even with
// auto-save off, and no chunk unloads past it. A player's leave starts a save too.
TEST_F(ChunkLoaderTest, HeldChunksAtTheirBoundAndALeaveStartASaveAtOnce)
{
    ASSERT_TRUE(Settle());
    loader->SetAutoSaveEnabled(false);
    const int n = static_cast<int>(ChunkLoader::MAX_WAITING_CHUNKS) + 3;
    for (int cx = 1; cx <= n; ++cx) chunks.AddChunk(cx, 0);
    size_t mostWaiting = 0;
    Logged([&] {
        ASSERT_TRUE(TickUntil([&] {
            mostWaiting = std::max(mostWaiting, loader->WaitingChunks());
            return chunks.ChunkCount() == 1 && Idle() && loader->WaitingChunks() < ChunkLoader::MAX_WAITING_CHUNKS;
        }));
    });
    EXPECT_EQ(mostWaiting, ChunkLoader::MAX_WAITING_CHUNKS);
    EXPECT_EQ(host.unitsCommitted, 1);
    EXPECT_EQ(host.lastUnitChunks, static_cast<size_t>(n + 1)) << "the held ones and every loaded chunk";
    EXPECT_EQ(loader->WaitingChunks(), 0u) << "the three unloaded after the save left as their files hold them";

    // Two of them come back changed: held again after their unload, and saved at the leave.
    for (int cx : {n - 1, n}) chunks.AddChunk(cx, 0);
    Logged([&] { ASSERT_TRUE(TickUntil([&] { return chunks.ChunkCount() == 1 && Idle(); })); });
    EXPECT_EQ(loader->WaitingChunks(), 2u);
    host.playerLeft = true;
    Logged([&] { ASSERT_TRUE(TickUntil([&] { return host.unitsCommitted == 2 && Idle(); })); });
    host.playerLeft = false;
    EXPECT_EQ(loader->WaitingChunks(), 0u);
    EXPECT_EQ(host.lastUnitChunks, 2u) << "the two held ones; chunk (0, 0) did not change";
    EXPECT_EQ(serializer.saves, n + 1 + 2);
}

// A save that fails keeps the chunks that had unloaded in memory (they exist nowhere else) and
// does not retry every tick: the next timed or asked-for save does.
TEST_F(ChunkLoaderTest, AFailedSaveKeepsItsUnloadedChunksForTheNextOne)
{
    ASSERT_TRUE(Settle());
    chunks.AddChunk(1, 0)->At(3, 3).frontTag = 99;
    ASSERT_TRUE(TickUntil([&] { return chunks.GetChunk(1, 0) == nullptr && Idle(); }));
    serializer.FailWith(Failure::STANDARD);
    host.playerLeft = true;
    std::string log = Logged([&] { ASSERT_TRUE(TickUntil([&] { return host.unitsFailed == 1 && Idle(); })); });
    EXPECT_TRUE(Contains(log, "The save failed")) << log;
    EXPECT_EQ(loader->WaitingChunks(), 1u);
    for (int i = 0; i < 50; ++i) Tick();
    EXPECT_EQ(host.unitsFailed, 1) << "no retry at every tick";
    serializer.FailWith(Failure::NONE);
    const int saves = serializer.saves;
    loader->SaveAll();
    Logged([&] { ASSERT_TRUE(TickUntil([&] { return host.unitsCommitted == 1 && Idle(); })); });
    host.playerLeft = false;
    EXPECT_EQ(serializer.saves - saves, 2);
    EXPECT_EQ(loader->WaitingChunks(), 0u);
}

TEST_F(ChunkLoaderTest, AutoSaveBeginsAfter3601IdleTicks)
{
    ASSERT_TRUE(Settle());
    const int before = loader->AutoSaveTicks();
    // Count idle ticks up to one short of the pass.
    while (loader->AutoSaveTicks() < ChunkLoader::AUTO_SAVE_TICKS) {
        Tick();
        ASSERT_FALSE(loader->IsSavePassRunning());
    }
    EXPECT_GE(loader->AutoSaveTicks(), before);
    EXPECT_EQ(host.playerSaves, 0);
    std::string log = Logged([&] { Tick(); });
    EXPECT_TRUE(loader->IsSavePassRunning()) << "the 3601st idle tick begins the pass";
    // The generated chunk's cells are copied a few columns a tick; the players and the unit come
    // with the last of them.
    int ticks = 1;
    log += Logged([&] {
        while (loader->IsCapturing()) {
            EXPECT_EQ(host.playerSaves, 0);
            Tick();
            ++ticks;
        }
    });
    EXPECT_EQ(ticks, SECTIONS_PER_SIDE / ChunkLoader::CAPTURE_COLUMNS_PER_TICK);
    EXPECT_TRUE(loader->IsSavePassRunning());
    EXPECT_EQ(host.playerSaves, 1);
    EXPECT_TRUE(Contains(log, "Saving the world: 1 chunks, 0 files.")) << log;
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(PathExists(Kelvane::IString(Data::WorldFolder("LoaderTest").Str() + "/base.dat"))) << "the world data is saved";
    EXPECT_FALSE(loader->IsSavePassRunning());
    EXPECT_EQ(serializer.saves, 1);
}

// A unit that failed leaves its chunks' files older than the chunks: the next save writes them
// again, changed since or not.
TEST_F(ChunkLoaderTest, AChunkOfAFailedSaveIsSavedAgainUnchanged)
{
    ASSERT_TRUE(Settle()); // chunk (0, 0), generated
    serializer.FailWith(Failure::STANDARD);
    loader->SaveAll();
    Logged([&] { ASSERT_TRUE(TickUntil([&] { return host.unitsFailed == 1 && Idle(); })); });
    const int saves = serializer.saves;
    loader->SaveAll();
    Logged([&] { ASSERT_TRUE(TickUntil([&] { return host.unitsCommitted == 1 && Idle(); })); });
    EXPECT_EQ(host.lastUnitChunks, 1u);
    EXPECT_EQ(serializer.saves - saves, 1);
    loader->SaveAll();
    Logged([&] { ASSERT_TRUE(TickUntil([&] { return host.unitsCommitted == 2 && Idle(); })); });
    EXPECT_EQ(host.lastUnitChunks, 0u) << "written since";
    EXPECT_EQ(serializer.saves - saves, 1);
}

// A save's copy of a chunk takes each section in its form: only a section of more distinct cells
// than a palette holds is expanded, in the copy as in the chunk.
TEST_F(ChunkLoaderTest, ASavesCopyOfAChunkIsAsCompactAsTheChunk)
{
    ASSERT_TRUE(Settle()); // chunk (0, 0), generated
    Chunk* c = chunks.GetChunk(0, 0);
    ASSERT_NE(c, nullptr);
    for (int x = 0; x < SECTION_UNITS; ++x)
        for (int y = 0; y < SECTION_UNITS; ++y) {
            c->At(x, y).frontTag = static_cast<uint32_t>(x * SECTION_UNITS + y + 1);
            c->MarkUnitChanged(x, y);
        }
    c->At(500, 700).frontTag = 7;
    c->MarkUnitChanged(500, 700);
    loader->SaveAll();
    Logged([&] { ASSERT_TRUE(TickUntil([&] { return host.unitsCommitted == 1 && Idle(); })); });
    EXPECT_EQ(serializer.saves, 1);
    EXPECT_EQ(serializer.mostExpanded.load(), 1);
}

TEST_F(ChunkLoaderTest, SaveAllStartsASaveWhileAutoSaveIsOffAndItSavesEveryChunkOfOneTickAsOneUnit)
{
    // Ten chunks, each kept by a session that is not in game.
    for (int k = 0; k < 10; ++k) {
        chunks.AddChunk(k, 0);
        host.AddSession(k + 1, k * 1024 + 512, 512, 0);
    }
    loader->SetAutoSaveEnabled(false);
    for (int i = 0; i < 4000; ++i) Tick();
    EXPECT_FALSE(loader->IsSavePassRunning());
    EXPECT_EQ(loader->AutoSaveTicks(), 0) << "no tick counts while auto-save is off";

    host.playerFiles.push_back(SaveUnitFile{"players", "Ava.dat", Kelvane::ByteStream()});
    const uint64_t jobs = loader->Thread().JobsDone();
    loader->SaveAll();
    Logged([&] { Tick(); });
    EXPECT_TRUE(loader->IsSavePassRunning());
    EXPECT_EQ(loader->CapturedChunks(), 10u);
    Logged([&] { ASSERT_TRUE(TickUntil([&] { return !loader->IsCapturing(); })); });
    EXPECT_EQ(host.playerSaves, 1) << "the players in the tick of the unit";
    ASSERT_TRUE(KvTest::WaitFor([&] { return !loader->IsJobPending(); }, 20000));
    EXPECT_EQ(loader->Thread().JobsDone(), jobs + 1) << "one job";
    Tick();
    EXPECT_FALSE(loader->IsSavePassRunning());
    EXPECT_EQ(host.unitsCommitted, 1);
    EXPECT_EQ(host.lastUnitChunks, 10u);
    EXPECT_TRUE(PathExists(Kelvane::IString(Data::WorldFolder("LoaderTest").Str() + "/players/Ava.dat")));
    std::vector<std::string> expected;
    for (int k = 0; k < 10; ++k) expected.push_back("save " + std::to_string(k) + ",0");
    EXPECT_EQ(events.Get(), expected);
    EXPECT_EQ(chunks.ChunkCount(), 10);
}

TEST_F(ChunkLoaderTest, ShutDownSavesThePlayersFirstThenEveryChunkThenTheWorld)
{
    ASSERT_TRUE(Settle());
    chunks.AddChunk(1, 0);
    chunks.AddChunk(0, 5); // deep
    FakeSession& s = host.AddSession(1, 512, 512);
    s.playerIndex = 1;
    host.world.spawnXi = 777;
    host.onPlayerSave = [&] { events.Add("players"); };
    const int savesBefore = serializer.saves;
    host.shutdownState = SERVER_SHUTTING_DOWN;
    std::string log = Logged([&] { ASSERT_TRUE(TickUntil([&] { return host.shutdownState == SERVER_FINISHED; })); });
    EXPECT_EQ(events.Get(), (std::vector<std::string>{"players", "save 0,0", "save 1,0"})) << "players first";
    EXPECT_EQ(host.playerSaves, 1) << "once";
    EXPECT_EQ(chunks.ChunkCount(), 0);
    EXPECT_EQ(serializer.saves - savesBefore, 2);
    const size_t all = log.find("All chunks are unloaded."), finish = log.find("Finish saving the world data.");
    ASSERT_NE(all, std::string::npos) << log;
    ASSERT_NE(finish, std::string::npos) << log;
    EXPECT_LT(all, finish);
    Data back;
    ASSERT_TRUE(Data::Load("LoaderTest", back));
    EXPECT_EQ(back.spawnXi, 777) << "the world data was written at the end";
    // Nothing more happens after the shut-down finished.
    const int saves = serializer.saves;
    for (int i = 0; i < 10; ++i) Tick();
    EXPECT_EQ(serializer.saves, saves);
}

TEST_F(ChunkLoaderTest, AShutDownWhoseSavesFailStillFinishes)
{
    ASSERT_TRUE(Settle());
    chunks.AddChunk(1, 0);
    serializer.FailWith(Failure::STANDARD);
    host.shutdownState = SERVER_SHUTTING_DOWN;
    const std::string log = Logged([&] { ASSERT_TRUE(TickUntil([&] { return host.shutdownState == SERVER_FINISHED; })); });
    EXPECT_TRUE(Contains(log, "failed: the disk is full")) << log;
    EXPECT_TRUE(Contains(log, "Finish saving the world data.")) << log;
    EXPECT_EQ(chunks.ChunkCount(), 0);
}

// A chunk whose read or generation failed came up empty: neither the save pass nor the shut-down
// writes it, so neither its file nor the terrain it gets when generated next time is replaced by
// emptiness; chunks beside it are saved as ever.
TEST_F(ChunkLoaderTest, AChunkWhoseJobFailedIsNeverSaved)
{
    struct ThrowingGenerator : CountingGenerator {
        void Generate(ChunkBuffer& buffer) override
        {
            if (buffer.cx == 0 && buffer.cy == 0) throw std::runtime_error("its script was stopped");
            CountingGenerator::Generate(buffer);
        }
    };
    for (const bool read : {true, false}) {
        SCOPED_TRACE(read ? "a read that fails" : "a generation that fails");
        chunks.Reset();
        events.Clear();
        serializer.files.clear();
        ThrowingGenerator throwing;
        if (read) {
            serializer.files.insert({0, 0});
            serializer.FailWith(Failure::STANDARD);
        }
        const int savesBefore = serializer.saves;
        std::string log = Logged([&] {
            Make(read ? static_cast<ChunkGenerator&>(generator) : throwing);
            ASSERT_TRUE(Settle());
        });
        ASSERT_NE(chunks.GetChunk(0, 0), nullptr);
        EXPECT_TRUE(Contains(log, "Chunk(0,0) came up empty and will not be saved.")) << log;
        // Chunk (1, 0), kept by a session that is not in game.
        chunks.AddChunk(1, 0);
        host.sessions.clear();
        host.AddSession(1, 1024 + 512, 512, 0);
        log = Logged([&] {
            loader->SaveAll();
            ASSERT_TRUE(TickUntil([&] { return loader->IsSavePassRunning(); }));
            ASSERT_TRUE(TickUntil([&] { return !loader->IsSavePassRunning() && Idle(); }));
            // Changed again, so that the shut-down writes it once more.
            chunks.SetFrontTag(1024 + 2, 2, 5);
            host.shutdownState = SERVER_SHUTTING_DOWN;
            ASSERT_TRUE(TickUntil([&] { return host.shutdownState == SERVER_FINISHED; }));
        });
        EXPECT_EQ(events.Get(), (std::vector<std::string>{"save 1,0", "save 1,0"})) << log;
        EXPECT_EQ(serializer.saves - savesBefore, 2);
        EXPECT_EQ(chunks.ChunkCount(), 0);
        EXPECT_TRUE(Contains(log, "Finish saving the world data.")) << log;
        host.shutdownState = SERVER_RUNNING;
        // The loader's chunk thread calls this iteration's generator until it stops.
        loader.reset();
    }
}

TEST_F(ChunkLoaderTest, RandomEventsReachTheOriginOfFrontsInActiveSections)
{
    std::vector<std::tuple<int, int, uint32_t>> calls;
    loader->SetRandomEventHandler([&](int32_t x, int32_t y, uint32_t id) { calls.emplace_back(x, y, id); });
    ASSERT_TRUE(Settle());
    Chunk* c = chunks.GetChunk(0, 0);
    // A sub-unit at (11, 10) linked to its origin (10, 10), and a lone front at (40, 40).
    c->At(10, 10).SetFrontIDBits(9);
    c->At(11, 10).SetFrontIDBits(9);
    c->At(11, 10).SetFlag2(Unit::SUB_UNIT, true);
    c->At(11, 10).frontTag = OriginLink(-1, 0);
    c->At(40, 40).SetFrontIDBits(4);

    loader->DoRandomTick(11, 10);
    loader->DoRandomTick(40, 40);
    loader->DoRandomTick(2000, 2000); // unloaded: nothing queued
    loader->DoRandomTick(3, 3);       // no front: nothing happens
    Tick();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_tuple(10, 10, 9u));
    EXPECT_EQ(calls[1], std::make_tuple(40, 40, 4u));

    // With a player near, the active sections get eight events every eighth tick. Every unit of the
    // chunk has a front, so every event reaches the handler.
    for (int x = 0; x < CHUNK_UNITS; ++x)
        for (int y = 0; y < CHUNK_UNITS; ++y) {
            c->At(x, y) = Unit();
            c->At(x, y).SetFrontIDBits(1);
        }
    host.AddSession(1, 500, 500);
    ASSERT_TRUE(TickUntil([&] { return Ticket(500, 500) == ChunkLoader::ACTIVE_TICKET && Idle(); }));
    int active = 0;
    for (int s = 0; s < SECTION_COUNT; ++s) active += c->GetSection(s).ticket == ChunkLoader::ACTIVE_TICKET;
    while (loader->TickCount() % 8 != 7) Tick();
    calls.clear();
    Tick(); // a tick that is not an event tick
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(loader->TickCount() % 8, 0);
    Tick(); // the event tick
    EXPECT_EQ(calls.size(), size_t(8 * active));
    for (const auto& call : calls) {
        const int x = std::get<0>(call), y = std::get<1>(call);
        EXPECT_EQ(Ticket(x, y), ChunkLoader::ACTIVE_TICKET) << x << "," << y;
    }
}

// A random event reads the cell and its origin: the sections it lands in keep their compact form
// (the events land all over the active sections every eighth tick; a read that expanded them would
// have the ticks compact them again, over and over).
TEST_F(ChunkLoaderTest, RandomEventsLeaveCompactSectionsCompact)
{
    std::vector<std::tuple<int, int, uint32_t>> calls;
    loader->SetRandomEventHandler([&](int32_t x, int32_t y, uint32_t id) { calls.emplace_back(x, y, id); });
    ASSERT_TRUE(Settle());
    Chunk* c = chunks.GetChunk(0, 0);
    // A sub-unit at (11, 10) linked to its origin (10, 10), and lone fronts along row 300, one in
    // each column of sections: more columns than a tick compacts again.
    c->At(10, 10).SetFrontIDBits(9);
    c->At(11, 10).SetFrontIDBits(9);
    c->At(11, 10).SetFlag2(Unit::SUB_UNIT, true);
    c->At(11, 10).frontTag = OriginLink(-1, 0);
    for (int sx = 1; sx < SECTIONS_PER_SIDE; ++sx) c->At(sx * SECTION_UNITS + 5, 300).SetFrontIDBits(4);
    ASSERT_TRUE(TickUntil([&] { return c->ExpandedSectionCount() == 0; }));
    loader->DoRandomTick(11, 10);
    for (int sx = 1; sx < SECTIONS_PER_SIDE; ++sx) loader->DoRandomTick(sx * SECTION_UNITS + 5, 300);
    loader->DoRandomTick(3, 3); // no front
    Tick();
    ASSERT_EQ(calls.size(), size_t(SECTIONS_PER_SIDE));
    EXPECT_EQ(calls[0], std::make_tuple(10, 10, 9u));
    EXPECT_EQ(calls[1], std::make_tuple(SECTION_UNITS + 5, 300, 4u));
    EXPECT_EQ(c->ExpandedSectionCount(), 0);
}

TEST_F(ChunkLoaderTest, QueuedAreasGetAnEventAtEveryUnitColumnByColumnAfterThePointsAndBadAreasAreRefused)
{
    std::vector<std::pair<int, int>> calls;
    loader->SetRandomEventHandler([&](int32_t x, int32_t y, uint32_t) { calls.emplace_back(x, y); });
    ASSERT_TRUE(Settle());
    Chunk* c = chunks.GetChunk(0, 0);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) c->At(x, y).SetFrontIDBits(2);
    c->At(3, 2) = Unit(); // no front: passed over

    // An area reaching past the loaded chunk runs on its loaded units only.
    ASSERT_TRUE(loader->DoRandomTickArea(2, 1, 2, 3));
    ASSERT_TRUE(loader->DoRandomTickArea(-1, 7, 2, 1));
    loader->DoRandomTick(5, 5);
    const struct {
        int32_t x, y, w, h;
    } refused[] = {
        {0, 0, 0, 4},          {0, 0, 4, 0},          {0, 0, -3, 2},
        {0, 0, 257, 256},      {0, 0, INT32_MAX, 2},  {INT32_MAX, 0, 2, 1},
        {0, INT32_MAX - 1, 1, 3},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(loader->DoRandomTickArea(r.x, r.y, r.w, r.h)) << r.x << "," << r.y << " " << r.w << "x" << r.h;
    EXPECT_EQ(loader->QueuedRandomAreas(), 2u);
    Tick();
    const std::vector<std::pair<int, int>> expected = {{5, 5}, {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 3}, {0, 7}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(loader->QueuedRandomAreas(), 0u);
    calls.clear();
    Tick();
    EXPECT_TRUE(calls.empty()) << "the queue empties after its tick";

    // The queue holds a bounded number of units; once it ran, it takes areas again.
    int taken = 0;
    while (loader->DoRandomTickArea(0, 0, 256, 256)) ++taken;
    EXPECT_EQ(taken, static_cast<int>(ChunkLoader::MAX_QUEUED_AREA_UNITS / ChunkLoader::MAX_RANDOM_AREA_UNITS));
    Tick();
    EXPECT_TRUE(loader->DoRandomTickArea(0, 0, 256, 256));
}

TEST_F(ChunkLoaderTest, TheWorldClockGoesWithTheWeather)
{
    FakeSession& s = host.AddSession(1, 0, 0);
    host.world.realDayTime = 1234.5;
    host.world.daySpeed = 2.0;
    std::vector<ServerSession> list;
    host.CollectSessions(list);
    SendWorldClock(host, list[0]);
    ASSERT_EQ(s.packets.size(), 1u);
    EXPECT_EQ(s.packets[0].id, ClientBound::WORLD_CLOCK);
    Kelvane::ByteStream body = s.packets[0].Stream();
    double time = 0, speed = 0;
    ReadWorldClock(body, time, speed);
    EXPECT_EQ(time, 1234.5);
    EXPECT_EQ(speed, 2.0);
    EXPECT_EQ(body.ReadableCount(), 0u);
    EXPECT_EQ(host.weatherCalls, 1);
    EXPECT_EQ(host.lastWeatherSession, &s);
}

TEST_F(ChunkLoaderTest, AGeneratedFloorAtRow400PlacesANewPlayerAt512And396)
{
    BlockDataTable blocks;
    blocks.blocks.resize(2);
    blocks.blocks[1].collision = BlockNS::SOLID;
    FloorChunkGenerator floor(400, 1);
    chunks.Reset();
    Make(floor);
    ASSERT_TRUE(TickUntil([&] { return chunks.GetChunk(0, 0) != nullptr; }));
    Chunk* c = chunks.GetChunk(0, 0);
    for (int x : {0, 512, 1023}) {
        EXPECT_EQ(c->At(x, 400).FrontID(), 1u);
        EXPECT_FALSE(c->At(x, 399).HasFront());
        EXPECT_FALSE(c->At(x, 401).HasFront());
    }
    WorldMap map(chunks, blocks);
    int x = 512, y = 360;
    map.AdjustSpawnPosition(x, y);
    EXPECT_EQ(x, 512);
    EXPECT_EQ(y, 396);

    // Chunks of other rows get no floor.
    ChunkBuffer deeper(ChunkBuffer::LOAD, 0, 1);
    floor.Generate(deeper);
    EXPECT_FALSE(deeper.At(0, 400).HasFront());
    loader.reset(); // the generator outlives the loader's thread
}

// ---- the loader with chunk files ------------------------------------------------------------------

namespace {

// A loader over the world's real chunk files, with a floor of a registered block at row 400.
class ChunkFilesLoaderTest : public ChunkLoaderTest {
protected:
    void SetUp() override
    {
        ChunkLoaderTest::SetUp();
        ClearRootRegistries();
        floorId = static_cast<uint32_t>(RootRegistry(ModKind::BLOCK).Register("floor"));
        files = std::make_unique<ChunkFiles>("LoaderTest");
    }
    void TearDown() override
    {
        ChunkLoaderTest::TearDown();
        ClearRootRegistries();
    }
    std::filesystem::path ChunkFile(int cx, int cy) const { return files->ChunkPath(cx, cy).Str(); }
    // Hosts the world again: an empty chunk manager, a new loader, chunk (0, 0) loaded.
    std::string Host(int capture = 0)
    {
        chunks.Reset();
        host.shutdownState = SERVER_RUNNING;
        return Logged([&] {
            Make(floor, *files, 1, capture);
            ASSERT_TRUE(TickUntil([&] { return chunks.GetChunk(0, 0) != nullptr; }));
        });
    }
    std::string ShutDown()
    {
        host.shutdownState = SERVER_SHUTTING_DOWN;
        return Logged([&] { ASSERT_TRUE(TickUntil([&] { return host.shutdownState == SERVER_FINISHED; })); });
    }
    // A floor block with the tag at unit (x, y), marked as every edit marks it.
    void Edit(int x, int y, uint32_t tag)
    {
        chunks.GetUnit(x, y)->WriteTileFront(floorId, tag);
        chunks.MarkUnitChanged(x, y);
    }
    // Asks for a save and ticks until it is written.
    void Save()
    {
        loader->SaveAll();
        Logged([&] { ASSERT_TRUE(Settle()); });
    }
    // The cells of chunk (cx, cy) as its file holds them.
    std::unique_ptr<ChunkBuffer> ReadBack(int cx, int cy)
    {
        auto buffer = std::make_unique<ChunkBuffer>(ChunkBuffer::LOAD, cx, cy);
        bool read = false;
        Logged([&] { read = files->Load(*buffer); });
        EXPECT_TRUE(read) << cx << "," << cy;
        return buffer;
    }

    uint32_t floorId = 0;
    FloorChunkGenerator floor{400, 1};
    std::unique_ptr<ChunkFiles> files;
};

} // namespace

TEST_F(ChunkFilesLoaderTest, AChunkSavedAtShutDownIsReadNotGeneratedWhenTheWorldIsHostedAgain)
{
    std::string log = Host();
    EXPECT_TRUE(Contains(log, "Generating chunk(0,0)...")) << log;
    Edit(7, 300, 0x77);
    log = ShutDown();
    EXPECT_TRUE(Contains(log, "Zip successfully.")) << "the server's chunk-log switch reaches the files: " << log;
    ASSERT_TRUE(std::filesystem::exists(ChunkFile(0, 0)));

    log = Host();
    EXPECT_TRUE(Contains(log, "Reading chunk(0,0)...")) << log;
    EXPECT_TRUE(Contains(log, "Chunk(0,0) read successfully.")) << log;
    EXPECT_FALSE(Contains(log, "Generating")) << log;
    const Chunk* c = chunks.GetChunk(0, 0);
    EXPECT_EQ(c->At(7, 300).FrontID(), floorId);
    EXPECT_EQ(c->At(7, 300).frontTag, 0x77u);
    EXPECT_EQ(c->At(500, 400).FrontID(), floorId);
    ShutDown();
    loader.reset();
}

// Hosting a world first finishes a save unit whose commit a kill interrupted, and throws away the
// staged files of one that never committed, before any chunk is read.
TEST_F(ChunkFilesLoaderTest, HostingFinishesAnInterruptedCommittedSaveAndThrowsAwayAnUncommittedOne)
{
    const auto saveWithTag = [&](uint32_t tag) {
        Host();
        Edit(7, 300, tag);
        ShutDown();
        return KvTest::ReadAll(ChunkFile(0, 0));
    };
    const std::string with77 = saveWithTag(0x77);
    saveWithTag(0x88);
    const std::filesystem::path world = Data::WorldFolder("LoaderTest").Str();
    const std::filesystem::path staged = world / "chunks" / SaveJournal::StagedName("0.0.dat");
    KvTest::WriteAll(staged, with77);
    KvTest::WriteAll(world / "players" / SaveJournal::StagedName("Ava.dat"), "ava");
    KvTest::WriteAll(world / SaveJournal::JOURNAL_NAME, "Grovanthel save unit 1\nchunks/0.0.dat\nplayers/Ava.dat\nend 2\n");
    Host();
    EXPECT_EQ(chunks.GetChunk(0, 0)->At(7, 300).frontTag, 0x77u) << "the committed unit was finished";
    EXPECT_EQ(KvTest::ReadAll(world / "players" / "Ava.dat"), "ava");
    EXPECT_FALSE(std::filesystem::exists(world / SaveJournal::JOURNAL_NAME));
    ShutDown();

    KvTest::WriteAll(staged, saveWithTag(0x99));
    // 0x99 was saved; the staged file (of 0x99 too) holds a save that never committed: thrown away.
    KvTest::WriteAll(ChunkFile(0, 0), with77);
    Host();
    EXPECT_EQ(chunks.GetChunk(0, 0)->At(7, 300).frontTag, 0x77u) << "no journal named the staged file";
    EXPECT_FALSE(std::filesystem::exists(staged));
    ShutDown();
    loader.reset();
}

TEST_F(ChunkFilesLoaderTest, ADamagedChunkFileIsKeptAsideAndTheChunkGeneratedAfresh)
{
    const std::string garbage("\x10\0\0\0not a chunk file", 20);
    KvTest::WriteAll(ChunkFile(0, 0), garbage);
    std::string log = Host();
    EXPECT_TRUE(Contains(log, "Chunk(0,0) is damaged in")) << log;
    EXPECT_TRUE(Contains(log, "Chunk(0,0) has no readable file; generating it.")) << log;
    EXPECT_EQ(chunks.GetChunk(0, 0)->At(500, 400).FrontID(), floorId) << "generated, not left empty";
    const std::filesystem::path aside = ChunkFile(0, 0).string() + ".damaged";
    EXPECT_EQ(KvTest::ReadAll(aside), garbage);
    ShutDown();
    EXPECT_EQ(KvTest::ReadAll(aside), garbage) << "never written over";
    log = Host();
    EXPECT_TRUE(Contains(log, "Chunk(0,0) read successfully.")) << log;
    ShutDown();
    loader.reset();
}

// One damaged cell section of a chunk that has no older copy: the chunk thread makes that section
// again and keeps every other cell the file holds.
TEST_F(ChunkFilesLoaderTest, ADamagedCellSectionAloneIsMadeAgain)
{
    Host();
    Edit(7, 300, 0x41);
    Edit(600, 10, 0x42);
    ShutDown();
    std::filesystem::remove(ChunkFile(0, 0).string() + ".bak");
    std::string file = KvTest::ReadAll(ChunkFile(0, 0));
    std::vector<ChunkRecordEntry> entries;
    std::string problem;
    ASSERT_TRUE(ChunkFiles::ReadEntries(reinterpret_cast<const uint8_t*>(file.data()), file.size(), entries, problem));
    const uint32_t hit = static_cast<uint32_t>(SectionIndex(7, 300));
    const auto e = std::find_if(entries.begin(), entries.end(),
                                [hit](const ChunkRecordEntry& r) { return r.tag == ChunkFiles::UNITS && r.key == hit; });
    ASSERT_NE(e, entries.end());
    file[e->offset + e->packed / 2] ^= 0x40;
    KvTest::WriteAll(ChunkFile(0, 0), file);
    const std::string log = Host();
    EXPECT_TRUE(Contains(log, "cell sections were made again")) << log;
    EXPECT_EQ(chunks.GetChunk(0, 0)->At(600, 10).frontTag, 0x42u) << "the whole section kept";
    EXPECT_NE(chunks.GetChunk(0, 0)->At(7, 300).frontTag, 0x41u) << "the damaged section made again";
    const uint32_t made = chunks.GetChunk(0, 0)->At(7, 300).frontTag;
    // Nothing changed after the mending, yet the shutdown's save writes the chunk: its file is
    // whole again, and holds the section as it was made.
    ShutDown();
    const std::string again = Host();
    EXPECT_FALSE(Contains(again, "is damaged")) << again;
    EXPECT_EQ(chunks.GetChunk(0, 0)->At(600, 10).frontTag, 0x42u);
    EXPECT_EQ(chunks.GetChunk(0, 0)->At(7, 300).frontTag, made);
    ShutDown();
    loader.reset();
}

// A save writes the chunks that changed since their files were written -- by a cell edit, or by
// entities that moved -- and leaves every other chunk's file as it is.
namespace {

class StampKeeper : public WorldNS::ChunkEntityKeeper {
public:
    void SaveChunkEntities(ChunkBuffer&, bool) override {}
    void DropChunkEntities(int32_t, int32_t) override {}
    void RestoreChunkEntities(const ChunkBuffer&) override {}
    uint64_t ChunkEntityStamp(int32_t cx, int32_t cy) override { return stamps[{cx, cy}]; }
    std::map<std::pair<int32_t, int32_t>, uint64_t> stamps;
};

} // namespace

TEST_F(ChunkFilesLoaderTest, ASaveRewritesOnlyTheChunksThatChanged)
{
    StampKeeper keeper;
    Host();
    loader->SetEntityKeeper(&keeper);
    // Chunks (0, 0) to (3, 0), each kept by a session that is not in game.
    for (int k = 0; k < 4; ++k) {
        if (k > 0) chunks.AddChunk(k, 0);
        host.AddSession(k + 1, k * 1024 + 512, 512, 0);
    }
    Save();
    ASSERT_EQ(host.lastUnitChunks, 4u) << "new chunks are written";
    // Every file gets a time of its own, which only a write changes.
    const auto old = std::filesystem::last_write_time(ChunkFile(0, 0)) - std::chrono::hours(24);
    for (int k = 0; k < 4; ++k) std::filesystem::last_write_time(ChunkFile(k, 0), old);

    Edit(1024 + 5, 300, 7);
    const Chunk& edited = *chunks.GetChunk(1, 0);
    EXPECT_TRUE(edited.IsSectionExpanded(SectionIndex(5, 300))) << "a write expands its section";
    keeper.stamps[{2, 0}] = 1; // a drop moved in chunk (2, 0)
    Save();
    EXPECT_EQ(host.lastUnitChunks, 2u);
    EXPECT_FALSE(edited.IsSectionExpanded(SectionIndex(5, 300))) << "the save's copy compacts the section again";
    EXPECT_EQ(chunks.GetChunk(1, 0)->At(5, 300).frontTag, 7u);
    for (int k = 0; k < 4; ++k) {
        const bool changed = k == 1 || k == 2;
        EXPECT_EQ(std::filesystem::last_write_time(ChunkFile(k, 0)) != old, changed) << "chunk " << k;
    }
    EXPECT_EQ(ReadBack(1, 0)->At(5, 300).frontTag, 7u);

    // Nothing changed since: nothing is written, the players' unit all the same.
    for (int k = 0; k < 4; ++k) std::filesystem::last_write_time(ChunkFile(k, 0), old);
    const int units = host.unitsCommitted;
    Save();
    EXPECT_EQ(host.unitsCommitted, units + 1);
    EXPECT_EQ(host.lastUnitChunks, 0u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(std::filesystem::last_write_time(ChunkFile(k, 0)), old) << "chunk " << k;
    EXPECT_EQ(loader->SpareBuffers(), 0u) << "a written unit leaves no buffer behind";
    loader->SetEntityKeeper(nullptr);
    ShutDown();
    loader.reset();
}

// The cells of a changed chunk are copied over several ticks; a unit still holds one tick: edits
// made meanwhile -- in columns copied already, in columns not yet copied, in a chunk that had not
// changed when the save began -- all reach the files, and the players go with that same tick.
TEST_F(ChunkFilesLoaderTest, EditsMadeWhileASaveCopiesReachItsUnit)
{
    Host();
    chunks.AddChunk(1, 0);
    host.AddSession(1, 512, 512, 0);
    host.AddSession(2, 1024 + 512, 512, 0);
    Save();
    Edit(700, 300, 1);
    const int players = host.playerSaves;
    loader->SaveAll();
    Logged([&] { Tick(); });
    ASSERT_TRUE(loader->IsCapturing());
    EXPECT_EQ(loader->CapturedChunks(), 1u) << "chunk (1, 0) did not change";
    EXPECT_EQ(host.playerSaves, players);
    Edit(3, 300, 2);       // column of sections 0: copied in the first tick
    Edit(1000, 310, 3);    // column 31: not copied yet
    Edit(1024 + 9, 300, 4); // chunk (1, 0)
    Logged([&] { ASSERT_TRUE(Settle()); });
    EXPECT_EQ(host.playerSaves, players + 1);
    EXPECT_EQ(host.lastUnitChunks, 2u);
    const std::unique_ptr<ChunkBuffer> first = ReadBack(0, 0);
    EXPECT_EQ(first->At(700, 300).frontTag, 1u);
    EXPECT_EQ(first->At(3, 300).frontTag, 2u);
    EXPECT_EQ(first->At(1000, 310).frontTag, 3u);
    EXPECT_EQ(ReadBack(1, 0)->At(9, 300).frontTag, 4u);
    ShutDown();
    loader.reset();
}

TEST_F(ChunkFilesLoaderTest, WithCapturesOnEveryLoadedChunkIsDrawn)
{
    Host(1);
    const Kelvane::IString path = ChunkCapturePath("LoaderTest", 0, 0);
    ASSERT_TRUE(std::filesystem::exists(path.Str())) << path.Str();
    ShutDown();
    std::filesystem::remove(path.Str());
    Host(0);
    EXPECT_FALSE(std::filesystem::exists(path.Str())) << "not while the switch is off";
    ShutDown();
    loader.reset();
}

// The entity keeper hears of every chunk the loader saves, with the save's buffer (removing when
// the chunk leaves), of every chunk dropped unsaved, and of every chunk that joins the world.
namespace {

class RecordingKeeper : public WorldNS::ChunkEntityKeeper {
public:
    void SaveChunkEntities(ChunkBuffer& buffer, bool removing) override
    {
        calls.push_back((removing ? "remove " : "save ") + Name(buffer.cx, buffer.cy));
        Kelvane::Json record = Kelvane::Json::MakeObject();
        record["cx"] = static_cast<int>(buffer.cx);
        buffer.savedDrops.push_back(record);
    }
    void DropChunkEntities(int32_t cx, int32_t cy) override { calls.push_back("drop " + Name(cx, cy)); }
    void RestoreChunkEntities(const ChunkBuffer& buffer) override { calls.push_back("restore " + Name(buffer.cx, buffer.cy)); }
    static std::string Name(int32_t cx, int32_t cy) { return std::to_string(cx) + "," + std::to_string(cy); }
    std::vector<std::string> calls;
};

} // namespace

TEST_F(ChunkLoaderTest, TheEntityKeeperHearsOfEverySaveUnloadAndLoad)
{
    RecordingKeeper keeper;
    loader->SetEntityKeeper(&keeper);
    ASSERT_TRUE(Settle()); // chunk (0, 0) joins
    for (int cx : {1, 2}) chunks.AddChunk(cx, 0);
    chunks.AddChunk(4, 3); // deep: dropped without a save
    host.AddSession(1, 512, 512);
    Logged([&] { ASSERT_TRUE(TickUntil([&] { return chunks.ChunkCount() == 1 && Idle(); })); });
    std::vector<std::string> unloads(keeper.calls.begin() + 1, keeper.calls.end());
    std::sort(unloads.begin(), unloads.end());
    EXPECT_EQ(keeper.calls.front(), "restore 0,0");
    EXPECT_EQ(unloads, (std::vector<std::string>{"drop 4,3", "remove 1,0", "remove 2,0"}));
    // A save pass keeps the chunk and its entities.
    keeper.calls.clear();
    loader->SaveAll();
    Logged([&] { ASSERT_TRUE(TickUntil([&] { return serializer.saves == 3 && Idle(); })); });
    EXPECT_EQ(keeper.calls, (std::vector<std::string>{"save 0,0"}));
    EXPECT_NE(chunks.GetChunk(0, 0), nullptr);
}

// A chunk as its file holds it leaves the world with nothing to save: its entities are dropped,
// not held for the next unit; changed, it is held.
TEST_F(ChunkLoaderTest, AnUnchangedChunkUnloadsWithoutWaitingForASave)
{
    RecordingKeeper keeper;
    loader->SetEntityKeeper(&keeper);
    ASSERT_TRUE(Settle());
    serializer.files.insert({1, 0});
    FakeSession& s = host.AddSession(1, 1024 + 512, 512);
    for (const bool edit : {false, true}) {
        SCOPED_TRACE(edit ? "changed" : "unchanged");
        s.view.SetViewCenter(1024 + 512, 512);
        Logged([&] { ASSERT_TRUE(TickUntil([&] { return chunks.GetChunk(1, 0) != nullptr && Idle(); })); });
        if (edit) chunks.SetFrontTag(1024 + 1, 1, 3);
        keeper.calls.clear();
        s.view.SetViewCenter(512, 512);
        Logged([&] { ASSERT_TRUE(TickUntil([&] { return chunks.GetChunk(1, 0) == nullptr; })); });
        EXPECT_EQ(loader->WaitingChunks(), edit ? 1u : 0u);
        EXPECT_EQ(keeper.calls, (std::vector<std::string>{edit ? "remove 1,0" : "drop 1,0"}));
    }
    loader->SetEntityKeeper(nullptr);
}

// A chest placed, filled, unloaded and loaded again, then saved and read by a new server: its
// cells come back each time, and its chunk's file holds its record in the machine form.
TEST_F(ChunkFilesLoaderTest, AChestsContentsSurviveAnUnloadAndARestart)
{
    KvTest::TestItems items; // empties the name roots: the blocks are named again after it
    ASSERT_EQ(RootRegistry(ModKind::BLOCK).Register("floor"), static_cast<int>(floorId));
    const int chestId = RootRegistry(ModKind::BLOCK).Register("chest_block");
    files = std::make_unique<ChunkFiles>("LoaderTest");
    BlockDataTable table;
    table.blocks.resize(static_cast<size_t>(chestId) + 1);
    table.blocks[static_cast<size_t>(chestId)].hasEntity = true;
    table.blocks[static_cast<size_t>(chestId)].entityKind = BlockNS::KIND_STORAGE;
    BlockNS::MachineRecipeTable recipes;
    BlockNS::EntityFactory factory(&recipes);
    entityBlocks = &table;
    entityFactory = &factory;
    WorldMap map(chunks, table);
    map.SetBlockEntityFactory(&factory);
    auto fill = [&](int x, int y) {
        map.SetFront(x, y, chestId, 0, false);
        auto* chest = static_cast<BlockNS::StorageEntity*>(map.GetBlockEntity(x, y));
        ASSERT_NE(chest, nullptr);
        SPIE::Create(chest->slots[0], KvTest::TestItems::GEM, 500);
        SPIE::Create(chest->slots[29], KvTest::TestItems::PICK, 1);
    };
    auto holds = [&](int x, int y) {
        auto* chest = static_cast<BlockNS::StorageEntity*>(map.GetBlockEntity(x, y));
        return chest && SPIE::Count(chest->slots[0]) == 500 && SPIE::ItemId(chest->slots[29]) == KvTest::TestItems::PICK &&
               chest->slots[5].IsEmpty();
    };

    Host();
    // Chunk (1, 0) leaves the world and comes back before any save.
    chunks.AddChunk(1, 0);
    fill(1024 + 10, 300);
    FakeSession& s = host.AddSession(1, 512, 512);
    Logged([&] { ASSERT_TRUE(TickUntil([&] { return chunks.GetChunk(1, 0) == nullptr; })); });
    s.view.SetViewCenter(1024 + 512, 512);
    Logged([&] { ASSERT_TRUE(TickUntil([&] { return chunks.GetChunk(1, 0) != nullptr; })); });
    EXPECT_TRUE(holds(1024 + 10, 300)) << "unloaded and loaded again";

    fill(600, 300);
    ShutDown();
    const std::unique_ptr<ChunkBuffer> file = ReadBack(0, 0);
    const std::vector<BlockSaverEntity>& records = file->GetSection((600 >> 5) * 32 + (300 >> 5)).savedEntities;
    ASSERT_EQ(records.size(), 1u) << "the chunk file holds the chest's record";
    EXPECT_EQ(records[0].kind, BlockNS::KIND_STORAGE);
    EXPECT_EQ(records[0].TagData()["eItems"].Size(), 2);
    EXPECT_EQ(file->At(600, 300).frontTag & 1023u, 1u);

    Host();
    ASSERT_TRUE(chunks.GetChunk(0, 0));
    EXPECT_TRUE(holds(600, 300)) << "read back by a new server";
    ShutDown();
    loader.reset();
    entityBlocks = nullptr;
    entityFactory = nullptr;
}
