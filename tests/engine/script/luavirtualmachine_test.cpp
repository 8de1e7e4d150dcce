// The Lua virtual machine: start and shutdown, print, running code, calls and the error handler,
// references, global hooks, module names and the module loader, with real LuaJIT states.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "script/kvscripterror.h"
#include "script/luacallback.h"
#include "script/luavirtualmachine.h"
#include "support/kvluatest.h"
#include "utils/kvdebugconfig.h"
#include "utils/kvfileredirect.h"

using Kelvane::IString;
using Kelvane::LuaCallback;
using Kelvane::LuaVirtualMachine;
using LuaTest::LogCapture;
using KvTest::ThrownText;

namespace {

// Runs real LuaJIT states through the virtual machine, from start to shutdown. The error handler
// stays in the lowest stack slot, and balance is measured above it. A failing call passes through
// that handler, which logs message and traceback and shows one box, and then a C++ exception
// leaves the call; the tests therefore compare log text, the box counter and the thrown text.
// Whoever restarts the machine must fetch L again, since the fixture's pointer names the closed
// state. Later tests add script files under a redirect root, to load modules and update them while
// running.
class LuaVirtualMachineTest : public LuaTest::VMTest {};

// ---- start and shutdown ----

TEST_F(LuaVirtualMachineTest, StartLeavesOnlyTheErrorHandlerAndInstallsTheGlobals)
{
    // One slot is the base height. IsStackBalance(n) in the tests below means n values above this
    // slot.
    EXPECT_EQ(vm.GetStackCount(), 1);
    EXPECT_EQ(vm.GetCurrentBaseStackCount(), 1);
    EXPECT_TRUE(lua_isfunction(L, 1)) << "slot 1 holds the error handler";
    for (const char* name : {"print", "my_loader", "__get_code", "__redirect", "Callback", "class", "clone", "__dump",
                             "utf8string", "jit", "bit"}) {
        lua_getglobal(L, name);
        EXPECT_FALSE(lua_isnil(L, -1)) << name;
        lua_pop(L, 1);
    }
    // Lua 5.1 tries package.loaders in order and the first one looks in package.preload. The
    // engine loader therefore runs right after preloaded modules such as ffi and before the stock
    // search for files.
    EXPECT_EQ(Eval("package.loaders[2] == my_loader"), "true") << "the engine loader comes second";
    EXPECT_EQ(Eval("type(package.preload.ffi)"), "function");
    EXPECT_EQ(LuaVirtualMachine::GetVirtualMachine(L), &vm);
}

TEST_F(LuaVirtualMachineTest, SecondStartWithoutShutdownEndsTheProgram)
{
    // The statement runs in a child process, so the machine of this process stays started and
    // TearDown still finds a balanced stack.
    EXPECT_DEATH(vm.Start(), "m_pState == nullptr");
}

TEST_F(LuaVirtualMachineTest, ShutdownForgetsTheStateAndStartWorksAgain)
{
    // Kept only as a key for the lookup below: the state is closed by then and must not be used
    // through this pointer.
    lua_State* old = L;
    // The id tells two starts of the same machine apart. Code that remembers machine and id
    // together can see that its state is gone, even if a later state lies at the same address.
    const uint64_t oldStart = vm.GetStartID();
    vm.SetPrintTag("KEEP");
    vm.Shutdown();
    EXPECT_EQ(vm.GetState(), nullptr);
    EXPECT_EQ(vm.GetStackCount(), 0);
    EXPECT_EQ(ThrownText([&] { LuaVirtualMachine::GetVirtualMachine(old); }), "Cannot get key from dictionary.");
    EXPECT_FALSE(LuaVirtualMachine::IsStartedWith(&vm, oldStart));
    vm.Shutdown(); // nothing to do the second time

    vm.Start();
    // Eval and the rest of the test work through L, which would otherwise still point to the
    // closed state.
    L = vm.GetState();
    EXPECT_EQ(LuaVirtualMachine::GetVirtualMachine(L), &vm);
    EXPECT_NE(vm.GetStartID(), oldStart);
    EXPECT_TRUE(LuaVirtualMachine::IsStartedWith(&vm, vm.GetStartID()));
    EXPECT_EQ(vm.GetPrintTag(), "KEEP") << "the print tag outlives a shutdown";
    EXPECT_EQ(Eval("1 + 1"), "2");
}

// The start fills the state with the collector held; it must run again afterwards, and not let the
// first scripts' garbage pile up.
TEST_F(LuaVirtualMachineTest, TheCollectorRunsAgainAfterTheStart)
{
    EXPECT_EQ(Eval(LuaTest::kCollectorRunsProbe), "true");
    vm.Shutdown();
    vm.Start();
    L = vm.GetState();
    EXPECT_EQ(Eval(LuaTest::kCollectorRunsProbe), "true") << "a second start";
}

TEST(LuaVirtualMachineStopped, OperationsThatNeedAStateSayWhere)
{
    // A machine that is not started, hence a plain test: the fixture would start one in SetUp.
    LuaVirtualMachine vm;
    struct Case {
        const char* what;
        std::function<void()> run;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"RunCode", [&] { vm.RunCode("return 1"); }, "Lua VM is not started at LuaVirtualMachine::RunCode(const char*)."},
        {"Call", [&] { vm.Call(0, 0); }, "Lua VM is not started at LuaVirtualMachine::Call."},
        {"GetFunctionRef", [&] { vm.GetFunctionRef("f"); },
         "Lua VM is not started at LuaVirtualMachine::RegisterFunction."},
    };
    for (const Case& c : cases) EXPECT_EQ(ThrownText(c.run), c.text) << c.what;
    EXPECT_EQ(vm.GetStackCount(), 0);
    EXPECT_EQ(vm.GetCurrentBaseStackCount(), 0);
    // Releasing, collecting and shutting down have to return quietly without a state, in contrast
    // to the operations above, which need one and throw.
    vm.FreeRef(3); // harmless without a state
    vm.RunGC();
    vm.Shutdown();
    EXPECT_EQ(ThrownText([] { LuaVirtualMachine::GetVirtualMachine(nullptr); }), "Cannot get key from dictionary.");
}

TEST(LuaVirtualMachineStopped, StatesOfSeveralVMsAreFoundFromOtherThreads)
{
    // There is no fixture here to switch the message boxes to logging, so the test does it before
    // any state exists.
    Kelvane::SetMessageBoxMode(Kelvane::MessageBoxMode::LogOnly);
    LuaVirtualMachine a, b;
    a.Start();
    b.Start();
    LuaVirtualMachine* foundA = nullptr;
    LuaVirtualMachine* foundB = nullptr;
    // The lookup from state to machine must work across threads: this thread started neither
    // machine. It uses the states as keys and runs no Lua, and the results are read after join().
    std::thread other([&] {
        foundA = LuaVirtualMachine::GetVirtualMachine(a.GetState());
        foundB = LuaVirtualMachine::GetVirtualMachine(b.GetState());
    });
    other.join();
    EXPECT_EQ(foundA, &a);
    EXPECT_EQ(foundB, &b);
}

