#pragma once
// Listener sets. Listeners<T> is a generation-checked table of callbacks; the id returned when a
// callback is added is its listener id. CommonListeners<T> pairs a table of native callbacks with
// a table of script callbacks. A set belongs to the thread that fires its events.
#include <memory>
#include <utility>

#include "utils/kventitymanager.h"

namespace Kelvane {

class LuaCallback;

template <class T>
class Listeners : public EntityManager<T, 0> {
    using Base = EntityManager<T, 0>;

public:
    // While a firing runs, flushing is held back until the next firing, so that a listener which
    // fires the same set again (or flushes it) cannot release a callback that is still running
    // or cut the outer walk short.
    void Flush()
    {
        if (m_firing == 0) Base::Flush();
    }

    // Outside a firing: removes and releases every callback. During a firing: every callback is
    // removed at once (none is called any more) and released at the next flush.
    void Clear()
    {
        if (m_firing == 0) {
            Base::Clear();
            return;
        }
        for (uint32_t i = this->Begin(); i != 0; i = this->Next(i)) this->Remove(this->GetElement(i).entityID);
    }

    bool IsFiring() const { return m_firing != 0; }

    // Flush, then call every callback with the arguments. An empty std::function raises
    // std::bad_function_call. Arguments are passed on as lvalues, so callbacks taking a
    // reference (a bool& "handled" flag) see the caller's variable and every callback sees the
    // same values.
    template <class... Args>
    void Fire(Args&&... args)
    {
        Flush();
        CallAll(args...);
    }

    // Calls every linked callback without flushing first.
    template <class... Args>
    void CallAll(Args&&... args)
    {
        Walk([&](T& callback) { callback(args...); });
    }

    // Runs f(T&) for every linked callback in order, counted as a firing. Callbacks added meanwhile
    // are not visited; callbacks removed before they are reached are skipped.
    template <class F>
    void Walk(F&& f)
    {
        FiringScope scope(m_firing);
        // A linked entry that still exists holds its object; no flush runs while firing, so the
        // record stays linked until the callback returns.
        for (auto* element = this->FirstLinked(); element != nullptr; element = this->NextLinked(*element))
            f(*element->pEntity);
    }

private:
    struct FiringScope {
        explicit FiringScope(int& depth) : m_depth(depth) { ++m_depth; }
        ~FiringScope() { --m_depth; }
        int& m_depth;
    };

    int m_firing = 0;
};

// ScriptCallback is LuaCallback outside tests. Firing the script list expects of it:
//     void CallbackBegin();                                  // begin the call: pushes the function
//     void Push(const Arg& value);                           // push one argument (for Fire)
//     void CallbackEnd(unsigned argCount, unsigned results); // call and run the end listeners
// These members are used only inside the firing templates, so the class may stay incomplete
// everywhere else.
template <class T, class ScriptCallback = LuaCallback>
class CommonListeners {
public:
    using NativeList = Listeners<T>;
    using ScriptList = Listeners<std::shared_ptr<ScriptCallback>>;

    NativeList& GetNativeListeners() { return m_native; }
    const NativeList& GetNativeListeners() const { return m_native; }
    ScriptList& GetScriptListeners() { return m_script; }
    const ScriptList& GetScriptListeners() const { return m_script; }

    EntityID AddNativeListener(const T& callback) { return m_native.Add(callback); }
    bool RemoveNativeListener(const EntityID& id) { return m_native.Remove(id); }
    EntityID AddScriptListener(std::shared_ptr<ScriptCallback> callback) { return m_script.Add(std::move(callback)); }
    bool RemoveScriptListener(const EntityID& id) { return m_script.Remove(id); }

    // Empties both lists; every script callback is released. Meant for use outside firings.
    void Clear()
    {
        m_native.Clear();
        m_script.Walk([](std::shared_ptr<ScriptCallback>& callback) { callback.reset(); });
        m_script.Clear();
    }

    // Flushes both lists, calls the native callbacks, then calls each script callback with the
    // same arguments (pushed one by one) and no results.
    template <class... Args>
    void Fire(Args&&... args)
    {
        FlushBoth();
        m_native.CallAll(args...);
        auto pushArgs = [&](ScriptCallback& callback) {
            (void)callback;
            (callback.Push(args), ...);
        };
        CallScripts(static_cast<unsigned>(sizeof...(Args)), pushArgs);
    }

    // As Fire for owners whose script arguments need their own pushing: the native callbacks get
    // nativeArgs, and pushArgs(ScriptCallback&) must push exactly argCount values.
    template <class PushArgs, class... Args>
    void FireWith(unsigned argCount, PushArgs&& pushArgs, Args&&... nativeArgs)
    {
        FlushBoth();
        m_native.CallAll(nativeArgs...);
        CallScripts(argCount, pushArgs);
    }

    void FlushBoth()
    {
        m_native.Flush();
        m_script.Flush();
    }

private:
    template <class PushArgs>
    void CallScripts(unsigned argCount, PushArgs& pushArgs)
    {
        m_script.Walk([&](std::shared_ptr<ScriptCallback>& stored) {
            // Held for the whole call: the callback may remove itself or clear the set.
            const std::shared_ptr<ScriptCallback> callback = stored;
            if (!callback) return;
            callback->CallbackBegin();
            pushArgs(*callback);
            callback->CallbackEnd(argCount, 0u);
        });
    }

    NativeList m_native;
    ScriptList m_script;
};

} // namespace Kelvane
