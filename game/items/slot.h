#pragma once
// Slot: one place that holds one ItemStack. Inventories are lists of slots; the item windows show
// them and keep the client's copies in step with the server's. A slot carries four listener sets
// through which native code and scripts veto or observe what is put in or taken out, and travels
// in three byte-stream forms (whole, changes, read).
#include <cstdint>
#include <functional>
#include <memory>

#include "items/itemstack.h"
#include "utils/kventitymanager.h"

namespace Kelvane {
class ByteStream;
}
class Slot;

// A script's listener on a slot (the Lua bindings implement it over a Lua callback). Called with
// the slot and the stack concerned; can-sets read the answer (a callback that returns nothing
// answers false), on-sets ignore it.
class SlotScriptListener {
public:
    virtual ~SlotScriptListener() = default;
    virtual bool Call(Slot& slot, const std::shared_ptr<ItemStack>& stack) = 0;
};

// One listener set: native listeners first, then script listeners, each in the order added.
// Additions join at the next run; a removal hides the listener at once. Stale ids never find a
// later listener.
class SlotListenerSet {
public:
    using Native = std::function<bool(Slot*, const std::shared_ptr<ItemStack>&)>;
    using Script = std::shared_ptr<SlotScriptListener>;

    Kelvane::EntityID AddNative(Native listener);
    Kelvane::EntityID AddScript(Script listener);
    // False for an id that is stale, removed already or not of this set.
    bool RemoveNative(const Kelvane::EntityID& id);
    bool RemoveScript(const Kelvane::EntityID& id);
    // Calls every live listener (all of them, also after a refusal); true when every one answered
    // true (an empty set answers true). On-sets ignore the answer.
    bool Run(Slot& slot, const std::shared_ptr<ItemStack>& stack);
    bool Empty();

private:
    struct Tables {
        Kelvane::EntityManager<Native> natives;
        Kelvane::EntityManager<Script> scripts;
    };
    Tables& Made();

    // Made at the first addition: most slots never get a listener, and every slot has four sets,
    // whose tables would otherwise cost allocations for each slot of every inventory.
    std::unique_ptr<Tables> m_tables;
};

class Slot : public std::enable_shared_from_this<Slot> {
public:
    static std::shared_ptr<Slot> Create();

    // A copy of the held stack pointer (null when empty).
    std::shared_ptr<ItemStack> GetStack() const { return m_stack; }
    ItemStack* GetStackRaw() const { return m_stack.get(); }
    bool IsEmpty() const { return m_stack == nullptr; }
    // Offers a stack (null empties the slot). Every can-push listener is asked; when all allow
    // it the stack is stored (flags CHANGED_ALL), m_replaced set and the on-push listeners told,
    // and the result is true. A refusal changes nothing and gives false.
    bool PushStack(const std::shared_ptr<ItemStack>& stack);
    // Takes n items off (a split of the held stack), clearing the slot when it is left with 0.
    // Null when n is 0 or the slot is empty. No listener runs.
    std::shared_ptr<ItemStack> DecrStackSize(int n);
    // Drops the stack (m_replaced set); an empty slot is left untouched. No listener runs.
    void ClearStack();
    // Stores a stack (or null) without asking any listener; m_replaced set (reads, swaps, sorts).
    void SetStackDirect(std::shared_ptr<ItemStack> stack);
    // Exchanges the two slots' stacks without listeners; both get m_replaced.
    static void SwapStack(Slot& a, Slot& b);

    bool CanPush(const std::shared_ptr<ItemStack>& stack);
    bool CanPick(const std::shared_ptr<ItemStack>& stack);
    void OnPush(const std::shared_ptr<ItemStack>& stack);
    void OnPick(const std::shared_ptr<ItemStack>& stack);
    SlotListenerSet& CanPushListeners() { return m_canPushListeners; }
    SlotListenerSet& CanPickListeners() { return m_canPickListeners; }
    SlotListenerSet& OnPushListeners() { return m_onPushListeners; }
    SlotListenerSet& OnPickListeners() { return m_onPickListeners; }

    bool IsReplaced() const { return m_replaced; }
    void SetReplaced(bool replaced) { m_replaced = replaced; }
    // The slot holds changes not yet sent (replaced, or its stack has changed flags).
    bool HasChanges() const { return m_replaced || (m_stack && m_stack->GetChangedFlags() != 0); }
    // Clears m_replaced and the stack's flags (after the synchronisation sent them).
    void ClearChanges();

    // ---- synchronisation forms -------------------------------------------------------------------
    // Byte 1/0 (holds a stack); for a stack: byte 1, varint item id, the stack with its full mask.
    void WriteFull(Kelvane::ByteStream& stream) const;
    // Byte 1/0; for a stack: byte m_replaced; when replaced the item id and the full stack, else
    // the stack's changed fields only.
    void WriteChanges(Kelvane::ByteStream& stream) const;
    // Reads either form (no listener runs). A partial update for a slot that holds no stack is
    // read past with a log line and leaves the slot empty; a stack read with a count of 0 leaves
    // the slot empty.
    void ReadFromByteStream(Kelvane::ByteStream& stream);

    int32_t tag = 0;

    // Only Create can name the key: a slot and its shared count then take one allocation, as
    // every inventory makes dozens of slots at once.
    class CreateKey {
        friend class Slot;
        explicit CreateKey() = default;
    };
    explicit Slot(CreateKey) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() = default;

private:

    std::shared_ptr<ItemStack> m_stack;
    bool m_replaced = false;
    SlotListenerSet m_canPushListeners;
    SlotListenerSet m_canPickListeners;
    SlotListenerSet m_onPushListeners;
    SlotListenerSet m_onPickListeners;
};

// The Lua handle of a slot: one shared pointer, possibly empty (operations then throw
// Kelvane::Exception "SlotPtr is empty").
struct SlotPtr {
    std::shared_ptr<Slot> slot;

    SlotPtr() = default;
    SlotPtr(std::shared_ptr<Slot> s) : slot(std::move(s)) {}
    bool IsEmpty() const { return slot == nullptr; }
    Slot& Get() const;
    ItemStackPtr GetStack() const { return ItemStackPtr(Get().GetStack()); }
    ItemStackPtr DecrStackSize(int n) const { return ItemStackPtr(Get().DecrStackSize(n)); }
};