// ---- print ----

struct PrintCase {
    const char* code;
    const char* tag;
    const char* line; // what follows "[SCRIPT][INFO]"
};

TEST_F(LuaVirtualMachineTest, PrintJoinsItsArgumentsAndWritesOneLogLine)
{
    // Arguments are joined with one space, and the tag stands in brackets directly before the
    // first: with the tag SERVER, ('a', 1) gives "[SERVER]a 1". Tables are written out in their
    // dumped form, an empty one as "{}".
    const std::vector<PrintCase> cases = {
        {"print()", "", ""},
        {"print('x')", "", "x"},
        {"print(1, 'a')", "", "1 a"},
        {"print(1.5, -2)", "", "1.5 -2"},
        {"print('a', 1)", "SERVER", "[SERVER]a 1"},
        {"print()", "CLIENT", "[CLIENT]"},
        {"print(nil)", "", "nil"},
        {"print(true, false)", "", "true false"},
        {"print({})", "", "{}"},
        {"print({a = 1})", "", "{\n  a = 1,\n}"},
        {"print('a', nil, 'b')", "", "a nil b"},
    };
    for (const PrintCase& c : cases) {
        vm.SetPrintTag(c.tag);
        // A new capture for each case, so a line written by an earlier case cannot satisfy the
        // check. The newline in the searched text shows that nothing follows the last argument.
        LogCapture log;
        vm.RunCode(c.code);
        EXPECT_TRUE(log.Contains(std::string("[SCRIPT][INFO]") + c.line + "\n")) << c.code << "\n" << log.Text();
    }
    vm.SetPrintTag("");
}

TEST_F(LuaVirtualMachineTest, PrintWithoutDumpWritesTheMessageOfTheFailedCall)
{
    // print looks up __dump when it runs, so removing the global changes the next print. The
    // message of the failed call takes the place of the table, and the second argument is still
    // written.
    vm.RunCode("__dump = nil");
    LogCapture log;
    vm.RunCode("print({}, 'after')");
    EXPECT_TRUE(log.Contains("attempt to call a nil value after\n")) << log.Text();
}

TEST_F(LuaVirtualMachineTest, PrintTakesTheDumpResultOrNilWhenItHasNoStringForm)
{
    struct Case {
        const char* dump;
        const char* line;
    };
    // A number has a string form in Lua, so 12 is printed, while a table has none and becomes nil.
    // An error's message takes the place of the value; Lua puts the position in front of it, which
    // is why the check looks for the end of the line.
    const std::vector<Case> cases = {
        {"function(v) return 'D' end", "D x"},
        {"function(v) return 12 end", "12 x"},
        {"function(v) return {} end", "nil x"},
        {"function(v) error('bad dump') end", "bad dump x"},
    };
    for (const Case& c : cases) {
        vm.RunCode((std::string("__dump = ") + c.dump).c_str());
        LogCapture log;
        // The function goes through __dump but the string 'x' does not, otherwise the first case
        // would print "D D".
        vm.RunCode("print(function() end, 'x')");
        EXPECT_TRUE(log.Contains(std::string(c.line) + "\n")) << c.dump << "\n" << log.Text();
    }
}

// ---- running code ----

TEST_F(LuaVirtualMachineTest, RunCodeLeavesTheChunkResults)
{
    vm.RunCode("return 1, 2");
    // Both results stay above the handler, the last one on top; the caller has to pop them.
    ASSERT_TRUE(vm.IsStackBalance(2));
    EXPECT_EQ(lua_tonumber(L, -2), 1);
    EXPECT_EQ(lua_tonumber(L, -1), 2);
    lua_pop(L, 2);
    vm.RunCode("x = 5");
    EXPECT_TRUE(vm.IsStackBalance());
}

