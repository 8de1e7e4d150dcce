#pragma once
// For the targets that compile Lua traces over and over: LuaJIT's machine-code areas made writable
// and executable once, when LuaJIT maps them, instead of switched between writable and executable
// around every trace it compiles.
//
// Each switch is an mprotect call, and on the campaign's virtual machines every call that takes
// write or execute permission away flushes the address space's TLB, which the hypervisor makes
// costly: a third of such a target's time went there. The traces, their machine code and what the
// code does are the same; only the area's write protection while the code runs is gone, which no
// target checks.
//
// Only the calls LuaJIT itself makes are touched (known by their return address); every other
// caller goes through the sanitiser's own wrappers as before. Only builds under clang's
// AddressSanitizer (the libFuzzer programs), whose wrappers these calls go on to, compile it.
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_FUZZ_JIT_AREA 1
#endif
#endif

#ifdef KV_FUZZ_JIT_AREA
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/types.h>

#include <cstddef>

#include <lua.hpp>

extern "C" void* __interceptor_mmap64(void* address, size_t size, int protection, int flags, int fd, off_t offset);
extern "C" int __interceptor_mprotect(void* address, size_t size, int protection);

namespace KvFuzz {

// Whether the code at the address lies in the LuaJIT library.
inline bool InLuaJit(const void* address)
{
    static const void* const base = [] {
        Dl_info info{};
        return dladdr(reinterpret_cast<const void*>(&lua_newstate), &info) != 0 ? info.dli_fbase : nullptr;
    }();
    Dl_info info{};
    return base != nullptr && dladdr(address, &info) != 0 && info.dli_fbase == base;
}

} // namespace KvFuzz

// LuaJIT maps its machine-code areas (and nothing else, with the C heap as the states' allocator)
// anonymous and writable; they are made executable as well from the start.
extern "C" void* mmap64(void* address, size_t size, int protection, int flags, int fd, off_t offset)
{
    if (fd == -1 && protection == (PROT_READ | PROT_WRITE) && KvFuzz::InLuaJit(__builtin_return_address(0)))
        protection |= PROT_EXEC;
    return __interceptor_mmap64(address, size, protection, flags, fd, offset);
}

// LuaJIT's only protection switches are those of its machine-code areas, which already allow both.
extern "C" int mprotect(void* address, size_t size, int protection)
{
    if (KvFuzz::InLuaJit(__builtin_return_address(0))) return 0;
    return __interceptor_mprotect(address, size, protection);
}
#endif
