/*
 * Keeps one item stack per slot, lets listeners veto or observe a push, and writes and reads the
 * slot as bytes. PushStack asks the can-push set, stores the stack, then tells the on-push set;
 * the other methods that change the slot run no listener. Storing, swapping or dropping the stack
 * raises m_replaced, which makes WriteChanges send the whole stack instead of its changed fields.
 * ClearChanges resets that flag and the stack's own flags, so it has to come after the changes
 * were written.
 */
#include "items/slot.h"

#include "core/kvscriptnotify.h"
#include "utils/kvbytestream.h"
#include "utils/kvlog.h"

using Kelvane::ByteStream;
using Kelvane::EntityID;

// ---- listener sets ----------------------------------------------------------------------------------

SlotListenerSet::Tables& SlotListenerSet::Made()
{
    // Only the two Add methods come here. Removing, running and Empty test m_tables instead, so
    // they allocate nothing for a slot without listeners.
    if (!m_tables) m_tables = std::make_unique<Tables>();
    return *m_tables;
}

EntityID SlotListenerSet::AddNative(Native listener) { return Made().natives.Add(std::move(listener)); }

EntityID SlotListenerSet::AddScript(Script listener) { return Made().scripts.Add(std::move(listener)); }

bool SlotListenerSet::RemoveNative(const EntityID& id) { return m_tables && m_tables->natives.Remove(id); }

bool SlotListenerSet::RemoveScript(const EntityID& id) { return m_tables && m_tables->scripts.Remove(id); }

bool SlotListenerSet::Empty()
{
    if (!m_tables) return true;
    // Flushed first, as in Run, so that an addition still waiting to join counts as a listener.
    m_tables->natives.Flush();
    m_tables->scripts.Flush();
    return m_tables->natives.Begin() == 0 && m_tables->scripts.Begin() == 0;
}

bool SlotListenerSet::Run(Slot& slot, const std::shared_ptr<ItemStack>& stack)
{
    if (!m_tables) return true;
    // The tables stay where they are while listeners run (once made, they live as long as the set).
    Kelvane::EntityManager<Native>& natives = m_tables->natives;
    Kelvane::EntityManager<Script>& scripts = m_tables->scripts;
    natives.Flush();
    scripts.Flush();
    bool all = true;
    // Every listener is asked, also after a refusal. Fetched again each step: a listener may add
    // or remove others while it runs.
    for (uint32_t i = natives.Begin(); i != 0; i = natives.Next(i)) {
        Native* listener = natives.Get(natives.GetElement(i).entityID);
        if (listener == nullptr) continue;
        // Called through a copy: a listener may remove itself, and must not destroy the function
        // it is running in.
        Native call = *listener;
        if (!call(&slot, stack)) all = false;
    }
    for (uint32_t i = scripts.Begin(); i != 0; i = scripts.Next(i)) {
        Script* listener = scripts.Get(scripts.GetElement(i).entityID);
        if (listener == nullptr || *listener == nullptr) continue;
        Script call = *listener;
        if (!call->Call(slot, stack)) all = false;
    }
    return all;
}

// ---- the slot ---------------------------------------------------------------------------------------

std::shared_ptr<Slot> Slot::Create() { return std::make_shared<Slot>(CreateKey()); }

bool Slot::PushStack(const std::shared_ptr<ItemStack>& stack)
{
    if (!CanPush(stack)) return false;
    m_stack = stack;
    m_replaced = true;
    if (m_stack) m_stack->SetChangedFlags(ItemStack::CHANGED_ALL);
    // Told last, when the slot already holds the stack and is marked, so a listener that looks at
    // the slot sees the new content.
    OnPush(m_stack);
    return true;
}

std::shared_ptr<ItemStack> Slot::DecrStackSize(int n)
{
    if (n == 0 || m_stack == nullptr) return nullptr;
    // Held while the slot may drop its pointer.
    const std::shared_ptr<ItemStack> stack = m_stack;
    std::shared_ptr<ItemStack> part = stack->SplitStack(n);
    // A split that takes the last items leaves 0, and the slot lets go of the stack. A partial
    // split keeps the pointer and does not touch m_replaced, so WriteChanges then learns of the
    // new count only through the stack's changed flags.
    if (stack->GetStackSize() <= 0) ClearStack();
    return part;
}