TEST_F(LuaVirtualMachineTest, RunCodeErrorsThrowNumberOneAndTheMessageAndKeepTheStackBalanced)
{
    struct Case {
        const char* code;
        const char* message; // contained in the thrown text
    };
    // One chunk that does not compile, two that fail while running, and one whose error value is a
    // table without a string form. For the last, only the fixed part of the message can be
    // expected.
    const std::vector<Case> cases = {
        {"x = ", "[string \"x = \"]:1: unexpected symbol near '<eof>'"},
        {"error('boom')", "boom"},
        {"local t = nil; return t.field", "attempt to index local 't' (a nil value)"},
        {"error({})", "Error: "},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // The counter grows over the whole process, so each case compares with the value read just
        // before it.
        const unsigned boxes = Kelvane::GetMessageBoxRequestCount();
        const std::string text = ThrownText([&] { vm.RunCode(c.code); });
        // rfind with position 0 matches only at the start of the text. The number is 1 for the
        // chunk that does not compile too, although the Lua API itself has a separate code for
        // syntax errors.
        EXPECT_EQ(text.rfind("LuaVirtualMachine::RunCode(const char*) error! Error number: 1. Error: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_TRUE(vm.IsStackBalance()) << c.code << ": the error value does not stay behind";
        EXPECT_TRUE(log.Contains("[SCRIPT][ERROR]")) << c.code;
        EXPECT_TRUE(log.Contains("stack traceback")) << c.code;
        EXPECT_EQ(Kelvane::GetMessageBoxRequestCount(), boxes + 1) << c.code;
    }
    EXPECT_TRUE(Kelvane::_GetNotifyInfo().notifyText.Empty()) << "the box took the collected texts";
}

TEST_F(LuaVirtualMachineTest, CallLeavesTheResultsOrThrowsAfterTheHandlerLoggedTheTraceback)
{
    vm.RunCode("function add(a, b) return a + b end function fail(x) error('failed with ' .. x) end");
    lua_getglobal(L, "add");
    lua_pushnumber(L, 2);
    lua_pushnumber(L, 3);
    // The function is pushed first and its arguments after it. The call takes these three values
    // and leaves the one result asked for.
    vm.Call(2, 1);
    ASSERT_TRUE(vm.IsStackBalance(1));
    EXPECT_EQ(lua_tonumber(L, -1), 5);
    lua_pop(L, 1);

    LogCapture log;
    const unsigned boxes = Kelvane::GetMessageBoxRequestCount();
    lua_getglobal(L, "fail");
    lua_pushstring(L, "zz");
    // Two results are requested, but a failed Call leaves none of them: the caller must not pop
    // anything after the exception.
    EXPECT_EQ(ThrownText([&] { vm.Call(1, 2); }), "LuaVirtualMachine::Call error!");
    EXPECT_TRUE(vm.IsStackBalance()) << "function, arguments and error value are gone";
    EXPECT_TRUE(log.Contains("string")) << log.Text();
    EXPECT_TRUE(log.Contains("failed with zz")) << log.Text();
    EXPECT_TRUE(log.Contains("stack traceback")) << log.Text();
    // The frame of error() is still on the stack only if the handler runs before Lua unwinds, so
    // this line would be missing from a traceback taken after the call had returned.
    EXPECT_TRUE(log.Contains("in function 'error'")) << "the trace is taken where the error happened";
    EXPECT_EQ(Kelvane::GetMessageBoxRequestCount(), boxes + 1) << "one box per error";
    EXPECT_TRUE(log.Contains("[MessageBox][Error]")) << "log-only boxes go to the log";
}

TEST_F(LuaVirtualMachineTest, TryCallGivesNilResultsInsteadOfThrowing)
{
    vm.RunCode("function fail() error('x') end function two() return 1, 2 end");
    lua_getglobal(L, "two");
    EXPECT_TRUE(vm.TryCall(0, 2));
    EXPECT_EQ(lua_tonumber(L, -1), 2);
    lua_pop(L, 2);
    lua_getglobal(L, "fail");
    // A failed TryCall leaves as many nils as results were asked for, here three. The caller can
    // pop the same number in either case and needs the return value only to tell the two apart.
    EXPECT_FALSE(vm.TryCall(0, 3));
    ASSERT_TRUE(vm.IsStackBalance(3));
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(lua_isnil(L, -i));
    lua_pop(L, 3);
}

TEST_F(LuaVirtualMachineTest, HandlerShowsEveryTextReportedSinceTheLastBox)
{
    // Stands for a report made earlier without a box. It waits in notifyText until the handler
    // shows the next box, which takes all the collected text and leaves the field empty.
    Kelvane::_GetNotifyInfo().notifyText = IString("earlier report\n");
    LogCapture log;
    EXPECT_THROW(vm.RunCode("error('now')"), Kelvane::Exception);
    const std::string text = log.Text();
    // The searches below start at the box line, since the error text is also logged on its own and
    // would be found without being in the box.
    const size_t box = text.find("[MessageBox][Error]");
    ASSERT_NE(box, std::string::npos) << text;
    EXPECT_NE(text.find("earlier report", box), std::string::npos) << text;
    EXPECT_NE(text.find("now", box), std::string::npos) << text;
    EXPECT_TRUE(Kelvane::_GetNotifyInfo().notifyText.Empty());
}

// A native function that reports and throws the engine way.
int ReportingNative(lua_State*)
{
    // There is no return statement because this call does not come back: it leaves the function by
    // an error.
    Kelvane::ReportAndThrow(IString("native failure text"));
}

TEST_F(LuaVirtualMachineTest, EngineFailuresInNativeFunctionsReachScriptsAsLuaErrorsWithTheirText)
{
    lua_register(L, "reporting", &ReportingNative);
    // pcall catches the error inside the script, so the machine's handler does not run and no box
    // collects the report. That is why the text is still waiting in notifyText below.
    vm.RunCode("local ok, e = pcall(reporting) return e");
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "native failure text");
    lua_pop(L, 1);
    EXPECT_NE(Kelvane::_GetNotifyInfo().notifyText.Str().find("native failure text\n"), std::string::npos);
}

TEST_F(LuaVirtualMachineTest, OwnNativeFunctionsTurnExceptionsIntoLuaErrorsEvenWithoutARunningVM)
{
    // Called straight through lua_pcall, so no VM is marked as running and the report cannot
    // raise: the exception itself must still arrive as a Lua error with its text.
    ASSERT_EQ(LuaVirtualMachine::TryGetCurrentThreadVirtualMachine(), nullptr);
    lua_getglobal(L, "__redirect");
    lua_pushstring(L, "");
    lua_pushstring(L, "");
    lua_pushstring(L, "no.such.module");
    // No handler is given (the last argument is 0), so the error value is the plain message that
    // the native function raised.
    ASSERT_NE(lua_pcall(L, 3, 1, 0), 0);
    const std::string message = lua_tostring(L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(message.rfind("_PreRedirectModule() error: Cannot redirect file: no/such/module.lua", 0), 0u) << message;
    // LuaJIT catches foreign C++ exceptions itself and then gives this fixed text. Its absence
    // shows that the function turned the exception into a Lua error with the real message.
    EXPECT_EQ(message.find("C++ exception"), std::string::npos);
}

TEST_F(LuaVirtualMachineTest, TheRunningVMIsMarkedOnlyDuringTheOutermostCall)
{
    // Static, because a lambda passed as a lua_CFunction cannot capture; both are reset on the
    // next line so that no result of an earlier run remains.
    static LuaVirtualMachine* seen;
    static LuaVirtualMachine* nestedSeen;
    seen = nestedSeen = nullptr;
    lua_register(L, "probe", [](lua_State* state) -> int {
        seen = LuaVirtualMachine::TryGetCurrentThreadVirtualMachine();
        // A nested call from native code keeps the outer mark.
        LuaVirtualMachine* vm = LuaVirtualMachine::GetVirtualMachine(state);
        lua_getglobal(state, "inner");
        // The nested call must neither replace the mark with something else nor clear it for the
        // code still running outside. The mark is gone only after RunCode below has returned.
        vm->Call(0, 0);
        return 0;
    });
    lua_register(L, "innerProbe", [](lua_State*) -> int {
        nestedSeen = LuaVirtualMachine::TryGetCurrentThreadVirtualMachine();
        return 0;
    });
    vm.RunCode("function inner() innerProbe() end probe()");
    EXPECT_EQ(seen, &vm);
    EXPECT_EQ(nestedSeen, &vm);
    EXPECT_EQ(LuaVirtualMachine::TryGetCurrentThreadVirtualMachine(), nullptr);
    // The two lookups differ outside a call: the Try form gives null, this one ends the program.
    // The check runs in a child process.
    EXPECT_DEATH(LuaVirtualMachine::GetCurrentThreadVirtualMachine(), "s_pCurrentThreadRunningLuaVM");
}

TEST_F(LuaVirtualMachineTest, ANestedCallErrorReachesTheOuterScriptAsALuaError)
{
    lua_register(L, "callInner", [](lua_State* state) -> int {
        LuaVirtualMachine* vm = LuaVirtualMachine::GetVirtualMachine(state);
        lua_getglobal(state, "inner");
        vm->Call(0, 0);
        return 0;
    });
    LogCapture log;
    // The script's pcall receives the text of the exception that left the nested Call, not the
    // word 'deep'. The original message reaches only the log, through the handler that ran for the
    // inner call.
    vm.RunCode("function inner() error('deep') end local ok, e = pcall(callInner) return ok, e");
    EXPECT_FALSE(lua_toboolean(L, -2));
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "LuaVirtualMachine::Call error!");
    lua_pop(L, 2);
    EXPECT_TRUE(log.Contains("deep")) << log.Text();
    EXPECT_TRUE(log.Contains("stack traceback")) << log.Text();
    // Lua gives this text when the handler itself fails, so its absence shows that the handler ran
    // to its end.
    EXPECT_FALSE(log.Contains("error in error handling")) << log.Text();
}

// Runs the global "inner" through the VM given as upvalue, from inside a native function that Lua
// called; slot 1 of this frame holds the function's first argument (or inner itself, pushed on
// the main state, when there is none).
int TryCallInner(lua_State* state)
{
    auto* vm = static_cast<LuaVirtualMachine*>(lua_touserdata(state, lua_upvalueindex(1)));
    // The call runs on the main state even when Lua called this function on a coroutine, while the
    // answer is pushed on the state that asked for it.
    lua_getglobal(vm->GetState(), "inner");
    const bool ok = vm->TryCall(0, 0);
    lua_pushboolean(state, ok ? 1 : 0);
    return 1;
}

TEST_F(LuaVirtualMachineTest, AnErrorOfANestedCallIsHandledWithItsMessageAndTraceback)
{
    // Stack indexes count from the current native frame, so during a nested call index 1 is no
    // longer the error handler but the first argument of the calling function. The handler has to
    // be found in another way, and the cases below vary what lies in that slot.
    lua_pushlightuserdata(L, &vm);
    lua_pushcclosure(L, &TryCallInner, 1);
    lua_setglobal(L, "tryInner");
    vm.RunCode("function inner() error('deep failure') end");
    // Slot 1 holds in turn a string, nothing, and a function that would set a global if it were
    // called as the handler. The last two cases ask from a coroutine, whose stack is not the one
    // the nested call runs on.
    const struct {
        const char* name;
        const char* code;
    } cases[] = {
        {"from a native function", "return tryInner('first argument')"},
        {"without arguments", "return tryInner()"},
        {"whose first argument is a function", "return tryInner(function() calledAsHandler = true end)"},
        {"on a coroutine", "return coroutine.wrap(function() return tryInner('x') end)()"},
        {"on a coroutine inside a native call", "return coroutine.wrap(function() return tryInner(print) end)()"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        const unsigned boxes = Kelvane::GetMessageBoxRequestCount();
        vm.RunCode(c.code);
        // TryCall reports the failure as false, so the native function returns normally and the
        // outer script goes on.
        EXPECT_TRUE(lua_isboolean(L, -1) && !lua_toboolean(L, -1)) << c.name;
        lua_pop(L, 1);
        const std::string text = log.Text();
        EXPECT_NE(text.find("deep failure"), std::string::npos) << c.name << ": " << text;
        EXPECT_NE(text.find("stack traceback"), std::string::npos) << c.name << ": " << text;
        EXPECT_NE(text.find("in function 'error'"), std::string::npos) << c.name << ": the trace is where it failed";
        EXPECT_EQ(text.find("error in error handling"), std::string::npos) << c.name << ": " << text;
        EXPECT_EQ(Kelvane::GetMessageBoxRequestCount(), boxes + 1) << c.name;
        EXPECT_TRUE(vm.IsStackBalance()) << c.name;
    }
    EXPECT_EQ(Eval("calledAsHandler"), "nil") << "an argument of the native function was called as the handler";
}

// ---- references and values ----

TEST_F(LuaVirtualMachineTest, FunctionReferences)
{
    vm.RunCode("function seven() return 7 end notAFunction = 3");
    const int ref = vm.GetFunctionRef("seven");
    EXPECT_TRUE(vm.CanCall(ref));
    // 0 is not a reference to any function, so it can stand for "no callback".
    EXPECT_FALSE(vm.CanCall(0));
    vm.PushRef(ref);
    vm.Call(0, 1);
    EXPECT_EQ(lua_tonumber(L, -1), 7);
    lua_pop(L, 1);
    vm.FreeRef(ref);
    // A missing global and one of another type give the same text. The value looked up must be
    // popped before the exception leaves, or the stack would grow with each failed lookup.
    for (const char* name : {"missing", "notAFunction"}) {
        EXPECT_EQ(ThrownText([&] { vm.GetFunctionRef(name); }),
                  std::string("LuaVirtualMachine::RegisterFunction error! function '") + name + "' not found.");
        EXPECT_TRUE(vm.IsStackBalance());
    }
}

TEST_F(LuaVirtualMachineTest, GetRefAndFreeRefAndTheCallbackGlobal)
{
    lua_pushstring(L, "kept");
    // Takes the value off the stack and returns the number under which it can be pushed again.
    const int ref = vm.GetRef();
    EXPECT_GT(ref, 0);
    EXPECT_TRUE(vm.IsStackBalance());
    vm.PushRef(ref);
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "kept");
    lua_pop(L, 1);
    vm.FreeRef(ref);
    vm.PushRef(ref);
    // What a released slot holds is left open; the check asks only that the old value is no longer
    // there.
    EXPECT_FALSE(lua_isstring(L, -1) && std::string(lua_tostring(L, -1)) == "kept");
    lua_pop(L, 1);

    lua_pushnil(L);
    EXPECT_EQ(vm.GetRef(), LUA_REFNIL) << "nil has the runtime's nil reference";
    // Values stored as nil or not at all have these reserved numbers, so callers can release any
    // reference they hold without checking it first.
    vm.FreeRef(LUA_REFNIL);
    vm.FreeRef(LUA_NOREF);
    vm.FreeRef(0); // the registry's free-list slot is never released

    // Callback hands native code a function as a plain number. It keeps its last argument and
    // ignores the ones before it; without any argument it gives the nil reference. The receiver
    // has to release the number.
    vm.RunCode("return Callback(1, 2, function() return 'from callback' end)");
    const int callbackRef = static_cast<int>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    vm.PushRef(callbackRef);
    vm.Call(0, 1);
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "from callback") << "the last argument is referenced";
    lua_pop(L, 1);
    vm.FreeRef(callbackRef);
    vm.RunCode("return Callback()");
    EXPECT_EQ(lua_tonumber(L, -1), LUA_REFNIL);
    lua_pop(L, 1);
}

