/*
 * Moves watcher and container changes between the player objects and the packet writers, on the
 * server and on the client. On the server the order matters: changes are collected, written for
 * each session, and only then is the watcher's tick ended. Flags and queues are cleared as they
 * are sent, so each entry goes out once.
 */
#include "net/watchersync.h"

#include "content/mod.h"
#include "net/clientboundwriter.h"
#include "net/serverboundwriter.h"
#include "net/session.h"
#include "players/playerentity.h"

using Kelvane::ByteStream;

namespace PlayerNS {

namespace {

// The per-session changes, written into a scratch stream reused by every call.
ByteStream& Scratch()
{
    // One buffer serves the whole thread, so a returned reference holds its content only until the
    // next call; write the packet before asking for the buffer again.
    thread_local ByteStream scratch;
    scratch.Clear();
    return scratch;
}

} // namespace

void CollectWatchers(Entity& player)
{
    player.dataWatcher.Collect(true);
    player.remoteDataWatcher.Collect(true);
    for (ContainerElement& e : player.containerElements) e.container->dataWatcher.Collect(true);
}

void SendWatcherChanges(SessionNS::Session& session, Entity& player, ClientBoundPacketWriter& writer)
{
    ByteStream& changes = Scratch();
    if (player.dataWatcher.WriteChangedFor(session.Number(), changes))
        writer.WritePlayerDataWatcherChangesPacket(session, player.entityID, changes);
}

void SyncOwnContainers(SessionNS::Session& session, Entity& player, ClientBoundPacketWriter& writer)
{
    for (ContainerElement& e : player.containerElements) {
        BaseContainer& c = *e.container;
        const int32_t modIndex = c.ModIndex();
        if (e.opened) {
            e.opened = 0;
            writer.WriteModGuiOpenPacket(session, modIndex, c.id, c.argB, c.argC);
        }
        // The full data is sent ahead of the changes below, so a client has the base before it is
        // told of differences.
        if (e.dataPending) {
            e.dataPending = 0;
            writer.WriteModGuiDataWatcherAllPacket(session, modIndex, c.id, c.dataWatcher);
        }
        // In another state nothing is written and the GUI changes are not cleared here, so they
        // wait for state 2.
        if (e.state == 2) {
            ByteStream& changes = Scratch();
            if (c.dataWatcher.WriteChangedFor(session.Number(), changes))
                writer.WriteModGuiDataWatcherChangesPacket(session, modIndex, c.id, changes);
            if (c.HasGuiChanges()) {
                writer.WriteModGuiDetectChangePacket(session, c);
                c.ClearGuiChanges();
            }
        }
        // Ends the container's tick in whatever state it is, and after its changes were written.
        // EndWatchers covers only the player's own two watchers.
        c.dataWatcher.EndTick();
    }
    for (const ContainerCloseElement& close : player.containerCloseElements)
        writer.WriteModGuiClosePacket(session, close.modIndex, close.key);
    player.containerCloseElements.clear();
}

void EndWatchers(Entity& player)
{
    player.dataWatcher.EndTick();
    player.remoteDataWatcher.EndTick();
}

void SendLocalContainers(Entity& p, ServerBoundPacketWriter& w)
{
    // An empty batch sends no packet.
    if (p.remoteDataWatcher.Batch().Count() != 0) w.WritePlayerDataWatcherCheckPacket(p.remoteDataWatcher.Batch());
    for (const ContainerConfirmElement& c : p.containerConfirmElements) w.WriteModGuiStatePacket(c.modIndex, c.key, c.opened != 0);
    p.containerConfirmElements.clear();
    for (const ContainerCloseElement& c : p.containerCloseElements) w.WriteModGuiClosePacket(c.modIndex, c.key);
    p.containerCloseElements.clear();
    for (ContainerElement& e : p.containerElements) {
        BaseContainer& c = *e.container;
        if (c.dataWatcher.Batch().Count() != 0) w.WriteModGuiDataWatcherCheckPacket(c.ModIndex(), c.id, c.dataWatcher.Batch());
        SlotCommandQueue& q = c.GetCommandQueue();
        if (!q.Empty()) {
            w.WriteSlotCommandsPacket(q);
            q.Clear();
        }
    }
    for (const auto& gui : p.guiContainers) {
        // A window without a container is named by its own id, and one without a mod by index -1.
        const BaseContainer* c = gui->GetContainer().get();
        for (const GuiContainer::EventElement& e : gui->events)
            w.WriteModGuiEventPacket(gui->GetMod() ? gui->GetMod()->index : -1, c ? c->id : gui->id, e.eventId, e.text);
        gui->events.clear();
    }
}

} // namespace PlayerNS
