/*
 * Exercises sets of callbacks that are fired in the order they were added, and a pair of such
 * sets, native and script, that fire together. Callbacks append short strings to a log owned by
 * the test, so comparing the whole log shows wrong order, missing calls and extra calls alike.
 * Much of the code changes a set from inside a running callback: a removal counts at once for the
 * walk under way, an addition waits for the next firing, and a removed script callback is released
 * only by a flush after the firing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "utils/kvlisteners.h"

using Kelvane::CommonListeners;
using Kelvane::EntityID;
using Kelvane::Listeners;
using Kelvane::LuaCallback;

namespace {

using Callback = std::function<void(int)>;

// Stands in for a script callback: records the calling protocol.
struct FakeScriptCallback {
    // The log is kept by reference, so the test's vector has to outlive the callback; the tests
    // here declare it before the set.
    explicit FakeScriptCallback(std::string name_, std::vector<std::string>& log_) : name(std::move(name_)), log(log_) {}
    void CallbackBegin() { log.push_back(name + ":begin"); }
    void Push(int v) { log.push_back(name + ":push " + std::to_string(v)); }
    void Push(const std::string& s) { log.push_back(name + ":push " + s); }
    // Both counts are recorded as passed in, not checked against the pushes, so a wrong argument
    // count shows up in the expected log.
    void CallbackEnd(unsigned argCount, unsigned results)
    {
        log.push_back(name + ":end " + std::to_string(argCount) + "," + std::to_string(results));
        // Runs while the set is still inside its call on this object. The test for emptiness is
        // needed because calling an empty std::function throws.
        if (onEnd) onEnd();
    }
    std::string name;
    std::vector<std::string>& log;
    std::function<void()> onEnd;
};

} // namespace

TEST(Listeners, FireCallsEveryListenerInOrderWithTheArguments)
{
    Listeners<Callback> set;
    std::vector<std::string> log;
    set.Add([&](int v) { log.push_back("a" + std::to_string(v)); });
    set.Add([&](int v) { log.push_back("b" + std::to_string(v)); });
    set.Fire(3);
    // The second firing shows that listeners stay in the set: a and b both finish for 3 before
    // either sees 4.
    set.Fire(4);
    EXPECT_EQ(log, (std::vector<std::string>{"a3", "b3", "a4", "b4"}));
}

TEST(Listeners, ReferenceArgumentsReachTheCallersVariable)
{
    Listeners<std::function<void(int, bool&)>> set;
    std::vector<bool> seenBefore;
    set.Add([&](int, bool& handled) { seenBefore.push_back(handled); });
    set.Add([&](int v, bool& handled) { handled = v > 0; });
    set.Add([&](int, bool& handled) { seenBefore.push_back(handled); });
    bool handled = false;
    // The first listener records false, the second sets the flag because 1 > 0, and the third
    // records true. A copied argument would leave both records and the caller's variable false.
    set.Fire(1, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(seenBefore, (std::vector<bool>{false, true})) << "later listeners see earlier changes";
}

TEST(Listeners, EmptyFunctionRaisesBadFunctionCall)
{
    Listeners<Callback> set;
    // An empty callback is accepted when added; the exception comes only when the firing calls it.
    set.Add(Callback());
    EXPECT_THROW(set.Fire(1), std::bad_function_call);
    EXPECT_FALSE(set.IsFiring()) << "the firing mark is dropped when a callback throws";
}

TEST(Listeners, ChangesMadeByListenersDuringAFiring)
{
    struct Case {
        // The log is handed in because the table is built before the loop creates a log for each
        // case.
        const char* name;
        // What the first listener does during the first firing.
        std::function<void(Listeners<Callback>&, EntityID self, EntityID later, std::vector<std::string>&)> act;
        std::vector<std::string> firstFiring;
        // A second firing is compared as well, since an addition made during the first one becomes
        // visible only here.
        std::vector<std::string> secondFiring;
    };
    const Case cases[] = {
        {"removes itself: not called at the next firing",
         [](Listeners<Callback>& s, EntityID self, EntityID, std::vector<std::string>&) { s.Remove(self); },
         {"first", "later"},
         {"later"}},
        {"adds another: called only from the next firing on",
         [](Listeners<Callback>& s, EntityID, EntityID, std::vector<std::string>& log) {
             // Capturing the reference parameter binds to the loop's own vector, so the listener
             // can still write to it after this function has returned.
             s.Add([&log](int) { log.push_back("added"); });
         },
         {"first", "later"},
         {"first", "later", "added"}},
        {"adds a hundred (the table grows): the walk goes on to the next",
         [](Listeners<Callback>& s, EntityID, EntityID, std::vector<std::string>& log) {
             // Growth happens while the first listener is still running from the same table, so
             // the walk must neither lose its place nor run into the hundred new entries.
             for (int i = 0; i < 100; ++i) s.Add([&log](int) { log.push_back("added"); });
         },
         {"first", "later"},
         [] {
             std::vector<std::string> expected{"first", "later"};
             expected.insert(expected.end(), 100, "added");
             return expected;
         }()},
        {"removes one that is ahead: skipped at once",
         [](Listeners<Callback>& s, EntityID, EntityID later, std::vector<std::string>&) { s.Remove(later); },
         {"first"},
         {"first"}},
        {"removes with a stale id: nothing changes",
         [](Listeners<Callback>& s, EntityID, EntityID later, std::vector<std::string>&) {
             // The index still names a live listener and only the version differs, so a removal
             // that looked at the index alone would drop "later".
             s.Remove(EntityID(later.index, later.version + 100));
         },
         {"first", "later"},
         {"first", "later"}},
        {"clears the set: nobody else is called",
         [](Listeners<Callback>& s, EntityID, EntityID, std::vector<std::string>&) { s.Clear(); },
         {"first"},
         {}},
    };
    for (const Case& c : cases) {
        Listeners<Callback> set;
        std::vector<std::string> log;
        // Limits the change to the first firing, so the second shows only its after-effects.
        bool acted = false;
        EntityID self;
        EntityID later;
        // Both ids are captured by reference because neither is known yet; they are filled in
        // before the first Fire, when the callback reads them.
        self = set.Add([&](int) {
            log.push_back("first");
            if (!acted) {
                acted = true;
                c.act(set, self, later, log);
            }
        });
        later = set.Add([&](int) { log.push_back("later"); });
        set.Fire(0);
        EXPECT_EQ(log, c.firstFiring) << c.name;
        log.clear();
        set.Fire(0);
        EXPECT_EQ(log, c.secondFiring) << c.name;
    }
}

TEST(Listeners, FiringTheSameSetAgainFromAListenerIsSafe)
{
    Listeners<Callback> set;
    std::vector<std::string> log;
    // Only the first call of b starts a nested firing, so the recursion ends even if the removal
    // were to fail.
    int depth = 0;
    EntityID reentrant;
    set.Add([&](int) { log.push_back("a"); });
    reentrant = set.Add([&](int) {
        log.push_back("b");
        if (depth++ == 0) {
            set.Remove(reentrant); // the running callback must survive the nested firing's flush
            // The outer walk has logged a and b, this one adds a and c, and the outer walk then
            // resumes with c: a, b, a, c, c.
            set.Fire(1);
        }
    });
    set.Add([&](int) { log.push_back("c"); });
    set.Fire(0);
    // The nested firing skips b (removed) and the outer walk still reaches c.
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "a", "c", "c"}));
    log.clear();
    set.Fire(0);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(set.Count(), 2u);
}

TEST(CommonListeners, ClearReleasesEveryScriptCallbackAndEmptiesBothLists)
{
    CommonListeners<std::function<void()>> set;
    int released = 0;
    // Supplies a non-null address only. Nothing reads it as a LuaCallback, and the deleter counts
    // instead of destroying.
    int token = 0;
    const auto release = [&released](LuaCallback*) { ++released; };
    // Every shared_ptr gets its own control block although the address is the same, so each one
    // reports its release separately.
    for (int i = 0; i < 3; ++i)
        set.AddScriptListener(std::shared_ptr<LuaCallback>(reinterpret_cast<LuaCallback*>(&token), release));
    // Settles the first three entries, so that Clear meets both flushed entries and ones still
    // pending.
    set.GetScriptListeners().Flush();
    set.AddScriptListener(std::shared_ptr<LuaCallback>(reinterpret_cast<LuaCallback*>(&token), release)); // pending
    std::weak_ptr<LuaCallback> watched;
    {
        // This owner ends with the block, leaving the set with the last reference; otherwise the
        // weak pointer could not expire in Clear.
        std::shared_ptr<LuaCallback> kept(reinterpret_cast<LuaCallback*>(&token), release);
        watched = kept;
        set.AddScriptListener(kept);
    }
    set.AddNativeListener([] {});
    set.AddNativeListener([] {});

    set.Clear();
    // Three flushed, one pending and the watched one make five.
    EXPECT_EQ(released, 5);
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(set.GetNativeListeners().Count(), 0u);
    EXPECT_EQ(set.GetScriptListeners().Count(), 0u);
    EXPECT_EQ(set.GetNativeListeners().Begin(), 0u);
    EXPECT_EQ(set.GetScriptListeners().Begin(), 0u);
    EXPECT_EQ(set.GetScriptListeners().GetPool().Count(), 0u);

    set.Clear(); // again, on empty lists
    EXPECT_EQ(released, 5);
}

TEST(CommonListeners, FireCallsNativeThenScriptCallbacksThroughTheCallProtocol)
{
    std::vector<std::string> log;
    CommonListeners<std::function<void(int, const std::string&)>, FakeScriptCallback> set;
    set.AddNativeListener([&](int v, const std::string& s) { log.push_back("native " + std::to_string(v) + s); });
    set.AddScriptListener(std::make_shared<FakeScriptCallback>("s1", log));
    set.AddScriptListener(nullptr); // an empty slot is skipped
    set.AddScriptListener(std::make_shared<FakeScriptCallback>("s2", log));
    set.Fire(5, std::string("x"));
    // Each end reads "2,0" for two pushed arguments and no results. The null entry leaves neither
    // a begin nor an end.
    EXPECT_EQ(log, (std::vector<std::string>{"native 5x", "s1:begin", "s1:push 5", "s1:push x", "s1:end 2,0",
                                             "s2:begin", "s2:push 5", "s2:push x", "s2:end 2,0"}));
}

TEST(CommonListeners, ScriptCallbackThatRemovesItselfStaysAliveForItsCall)
{
    std::vector<std::string> log;
    CommonListeners<std::function<void()>, FakeScriptCallback> set;
    auto callback = std::make_shared<FakeScriptCallback>("s", log);
    std::weak_ptr<FakeScriptCallback> watched = callback;
    // Moving the pointer in makes the set the only owner, so the weak pointer tells exactly when
    // the set lets go.
    EntityID id = set.AddScriptListener(std::move(callback));
    bool aliveAtEnd = false;
    // The locked pointer is a temporary that is gone after this statement, and the hook captures
    // only references, so neither keeps the callback alive.
    watched.lock()->onEnd = [&] {
        set.RemoveScriptListener(id);
        // A release here would destroy the callback, and this very function stored in it, in the
        // middle of the call.
        set.GetScriptListeners().Flush(); // held back while firing
        aliveAtEnd = !watched.expired();
    };
    set.Fire();
    EXPECT_TRUE(aliveAtEnd);
    EXPECT_EQ(log, (std::vector<std::string>{"s:begin", "s:end 0,0"}));
    set.FlushBoth();
    EXPECT_TRUE(watched.expired()) << "released at the next flush";
    log.clear();
    set.Fire();
    EXPECT_TRUE(log.empty());
}

TEST(CommonListeners, FireWithLetsTheOwnerPushScriptArguments)
{
    std::vector<std::string> log;
    CommonListeners<std::function<void(double, double)>, FakeScriptCallback> set;
    set.AddNativeListener([&](double x, double y) { log.push_back("native " + std::to_string(int(x + y))); });
    set.AddScriptListener(std::make_shared<FakeScriptCallback>("s", log));
    // The leading 1 is the number of arguments the lambda pushes and comes out as "end 1,0". The
    // two doubles go to the native listener, which logs their sum, 3.
    set.FireWith(1, [](FakeScriptCallback& cb) { cb.Push(std::string("sum")); }, 1.0, 2.0);
    EXPECT_EQ(log, (std::vector<std::string>{"native 3", "s:begin", "s:push sum", "s:end 1,0"}));
}

TEST(CommonListeners, RemovalByIdOnEachList)
{
    std::vector<std::string> log;
    CommonListeners<std::function<void()>, FakeScriptCallback> set;
    const EntityID n = set.AddNativeListener([&] { log.push_back("native"); });
    const EntityID s = set.AddScriptListener(std::make_shared<FakeScriptCallback>("s", log));
    // Equal ids mean that an id alone does not tell which list it belongs to, so the caller has to
    // remember that and use the matching removal.
    EXPECT_EQ(n, s) << "each list hands out its own ids";
    EXPECT_TRUE(set.RemoveScriptListener(s));
    // The id is spent after the first removal, and a repeat reports false.
    EXPECT_FALSE(set.RemoveScriptListener(s));
    set.Fire();
    EXPECT_EQ(log, (std::vector<std::string>{"native"}));
    EXPECT_TRUE(set.RemoveNativeListener(n));
    set.Fire();
    // The log still holds the single entry of the earlier firing, so neither list called anything
    // this time.
    EXPECT_EQ(log, (std::vector<std::string>{"native"}));
}