// References are taken first from slots the registry holds from the start, smallest first, then
// past them; each reads back its own value, and released ones are taken again.
TEST_F(LuaVirtualMachineTest, ManyReferencesEachKeepTheirValueAndAreReused)
{
    std::vector<int> refs;
    std::set<int> distinct;
    // The value kept under each reference is its own index, so a reference that reads back another
    // number shows a mixed-up slot.
    for (int i = 0; i < 3000; ++i) {
        lua_pushinteger(L, i);
        refs.push_back(vm.GetRef());
        distinct.insert(refs.back());
    }
    EXPECT_EQ(distinct.size(), refs.size());
    EXPECT_GT(*distinct.begin(), 0);
    // Smallest first, through the reserved slots and on past them.
    size_t consecutive = 1;
    while (consecutive < refs.size() && refs[consecutive] == refs[consecutive - 1] + 1) ++consecutive;
    // For references 5, 6, 7 the loop counts 3, the size of the list. The message reads
    // refs[consecutive], which would be past the end on success, but the streamed part is
    // evaluated only when the check fails.
    EXPECT_EQ(consecutive, refs.size()) << "reference " << consecutive << " is " << refs[consecutive];
    const auto readsBack = [&] {
        for (size_t i = 0; i < refs.size(); ++i) {
            vm.PushRef(refs[i]);
            const bool same = lua_tointeger(L, -1) == static_cast<lua_Integer>(i);
            // Popped before the comparison is acted on, so a mismatch leaves the stack balanced as
            // well.
            lua_pop(L, 1);
            if (!same) return false;
        }
        return true;
    };
    EXPECT_TRUE(readsBack());
    // Every second reference is released and taken again with the same index as its value. The
    // untouched ones in between must still read back, which shows that no live slot was handed out
    // twice.
    for (size_t i = 0; i < refs.size(); i += 2) vm.FreeRef(refs[i]);
    for (size_t i = 0; i < refs.size(); i += 2) {
        lua_pushinteger(L, static_cast<lua_Integer>(i));
        refs[i] = vm.GetRef();
    }
    EXPECT_TRUE(readsBack());
    // 1500 released and 1500 taken: if the freed numbers are used first, none can exceed the
    // highest number handed out before.
    EXPECT_LE(*std::max_element(refs.begin(), refs.end()), *distinct.rbegin()) << "released references are reused";
    for (int ref : refs) vm.FreeRef(ref);
    EXPECT_TRUE(vm.IsStackBalance());
    // The machine still runs code that takes references of its own.
    vm.RunCode("return Callback(function() return 'still' end)");
    const int callbackRef = static_cast<int>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    vm.PushRef(callbackRef);
    vm.Call(0, 1);
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "still");
    lua_pop(L, 1);
    vm.FreeRef(callbackRef);
}