void Slot::ClearStack()
{
    if (m_stack == nullptr) return;
    m_stack.reset();
    m_replaced = true;
}

void Slot::SetStackDirect(std::shared_ptr<ItemStack> stack)
{
    m_stack = std::move(stack);
    m_replaced = true;
}

void Slot::SwapStack(Slot& a, Slot& b)
{
    std::swap(a.m_stack, b.m_stack);
    // Both are marked even if neither stack has changed flags, because the receiver still holds
    // the other stack in each place.
    a.m_replaced = true;
    b.m_replaced = true;
}

bool Slot::CanPush(const std::shared_ptr<ItemStack>& stack) { return m_canPushListeners.Run(*this, stack); }

bool Slot::CanPick(const std::shared_ptr<ItemStack>& stack) { return m_canPickListeners.Run(*this, stack); }

void Slot::OnPush(const std::shared_ptr<ItemStack>& stack) { m_onPushListeners.Run(*this, stack); }

void Slot::OnPick(const std::shared_ptr<ItemStack>& stack) { m_onPickListeners.Run(*this, stack); }

void Slot::ClearChanges()
{
    m_replaced = false;
    if (m_stack) m_stack->SetChangedFlags(0);
}

// ---- synchronisation forms ---------------------------------------------------------------------------

void Slot::WriteFull(ByteStream& stream) const
{
    stream.WriteBoolean(m_stack != nullptr);
    if (m_stack == nullptr) return;
    // Stands where WriteChanges puts m_replaced, so ReadFromByteStream can take either form
    // without being told which one it is.
    stream.WriteBoolean(true);
    stream.WriteVarUInt(static_cast<uint32_t>(m_stack->ItemId()));
    m_stack->WriteToByteStream(stream, m_stack->FullMask());
}

void Slot::WriteChanges(ByteStream& stream) const
{
    stream.WriteBoolean(m_stack != nullptr);
    if (m_stack == nullptr) return;
    stream.WriteBoolean(m_replaced);
    if (m_replaced) {
        stream.WriteVarUInt(static_cast<uint32_t>(m_stack->ItemId()));
        m_stack->WriteToByteStream(stream, m_stack->FullMask());
    } else {
        // No item id goes out here: the reader applies these fields to the stack it already holds.
        m_stack->WriteToByteStream(stream, m_stack->GetChangedFlags());
    }
}

void Slot::ReadFromByteStream(ByteStream& stream)
{
    if (stream.Read<uint8_t>() == 0) {
        ClearStack();
        return;
    }
    if (stream.Read<uint8_t>() != 0) {
        std::shared_ptr<ItemStack> stack = ItemStack::CreateFromByteStream(stream);
        // A stack of nothing is an empty slot.
        SetStackDirect(stack->GetStackSize() > 0 ? std::move(stack) : nullptr);
        return;
    }
    if (m_stack == nullptr) {
        // An update of a stack this side does not hold: read past it and go on.
        SkipItemStackFields(stream);
        Kelvane::Log::Warn("A slot update changes a stack the slot does not hold; it is skipped.");
        return;
    }
    const std::shared_ptr<ItemStack> stack = m_stack;
    stack->AddChangedFlags(stack->ReadFromByteStream(stream));
    // Marked although the pointer is the same, so after a partial update HasChanges is true and
    // the next WriteChanges sends the full stack, until ClearChanges runs.
    m_replaced = true;
    if (stack->GetStackSize() <= 0) ClearStack();
}

Slot& SlotPtr::Get() const
{
    // GetStack and DecrStackSize of the handle go through this check, so an empty handle throws
    // instead of dereferencing null.
    if (slot == nullptr) Kelvane::ReportAndThrow("SlotPtr is empty");
    return *slot;
}
