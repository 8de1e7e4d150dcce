#pragma once
// ResourceElement and ResourceManager<T>: the table that owns engine resources (textures,
// shaders, buffers, render targets, atlas regions, fonts ...) through shared pointers and
// addresses them by 1-based ids. 0 names nothing. A freed id is reused, the last freed first;
// the table never shrinks. Other code stores ids, never pointers, so a freed slot can be told
// from a live one.
//
// With the loading-thread flag set every step that reads or writes the table or the free-id
// list takes the manager's mutex, so a loader thread may register elements while the main
// thread looks others up.
#include <memory>
#include <mutex>
#include <stdexcept>

#include "utils/kvarraylist.h"
#include "utils/kvassert.h"

namespace Kelvane {

class ResourceElement : public std::enable_shared_from_this<ResourceElement> {
public:
    ResourceElement() = default;
    // A copy has the id and flag of its source but no owner of its own yet.
    ResourceElement(const ResourceElement& o) : std::enable_shared_from_this<ResourceElement>(), m_id(o.m_id), m_enabled(o.m_enabled) {}
    ResourceElement(ResourceElement&& o) noexcept : std::enable_shared_from_this<ResourceElement>(), m_id(o.m_id), m_enabled(o.m_enabled) {}
    ResourceElement& operator=(const ResourceElement& o)
    {
        m_id = o.m_id;
        m_enabled = o.m_enabled;
        return *this;
    }
    ResourceElement& operator=(ResourceElement&& o) noexcept { return *this = static_cast<const ResourceElement&>(o); }

    void SetID(unsigned int id) { m_id = id; }
    unsigned int GetID() const { return m_id; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }

private:
    unsigned int m_id = 0;
    bool m_enabled = false;
};

template <class T>
class ResourceManager {
public:
    ResourceManager() = default;
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;
    // Releases the manager's pointers; no element's Unload runs.
    virtual ~ResourceManager() = default;

    // Registers the element, writes its id into it and returns the id.
    unsigned int Load(std::shared_ptr<T> element)
    {
        KV_ASSERT(element, "utils/kvresourcemanager");
        const unsigned int id = _Add(element);
        element->SetID(id);
        return id;
    }

    // The element of a live id. An id of 0 or beyond the table raises "invalid vector<T>
    // subscript"; a freed id raises std::out_of_range as well: ids reach the engine from
    // scripts and data, so a stale one must not end the program.
    std::shared_ptr<T> Get(unsigned int id)
    {
        Guard guard(*this);
        std::shared_ptr<T> p = _InnerGetRef(id);
        if (!p) throw std::out_of_range("Resource id is not loaded.");
        return p;
    }

    // The element of a live id, or null for 0, an id beyond the table or a freed id.
    std::shared_ptr<T> TryGet(unsigned int id)
    {
        Guard guard(*this);
        if (id == 0 || id > static_cast<unsigned int>(m_elements.Count())) return nullptr;
        return m_elements[static_cast<int>(id - 1)];
    }

    // Frees the slot of the element's id when this manager holds that very element there (an
    // element of another manager, or one unloaded already, frees nothing). The element keeps
    // its id; holders of shared pointers keep the object alive.
    virtual void Unload(std::shared_ptr<T> element)
    {
        if (element) _Remove(element->GetID(), element.get());
    }

    // The element's Unload, for a live id; a freed id is refused like Get.
    void UnloadByID(unsigned int id)
    {
        std::shared_ptr<T> element = Get(id);
        Unload(element);
    }

    // Every live element's Unload, in id order.
    void UnloadAll()
    {
        const int count = SlotCount();
        for (int i = 1; i <= count; ++i) {
            std::shared_ptr<T> element = TryGet(static_cast<unsigned int>(i));
            if (element) Unload(element);
        }
    }

    void SetLoadingThreadEnabled(bool enabled) { m_loadingThread = enabled; }
    bool IsLoadingThreadEnabled() const { return m_loadingThread; }

    ArrayList<std::shared_ptr<T>>& GetElements() { return m_elements; }
    const ArrayList<std::shared_ptr<T>>& GetElements() const { return m_elements; }

    // Slots in the table, live or free.
    int SlotCount()
    {
        Guard guard(*this);
        return m_elements.Count();
    }
    // Elements registered now.
    int LiveCount()
    {
        Guard guard(*this);
        return m_elements.Count() - m_freeIDs.Count();
    }

protected:
    // Locks the manager's mutex while the loading-thread flag is set.
    class Guard {
    public:
        explicit Guard(ResourceManager& m) : m_lock(m.m_mutex, std::defer_lock)
        {
            if (m.m_loadingThread) m_lock.lock();
        }

    private:
        std::unique_lock<std::mutex> m_lock;
    };

    // A freed id when there is one (the last freed first), else a new slot.
    unsigned int _Add(std::shared_ptr<T> element)
    {
        KV_ASSERT(element, "utils/kvresourcemanager");
        Guard guard(*this);
        if (m_freeIDs.Count() == 0) return _Thread_InnerAdd(std::move(element));
        const unsigned int id = m_freeIDs.Vector().back();
        m_freeIDs.Vector().pop_back();
        m_elements[static_cast<int>(id - 1)] = std::move(element);
        return id;
    }
    unsigned int _InnerAdd(std::shared_ptr<T> element)
    {
        Guard guard(*this);
        return _Thread_InnerAdd(std::move(element));
    }
    unsigned int _Thread_InnerAdd(std::shared_ptr<T> element)
    {
        m_elements.Add(std::move(element));
        return static_cast<unsigned int>(m_elements.Count());
    }
    // Empties the slot and lists the id as free; an empty slot (or one holding another
    // element than expected, when given) is left alone, so an id is never listed twice.
    void _Remove(unsigned int id, const T* expected = nullptr)
    {
        Guard guard(*this);
        _Thread_Remove(id, expected);
    }
    void _Thread_Remove(unsigned int id, const T* expected = nullptr)
    {
        std::shared_ptr<T>& slot = _InnerGetRef(id);
        if (!slot || (expected != nullptr && slot.get() != expected)) return;
        slot.reset();
        m_freeIDs.Add(id);
    }
    // The slot of an id; 0 or an id beyond the table raises "invalid vector<T> subscript".
    std::shared_ptr<T>& _InnerGetRef(unsigned int id)
    {
        if (id == 0) throw std::out_of_range("invalid vector<T> subscript");
        return m_elements[static_cast<int>(id - 1)];
    }

    ArrayList<std::shared_ptr<T>> m_elements;
    ArrayList<unsigned int> m_freeIDs;
    std::mutex m_mutex;
    bool m_loadingThread = false;
};

} // namespace Kelvane