TEST_F(LuaVirtualMachineTest, IsNullIsTrueOnlyForNil)
{
    struct Case {
        const char* code;
        bool null;
    };
    // false, 0 and the empty string are included because C++ habits would treat them as null; in
    // Lua they are values different from nil.
    const std::vector<Case> cases = {
        {"return nil", true}, {"return false", false}, {"return 0", false},
        {"return ''", false}, {"return {}", false},    {"return print", false},
    };
    for (const Case& c : cases) {
        vm.RunCode(c.code);
        EXPECT_EQ(vm.IsNull(), c.null) << c.code;
        // Drops the top value whatever its type, as most of these cases are not nil; a value left
        // behind would show in the balance check at the end.
        vm.PopNull();
    }
    vm.PushNull();
    EXPECT_TRUE(vm.IsNull());
    vm.PopNull();
    EXPECT_TRUE(vm.IsStackBalance());
}

TEST_F(LuaVirtualMachineTest, PushObjectOfNullIsNilAndPopObjectRefusesOtherValues)
{
    vm.PushObject(nullptr, "Vector2");
    EXPECT_TRUE(vm.IsNull());
    vm.PopNull();
    // A number, a plain table and nil are all refused. The value is popped even though the call
    // throws, so the caller has nothing to clean up.
    for (const char* code : {"return 1", "return {}", "return nil"}) {
        vm.RunCode(code);
        EXPECT_EQ(ThrownText([&] { vm.PopObject("Vector2"); }),
                  "LuaVirtualMachine::PopObject error! User type 'Vector2' not found.")
            << code;
        EXPECT_TRUE(vm.IsStackBalance()) << code;
    }
}

// ---- global hooks ----

std::shared_ptr<LuaCallback> MakeCallback(LuaVirtualMachine& vm, const char* code)
{
    // The chunk leaves its function on the stack, where the LuaCallback constructor finds it.
    vm.RunCode(code);
    return std::make_shared<LuaCallback>(&vm);
}

TEST_F(LuaVirtualMachineTest, GlobalHooksHaveOneBasedIdsAndUniqueNames)
{
    auto a = MakeCallback(vm, "return function() return 'a' end");
    auto b = MakeCallback(vm, "return function() return 'b' end");
    auto c = MakeCallback(vm, "return function() return 'c' end");
    auto again = MakeCallback(vm, "return function() return 'again' end");
    EXPECT_EQ(vm.AddGlobalHook("a", a), 1u);
    EXPECT_EQ(vm.AddGlobalHook("b", b), 2u);
    EXPECT_EQ(vm.AddGlobalHook("c", c), 3u);
    // The name is refused before anything is stored: the id and the hook found under 'a' are still
    // those of the first.
    EXPECT_EQ(ThrownText([&] { vm.AddGlobalHook("a", again); }), "Cannot add global hook, the hook name is exist:a");
    EXPECT_EQ(vm.GetGlobalHookID("a"), 1u);
    EXPECT_EQ(vm.GetGlobalHook("a"), a.get()) << "the first hook stays";
    EXPECT_EQ(vm.GetGlobalHook(3u), c.get());
    EXPECT_EQ(vm.GetGlobalHook("none"), nullptr);
    // Ids start at 1, which leaves 0 free to mean that the name is unknown.
    EXPECT_EQ(vm.GetGlobalHookID("none"), 0u);
    // With three hooks the valid ids are 1 to 3. These lie just below and just above the range and
    // at the largest unsigned value. A lookup by id throws, while one by an unknown name returns
    // null.
    for (unsigned id : {0u, 4u, 0xFFFFFFFFu}) {
        try {
            vm.GetGlobalHook(id);
            ADD_FAILURE() << id;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid vector<T> subscript") << id;
        }
    }

    LuaCallback* hook = vm.GetGlobalHook("b");
    // Begin puts the hook's function on the stack and End calls it, here with no arguments and one
    // result. Arguments would be pushed between the two.
    hook->CallbackBegin();
    hook->CallbackEnd(0, 1);
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "b");
    lua_pop(L, 1);
    // Leaves the machine as the only owner, so the shutdown can release these hooks while their
    // state still exists. The refused hook was not stored and does not count here.
    a.reset();
    b.reset();
    c.reset();
    vm.Shutdown(); // releases the hooks it holds alone
    vm.Start();
    L = vm.GetState();
    EXPECT_EQ(vm.GetGlobalHook("a"), nullptr) << "hooks live until shutdown";
}

TEST_F(LuaVirtualMachineTest, ShutdownWithAHookHeldElsewhereWarnsAndTheHookReleasesNothingLater)
{
    // This pointer stays a second owner across the shutdown, so the callback outlives the state
    // its reference belongs to.
    auto held = MakeCallback(vm, "return function() end");
    vm.AddGlobalHook("held", held);
    LogCapture log;
    vm.Shutdown();
    EXPECT_TRUE(log.Contains("'held' is still held elsewhere")) << log.Text();
    held.reset(); // its state is gone: nothing is touched
    vm.Start();
    L = vm.GetState();
}

// ---- module names ----

