#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <initializer_list>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <vector>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "platform/kvthreads.h"

using Kelvane::Platform::SetCurrentThreadIdle;

namespace {
struct Observed {
    bool result = false;
    int policy = -1;
    int nice = -100;
};

Observed RunOnFreshThread()
{
    Observed o;
    std::thread([&o] {
        o.result = SetCurrentThreadIdle();
        o.policy = sched_getscheduler(0);
        errno = 0;
        o.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    }).join();
    return o;
}
} // namespace

TEST(Threads, IdlePriorityAffectsOnlyTheCallingThread)
{
    const int policyBefore = sched_getscheduler(0);
    const Observed o = RunOnFreshThread();
    EXPECT_TRUE(o.result);
    EXPECT_TRUE(o.policy == SCHED_IDLE || o.nice == 19) << "policy " << o.policy << " nice " << o.nice;
    // The starting thread keeps its own scheduling.
    EXPECT_EQ(sched_getscheduler(0), policyBefore);
    EXPECT_NE(policyBefore, SCHED_IDLE);
}

namespace {
// Makes the kernel refuse the given system calls with EPERM, for the calling thread only.
bool Refuse(std::initializer_list<long> calls)
{
    std::vector<sock_filter> f;
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    for (long nr : calls) {
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 1));
        f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)));
    }
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog prog{static_cast<unsigned short>(f.size()), f.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}
} // namespace

TEST(Threads, FallsBackToNiceAndIsNeverFatal)
{
    // kUnchanged: the nice value the thread started with (the test itself may run niced).
    constexpr int kUnchanged = -100;
    struct Case {
        const char* what;
        std::initializer_list<long> refused;
        bool result;
        int policy;
        int nice;
    } cases[] = {
        {"idle class refused: nice 19 instead", {__NR_sched_setscheduler}, true, SCHED_OTHER, 19},
        {"both refused: the thread goes on unchanged", {__NR_sched_setscheduler, __NR_setpriority}, false,
         SCHED_OTHER, kUnchanged},
    };
    for (const auto& c : cases) {
        Observed o;
        bool filtered = false;
        int before = 0;
        std::thread([&] {
            const id_t self = static_cast<id_t>(syscall(SYS_gettid));
            before = getpriority(PRIO_PROCESS, self);
            filtered = Refuse(c.refused);
            if (!filtered) return;
            o.result = SetCurrentThreadIdle();
            o.policy = sched_getscheduler(0);
            o.nice = getpriority(PRIO_PROCESS, self);
        }).join();
        if (!filtered) GTEST_SKIP() << "system calls cannot be filtered here";
        EXPECT_EQ(o.result, c.result) << c.what;
        EXPECT_EQ(o.policy, c.policy) << c.what;
        EXPECT_EQ(o.nice, c.nice == kUnchanged ? before : c.nice) << c.what;
    }
}

namespace {
std::vector<int> UsableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}
} // namespace

// A thread moved off busy processors lands on the one left free, and keeps every processor it
// could use before; where every one is busy, or moving is refused, it stays and goes on.
TEST(Threads, MovingOffBusyProcessorsLandsOnAFreeOneAndKeepsTheMask)
{
    using Kelvane::Platform::MoveCurrentThreadOff;
    const std::vector<int> usable = UsableProcessors();
    ASSERT_FALSE(usable.empty());
    for (const int free : usable) {
        std::vector<int> busy;
        for (const int cpu : usable)
            if (cpu != free) busy.push_back(cpu);
        int landed = -1;
        std::vector<int> maskAfter;
        std::thread([&] {
            landed = MoveCurrentThreadOff(busy);
            maskAfter = UsableProcessors();
        }).join();
        // Every other processor is busy: the thread is on the free one, moved there or already
        // there (with one processor, nothing is busy and it stays).
        EXPECT_EQ(landed, free);
        EXPECT_EQ(maskAfter, usable) << "free " << free;
    }
    // Every processor busy: nothing changes.
    int stayed = -2;
    std::vector<int> maskAfter;
    std::thread([&] {
        stayed = MoveCurrentThreadOff(usable);
        maskAfter = UsableProcessors();
    }).join();
    EXPECT_GE(stayed, 0);
    EXPECT_EQ(maskAfter, usable);
    // Moving refused: the thread goes on where it runs, its mask unchanged.
    bool filtered = false;
    int refused = -2;
    std::thread([&] {
        filtered = Refuse({__NR_sched_setaffinity});
        if (!filtered) return;
        refused = MoveCurrentThreadOff({sched_getcpu()});
        maskAfter = UsableProcessors();
    }).join();
    if (!filtered) GTEST_SKIP() << "system calls cannot be filtered here";
    EXPECT_GE(refused, 0);
    EXPECT_EQ(maskAfter, usable);
}
