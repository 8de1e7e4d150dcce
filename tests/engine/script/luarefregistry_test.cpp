// Named Lua references per VM: first value wins, absent names give nil, VMs without names are
// forgotten, and nothing is ever released into a closed or restarted state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/luarefregistry.h"
#include "script/luavirtualmachine.h"
#include "support/kvluatest.h"

using Kelvane::LuaRefRegistry;
using Kelvane::LuaRefRegistryWrapper;
using Kelvane::LuaVirtualMachine;

namespace {

// Checks how values are kept by name for each VM, using real states and the count of live
// references to see that nothing leaks or is released twice. The helpers carry a value through the
// Lua stack: Add runs a chunk that leaves the value on top for the registry to take, and Get turns
// what the registry pushes into text and pops it. Since both leave the stack as they found it, the
// balance checks speak for the registry alone.
class LuaRefRegistryTest : public LuaTest::VMTest {
protected:
    void Add(LuaRefRegistry& registry, LuaVirtualMachine& machine, const char* name, const char* valueCode)
    {
        machine.RunCode((std::string("return ") + valueCode).c_str());
        registry.Add(&machine, name);
    }
    // tostring of the value kept under name, popped.
    std::string Get(LuaRefRegistry& registry, LuaVirtualMachine& machine, const char* name)
    {
        registry.Get(&machine, name);
        lua_State* state = machine.GetState();
        lua_getglobal(state, "tostring");
        // The registry pushed the value first, so tostring has to be moved below it: lua_call
        // expects the function under its arguments.
        lua_insert(state, -2);
        lua_call(state, 1, 1);
        // Copied before the pop, because Lua owns the characters only while the string is
        // reachable.
        std::string text = lua_tostring(state, -1);
        lua_pop(state, 1);
        return text;
    }
};

TEST_F(LuaRefRegistryTest, TheFirstValueOfANameStaysAndAbsentNamesGiveNil)
{
    // The state already holds references of its own after the start, so counts are compared with
    // this one and not with zero.
    const int before = LiveReferences();
    LuaRefRegistry registry;
    Add(registry, vm, "k", "'first'");
    Add(registry, vm, "k", "'second'");
    EXPECT_TRUE(vm.IsStackBalance()) << "Add takes the value off the stack";
    EXPECT_EQ(Get(registry, vm, "k"), "first");
    EXPECT_EQ(LiveReferences(), before + 1) << "the refused second value is not kept";
    EXPECT_EQ(Get(registry, vm, "absent"), "nil");
    EXPECT_EQ(Get(registry, vm, nullptr), "nil");
    registry.Remove(&vm, "k");
    EXPECT_EQ(Get(registry, vm, "k"), "nil");
    EXPECT_EQ(LiveReferences(), before);
    registry.Remove(&vm, "k"); // absent now: nothing happens
    registry.Remove(&vm, "never");
}

TEST_F(LuaRefRegistryTest, AVMIsForgottenWithItsLastNameAndRemoveAllOfOneVMLeavesTheOthers)
{
    LuaVirtualMachine other;
    other.Start();
    LuaRefRegistry registry;
    Add(registry, vm, "a", "'vm a'");
    Add(registry, vm, "b", "{}");
    Add(registry, other, "a", "'other a'");
    EXPECT_EQ(registry.VMCount(), 2u);
    // The same name was added for both machines with different values; a lookup that ignored the
    // machine would give 'vm a' here.
    EXPECT_EQ(Get(registry, other, "a"), "other a") << "names are per VM";

    registry.Remove(&vm, "a");
    EXPECT_EQ(registry.VMCount(), 2u);
    registry.Remove(&vm, "b");
    EXPECT_EQ(registry.VMCount(), 1u) << "the last name removed forgets the VM";
    EXPECT_EQ(registry.NameCount(&vm), 0u);

    Add(registry, vm, "c", "'c'");
    registry.RemoveAll(&other);
    EXPECT_EQ(Get(registry, other, "a"), "nil");
    EXPECT_EQ(Get(registry, vm, "c"), "c") << "RemoveAll(vm) leaves the other VMs' names";
    registry.RemoveAll();
    EXPECT_EQ(registry.VMCount(), 0u);
    EXPECT_TRUE(other.IsStackBalance());
}

TEST_F(LuaRefRegistryTest, DestroyingOrCopyingARegistryReleasesEachReferenceOnce)
{
    const int before = LiveReferences();
    {
        LuaRefRegistry registry;
        Add(registry, vm, "x", "'x'");
        Add(registry, vm, "y", "'y'");
        LuaRefRegistry copy(registry);
        // Two names in two registries make four references. Shared reference numbers would be
        // released twice when both registries end.
        EXPECT_EQ(LiveReferences(), before + 4) << "the copy holds references of its own";
        registry.RemoveAll();
        EXPECT_EQ(Get(copy, vm, "y"), "y");
        LuaRefRegistry assigned;
        Add(assigned, vm, "z", "'z'");
        // Assignment has to release the reference of 'z' first and then take its own for 'x' and
        // 'y'. The count after the block shows whether all three registries gave theirs back.
        assigned = copy;
        EXPECT_EQ(Get(assigned, vm, "z"), "nil");
        EXPECT_EQ(Get(assigned, vm, "x"), "x");
    }
    EXPECT_EQ(LiveReferences(), before);
}

TEST_F(LuaRefRegistryTest, NamesOfAClosedStateAreForgottenWithoutTouchingTheNewOne)
{
    LuaRefRegistry registry;
    Add(registry, vm, "old", "'old value'");
    vm.Shutdown();
    vm.Start();
    // The fixture's pointer still names the closed state and must be renewed before it is used.
    L = vm.GetState();
    std::vector<int> refs;
    for (int i = 0; i < 3; ++i) {
        lua_pushinteger(L, 100 + i);
        // These are taken before the registry is used again, so they may get the number that 'old'
        // had in the closed state. Releasing that stale number would free one of them, and the
        // loop at the end would no longer read 100, 101 and 102.
        refs.push_back(vm.GetRef());
    }
    Add(registry, vm, "new", "'fresh'");
    EXPECT_EQ(Get(registry, vm, "old"), "nil") << "the names of the earlier start are gone";
    registry.RemoveAll();
    for (int i = 0; i < 3; ++i) {
        vm.PushRef(refs[static_cast<size_t>(i)]);
        EXPECT_EQ(lua_tointeger(L, -1), 100 + i);
        lua_pop(L, 1);
    }
}

TEST_F(LuaRefRegistryTest, RegistryOfAStoppedVMSaysSo)
{
    LuaVirtualMachine stopped;
    LuaRefRegistry registry;
    EXPECT_EQ(KvTest::ThrownText([&] { registry.Get(&stopped, "x"); }), "Lua VM is not started at LuaRefRegistry::Get.");
    EXPECT_EQ(KvTest::ThrownText([&] { registry.Add(&stopped, "x"); }), "Lua VM is not started at LuaRefRegistry::Add.");
    // Unlike Get and Add, removing from a stopped machine returns quietly, so cleanup code need
    // not check the machine first.
    registry.Remove(&stopped, "x");
    registry.RemoveAll(&stopped);
}

TEST_F(LuaRefRegistryTest, WrapperCopiesShareOneRegistry)
{
    LuaRefRegistryWrapper wrapper;
    LuaRefRegistryWrapper shared = wrapper;
    vm.RunCode("return 'shared value'");
    wrapper.Add(&vm, "n");
    shared.Get(&vm, "n");
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "shared value");
    lua_pop(L, 1);
    EXPECT_EQ(&shared.GetRegistry(), &wrapper.GetRegistry());
    shared.Remove(&vm, "n");
    wrapper.Get(&vm, "n");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    // The name is added afresh before each form of RemoveAll, so both have something to remove;
    // each is called on one copy and checked through the other.
    vm.RunCode("return 1");
    wrapper.Add(&vm, "m");
    shared.RemoveAll(&vm);
    EXPECT_EQ(wrapper.GetRegistry().VMCount(), 0u);
    vm.RunCode("return 2");
    wrapper.Add(&vm, "m");
    shared.RemoveAll();
    EXPECT_EQ(wrapper.GetRegistry().VMCount(), 0u);
}

} // namespace