TEST(LuaModuleNames, NamesBecomePathsAndRedirectResultsBecomeNames)
{
    struct PathCase {
        const char* name;
        const char* path;
    };
    for (const PathCase& c : std::vector<PathCase>{{"a.b.c", "a/b/c.lua"}, {"main", "main.lua"}, {"x", "x.lua"}})
        EXPECT_EQ(LuaVirtualMachine::ModuleNameToPath(c.name), c.path) << c.name;

    struct NameCase {
        const char* root;
        const char* resPath;
        const char* name;
    };
    // Slashes of the root become dots as well, so x/y with m/n.lua gives x.y.m.n. An empty root
    // adds no leading dot. Only an ending ".lua" is cut: m/n.lua.txt keeps its whole name, and a
    // file called just "lua" has no ending to cut.
    const std::vector<NameCase> names = {
        {"x/y", "m/n.lua", "x.y.m.n"},
        {"base", "scripts/item.lua", "base.scripts.item"},
        {"", "m/n.lua.txt", "m.n.lua.txt"},
        {"", "main.lua", "main"},
        {"Entrance", "a.lua", "Entrance.a"},
        {"r", "lua", "r.lua"},
    };
    for (const NameCase& c : names)
        EXPECT_EQ(LuaVirtualMachine::ResPathToModuleName(c.root, c.resPath), c.name) << c.root << " " << c.resPath;
}

TEST(LuaModuleNames, CodeInfoIsOneLineAndQuotesWhatItEmbeds)
{
    // This text is put in front of a script. It hides the global require behind a local one that
    // asks __redirect with the script's own root and path, keeps the answer for each name, and
    // passes the resolved name to the original require. That is how the same name can mean
    // different files in different scripts.
    EXPECT_EQ(LuaVirtualMachine::MakeCodeInfo("base", "scripts/item.lua", "base.scripts.item"),
              "local __CODE_INFO__ = {     baseName = \"base\",     filePath = \"scripts/item.lua\",     name = "
              "\"base.scripts.item\",     redirectCache = {}, } local __oldreq = require local require = "
              "function(modName)     if __CODE_INFO__.redirectCache[modName] == nil then         local rs = "
              "__redirect(__CODE_INFO__.baseName, __CODE_INFO__.filePath, modName)         "
              "__CODE_INFO__.redirectCache[modName] = rs         return __oldreq(rs)     end     return "
              "__oldreq(__CODE_INFO__.redirectCache[modName]) end ");
    // Quotes, backslashes and line breaks have to stay data inside the string literals. A quote
    // left as it is would end the literal and let the rest of the name run as code; a raw line
    // break would shift the line numbers of the script that follows.
    const IString hostile = LuaVirtualMachine::MakeCodeInfo("a\"b", "c\\d\ne", "n\"); os.exit(1) --");
    EXPECT_EQ(hostile.Str().find('\n'), std::string::npos) << "line numbers of the script stay right";
    EXPECT_NE(hostile.Str().find("baseName = \"a\\\"b\""), std::string::npos) << hostile.Str();
    EXPECT_NE(hostile.Str().find("filePath = \"c\\\\d\\ne\""), std::string::npos) << hostile.Str();
}

// ---- loading scripts ----

class LuaLoaderTest : public LuaTest::VMTest {
protected:
    void SetUp() override
    {
        // The files are written before the machine starts; the constructor of the member below has
        // already set up the asset folder by then.
        files.Write("mods/m/scripts/main.lua", "local util = require 'util2'\nreturn util.name .. '+' .. __CODE_INFO__.name");
        files.Write("mods/m/scripts/util2.lua", "return { name = 'beside' }");
        // The three dots are the arguments of the chunk. require passes the module name there, so
        // the test can see under which name the file was loaded.
        files.Write("mods/m/util3.lua", "return { name = 'root ' .. ... }");
        files.Write("mods/m/lib/x.lua", "return 'x of m'");
        files.Write("plain/y.lua", "return 'plain y'");
        files.Write("mods/m/bad.lua", "this is not lua");
        LuaTest::VMTest::SetUp();
        // Binds the first part of a module name to a folder: m.lib.x is the file lib/x.lua in
        // mods/m. Modules under plain have no root and are found by their path alone.
        vm.GetFileRedirect().AddPath("m", "mods/m");
    }
    LuaTest::ScriptFiles files;
};

TEST_F(LuaLoaderTest, RequireFindsModulesThroughRootsAndPlainPaths)
{
    struct Case {
        const char* code;
        const char* result;
    };
    // The order matters: the last case reads the module that the first one loaded.
    const std::vector<Case> cases = {
        {"require('m.lib.x')", "x of m"},
        {"require('plain.y')", "plain y"},
        {"require('m.util3').name", "root m.util3"},
        {"package.loaded['m.lib.x']", "x of m"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.code), c.result) << c.code;
}

TEST_F(LuaLoaderTest, ScriptsRequireRelativeToTheirOwnFolderAndRoot)
{
    // main.lua asks for plain 'util2', which exists only beside it in scripts. The result joins
    // that module's name with the name main.lua has in its own code info.
    vm.RunMainCode("m", "scripts/main.lua");
    ASSERT_TRUE(vm.IsStackBalance(1));
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "beside+m.scripts.main");
    lua_pop(L, 1);
    // require stores a module under the name it is given, here the resolved one. Scripts that
    // reach the file by different relative names therefore share one copy instead of each running
    // it again.
    EXPECT_EQ(Eval("package.loaded['m.scripts.util2'].name"), "beside") << "loaded under the redirected name";
}

TEST_F(LuaLoaderTest, RequireOfAMissingModuleIsAnErrorNamingIt)
{
    vm.RunCode("return pcall(require, 'no.such.thing')");
    EXPECT_FALSE(lua_toboolean(L, -2));
    const std::string message = lua_tostring(L, -1);
    lua_pop(L, 2);
    EXPECT_NE(message.find("module 'no.such.thing' not found"), std::string::npos) << message;
    // The message also lists the path that was tried, which is what a script author needs to find
    // a misplaced file.
    EXPECT_NE(message.find("no/such/thing.lua"), std::string::npos) << message;

    // Inside a script file, require first goes through the redirect step, so the failure comes
    // from there and travels out through RunMainCode as a C++ exception.
    files.Write("mods/m/asks.lua", "return require('missing.mod')");
    const std::string text = ThrownText([&] { vm.RunMainCode("m", "asks.lua"); });
    EXPECT_NE(text.find("missing/mod.lua"), std::string::npos) << text;
}

