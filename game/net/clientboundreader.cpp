/*
 * Turns each client-bound packet id into a call on the client's game objects. The constructor
 * fills a table of handlers; ReadPacket looks the id up, asks CanRun whether the context has the
 * targets listed for it, then sets m_currentId and clears m_dropAfterRead before it runs the
 * handler. Handlers take the body from Stream() and throw for one that cannot be, or set
 * m_dropAfterRead for one that is readable but has no use here. Because they rely on those two
 * fields and on CanRun's answer, they have to be reached through ReadPacket.
 */
#include "net/clientboundreader.h"

#include "net/blockentitypackets.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "content/languagestore.h"
#include "drops/droppackets.h"
#include "items/itemregistry.h"
#include "orbs/orbpackets.h"
#include "tips/tiprecord.h"
#include "projectiles/projectilepackets.h"
#include "npcs/npcclient.h"
#include "npcs/npcpackets.h"
#include "net/clientboundshapes.h"
#include "net/clientworldsink.h"
#include "trees/treeclient.h"
#include "net/envirmentclient.h"
#include "net/modpackets.h"
#include "net/portalpackets.h"
#include "net/serverboundwriter.h"
#include "players/account.h"
#include "players/playerclient.h"
#include "players/playercontainers.h"
#include "players/playerpackets.h"
#include "utils/kvlog.h"
#include "world/clientchunksync.h"
#include "world/sectionpackets.h"
#include "world/worlddata.h"

using ClientBoundShapes::ExpectEnd;
using ClientBoundShapes::ReadFiniteF64;
using Kelvane::ByteStream;
using Kelvane::Log;

