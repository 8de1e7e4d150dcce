#pragma once
// The thread's callback stub index (the side whose callback listeners run) for a scope's life;
// the index before it comes back at the end.
#include "script/luacallback.h"

class StubIndexScope {
public:
    explicit StubIndexScope(unsigned index) : m_previous(Kelvane::LuaCallback::GetCurrentStubIndex())
    {
        if (index != m_previous) Kelvane::LuaCallback::SetCurrentStubIndex(index);
    }
    ~StubIndexScope()
    {
        if (Kelvane::LuaCallback::GetCurrentStubIndex() != m_previous) Kelvane::LuaCallback::SetCurrentStubIndex(m_previous);
    }
    StubIndexScope(const StubIndexScope&) = delete;
    StubIndexScope& operator=(const StubIndexScope&) = delete;

private:
    unsigned m_previous;
};