TEST_F(LuaLoaderTest, LoaderErrorsInsideCoroutinesArriveOnTheCoroutine)
{
    files.Write("mods/m/asks.lua", "return require('missing.mod')");
    struct Case {
        const char* call;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"__redirect('m', 'a.lua', 'nowhere.mod')", "_PreRedirectModule() error: Cannot redirect file: nowhere/mod.lua"},
        {"__get_code('nothing.here')", "_CustomLoader() error! Cannot open path: \"nothing/here.lua\""},
        {"require('m.asks')", "_PreRedirectModule() error: Cannot redirect file: missing/mod.lua"},
    };
    for (const Case& c : cases) {
        // The failing call sits in a pcall inside the coroutine. Expected are true for the resume,
        // false from the pcall, and the message. An error raised on the main state instead would
        // miss that inner pcall.
        const std::string code = std::string("local co = coroutine.create(function() return pcall(function() return ") +
                                 c.call + " end) end) local resumed, ok, e = coroutine.resume(co) return resumed, ok, e";
        vm.RunCode(code.c_str());
        EXPECT_TRUE(lua_toboolean(L, -3)) << c.call;
        EXPECT_FALSE(lua_toboolean(L, -2)) << c.call;
        const std::string message = lua_isstring(L, -1) ? lua_tostring(L, -1) : "<not a string>";
        EXPECT_NE(message.find(c.message), std::string::npos) << c.call << ": " << message;
        lua_pop(L, 3);
    }
}

TEST_F(LuaLoaderTest, ModuleNamesThatCouldLeaveTheirFolderAreRefused)
{
    // Dots become slashes in a path, so leading, doubled or trailing dots would make empty parts;
    // a leading slash, a doubled slash and a backslash are refused too. The backslash is escaped
    // for both C++ and Lua, so the module name holds just one.
    for (const char* name : {"..secret", "a..b", "a.", "/etc/passwd", "a\\\\b", "a//b"}) {
        vm.RunCode((std::string("return pcall(require, '") + name + "')").c_str());
        EXPECT_FALSE(lua_toboolean(L, -2)) << name;
        const std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        EXPECT_NE(message.find("invalid module name"), std::string::npos) << name << ": " << message;
        lua_pop(L, 2);
    }
}

TEST_F(LuaLoaderTest, AModuleThatDoesNotCompileGivesTheCompilerMessage)
{
    vm.RunCode("return pcall(require, 'm.bad')");
    EXPECT_FALSE(lua_toboolean(L, -2));
    const std::string message = lua_tostring(L, -1);
    lua_pop(L, 2);
    // The error has to name the module as well as the place, since the failing text is not the one
    // that called require. The parser reads 'this' as a name and stops at the next word, hence
    // near 'is'.
    EXPECT_NE(message.find("m.bad"), std::string::npos) << message;
    EXPECT_NE(message.find("near 'is'"), std::string::npos) << message;
}

TEST_F(LuaLoaderTest, BuiltinScriptsAreTheLastPlaceSearchedAndProbingReportsNothing)
{
    // Cleared first, so that any text found afterwards comes from this require. The redirect step
    // fails for a built-in name, which is expected here and must not turn up in the next error
    // box.
    Kelvane::_GetNotifyInfo().notifyText = IString();
    EXPECT_EQ(Eval("type(require('HotfixEngine').run)"), "function");
    EXPECT_TRUE(Kelvane::_GetNotifyInfo().notifyText.Empty())
        << "the failed redirect probe added: " << Kelvane::_GetNotifyInfo().notifyText.Str();
    // In a script file the local require asks __redirect first, a different way from the one
    // above, and it has to reach the built-in scripts as well.
    files.Write("mods/m/needsbuiltin.lua", "return type(require('HotfixEngine').init)");
    vm.RunMainCode("m", "needsbuiltin.lua");
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "function") << "scripts from files reach the built-ins too";
    lua_pop(L, 1);
}

TEST_F(LuaLoaderTest, GetCodeGivesTheCodeInfoAndTheTextAndFailsForMissingModules)
{
    vm.RunCode("return __get_code('m.lib.x')");
    const std::string code = lua_tostring(L, -1);
    lua_pop(L, 1);
    // The result is exactly what the loader compiles for a module: the code info with root m and
    // path lib/x.lua, then the unchanged text of the file.
    EXPECT_EQ(code, LuaVirtualMachine::MakeCodeInfo("m", "lib/x.lua", "m.lib.x").Str() + "return 'x of m'");
    vm.RunCode("return pcall(__get_code, 'nothing.here')");
    EXPECT_FALSE(lua_toboolean(L, -2));
    EXPECT_EQ(std::string(lua_tostring(L, -1)),
              "_CustomLoader() error! Cannot open path: \"nothing/here.lua\" from model \"nothing.here\"");
    lua_pop(L, 2);
}