namespace {

// Cuts a double to int32 without the undefined behaviour that C++ gives a cast of a value out of
// range. The limits are returned instead: -2.7 gives -2, 3e9 gives 2147483647 and NaN gives 0.
int32_t TruncatedInt32(double v)
{
    // Only NaN differs from itself. It has to be caught first, as both comparisons below are false
    // for it and it would reach the cast.
    if (!(v == v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

// Puts the packet id in front of the reason. It never returns, so the handlers can list their
// checks one after another without a return after each.
[[noreturn]] void Bad(int32_t id, const std::string& what)
{
    throw BadPacketError("client-bound " + std::to_string(id) + ": " + what);
}

} // namespace

// Builds the table once; rows are not changed by the handlers. An id left without a row is refused
// by ReadPacket, and several ids may share a handler, which then tells them apart by m_currentId.
ClientBoundPacketReader::ClientBoundPacketReader(const Context& context)
    : PacketReader(ClientBoundId::COUNT, "Client-bound"), m_context(context)
{
    // Ids start at 1 and the table at 0, so id 5 lands in slot 4. Setting an id twice keeps the
    // later handler.
    const auto set = [this](int32_t id, Handler handler) { m_handlers[static_cast<size_t>(id - 1)] = handler; };
    set(ClientBoundId::UNUSED_1, &ClientBoundPacketReader::ReadEmptyPacket);
    set(ClientBoundId::LOGIN_SUCCESS, &ClientBoundPacketReader::ReadLoginSuccessPacket);
    set(ClientBoundId::CHUNK_LOAD, &ClientBoundPacketReader::ReadChunkPacket);
    set(ClientBoundId::JOINED, &ClientBoundPacketReader::ReadJoinedPacket);
    set(ClientBoundId::LOCAL_PLAYER_DATA, &ClientBoundPacketReader::ReadLocalPlayerDataPacket);
    set(ClientBoundId::PING, &ClientBoundPacketReader::ReadPingPacket);
    set(ClientBoundId::CHUNK_UNLOAD, &ClientBoundPacketReader::ReadChunkPacket);
    set(ClientBoundId::WORLD_CLOCK, &ClientBoundPacketReader::ReadWorldClockPacket);
    set(ClientBoundId::UNUSED_36, &ClientBoundPacketReader::ReadEmptyPacket);
    set(ClientBoundId::SECTION_DATA, &ClientBoundPacketReader::ReadChunkPacket);
    set(ClientBoundId::SECTION_CLEAR, &ClientBoundPacketReader::ReadChunkPacket);
    set(ClientBoundId::UNIT, &ClientBoundPacketReader::ReadChunkPacket);
    set(ClientBoundId::UNIT_LIQUIDS, &ClientBoundPacketReader::ReadChunkPacket);
    set(ClientBoundId::DISCONNECT, &ClientBoundPacketReader::ReadDisconnectPacket);
    set(ClientBoundId::CHAT_MESSAGE, &ClientBoundPacketReader::ReadChatMessagePacket);
    set(ClientBoundId::PLAYER_LIST, &ClientBoundPacketReader::ReadPlayerListPacket);
    set(ClientBoundId::HEARTBEAT, &ClientBoundPacketReader::ReadHeartbeatPacket);
    set(ClientBoundId::OPEN_REGISTRATION, &ClientBoundPacketReader::ReadOpenRegistrationPacket);
    set(ClientBoundId::OPEN_PASSWORD_INPUT, &ClientBoundPacketReader::ReadOpenPasswordInputPacket);
    set(ClientBoundId::SOUND, &ClientBoundPacketReader::ReadSoundPacket);
    set(ClientBoundId::EFFECT_EVENT, &ClientBoundPacketReader::ReadEffectEventPacket);
    set(ClientBoundId::EFFECT_CREATE, &ClientBoundPacketReader::ReadEffectCreatePacket);
    set(ClientBoundId::EXPLOSION, &ClientBoundPacketReader::ReadExplosionPacket);
    set(ClientBoundId::TEXT_TIP, &ClientBoundPacketReader::ReadTextTipPacket);
    set(ClientBoundId::PORTAL_LIST, &ClientBoundPacketReader::ReadPortalListPacket);
    set(ClientBoundId::ENVIRONMENT, &ClientBoundPacketReader::ReadEnvironmentPacket);
    set(ClientBoundId::ANIMATION, &ClientBoundPacketReader::ReadAnimationPacket);
    set(ClientBoundId::BLOCK_ENTITY_PLACE, &ClientBoundPacketReader::ReadBlockEntityPacket);
    set(ClientBoundId::BLOCK_ENTITY_REMOVE, &ClientBoundPacketReader::ReadBlockEntityPacket);
    set(ClientBoundId::BLOCK_ENTITY_COPY, &ClientBoundPacketReader::ReadBlockEntityPacket);
    set(ClientBoundId::DROP_CREATE, &ClientBoundPacketReader::ReadDropPacket);
    set(ClientBoundId::DROP_MOTION, &ClientBoundPacketReader::ReadDropPacket);
    set(ClientBoundId::DROP_REMOVE, &ClientBoundPacketReader::ReadDropPacket);
    set(ClientBoundId::DROP_SYNC, &ClientBoundPacketReader::ReadDropPacket);
    set(ClientBoundId::TREE_CREATE, &ClientBoundPacketReader::ReadTreePacket);
    set(ClientBoundId::TREE_UPDATE, &ClientBoundPacketReader::ReadTreePacket);
    set(ClientBoundId::TREE_REMOVE, &ClientBoundPacketReader::ReadTreePacket);
    set(ClientBoundId::ORB_CREATE, &ClientBoundPacketReader::ReadOrbPacket);
    set(ClientBoundId::ORB_MOTION, &ClientBoundPacketReader::ReadOrbPacket);
    set(ClientBoundId::ORB_REMOVE, &ClientBoundPacketReader::ReadOrbPacket);
    set(ClientBoundId::ORB_SYNC, &ClientBoundPacketReader::ReadOrbPacket);
    set(ClientBoundId::ITEM_TIP, &ClientBoundPacketReader::ReadTipRecordPacket);
    set(ClientBoundId::DAMAGE_TIP, &ClientBoundPacketReader::ReadTipRecordPacket);
    // The projectile code decides which ids are its own. An id it gains needs a case in CanRun
    // too: the default there asks only for events, while the handler uses the sink's projectile
    // client untested.
    for (int32_t id = 1; id <= ClientBoundId::COUNT; ++id)
        if (ProjectileNS::IsProjectilePacket(id)) set(id, &ClientBoundPacketReader::ReadProjectilePacket);
    // The same holds for the NPC ids: a new one needs its case in CanRun, since ReadNpcPacket uses
    // the sink's NPC client untested.
    for (int32_t id = 1; id <= ClientBoundId::COUNT; ++id)
        if (NpcNS::IsNpcPacket(id)) set(id, &ClientBoundPacketReader::ReadNpcPacket);
    set(ClientBoundId::DIG_STAGE, &ClientBoundPacketReader::ReadDigStagePacket);
    set(ClientBoundId::WORLD_RULES, &ClientBoundPacketReader::ReadWorldRulesPacket);
    set(ClientBoundId::PLAYER_ALL_DATA, &ClientBoundPacketReader::ReadPlayerAllDataPacket);
    set(ClientBoundId::PLAYER_REMOVE, &ClientBoundPacketReader::ReadPlayerRemovePacket);
    set(ClientBoundId::PLAYER_MOTION, &ClientBoundPacketReader::ReadPlayerMotionPacket);
    set(ClientBoundId::PLAYER_PROPERTY, &ClientBoundPacketReader::ReadPlayerPropertyPacket);
    set(ClientBoundId::PLAYER_ITEM_SLOT, &ClientBoundPacketReader::ReadPlayerItemSlotPacket);
    set(ClientBoundId::PLAYER_MOUSE_ANGLE, &ClientBoundPacketReader::ReadPlayerMouseAnglePacket);
    set(ClientBoundId::LOCAL_PLAYER_SPEED, &ClientBoundPacketReader::ReadLocalPlayerSpeedPacket);
    set(ClientBoundId::PLAYER_TOOL_USE, &ClientBoundPacketReader::ReadPlayerToolUsePacket);
    set(ClientBoundId::PLAYER_ADD_BUFF, &ClientBoundPacketReader::ReadPlayerBuffPacket);
    set(PlayerNS::CB_USE_HELD_ITEM_DONE, &ClientBoundPacketReader::ReadUseHeldItemDonePacket);
    set(ClientBoundId::PLAYER_REMOVE_BUFF, &ClientBoundPacketReader::ReadPlayerBuffPacket);
    set(ClientBoundId::LOCAL_PLAYER_DYING, &ClientBoundPacketReader::ReadLocalPlayerDyingPacket);
    set(ClientBoundId::LOCAL_PLAYER_TELEPORT_UNUSED, &ClientBoundPacketReader::ReadLocalPlayerTeleportPacket);
    set(ClientBoundId::LOCAL_PLAYER_TELEPORT, &ClientBoundPacketReader::ReadLocalPlayerTeleportPacket);
    set(ClientBoundId::PLAYER_DATA_WATCHER_CHANGES, &ClientBoundPacketReader::ReadPlayerDataWatcherChangesPacket);
    set(ClientBoundId::MOD_GUI_OPEN, &ClientBoundPacketReader::ReadModGuiOpenPacket);
    set(ClientBoundId::ADVANCEMENT_STATE, &ClientBoundPacketReader::ReadAdvancementStatePacket);
    set(ClientBoundId::ADVANCEMENT_SET, &ClientBoundPacketReader::ReadAdvancementSetPacket);
    set(ClientBoundId::MOD_GUI_CLOSE, &ClientBoundPacketReader::ReadModGuiClosePacket);
    set(ClientBoundId::MOD_GUI_DATA_WATCHER_CHANGES, &ClientBoundPacketReader::ReadModGuiDataWatcherChangesPacket);
    set(ClientBoundId::MOD_GUI_DATA_WATCHER_ALL, &ClientBoundPacketReader::ReadModGuiDataWatcherAllPacket);
    set(ClientBoundId::MOD_GUI_DETECT_CHANGE, &ClientBoundPacketReader::ReadModGuiDetectChangePacket);
    set(ClientBoundId::CLOSE_BLOCK_UI, &ClientBoundPacketReader::ReadCloseBlockUiPacket);
    set(ClientBoundId::BLOCK_UI_CLOSE_REQUEST, &ClientBoundPacketReader::ReadBlockUiCloseRequestPacket);
    set(ClientBoundId::BLOCK_UI_SLOTS, &ClientBoundPacketReader::ReadBlockUiSlotsPacket);
    set(ClientBoundId::BLOCK_UI_OPEN, &ClientBoundPacketReader::ReadBlockUiOpenPacket);
    set(ClientBoundId::BLOCK_UI_VALUES, &ClientBoundPacketReader::ReadBlockUiValuesPacket);
    set(ClientBoundId::GUI_HOOK_DATA, &ClientBoundPacketReader::ReadGuiHookDataPacket);
    set(ClientBoundId::MOD_CLIENT_BOUND_PACKET, &ClientBoundPacketReader::ReadModClientBoundPacket);
    // Ids that still have no handler but do have a known shape get ReadLaterPacket, which checks
    // the body and drops it. Only empty slots are filled, so the rows above are kept. An id with
    // neither stays null.
    for (int32_t id = 1; id <= ClientBoundId::COUNT; ++id)
        if (!m_handlers[static_cast<size_t>(id - 1)] && ClientBoundShapes::ShapeOf(id))
            set(id, &ClientBoundPacketReader::ReadLaterPacket);
}

// The sink's world wins over the one given directly, so a context with both works on the sink's.
// The result is null when the context has neither.
WorldNS::Data* ClientBoundPacketReader::World() const
{
    return m_context.sink ? &m_context.sink->WorldData() : m_context.world;
}

// Chosen the same way as World(), so the chunk packets and the world clock both follow the sink
// when there is one.
WorldNS::ClientChunkSync* ClientBoundPacketReader::Chunks() const
{
    return m_context.sink ? &m_context.sink->ChunkSync() : m_context.chunks;
}

// The range is tested before the subtraction, so id 0 cannot index in front of the table. An
// unsigned id too large for int32 turns negative in ReadPacket's cast and is refused here as well.
ClientBoundPacketReader::Handler ClientBoundPacketReader::Row(int32_t id) const
{
    if (id < 1 || id > ClientBoundId::COUNT) return nullptr;
    return m_handlers[static_cast<size_t>(id - 1)];
}

// Lists for each id which targets have to be present before its handler may run. The handlers use
// the context's pointers without a test, so a new row needs a case here unless events is all it
// uses.
bool ClientBoundPacketReader::CanRun(int32_t id) const
{
    const Context& c = m_context;
    switch (id) {
    case ClientBoundId::UNUSED_1:
    case ClientBoundId::UNUSED_36: return true;
    case ClientBoundId::CHUNK_LOAD:
    case ClientBoundId::CHUNK_UNLOAD:
    case ClientBoundId::SECTION_DATA:
    case ClientBoundId::SECTION_CLEAR:
    case ClientBoundId::UNIT:
    // Asked through Chunks(), so a chunk sync given directly is enough and no sink is needed.
    case ClientBoundId::UNIT_LIQUIDS: return Chunks() != nullptr;
    case ClientBoundId::WORLD_CLOCK: return World() != nullptr;
    case ClientBoundId::SOUND:
    case ClientBoundId::EFFECT_EVENT:
    case ClientBoundId::EFFECT_CREATE:
    case ClientBoundId::EXPLOSION:
    case ClientBoundId::TEXT_TIP:
    case ClientBoundId::ENVIRONMENT:
    case ClientBoundId::ANIMATION:
    case ClientBoundId::BLOCK_ENTITY_PLACE:
    case ClientBoundId::BLOCK_ENTITY_REMOVE:
    case ClientBoundId::BLOCK_ENTITY_COPY:
    case ClientBoundId::DIG_STAGE:
    // These need the sink itself: a world given directly is not enough, even for the rules and the
    // environment, which write to the sink's world.
    case ClientBoundId::WORLD_RULES: return c.sink != nullptr;
    case ClientBoundId::DROP_CREATE:
    case ClientBoundId::DROP_MOTION:
    case ClientBoundId::DROP_REMOVE:
    // A sink may exist without this client, so both are tested, the sink first because the second
    // test goes through it. The trees, orbs, projectiles and NPCs below follow the same pattern.
    case ClientBoundId::DROP_SYNC: return c.sink != nullptr && c.sink->Drops() != nullptr;
    case ClientBoundId::TREE_CREATE:
    case ClientBoundId::TREE_UPDATE:
    case ClientBoundId::TREE_REMOVE: return c.sink != nullptr && c.sink->Trees() != nullptr;
    case ClientBoundId::ORB_CREATE:
    case ClientBoundId::ORB_MOTION:
    case ClientBoundId::ORB_REMOVE:
    case ClientBoundId::ORB_SYNC: return c.sink != nullptr && c.sink->Orbs() != nullptr;
    case ClientBoundId::ITEM_TIP:
    case ClientBoundId::DAMAGE_TIP: return c.sink != nullptr;
    case ClientBoundId::PROJECTILE_CREATE:
    case ClientBoundId::PROJECTILE_MOTION:
    case ClientBoundId::PROJECTILE_REMOVE:
    case ClientBoundId::PROJECTILE_PROPERTY:
    case ClientBoundId::PROJECTILE_FLOAT:
    case ClientBoundId::PROJECTILE_KILL:
    case ClientBoundId::PROJECTILE_ALL_DATA: return c.sink != nullptr && c.sink->Projectiles() != nullptr;
    case ClientBoundId::NPC_CREATE:
    case ClientBoundId::NPC_MOTION:
    case ClientBoundId::NPC_REMOVE:
    case ClientBoundId::NPC_PROPERTY:
    case ClientBoundId::NPC_ITEM_SLOT:
    case ClientBoundId::NPC_ANIMATION_RESET:
    case ClientBoundId::NPC_WATCH_ANGLE:
    case ClientBoundId::NPC_ADD_BUFF:
    case ClientBoundId::NPC_REMOVE_BUFF:
    case ClientBoundId::NPC_ALL_DATA:
    case ClientBoundId::NPC_HURT:
    case ClientBoundId::NPC_SYNC_DATA:
    case ClientBoundId::NPC_ALL_DATA_AI:
    case ClientBoundId::NPC_DATA_WATCHER_CHANGES:
    case ClientBoundId::NPC_BASE_ATTACK:
    case ClientBoundId::NPC_REMOVE_CONFIRM: return c.sink != nullptr && c.sink->Npcs() != nullptr;
    // Events are needed as well, because the handler ends by announcing that the player has
    // entered the game.
    case ClientBoundId::LOCAL_PLAYER_DATA: return c.players && c.events;
    case ClientBoundId::PLAYER_ALL_DATA:
    case ClientBoundId::PLAYER_REMOVE:
    case ClientBoundId::PLAYER_MOTION:
    case ClientBoundId::PLAYER_PROPERTY:
    case ClientBoundId::PLAYER_ITEM_SLOT:
    case ClientBoundId::PLAYER_MOUSE_ANGLE:
    case ClientBoundId::LOCAL_PLAYER_SPEED:
    case ClientBoundId::PLAYER_TOOL_USE:
    case ClientBoundId::PLAYER_ADD_BUFF:
    case ClientBoundId::PLAYER_REMOVE_BUFF:
    case PlayerNS::CB_USE_HELD_ITEM_DONE:
    case ClientBoundId::LOCAL_PLAYER_DYING:
    case ClientBoundId::PLAYER_DATA_WATCHER_CHANGES:
    case ClientBoundId::MOD_GUI_OPEN:
    case ClientBoundId::MOD_GUI_CLOSE:
    case ClientBoundId::MOD_GUI_DATA_WATCHER_CHANGES:
    case ClientBoundId::MOD_GUI_DATA_WATCHER_ALL:
    case ClientBoundId::MOD_GUI_DETECT_CHANGE:
    case ClientBoundId::ADVANCEMENT_STATE:
    case ClientBoundId::ADVANCEMENT_SET: return c.players != nullptr;
    case ClientBoundId::LOCAL_PLAYER_TELEPORT_UNUSED:
    case ClientBoundId::LOCAL_PLAYER_TELEPORT: return c.players && c.events;
    case ClientBoundId::CLOSE_BLOCK_UI:
    case ClientBoundId::BLOCK_UI_CLOSE_REQUEST:
    case ClientBoundId::BLOCK_UI_SLOTS:
    case ClientBoundId::BLOCK_UI_OPEN:
    case ClientBoundId::BLOCK_UI_VALUES:
    case ClientBoundId::GUI_HOOK_DATA: return c.itemUIs != nullptr;
    case ClientBoundId::MOD_CLIENT_BOUND_PACKET: return c.modPackets != nullptr;
    case ClientBoundId::JOINED:
    case ClientBoundId::PING:
    // These handlers send something back to the server, so they need the writer besides events.
    case ClientBoundId::HEARTBEAT: return c.events && c.writer;
    // ReadLaterPacket touches nothing in the context and can run with an empty one. Every other id
    // that gets here needs events.
    default: return Row(id) == &ClientBoundPacketReader::ReadLaterPacket || c.events != nullptr;
    }
}

// Runs one packet inside Dispatch. The lambda returns true only when a handler ran and did not
// mark the packet as dropped; an id without a row, a missing target and a dropped packet all
// return false. A handler's exception leaves the lambda and is not caught here.
Kelvane::Protocols::Result ClientBoundPacketReader::ReadPacket(unsigned packetId, Kelvane::SessionEntity&, ByteStream& body)
{
    return Dispatch(packetId, body, [&] {
        const int32_t id = static_cast<int32_t>(packetId);
        const Handler handler = Row(id);
        if (!handler) return false;
        if (!CanRun(id)) {
            // A row whose target this client lacks is still read by its shape, so a bad packet
            // fails the same whoever reads it.
            ClientBoundShapes::ReadAndCheck(id, body);
            return false;
        }
        // Has to be set before the call, as shared handlers and error messages read it.
        m_currentId = id;
        // Cleared for each packet, or one dropped packet would make the next ones count as dropped
        // too.
        m_dropAfterRead = false;
        (this->*handler)();
        return !m_dropAfterRead;
    });
}

// Takes nothing from the body and changes nothing; the row exists so that the id counts as
// handled.
void ClientBoundPacketReader::ReadEmptyPacket() {}

void ClientBoundPacketReader::ReadLoginSuccessPacket()
{
    Log::ClientInfo("Login successfully.");
    m_context.events->OnLoginSuccess();
}

// Six ids share this row and the chunk sync sorts them by the id it is given. Chunks() is not null
// here because CanRun has asked for it.
void ClientBoundPacketReader::ReadChunkPacket() { Chunks()->ReadPacket(m_currentId, Stream()); }

// Answers the server's acceptance with the account. The flag is handed to events first, then the
// account named by events is loaded from its file and sent. If it cannot be loaded, nothing is
// sent and the client is disconnected with a reason.
void ClientBoundPacketReader::ReadJoinedPacket()
{
    const bool clientSideCharacters = Stream().ReadBoolean();
    m_context.events->OnJoined(clientSideCharacters);
    Log::ClientInfo("Joined the game successfully.");
    const std::string name = m_context.events->JoiningAccountName();
    Account account;
    switch (AccountUtils::TryLoad(name, account)) {
    // The only way out that continues the join. Both failures leave the switch for the shared
    // ending below it.
    case AccountLoadResult::LOADED: m_context.writer->WriteJoinPacket(account); return;
    case AccountLoadResult::MISSING:
    case AccountLoadResult::UNREADABLE: break;
    }
    // The join cannot go on without the account: the client leaves with the reason, and nothing
    // is sent.
    Log::ClientError("Account File %s cannot be loaded; the join ends.", name.c_str());
    const std::string cannotOpen = LanguageStore::GetInstance().Text(LANG_CANNOT_OPEN_FILE).Str();
    const std::string detail = "Account File " + name;
    // Without a translated text the reason is the detail alone. With one, the detail follows in
    // brackets: for an account "Ann" it ends in " (Account File Ann)".
    m_context.events->OnDisconnect(cannotOpen.empty() ? detail : cannotOpen + " (" + detail + ")");
}

void ClientBoundPacketReader::ReadLocalPlayerDataPacket()
{
    const PlayerNS::LocalPlayerData data = PlayerNS::ReadLocalPlayerData(Stream());
    // The whole record is read before this call, so a body that ends early changes no player.
    PlayerNS::Entity* player = PlayerNS::ApplyLocalPlayerData(*m_context.players, data);
    if (!player) {
        // Null means that this client has no place for the player. The packet counts as skipped,
        // and OnEnterGame is not called.
        ++m_skippedEntities;
        Log::ClientWarn("Client-bound 5 names player %d, which this client cannot hold; it is skipped.", data.entityID);
        return;
    }
    m_context.events->OnEnterGame(*player);
}

void ClientBoundPacketReader::ReadPingPacket()
{
    // A negative round trip is taken as 0, so the interval below cannot be negative either.
    const int32_t roundTrip = std::max(0, Stream().ReadInt32());
    // Half the round trip, divided by 60 and rounded up: 100 gives 50 / 60 and so 1, 120 gives
    // exactly 1, 130 gives 65 / 60 and so 2. Only 0 gives 0.
    const int32_t interval = static_cast<int32_t>(std::ceil(roundTrip * 0.5 / 60.0));
    // The answer goes out before events hears of the ping, so work done there does not delay it.
    m_context.writer->WritePingAnswerPacket();
    m_context.events->OnPing(roundTrip, interval);
}

void ClientBoundPacketReader::ReadWorldClockPacket()
{
    double realDayTime = 0.0, daySpeed = 0.0;
    WorldNS::ReadWorldClock(Stream(), realDayTime, daySpeed);
    // A clock that is not a number would stop the day and make every light level one too.
    if (!std::isfinite(realDayTime) || !std::isfinite(daySpeed)) Bad(ClientBoundId::WORLD_CLOCK, "the clock is not a finite number");
    // Nothing is stored until both numbers have passed. The reference is valid because CanRun has
    // asked for World().
    WorldNS::Data& world = *World();
    world.realDayTime = realDayTime;
    world.daySpeed = daySpeed;
    // Kept in step with realDayTime as its whole part: 1234.9 is stored as 1234. A finite clock
    // beyond int32 stops at the limit.
    world.dayTime = TruncatedInt32(realDayTime);
}

void ClientBoundPacketReader::ReadDisconnectPacket()
{
    const std::string reason = EntityNS::ReadPacketString(Stream());
    // Ends at the same event as a join that fails for want of an account, so its receiver handles
    // both the server's reasons and the client's own.
    m_context.events->OnDisconnect(reason);
}

void ClientBoundPacketReader::ReadPlayerListPacket()
{
    const std::string text = EntityNS::ReadPacketString(Stream());
    // Bytes after the text fail the packet before the list is shown.
    ClientBoundShapes::ExpectEnd(Stream(), ClientBoundId::PLAYER_LIST);
    m_context.events->OnPlayerList(text);
}

void ClientBoundPacketReader::ReadChatMessagePacket()
{
    const std::string line = EntityNS::ReadPacketString(Stream());
    ClientBoundShapes::ExpectEnd(Stream(), ClientBoundId::CHAT_MESSAGE);
    m_context.events->OnChatLine(line);
}

void ClientBoundPacketReader::ReadPortalListPacket()
{
    // The list is read complete before events gets it, so a body that fails halfway reports no
    // portals at all.
    const PortalPackets::PortalList list = PortalPackets::ReadPortalList(Stream());
    m_context.events->OnPortalList(list.x, list.y, list.portals);
}

void ClientBoundPacketReader::ReadHeartbeatPacket()
{
    // Answered first, before events is told, as with the ping.
    m_context.writer->WriteHeartbeatAnswerPacket();
    m_context.events->OnHeartbeat();
}

void ClientBoundPacketReader::ReadOpenRegistrationPacket() { m_context.events->OnOpenRegistration(); }

void ClientBoundPacketReader::ReadOpenPasswordInputPacket() { m_context.events->OnOpenPasswordInput(); }

void ClientBoundPacketReader::ReadSoundPacket()
{
    ByteStream& in = Stream();
    const int32_t soundId = static_cast<int32_t>(in.ReadVarUInt());
    ExpectEnd(in, ClientBoundId::SOUND);
    // Valid ids run from 1 to SoundCount() - 1: with a count of 10, 9 is the last and 10 is
    // refused. A varint above the int32 range turns negative in the cast and fails the lower
    // bound.
    if (soundId < 1 || soundId >= m_context.sink->SoundCount())
        Bad(ClientBoundId::SOUND, "sound id " + std::to_string(soundId) + " is not in the sound table");
    m_context.sink->PlaySound(soundId);
}

void ClientBoundPacketReader::ReadEffectEventPacket()
{
    ByteStream& in = Stream();
    EffectEvent event;
    // The bytes are copied straight over the struct, so its memory layout is the packet's layout:
    // moving, adding or resizing a field of EffectEvent changes what is read.
    in.GetBatch(&event, EffectEvent::SIZE);
    ExpectEnd(in, ClientBoundId::EFFECT_EVENT);
    m_context.sink->PlayEffectEvent(event);
}

void ClientBoundPacketReader::ReadEffectCreatePacket()
{
    constexpr int32_t id = ClientBoundId::EFFECT_CREATE;
    ByteStream& in = Stream();
    // The reads below follow the order of the fields in the body and may not be rearranged. Each
    // goes into a local first, so nothing is created unless the whole body passes.
    const int32_t type = static_cast<int32_t>(in.ReadVarUInt());
    const double x = ReadFiniteF64(in, id, "x");
    const double y = ReadFiniteF64(in, id, "y");
    const double speedX = ReadFiniteF64(in, id, "speedX");
    const double speedY = ReadFiniteF64(in, id, "speedY");
    const double rotateSpeed = ReadFiniteF64(in, id, "rotateSpeed");
    const double scale = ReadFiniteF64(in, id, "scale");
    const double alpha = ReadFiniteF64(in, id, "alpha");
    // Read as a signed number and turned back into its bits, so a tint with the top bit set
    // survives: -1 becomes 0xFFFFFFFF.
    const uint32_t tint = static_cast<uint32_t>(in.ReadInt32());
    const int32_t disappearTime = in.ReadInt32();
    const bool gravity = in.ReadBoolean();
    ExpectEnd(in, id);
    m_context.sink->CreateEffect(type, x, y, speedX, speedY, rotateSpeed, scale, alpha, tint, disappearTime, gravity);
}

void ClientBoundPacketReader::ReadExplosionPacket()
{
    constexpr int32_t id = ClientBoundId::EXPLOSION;
    ByteStream& in = Stream();
    const double x = ReadFiniteF64(in, id, "x");
    const double y = ReadFiniteF64(in, id, "y");
    // The length is checked before the explosion is made, so an overlong body has no effect in the
    // world.
    ExpectEnd(in, id);
    m_context.sink->SpawnExplosion(x, y);
}

void ClientBoundPacketReader::ReadTextTipPacket()
{
    constexpr int32_t id = ClientBoundId::TEXT_TIP;
    ByteStream& in = Stream();
    const std::string text = EntityNS::ReadPacketString(in);
    const double x = ReadFiniteF64(in, id, "x");
    const double y = ReadFiniteF64(in, id, "y");
    const uint8_t red = in.Read<uint8_t>();
    const uint8_t green = in.Read<uint8_t>();
    const uint8_t blue = in.Read<uint8_t>();
    ExpectEnd(in, id);
    // An empty text shows nothing, but its body has been checked in full all the same.
    if (!text.empty()) m_context.sink->AddFloatingText(text, x, y, red, green, blue);
}

// Replaces the biome, background and weather together. Every check stands before the first change,
// so a refused packet leaves both the environment and the world as they were.
void ClientBoundPacketReader::ReadEnvironmentPacket()
{
    constexpr int32_t id = ClientBoundId::ENVIRONMENT;
    ByteStream& in = Stream();
    const int32_t biome = static_cast<int32_t>(in.ReadVarUInt());
    const int32_t background = static_cast<int32_t>(in.ReadVarUInt());
    const double windSpeed = ReadFiniteF64(in, id, "windSpeed");
    const bool isOnWeather = in.ReadBoolean();
    const double weatherRate = ReadFiniteF64(in, id, "weatherRate");
    const bool lightning = in.ReadBoolean();
    ExpectEnd(in, id);
    EnvirmentNS::EnvirmentClient& environment = m_context.sink->Environment();
    if (!environment.IsKnownBiome(biome)) Bad(id, "biome id " + std::to_string(biome) + " is not in the biome table");
    if (!environment.IsKnownBackground(background))
        Bad(id, "background id " + std::to_string(background) + " is not in the background table");
    // NaN would pass both comparisons, as it is neither below nor above a limit, but ReadFiniteF64
    // has refused it already. The limits themselves are allowed, here and for weatherRate.
    if (windSpeed < -4.0 || windSpeed > 4.0) Bad(id, "windSpeed lies outside -4..4");
    if (weatherRate < 0.0 || weatherRate > 1.0) Bad(id, "weatherRate lies outside 0..1");
    // The background comes first in this call, while the body carries the biome first.
    environment.SetEnvironment(background, biome);
    WorldNS::Data& world = m_context.sink->WorldData();
    world.windSpeed = windSpeed;
    world.isOnWeather = isOnWeather;
    world.weatherRate = weatherRate;
    // Lightning is a single event and not a state: true starts it, and false does not stop one
    // that is running.
    if (lightning) environment.StartLightning();
}

void ClientBoundPacketReader::ReadAnimationPacket()
{
    constexpr int32_t id = ClientBoundId::ANIMATION;
    ByteStream& in = Stream();
    BlockAnimationRecord r;
    r.counter = in.ReadInt32();
    // Four bytes of the record that are not used. They have to be passed over, or each field after
    // them would be read from the wrong place.
    in.Skip(4);
    r.firstFrame = in.ReadInt32();
    r.frameCount = in.ReadInt32();
    r.ticksPerFrame = in.ReadInt32();
    r.x = in.ReadInt32();
    r.y = in.ReadInt32();
    r.value = in.ReadInt32();
    const uint8_t countUp = in.Read<uint8_t>();
    const uint8_t done = in.Read<uint8_t>();
    in.Skip(2);
    ExpectEnd(in, id);
    // The frame is the counter divided by the ticks per frame: 0 would divide by zero.
    if (r.ticksPerFrame < 1) Bad(id, "an animation of " + std::to_string(r.ticksPerFrame) + " ticks per frame");
    if (r.frameCount < 1) Bad(id, "an animation of " + std::to_string(r.frameCount) + " frames");
    // Multiplied in 64 bits because two valid int32 factors can overflow 32: 65536 frames of 65536
    // ticks make 4294967296, which the next line refuses.
    const int64_t length = static_cast<int64_t>(r.frameCount) * r.ticksPerFrame;
    if (length > std::numeric_limits<int32_t>::max()) Bad(id, "an animation longer than its counter can count");
    // Both ends are allowed: 4 frames of 5 ticks give a length of 20, and the counter may be 0 to
    // 20.
    if (r.counter < 0 || r.counter > length) Bad(id, "the animation's counter lies outside its frames");
    // The direction may be 0 or 1, but done has to be 0, which is why it is checked and not kept
    // in the record.
    if (countUp > 1 || done != 0) Bad(id, "the animation's direction or done byte is not 0 or 1");
    r.countUp = countUp == 1;
    m_context.sink->AddBlockAnimation(r);
}

void ClientBoundPacketReader::ReadBlockEntityPacket()
{
    const int32_t id = m_currentId;
    int32_t x = 0, y = 0;
    BlockNS::EntityDescription d;
    // Reads and checks the whole body for all three ids. For a remove, d comes back in its default
    // state and is not used.
    BlockEntityPackets::Read(Stream(), id, x, y, d);
    // The constructor gives this handler three ids only, so the last branch can only be the copy.
    if (id == ClientBoundId::BLOCK_ENTITY_PLACE) m_context.sink->PlaceBlockEntity(x, y, d);
    else if (id == ClientBoundId::BLOCK_ENTITY_REMOVE) m_context.sink->RemoveBlockEntity(x, y);
    else m_context.sink->CopyBlockEntity(x, y, d);
}

// NPC ids that name no copy (gone, stale or never made) change nothing and are logged as dropped;
// a body that cannot be (short, overlong, a place or angle no NPC can have, a slot it lacks, a
// type the client does not know) fails the packet before anything of it is applied.
void ClientBoundPacketReader::ReadNpcPacket()
{
    if (!NpcNS::ReadPacket(m_currentId, *m_context.sink->Npcs(), Stream())) m_dropAfterRead = true;
}

// Projectile ids that name no copy (gone, stale or never made) change nothing and are logged as
// dropped; a body that cannot be (short, overlong, a type the client lacks, a place or speed no
// projectile has) fails the packet before anything of it is applied.
void ClientBoundPacketReader::ReadProjectilePacket()
{
    if (!ProjectileNS::ReadPacket(m_currentId, *m_context.sink->Projectiles(), Stream())) m_dropAfterRead = true;
}

// Drop ids that name no copy (gone, stale or never made) change nothing; a body that ends early
// or goes on past its record is a bad packet.
void ClientBoundPacketReader::ReadDropPacket()
{
    ByteStream& in = Stream();
    DropNS::DropClient& drops = *m_context.sink->Drops();
    switch (m_currentId) {
    case ClientBoundId::DROP_CREATE: DropNS::ReadCreatePacket(drops, in); break;
    case ClientBoundId::DROP_MOTION: DropNS::ReadMotionPacket(drops, in); break;
    case ClientBoundId::DROP_REMOVE: DropNS::ReadRemovePacket(drops, in); break;
    // The fourth id of this row, DROP_SYNC, is the only one left for the default.
    default: DropNS::ReadStatePacket(drops, in); break;
    }
    ExpectEnd(in, m_currentId);
}

// A tree segment's copy is made, moved or removed; a packet naming no tree block, a place beyond
// the world or a body of the wrong length is dropped. Moving or removing a copy that is not there
// changes nothing.
void ClientBoundPacketReader::ReadTreePacket()
{
    ByteStream& in = Stream();
    TreeNS::TreeClient& trees = *m_context.sink->Trees();
    // The tree client reports a refusal only by raising this count, so the value before the read
    // is kept and compared with the value after it.
    const uint64_t refused = trees.Refused();
    if (m_currentId == ClientBoundId::TREE_CREATE) trees.ReadCreatePacket(in);
    else if (m_currentId == ClientBoundId::TREE_UPDATE) trees.ReadUpdatePacket(in);
    else trees.ReadRemovePacket(in);
    if (trees.Refused() != refused) m_dropAfterRead = true;
}

// Orb ids that name no copy (gone, stale or never made) change nothing; a body that ends early,
// goes on past its record or carries a flag byte other than 0 or 1 is a bad packet.
void ClientBoundPacketReader::ReadOrbPacket()
{
    ByteStream& in = Stream();
    ExperienceNS::ExperienceClient& orbs = *m_context.sink->Orbs();
    // The orb readers report a bad body with std::invalid_argument. It is turned into a
    // BadPacketError that names the packet; other exceptions, such as the stream's own, pass
    // through unchanged.
    try {
        switch (m_currentId) {
        case ClientBoundId::ORB_CREATE: ExperienceNS::ReadCreatePacket(orbs, in); break;
        case ClientBoundId::ORB_MOTION: ExperienceNS::ReadMotionPacket(orbs, in); break;
        case ClientBoundId::ORB_REMOVE: ExperienceNS::ReadRemovePacket(orbs, in); break;
        // Only ORB_SYNC is left for the default.
        default: ExperienceNS::ReadStatePacket(orbs, in); break;
        }
    } catch (const std::invalid_argument& e) {
        Bad(m_currentId, e.what());
    }
    ExpectEnd(in, m_currentId);
}

// The 32-byte tip record: a place that is not finite, or an item tip of an item this client does
// not have, is a bad packet; kinds the packet does not carry show nothing.
void ClientBoundPacketReader::ReadTipRecordPacket()
{
    const int32_t id = m_currentId;
    ByteStream& in = Stream();
    const TipNS::TipRecord record = TipNS::ReadTipRecord(in);
    ExpectEnd(in, id);
    if (!std::isfinite(record.x) || !std::isfinite(record.y)) Bad(id, "the tip's place is not finite");
    // Item ids run from 1 to ItemCount() inclusive, unlike the sound ids, where the count itself
    // is refused. Without a registry no item is known and the tip is refused. Other kinds, and the
    // damage packet, skip this check, as their value is not looked up as an item here.
    if (id == ClientBoundId::ITEM_TIP && record.kind == TipNS::TIP_ITEM &&
        (g_itemRegistry == nullptr || record.value < 1 || record.value > g_itemRegistry->ItemCount()))
        Bad(id, "item id " + std::to_string(record.value) + " is not in the item table");
    // Both packets carry the same record, so the flag is what tells the sink which of them it came
    // in.
    m_context.sink->AddTipRecord(record, id == ClientBoundId::DAMAGE_TIP);
}

void ClientBoundPacketReader::ReadDigStagePacket()
{
    constexpr int32_t id = ClientBoundId::DIG_STAGE;
    ByteStream& in = Stream();
    const int32_t x = in.ReadIntVarLen();
    const int32_t y = in.ReadIntVarLen();
    // The layer is a single byte between varints. It is kept as a number, not a bool, so that a
    // value above 1 can be refused once the length has been checked.
    const uint8_t front = in.Read<uint8_t>();
    const int32_t stage = in.ReadIntVarLen();
    ExpectEnd(in, id);
    if (front > 1) Bad(id, "the layer byte is not 0 or 1");
    m_context.sink->SetCrackStage(x, y, front == 1, stage);
}

void ClientBoundPacketReader::ReadWorldRulesPacket()
{
    constexpr int32_t id = ClientBoundId::WORLD_RULES;
    ByteStream& in = Stream();
    const bool noPvp = in.ReadBoolean();
    const bool noBlowTiles = in.ReadBoolean();
    const uint8_t gameMode = in.Read<uint8_t>();
    ExpectEnd(in, id);
    // Modes 0, 1 and 2 exist. The test comes before the first change, so a refused packet leaves
    // all three rules as they were.
    if (gameMode > 2) Bad(id, "game mode " + std::to_string(gameMode) + " does not exist");
    WorldNS::Data& world = m_context.sink->WorldData();
    world.noPvp = noPvp;
    world.noBlowTiles = noBlowTiles;
    world.gameMode = gameMode;
    // Called after the fields are stored, so the sink finds the new rules in its world.
    m_context.sink->OnWorldRules();
}

void ClientBoundPacketReader::ReadModClientBoundPacket()
{
    ModPackets::Body body = ModPackets::ReadBody(Stream());
    ExpectEnd(Stream(), ClientBoundId::MOD_CLIENT_BOUND_PACKET);
    // A negative index is not looked up at all. Unlike ModOf, which throws, an index without a mod
    // only drops this packet.
    Mod* mod = body.modIndex >= 0 ? PlayerNS::ModOfIndex(body.modIndex) : nullptr;
    if (!mod) {
        m_dropAfterRead = true;
        return;
    }
    // The payload is passed on as read: its meaning belongs to the mod, and this reader checks
    // only the envelope around it.
    m_context.modPackets->OnClientBound(*mod, body.payload);
}

// Stands in for ids that have a known shape but no handler of their own. A malformed body still
// throws, and a good one is marked as dropped because nothing was done with it. It needs nothing
// from the context, and CanRun counts on that.
void ClientBoundPacketReader::ReadLaterPacket()
{
    ClientBoundShapes::ReadAndCheck(m_currentId, Stream());
    m_dropAfterRead = true;
}
