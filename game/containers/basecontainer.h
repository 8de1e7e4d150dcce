#pragma once
// BaseContainer: the native half of a scripted container window. The server's holds the slots
// the window shows (hook slots: an inventory and a slot index each, replicated through the
// container's data watcher), mirrors small keyed values to the client (the GUI data wire) and
// carries the client's slot commands; the client's receives them. The Lua half is the mod's
// Container object, reached through the side's ContainerScripts (containers/containerscripts.h).
//
// GUI data wire (one block): per kind with dirty keys, in the order int32 (tag 0, value as 4
// bytes), double (tag 1, 8 bytes), string (tag 2, varint length, the bytes and a 0 byte when the
// length is not 0), bool (tag 3, one byte): varint tag, varint count, then varint key and value
// per dirty key in first-dirtied order; then varint 4. A block with nothing dirty is the byte 4.
//
// Main thread of its side.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "containers/containerscripts.h"
#include "containers/datawatcher.h"
#include "containers/slotcommandqueue.h"
#include "utils/kvbytestream.h"

class Inventory;
class Slot;
class Mod;

class BaseContainer {
public:
    struct HookSlot {
        std::shared_ptr<Inventory> inventory;
        int32_t slotIndex = 0;
        bool ownedByGui = false;
    };

    // The end tag of a GUI data block.
    static constexpr uint32_t GUI_DATA_END = 4;

    // With a Lua object (ref not NO_REF) and the side's scripts installed, keeps the object and
    // runs "Container/__Ensure", whose error is reported and thrown as Kelvane::Exception (no
    // container is made). Otherwise a container without a Lua object.
    BaseContainer(bool server, Mod* mod, int32_t ref, int32_t id, int32_t b, int32_t c);
    // Scripts' references to the container (and its queue and watcher) are emptied first.
    ~BaseContainer();
    BaseContainer(const BaseContainer&) = delete;
    BaseContainer& operator=(const BaseContainer&) = delete;

    // ---- slots ---------------------------------------------------------------------------
    // Adds the slot of the inventory to the watcher (sync mode 2, keep flag = not ownedByGui)
    // and as a hook slot; answers its index. A slot index outside the inventory throws
    // std::out_of_range and adds nothing.
    int32_t AddSlotToContainer(const std::shared_ptr<Inventory>& inventory, int32_t slotIndex, bool ownedByGui);
    // The slot of hook slot index, or empty when index is negative or not below the count.
    std::shared_ptr<Slot> GetSlot(int32_t index) const;
    int32_t GetSlotCount() const { return static_cast<int32_t>(m_hookSlots.size()); }
    const std::vector<HookSlot>& HookSlots() const { return m_hookSlots; }
    SlotCommandQueue& GetCommandQueue() { return m_commands; }

    // ---- GUI data ------------------------------------------------------------------------
    // A new or different value is stored and its key marked dirty (once, in first-dirtied
    // order); an equal one changes nothing.
    void DetectAndSendChangeInteger(int32_t key, int32_t value);
    void DetectAndSendChangeDouble(int32_t key, double value);
    void DetectAndSendChangeString(int32_t key, const std::string& value);
    void DetectAndSendChangeBoolean(int32_t key, bool value);
    bool HasGuiChanges() const;
    // Writes the dirty keys as one GUI data block; the caller sends it and then ClearGuiChanges.
    void GuiDataWriter(Kelvane::ByteStream& stream) const;
    void ClearGuiChanges();
    // Reads one block and hands every entry to "Container/OnReceiveChange" (read past when the
    // hook or the Lua object is missing). Counts are checked against the bytes present; a block
    // that ends early throws the stream's overflow error. An unknown tag's entries are keys only.
    void GuiDataReader(Kelvane::ByteStream& stream);
    // The stored values (0, 0.0, "" or false for a key never set).
    int32_t GetInteger(int32_t key) const;
    double GetDouble(int32_t key) const;
    std::string GetString(int32_t key) const;
    bool GetBoolean(int32_t key) const;

    // ---- hooks ---------------------------------------------------------------------------
    void TriggerEvent(int32_t eventId, const std::string& text);
    // True without a Lua object or scripts; otherwise the hook's answer.
    bool CanInteractWith(PlayerNS::Entity& player);
    void RunOnUpdate();
    void RunOnDetectChange();
    void RunOnClose();

    // The mod's index in the loaded-mod list, -1 without a mod.
    int32_t ModIndex() const;
    Mod* GetMod() const { return m_mod; }
    bool IsServer() const { return m_side; }
    const std::shared_ptr<GUIVMRef>& VMRef() const { return m_vmRef; }

    int32_t id = 0;
    int32_t argB = 0;
    int32_t argC = 0;
    DataWatcher dataWatcher;

private:
    template <class T>
    struct Dictionary {
        std::unordered_map<int32_t, T> values;
        std::vector<int32_t> dirty;
        void Detect(int32_t key, const T& value)
        {
            auto it = values.find(key);
            if (it != values.end() && it->second == value) return;
            values[key] = value;
            for (int32_t k : dirty)
                if (k == key) return;
            dirty.push_back(key);
        }
    };
    template <class T, class F>
    static void WriteKind(Kelvane::ByteStream& s, uint32_t tag, const Dictionary<T>& d, F writeValue);
    ContainerScripts* Scripts() const { return m_vmRef ? m_vmRef->scripts.get() : nullptr; }

    std::shared_ptr<GUIVMRef> m_vmRef;
    Mod* m_mod = nullptr;
    bool m_side = false;
    Dictionary<int32_t> m_ints;
    Dictionary<double> m_doubles;
    Dictionary<std::string> m_strings;
    Dictionary<bool> m_bools;
    SlotCommandQueue m_commands;
    std::vector<HookSlot> m_hookSlots;
};