TEST_F(LuaLoaderTest, RedirectResolvesRelativeToTheAskingFile)
{
    struct Case {
        const char* args;
        const char* result;
    };
    // util2 lies beside the asking file and util3 only at its root, so both places are searched
    // before the name is taken as a full one. Empty strings and nil both mean that no file is
    // asking.
    const std::vector<Case> cases = {
        {"'m', 'scripts/main.lua', 'util2'", "m.scripts.util2"},
        {"'m', 'scripts/main.lua', 'util3'", "m.util3"},
        {"'m', 'scripts/main.lua', 'plain.y'", "plain.y"},
        {"'', '', 'm.lib.x'", "m.lib.x"},
        {"nil, nil, 'plain.y'", "plain.y"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(std::string("__redirect(") + c.args + ")"), c.result) << c.args;
    vm.RunCode("return pcall(__redirect, 'm', 'scripts/main.lua', 'nowhere')");
    const std::string message = lua_tostring(L, -1);
    lua_pop(L, 2);
    EXPECT_EQ(message, "_PreRedirectModule() error: Cannot redirect file: nowhere.lua (From (m) at scripts/main.lua)");
}

TEST_F(LuaLoaderTest, RunMainCodeOfAMissingFileNamesIt)
{
    // No script is asking when main code starts, so the part after "at" is empty in the message; a
    // null root is shown as "File system".
    const std::string text = ThrownText([&] { vm.RunMainCode("m", "absent.lua"); });
    EXPECT_EQ(text, "LuaVirtualMachine::RunMainCode(const char * path) error: Cannot redirect file: absent.lua (From (m) "
                    "at )");
    EXPECT_TRUE(vm.IsStackBalance());
    const std::string noRoot = ThrownText([&] { vm.RunMainCode(nullptr, "absent.lua"); });
    EXPECT_NE(noRoot.find("(From (File system) at )"), std::string::npos) << noRoot;
}

// ---- hot update ----

TEST_F(LuaLoaderTest, HotUpdateReloadsChangedModulesOfItsRootsInPlace)
{
    files.Write("mods/m/hot.lua", "local M = {count = 0} function M.value() return 'old' end return M");
    files.Write("plain/cold.lua", "return { value = function() return 'cold' end }");
    vm.AddHotUpdateRootPath("m");
    // An unknown root must not stop the update of the others.
    vm.AddHotUpdateRootPath("unbound"); // no such redirect root: left out
    vm.RunCode("hot = require('m.hot') hot.count = 5 cold = require('plain.cold')");
    // m.hot is already loaded at this point, so the engine starts now and knows the old text. The
    // first update can then find the change; set up before the module was loaded, it would have
    // nothing to compare with, as the next test shows.
    vm.InitHotUpdateCode();
    // The file's count is 0 while the running module holds 5. An update replaces functions and
    // adds missing fields but leaves existing data, so the 5 must remain.
    files.Write("mods/m/hot.lua",
                "local M = {count = 0, added = 'new field'} function M.value() return 'new' end return M");
    files.Write("plain/cold.lua", "return { value = function() return 'changed' end }");
    LogCapture log;
    vm.DoHotUpdate();
    EXPECT_EQ(Eval("hot.value()"), "new");
    EXPECT_EQ(Eval("hot.count"), "5") << "the module's data is kept";
    EXPECT_EQ(Eval("hot.added"), "new field");
    EXPECT_EQ(Eval("hot == require('m.hot')"), "true") << "patched in place";
    EXPECT_EQ(Eval("cold.value()"), "cold") << "modules outside the roots are left alone";
    EXPECT_TRUE(log.Contains("[SCRIPT][DEBUG]Hotfixing...")) << log.Text();
    EXPECT_TRUE(log.Contains("[Hotfix] updated m.hot")) << log.Text();
    EXPECT_TRUE(log.Contains("[SCRIPT][DEBUG]Hotfix finish.")) << log.Text();

    LogCapture quiet;
    // The first update has to remember the text it applied, or the same change would be found
    // again each time.
    vm.DoHotUpdate();
    EXPECT_FALSE(quiet.Contains("[Hotfix] updated")) << "unchanged code is not reloaded";
}

// A machine whose roots have no module loaded when the update code is set up (a game machine
// before its mods' scripts run) loads the update engine only at its first update, and updates
// the modules it has loaded since as a machine that loaded the engine at once would.
TEST_F(LuaLoaderTest, HotUpdateSetUpBeforeAnyModuleOfItsRootsLoadsTheEngineAtTheFirstUpdate)
{
    files.Write("mods/m/late.lua", "local M = {n = 0} function M.value() return 'first' end return M");
    vm.AddHotUpdateRootPath("m");
    vm.RunCode("before = require('plain.y')"); // outside the roots: no reason to start early
    vm.InitHotUpdateCode();
    EXPECT_EQ(Eval("tostring(package.loaded['HotfixEngine'])"), "nil");
    // Loaded after the setup and changed while running; the 7 must survive the later update.
    vm.RunCode("late = require('m.late') late.n = 7");
    {
        // The first update sees the module for the first time: nothing to compare with yet.
        LogCapture log;
        vm.DoHotUpdate();
        EXPECT_EQ(Eval("type(package.loaded['HotfixEngine'])"), "table");
        EXPECT_FALSE(log.Contains("[Hotfix] updated")) << log.Text();
        EXPECT_FALSE(log.Contains("[SCRIPT][ERROR]")) << log.Text();
    }
    // The first update has recorded the old text, so this is the first change the engine can see.
    files.Write("mods/m/late.lua", "local M = {n = 0} function M.value() return 'second' end return M");
    LogCapture log;
    vm.DoHotUpdate();
    EXPECT_TRUE(log.Contains("[Hotfix] updated m.late")) << log.Text();
    EXPECT_EQ(Eval("late.value()"), "second");
    EXPECT_EQ(Eval("late.n"), "7");
}

TEST_F(LuaLoaderTest, HotUpdateRunsOnceForEachRequestAndSurvivesBrokenCode)
{
    files.Write("mods/m/hot2.lua", "return { v = function() return 1 end }");
    vm.AddHotUpdateRootPath("m");
    vm.RunCode("hot2 = require('m.hot2')");
    vm.InitHotUpdateCode();
    // The closing brace of the table is missing. The new text must be compiled before anything is
    // replaced, so that the old function, which returns 1, stays in use.
    files.Write("mods/m/hot2.lua", "return { v = function() return 2 end");
    {
        LogCapture log;
        vm.CheckHotUpdate();
        EXPECT_FALSE(log.Contains("Hotfixing...")) << "nothing was asked for";
        // Only marks a request. CheckHotUpdate carries it out at the next call and clears it, so
        // that checking regularly does not repeat the update.
        vm.SetReadyToHotUpdate();
        vm.CheckHotUpdate();
        EXPECT_TRUE(log.Contains("[Hotfix] m.hot2 does not compile")) << log.Text();
        EXPECT_EQ(Eval("hot2.v()"), "1");
    }
    {
        LogCapture log;
        vm.CheckHotUpdate();
        EXPECT_FALSE(log.Contains("Hotfixing...")) << "the request was used up";
    }
    // Replaces the global function that DoHotUpdate calls with one that fails. The error goes to
    // the log and the closing line is still written, so a broken update does not stop the host.
    vm.RunCode("function __do_hot_update() error('update script failed') end");
    LogCapture log;
    vm.DoHotUpdate(); // logged, never thrown
    EXPECT_TRUE(log.Contains("update script failed")) << log.Text();
    EXPECT_TRUE(log.Contains("Hotfix finish.")) << log.Text();
}

TEST_F(LuaLoaderTest, HotUpdateWithoutTheUpdateCodeIsQuiet)
{
    // InitHotUpdateCode is not called here. Updating anyway, even twice, must log its usual lines
    // without an error or a box.
    const unsigned boxes = Kelvane::GetMessageBoxRequestCount();
    LogCapture log;
    vm.DoHotUpdate();
    vm.DoHotUpdate();
    EXPECT_TRUE(log.Contains("Hotfix finish.")) << log.Text();
    EXPECT_FALSE(log.Contains("[SCRIPT][ERROR]")) << log.Text();
    EXPECT_EQ(Kelvane::GetMessageBoxRequestCount(), boxes);
}

TEST_F(LuaLoaderTest, OutsideDevelopmentModeHotUpdateDoesNothing)
{
    // The mode is a setting of the whole process, not of this machine. It is checked when a root
    // is added as well as when the update code is set up, so the list stays empty and
    // __do_hot_update is not defined.
    Kelvane::g_debugConfig.SetDevMode(false);
    vm.AddHotUpdateRootPath("m");
    EXPECT_EQ(vm.GetHotUpdateRootPaths().Count(), 0);
    vm.InitHotUpdateCode();
    EXPECT_EQ(Eval("type(__do_hot_update)"), "nil");
    LogCapture log;
    vm.SetReadyToHotUpdate();
    vm.CheckHotUpdate();
    // Called directly, without the request flag, to show that the update itself also checks the
    // mode.
    vm.DoHotUpdate();
    EXPECT_FALSE(log.Contains("Hotfixing...")) << log.Text();
    Kelvane::g_debugConfig.SetDevMode(true);
    vm.AddHotUpdateRootPath("m");
    vm.AddHotUpdateRootPath("x");
    vm.RemoveHotUpdateRootPath("m");
    // Removing a root that is not in the list changes nothing; x remains and has moved to the
    // front.
    vm.RemoveHotUpdateRootPath("absent");
    ASSERT_EQ(vm.GetHotUpdateRootPaths().Count(), 1);
    EXPECT_EQ(vm.GetHotUpdateRootPaths()[0], "x");
}

} // namespace
