/*
 * Keeps the containers a player has open and moves items between their slots. OpenGui only queues
 * a request; UpdateContainers turns the queued requests into containers through the container
 * scripts, then drops the containers that are to close, and last runs the update hooks of those
 * that stay. CloseGui likewise only marks a container, though on the client its GUI goes at once.
 * Slot commands run apart from this, in RunSlotCommands: they name a slot by mod index, container
 * key and slot number, and the first one that fails ends the batch.
 */
#include "players/playercontainers.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "containers/containerscripts.h"
#include "containers/syncableslot.h"
#include "content/loadedmods.h"
#include "content/mod.h"
#include "items/itemregistry.h"
#include "players/playerentity.h"
#include "utils/kvexception.h"
#include "utils/kvlog.h"

namespace PlayerNS {

namespace {

// Slot lookups and commands report failure by throwing, so a failed check deep in a command needs
// no result passed back; RunSlotCommands turns the exception into a false answer.
[[noreturn]] void Fail(const char* text) { throw Kelvane::Exception(text); }

// Used for the log text alone, so a missing registry, an unknown id or a null entry gives an empty
// name instead of an error.
std::string ItemName(int32_t id)
{
    if (!g_itemRegistry) return std::string();
    const auto it = g_itemRegistry->items.find(id);
    return it == g_itemRegistry->items.end() || !it->second ? std::string() : it->second->idName;
}

} // namespace

// Null for any index outside the mod list, including the -1 that CloseGui writes for a container
// without a mod.
Mod* ModOfIndex(int32_t index)
{
    if (!g_modList || index < 0 || index >= static_cast<int32_t>(g_modList->mods.Count())) return nullptr;
    return g_modList->mods[static_cast<size_t>(index)];
}

void Entity::ResetContainers()
{
    // The watcher is made again over the four inventories. A wrapper holds nothing but its slot, so
    // one that still wraps the same slot and that nobody else holds is taken over as it is: a
    // player's reset then makes no new wrapper for its hundred slots.
    // The old list is moved aside, not copied, and a wrapper taken over is moved out of it: no
    // reference count changes for it, and the new list is sized once for the slots.
    std::vector<DataWatcher::Object> previous = dataWatcher.TakeObjects();
    // Only the ContainerFields part of the entity is put back to its defaults. The four
    // inventories are read right after this, so they must exist by now.
    static_cast<ContainerFields&>(*this) = ContainerFields();
    const Inventory* const inventories[] = {backpackInventory.get(), equipmentInventory.get(), enderInventory.get(),
                                            trashInventory.get()};
    size_t slots = 0;
    for (const Inventory* inventory : inventories) slots += static_cast<size_t>(inventory->GetSlotCount());
    dataWatcher.Reserve(slots);
    // Runs on across all four inventories, so old and new wrappers are matched by overall
    // position: with 40 backpack slots, the first equipment slot is compared with previous[40]. An
    // inventory that changed its size shifts the later positions, and slots that no longer match
    // simply get new wrappers.
    size_t next = 0;
    for (const Inventory* inventory : inventories) {
        for (int i = 0; i < inventory->GetSlotCount(); ++i, ++next) {
            const std::shared_ptr<Slot>& slot = inventory->GetSlot(i);
            DataWatcher::Object* old = next < previous.size() ? &previous[next] : nullptr;
            const auto* wrapper = old ? dynamic_cast<const SyncableSlot*>(old->get()) : nullptr;
            // Only the old list holds it: nobody else sees it taken over.
            if (wrapper && wrapper->GetSlot() == slot && old->use_count() == 1) dataWatcher.Add(std::move(*old), 0, 0);
            else dataWatcher.AddSlot(slot, 0, 0);
        }
    }
}

// Only queues the request, which UpdateContainers carries out. True therefore means queued, not
// opened: the hook may still make nothing, or the container limit may be reached. False comes from
// a null mod or a full queue.
bool Entity::OpenGui(Mod* mod, int32_t key, int32_t b, int32_t c, bool remote)
{
    if (!mod || guiOpenElements.size() >= MAX_PENDING_OPENS) return false;
    guiOpenElements.push_back({mod, key, b, c, static_cast<uint8_t>(remote ? 1 : 0)});
    return true;
}

// Finds a container that is marked for closing too, as it stays in the list until UpdateContainers
// erases it. IsGuiOpened is the one that leaves those out, so a container can be opened again
// while its predecessor is still waiting to go.
int Entity::FindOpenGui(const Mod* mod, int32_t key) const
{
    for (size_t i = 0; i < containerElements.size(); ++i) {
        const BaseContainer& c = *containerElements[i].container;
        if (c.GetMod() == mod && c.id == key) return static_cast<int>(i);
    }
    return -1;
}

bool Entity::IsGuiOpened(const Mod* mod, int32_t key) const
{
    const int i = FindOpenGui(mod, key);
    return i >= 0 && !containerElements[static_cast<size_t>(i)].closeRequested;
}

void Entity::AddOpenContainer(std::shared_ptr<BaseContainer> container)
{
    ContainerElement e;
    e.container = std::move(container);
    containerElements.push_back(std::move(e));
}

// The container goes into both lists, once as an element and once inside its GUI. CloseGui relies
// on this pairing when it looks for the GUI by the mod and id of its container.
void Entity::AddOpenGuiContainer(std::shared_ptr<BaseContainer> container, std::shared_ptr<GuiContainer> gui)
{
    AddOpenContainer(std::move(container));
    guiContainers.push_back(std::move(gui));
}

void Entity::ProcessGuiOpen(Mod* mod, int32_t key, int32_t b, int32_t c, bool remote)
{
    // A container that is already open is left alone, and this early return queues no confirmation
    // either.
    if (!mod || IsGuiOpened(mod, key)) return;
    const bool server = IsServerSide();
    bool made = false;
    if (containerElements.size() < MAX_OPEN_CONTAINERS) {
        const std::shared_ptr<ContainerScripts> scripts = GetContainerScripts(server);
        const int32_t ref = scripts ? scripts->RunOpenHooks(mod, key, *this, b, c) : ContainerScripts::NO_REF;
        if (ref != ContainerScripts::NO_REF) {
            // The answer's reference is freed with the container, or here when none is made.
            auto owner = std::make_shared<GUIVMRef>(server, ref, scripts);
            try {
                if (server) {
                    owner->ref = ContainerScripts::NO_REF; // the container takes it over
                    AddOpenContainer(std::make_shared<BaseContainer>(true, mod, ref, key, b, c));
                } else {
                    // The owner still holds the GUI's reference here, so an exception from these
                    // two calls leaves it with the owner, which frees it. It is let go only just
                    // before the GuiContainer takes it.
                    const int32_t containerRef = scripts->ContainerOfGui(mod, ref);
                    auto base = std::make_shared<BaseContainer>(false, mod, containerRef, key, b, c);
                    owner->ref = ContainerScripts::NO_REF;
                    auto gui = std::make_shared<GuiContainer>(mod, ref, key, base);
                    gui->remote = remote ? 1 : 0;
                    AddOpenGuiContainer(std::move(base), std::move(gui));
                }
                made = true;
            } catch (const std::exception& e) {
                Kelvane::Log::Error("The container %d of mod \"%s\" did not open: %s", key, mod->modId.c_str(), e.what());
            }
        }
    } else {
        Kelvane::Log::Warn("The player has %zu containers open; the container %d of mod \"%s\" is not opened",
                           containerElements.size(), key, mod->modId.c_str());
    }
    // The client records the outcome of a refused or failed opening as well, with 0 in place of 1.
    if (!server) containerConfirmElements.push_back({mod->index, key, static_cast<uint8_t>(made ? 1 : 0)});
}

// Marks the container and leaves its removal to UpdateContainers, so a script may close a
// container while the list is being walked. A remote close is not added to the close list here; a
// local one is added once, however often it is asked for.
void Entity::CloseGui(Mod* mod, int32_t key, bool remote)
{
    const int i = FindOpenGui(mod, key);
    if (i < 0) return;
    containerElements[static_cast<size_t>(i)].closeRequested = 1;
    const ContainerCloseElement close{mod ? mod->index : -1, key};
    if (!remote && std::find(containerCloseElements.begin(), containerCloseElements.end(), close) == containerCloseElements.end())
        containerCloseElements.push_back(close);
    if (IsServerSide()) return;
    for (auto it = guiContainers.begin(); it != guiContainers.end(); ++it) {
        const std::shared_ptr<BaseContainer>& base = (*it)->GetContainer();
        if (!base || base->GetMod() != mod || base->id != key) continue;
        // The copy keeps the GUI alive past the erase, which drops the list's reference and
        // invalidates the iterator. The GUI is out of the list before its hook runs, so the hook
        // can change the list, and the loop must end after it.
        const std::shared_ptr<GuiContainer> gui = *it;
        guiContainers.erase(it);
        gui->RunUIOnClose();
        break;
    }
}

void Entity::UpdateContainers()
{
    // The queue is emptied before the requests run, so an opening that a hook asks for meanwhile
    // waits for the next update.
    const std::vector<GuiOpenElement> opens = std::move(guiOpenElements);
    guiOpenElements.clear();
    for (const GuiOpenElement& o : opens) ProcessGuiOpen(o.mod, o.key, o.b, o.c, o.remote != 0);

    const bool server = IsServerSide();
    for (ContainerElement& e : containerElements) {
        if (server) {
            // State 1 ends the container just as a close request does; state 2 is the one
            // CommandSlot demands on the server.
            if (e.state == 1 || e.closeRequested) {
                e.closed = 1;
            } else if (!e.visited) {
                // The first pass decides between opened and closed by whether the player can
                // interact with the container. Later passes ask again, so a container closes by
                // itself once the player no longer can.
                e.visited = 1;
                if (e.container->CanInteractWith(*this)) e.opened = 1;
                else e.closed = 1;
            } else if (!e.closed && !e.container->CanInteractWith(*this)) {
                e.closed = 1;
            }
            if (e.closed) {
                const ContainerCloseElement close{e.container->ModIndex(), e.container->id};
                // CloseGui may have listed this close already, so it is added only when absent.
                if (std::find(containerCloseElements.begin(), containerCloseElements.end(), close) ==
                    containerCloseElements.end())
                    containerCloseElements.push_back(close);
                e.container->RunOnClose();
            }
        } else {
            if (e.closeRequested) e.closed = 1;
            if (e.closed) e.container->RunOnClose();
        }
    }
    // Erased only after the loop, as removing elements inside it would break the iteration. The
    // closed ones are gone before the update hooks run.
    containerElements.erase(std::remove_if(containerElements.begin(), containerElements.end(),
                                           [](const ContainerElement& e) { return e.closed != 0; }),
                            containerElements.end());
    // A hook may open or close containers: the updates run over a copy of the list.
    const std::vector<ContainerElement> open = containerElements;
    for (const ContainerElement& e : open) {
        e.container->RunOnUpdate();
        if (server) e.container->RunOnDetectChange();
    }
    if (!server) {
        // A GUI that another GUI's hook closes during this loop still gets its update this time,
        // because the copy holds it.
        const std::vector<std::shared_ptr<GuiContainer>> guis = guiContainers;
        for (const auto& gui : guis) gui->RunUIOnUpdate();
    }
}

// Slot -1 is the mouse slot, whatever the mod and key say. Any other slot that can't be found
// throws, so the result is never null on that path. Unlike CommandSlot, this also answers for a
// container that is closing.
std::shared_ptr<Slot> Entity::GetContainerSlot(int32_t modIndex, int32_t key, int32_t slot) const
{
    if (slot == -1) return mouseInventory->GetSlot(0);
    const Mod* mod = ModOfIndex(modIndex);
    const int i = mod ? FindOpenGui(mod, key) : -1;
    std::shared_ptr<Slot> found = i >= 0 ? containerElements[static_cast<size_t>(i)].container->GetSlot(slot) : nullptr;
    if (!found) Fail("slot not found");
    return found;
}

std::shared_ptr<Slot> Entity::CommandSlot(int32_t modIndex, int32_t key, int32_t slot) const
{
    if (slot == -1) return mouseInventory->GetSlot(0);
    const Mod* mod = ModOfIndex(modIndex);
    const int i = mod ? FindOpenGui(mod, key) : -1;
    if (i < 0) Fail("slot not found");
    const ContainerElement& e = containerElements[static_cast<size_t>(i)];
    // Only a container the client opened and nobody is closing takes commands.
    if (e.closeRequested || e.closed || (IsServerSide() && e.state != 2)) Fail("slot not found");
    std::shared_ptr<Slot> found = e.container->GetSlot(slot);
    if (!found) Fail("slot not found");
    return found;
}

bool Entity::RunSlotCommand(const SlotCommandQueue::SlotCommandElement& c)
{
    Kelvane::Log::ServerDebug("%s", SlotCommandQueue::Text(c, c.type == 1 ? ItemName(c.itemId) : std::string()).c_str());
    const std::shared_ptr<Slot> a = CommandSlot(c.modA, c.containerA, c.slotA);
    std::shared_ptr<Slot> b;
    // Only the two commands that use a second slot look it up; for the others its fields are
    // ignored and can't make the command fail.
    if (c.type == SlotCommandQueue::SWAP_SLOT || c.type == SlotCommandQueue::SLOT_MOVE_TO)
        b = CommandSlot(c.modB, c.containerB, c.slotB);
    // Both stacks are taken before anything moves, so the callbacks after a swap can still name
    // what each slot held.
    const std::shared_ptr<ItemStack> sA = a->GetStack();
    const std::shared_ptr<ItemStack> sB = b ? b->GetStack() : nullptr;

    switch (c.type) {
    case SlotCommandQueue::ENSURE_SLOT_EMPTY:
        if (sA) Fail("ENSURE_SLOT_EMPTY failed!");
        return true;
    case SlotCommandQueue::ENSURE_SLOT_HAS_ITEM:
        if (!sA || sA->ItemId() != c.itemId || sA->GetStackSize() != c.count) Fail("ENSURE_SLOT_HAS_ITEM failed!");
        return true;
    case SlotCommandQueue::SWAP_SLOT: {
        if (a == b) return true; // a slot swapped with itself stays as it is
        bool ok = true;
        // With two stacks, each slot must release its own and accept the other's. With one, only
        // its source and its target are asked, and two empty slots pass unasked.
        if (sA && sB) ok = a->CanPick(sA) && a->CanPush(sB) && b->CanPick(sB) && b->CanPush(sA);
        else if (sA) ok = a->CanPick(sA) && b->CanPush(sA);
        else if (sB) ok = b->CanPick(sB) && a->CanPush(sB);
        if (!ok) Fail("SWAP_SLOT failed!");
        Slot::SwapStack(*a, *b);
        if (sA && sB) {
            a->OnPick(sA);
            a->OnPush(sB);
            b->OnPick(sB);
            b->OnPush(sA);
        } else if (sA) {
            a->OnPick(sA);
            b->OnPush(sA);
        } else if (sB) {
            b->OnPick(sB);
            a->OnPush(sB);
        }
        return true;
    }
    case SlotCommandQueue::SLOT_MOVE_TO: {
        // A count below 1 would clone the stack or move items backwards: refused.
        if (c.count < 1 || !sA || !a->CanPick(sA)) Fail("SLOT_MOVE_TO failed!");
        if (a == b) return true; // onto itself: nothing moves
        if (sB) {
            // All or nothing: with 10 items in a, 20 in b and a count of 4, the merge count must
            // be at least 4, and then b ends with 24 and a with 6. A smaller merge count refuses
            // the whole move instead of moving a part.
            if (sB->GetMergeCount(*sA) < c.count || !b->CanPush(sA)) Fail("SLOT_MOVE_TO failed!");
            if (c.count > sA->GetStackSize()) Fail("SLOT_MOVE_TO failed!");
            sB->SetStackSize(sB->GetStackSize() + c.count);
            a->DecrStackSize(c.count);
        } else {
            if (c.count > sA->GetStackSize() || !b->CanPush(sA)) Fail("SLOT_MOVE_TO failed!");
            // The clone takes the new count while a's own stack stays untouched, so a refused push
            // loses nothing. Moving 4 of 10 pushes a clone of 4 and only then takes 4 from a.
            std::shared_ptr<ItemStack> moved = sA->Clone();
            moved->SetStackSize(c.count);
            // A listener that changed its mind between the question and the push keeps the items
            // where they were.
            if (!b->PushStack(moved)) Fail("SLOT_MOVE_TO failed!");
            a->DecrStackSize(c.count);
        }
        // Both callbacks get the whole stack b now holds, not the part that moved: 24 items in the
        // merge of 4 onto 20.
        const std::shared_ptr<ItemStack> now = b->GetStack();
        a->OnPick(now);
        b->OnPush(now);
        return true;
    }
    default: Fail("Slot Command ID failed!");
    }
}

// Commands run in order and the first failure skips the rest, so an ENSURE command guards those
// queued after it. What ran before the failure stays done, as nothing is rolled back. The queue is
// emptied in either case, and false tells the caller that the batch was cut short.
bool Entity::RunSlotCommands()
{
    bool all = true;
    for (const SlotCommandQueue::SlotCommandElement& c : slotCommands.Elements()) {
        try {
            RunSlotCommand(c);
        } catch (const std::exception&) {
            // The failure's text is not used: the commands logged so far are the trace.
            all = false;
            break;
        }
    }
    slotCommands.Clear();
    return all;
}

} // namespace PlayerNS
