/*
 * Turns the body of one client packet into a call on the server's sessions, player, block actions,
 * dig list, NPCs or item UIs. ReadPacket looks the id up in a table that the constructor fills,
 * remembers the id and runs the handler, which reads its fields in wire order from the shared
 * stream, finds the session's player and then acts. A malformed body ends in a thrown
 * BadPacketError, while a well-formed packet that finds no player or no system to act on sets
 * m_dropAfterRead, which ReadPacket reports as false. Rows without an action are described by
 * small field lists, so that their bodies are still read and checked to the last byte.
 */
#include "net/serverboundreader.h"

#include <cmath>
#include <string>

#include "content/mod.h"
#include "core/kvscriptnotify.h"
#include "blockactions/actionserver.h"
#include "blockactions/serverdiglist.h"
#include "itemui/buicontainerserver.h"
#include "net/clientboundshapes.h"
#include "npcs/npcsync.h"
#include "net/session.h"
#include "net/clientboundwriter.h"
#include "net/modpackets.h"
#include "net/portalpackets.h"
#include "itemui/guiids.h"
#include "world/mapmarkerlist.h"
#include "world/worlddata.h"
#include "net/sessionserver.h"
#include "npcs/npcserver.h"
#include "players/account.h"
#include "players/clientreports.h"
#include "advancements/advancementregistry.h"
#include "players/playeradvancements.h"
#include "players/playerentity.h"
#include "players/playercontainers.h"
#include "players/playerproperties.h"
#include "players/playerserver.h"
#include "utils/kvexception.h"

using Kelvane::ByteStream;
using SessionNS::Session;

namespace {

// ---- the shapes of the rows read whole without acting ----------------------------------------

enum Field : uint8_t {
    // Ends a shape. The loops that walk one stop here, so an array without it would be read past
    // its end.
    END = 0,
    VARINT,
    SLOT,       // a varint backpack slot, 0..49
    BOOL,
    F32,        // finite
    I32,
    STRING,     // a packet string
    CHAT_LINE,  // a packet string of at most 255 bytes
    BYTES,      // varint length, then the bytes
    POSITIONS,  // varint n, then n x raw(8)
    WATCHER,    // a data watcher check: bytes holding varint n, then n x {varint index, varint L, L bytes}
    GUI_ID,     // a varint block-UI id, 1..14
    // Eight bytes skipped unread; their value is not checked.
    RAW8,
    F64,
    NPC_RECORD, // an NPC's full sync record in plain mode (checked)
    ATTACKER,   // varint kind (0 none, 1 player, 2 NPC), then for 1 and 2 raw(8) the handle
    // Must be the last field of a shape: it moves the read position to the end, so a field after
    // it would find no bytes.
    REST,       // the rest of the body: a form of a system that reads it (a data watcher's values)
};

// Valid cells run from 0 to 49. Cells are compared with >=, while the block UI ids below start at
// 1 and include their upper bound.
constexpr int32_t BACKPACK_SLOTS = 50;
// Cells 0 to 9 can be held, so rows that act with the held item are checked against this smaller
// bound.
constexpr int32_t HOT_BAR_SLOTS = 10;
constexpr int32_t MAX_CHAT_BYTES = 255;
constexpr int32_t BLOCK_UI_IDS = 14;

// Fails the packet by throwing, with the row's id in front of the reason. Callers rely on its not
// returning: the code after a failed check takes the value to be in range. Call it before anything
// is changed, since nothing here undoes an action.
[[noreturn]] void Bad(int32_t id, const std::string& what)
{
    throw BadPacketError("server-bound " + std::to_string(id) + ": " + what);
}

// Reads an element count and refuses one that the rest of the body cannot hold, before a caller
// loops or skips by it. The parameter least is the smallest size in bytes of one element: with
// least 8 and 20 bytes left, a count of 2 passes (16) and a count of 3 fails (24). A count of 0
// passes.
uint32_t ReadCount(ByteStream& in, int32_t id, unsigned least, const char* what)
{
    const uint32_t n = in.ReadVarUInt();
    // The product is taken in 64 bits because it could wrap in 32: a count of 536870912 times 8 is
    // 2^32, which would become 0 and pass.
    if (uint64_t(n) * least > in.ReadableCount())
        Bad(id, std::string(what) + " count " + std::to_string(n) + " exceeds the " + std::to_string(in.ReadableCount()) +
                    " bytes left");
    return n;
}

// The varint is read as a signed number, so both ends are tested: -1 and 50 fail, 0 and 49 pass.
void ReadSlot(ByteStream& in, int32_t id)
{
    const int32_t slot = in.ReadIntVarLen();
    if (slot < 0 || slot >= BACKPACK_SLOTS) Bad(id, "slot " + std::to_string(slot) + " is outside the backpack");
}

// Refuses NaN and both infinities. NaN compares false with everything, so a later range test
// written as two comparisons could let it through.
float ReadFiniteF32(ByteStream& in, int32_t id, const char* what)
{
    const float v = in.ReadFloat();
    if (!std::isfinite(v)) Bad(id, std::string(what) + " is not a finite number");
    return v;
}

// Checks the form of a watcher check without applying it, for the cases where no player's watcher
// is there to read it. For example, a size of 6 with the bytes 2, 5, 1, 170, 6, 0 holds two
// values: index 5 with one byte, then index 6 with none. It passes because the block ends exactly
// there.
void ReadWatcherCheck(ByteStream& in, int32_t id)
{
    const uint32_t size = in.ReadVarUInt();
    in.EnsureReadable(size);
    // The values are read from a stream of their own that covers just the size bytes, so a wrong
    // inner length fails there instead of running into the fields after the block. The pointer is
    // taken before the skip, which moves the outer stream past the block.
    ByteStream block;
    block.Borrow(in.ReadPointer(), size);
    in.Skip(size);
    // An empty block is accepted as it is: it does not even hold a count of zero.
    if (size == 0) return;
    // A value takes at least two bytes, one for its index and one for its length, hence the 2.
    const uint32_t n = ReadCount(block, id, 2, "watcher value");
    for (uint32_t i = 0; i < n; ++i) {
        block.ReadVarUInt();
        const uint32_t length = block.ReadVarUInt();
        block.EnsureReadable(length);
        block.Skip(length);
    }
    if (block.ReadableCount() != 0) Bad(id, "the watcher check goes on after its last value");
}

// Reads one field of a shape and throws if its value breaks the field's rule. The values are
// thrown away, so this serves the rows that are discarded or refused, not those that act. A new
// Field needs its case here, or it would consume nothing and the fields after it would be read
// from the wrong place.
void ReadField(Field f, ByteStream& in, int32_t id)
{
    switch (f) {
    case VARINT: in.ReadVarUInt(); break;
    case SLOT: ReadSlot(in, id); break;
    // One byte of any value is taken; it need not be 0 or 1.
    case BOOL: in.Read<uint8_t>(); break;
    case F32: ReadFiniteF32(in, id, "a speed or angle"); break;
    case I32: in.ReadInt32(); break;
    case STRING: EntityNS::ReadPacketString(in); break;
    case CHAT_LINE:
        if (EntityNS::ReadPacketString(in).size() > size_t(MAX_CHAT_BYTES)) Bad(id, "the chat line is longer than 255 bytes");
        break;
    case BYTES: {
        const uint32_t n = in.ReadVarUInt();
        in.EnsureReadable(n);
        in.Skip(n);
        break;
    }
    case POSITIONS: {
        const uint32_t n = ReadCount(in, id, 8, "position");
        // ReadCount has already made sure that n times 8 bytes are there, so the skip stays inside
        // the body.
        in.Skip(n * 8u);
        break;
    }
    case WATCHER: ReadWatcherCheck(in, id); break;
    case GUI_ID: {
        const int32_t gui = in.ReadIntVarLen();
        if (gui < 1 || gui > BLOCK_UI_IDS) Bad(id, "block UI " + std::to_string(gui) + " does not exist");
        break;
    }
    case RAW8: in.Skip(8); break;
    case F64: in.ReadDouble(); break;
    case NPC_RECORD:
        // A bad record is thrown again as a bad packet, so that the caller meets the same kind of
        // error as for the other fields, with the row's id in it.
        try {
            NpcNS::SkipNpcSyncData(in, false);
        } catch (const NpcNS::BadSyncRecord& e) {
            Bad(id, e.what());
        }
        break;
    case ATTACKER: {
        const uint32_t kind = in.ReadVarUInt();
        // Only kinds 1 and 2 are followed by a handle. Any other kind, not just 0, is taken as
        // having none.
        if (kind == 1 || kind == 2) in.Skip(8);
        break;
    }
    // Jumping to the end leaves no readable bytes, so the ExpectEnd that follows the shape passes.
    case REST: in.SetReadPosition(in.Count()); break;
    case END: break;
    }
}

// Defines an array of fields and adds the closing END itself, so a shape lists just its real
// fields in wire order.
#define SHAPE(name, ...) const Field name[] = {__VA_ARGS__, END}
SHAPE(kNone, END);
// Walked by ReadField as two varints, a backpack slot from 0 to 49, one byte and two more varints.
// A slot of 50 fails at the third field, before the rest is read.
SHAPE(kPlaceLegacy, VARINT, VARINT, SLOT, BOOL, VARINT, VARINT);
SHAPE(kFourVarints, VARINT, VARINT, VARINT, VARINT);
SHAPE(kOneVarint, VARINT);
SHAPE(kThreeVarints, VARINT, VARINT, VARINT);
SHAPE(kHeldItemAction, VARINT, BOOL);
SHAPE(kDiscarded45, VARINT, VARINT, VARINT, VARINT, VARINT, VARINT, VARINT, RAW8, VARINT, BOOL);
// The NPC record is checked by its own reader; what follows it is passed over by REST without a
// check.
SHAPE(kNpcAllData, VARINT, NPC_RECORD, REST);
SHAPE(kProjectileAllData, VARINT, REST);
SHAPE(kNpcStrike, VARINT, ATTACKER, VARINT, VARINT, VARINT, BOOL, F64, BOOL, I32, BOOL);
#undef SHAPE

// Joins a row's id to its field list. The pointer is not owned: the lists are constants of this
// namespace and live as long as the program.
struct ShapedRow {
    int32_t id;
    const Field* shape;
};

// The two discarded rows: their fields are read and nothing is done with them.
const ShapedRow kDiscardedRows[] = {
    {ServerBoundId::DISCARDED_23, kFourVarints},
    {ServerBoundId::DISCARDED_45, kDiscarded45},
};

// Null means that the id is not a discarded row. Acts uses the answer as a membership test,
// ReadDiscardedPacket as the list to walk.
const Field* DiscardedShape(int32_t id)
{
    for (const ShapedRow& row : kDiscardedRows)
        if (row.id == id) return row.shape;
    return nullptr;
}

// Rows this game's client never sends, each acting on the client's word alone: 13 would place a
// wall from any backpack cell, 20 would take from or clear the held stack or the cursor. They are
// read whole and refused.
const ShapedRow kRefusedRows[] = {
    {ServerBoundId::PLACE_LEGACY, kPlaceLegacy},
    {ServerBoundId::HELD_ITEM_ACTION, kHeldItemAction},
};

// The same lookup for the refused rows: Acts tests it for null, ReadRefusedPacket walks the list
// it gives.
const Field* RefusedShape(int32_t id)
{
    for (const ShapedRow& row : kRefusedRows)
        if (row.id == id) return row.shape;
    return nullptr;
}

// Fails the packet if bytes are left over. Handlers that use it mostly call it after their last
// read and before they act, so a body that is too long changes nothing.
void ExpectEnd(const ByteStream& in, int32_t id)
{
    if (in.ReadableCount() != 0) Bad(id, std::to_string(in.ReadableCount()) + " bytes follow the last field");
}

// The rows by which a simulating client would report, remove or strike an NPC or a projectile.
// This game's clients simulate nothing the server does not also run and never send them: taken,
// any client could overwrite, remove or strike any of them with any attacker and looting. They
// are read whole and refused (a bad packet, not a script error).
const ShapedRow kNeverSentEntityRows[] = {
    {ServerBoundId::SP_NPC_ALL_DATA, kNpcAllData},
    {ServerBoundId::SP_DESTROY_NPC_CONFIRMED, kOneVarint},
    {ServerBoundId::SP_PROJECTILE_ALL_DATA, kProjectileAllData},
    {ServerBoundId::SP_PROJECTILE_KILLED, kOneVarint},
    {ServerBoundId::SP_NPC_STRIKE, kNpcStrike},
};

// Gives the field list of an entity report, which RefuseEntityReport walks. Null for any other id.
const Field* NeverSentEntityShape(int32_t id)
{
    for (const ShapedRow& row : kNeverSentEntityRows)
        if (row.id == id) return row.shape;
    return nullptr;
}

} // namespace

// Fills the handler table. The discarded and refused rows are registered straight from their shape
// tables, so adding a row there is enough. The entity reports are each set by hand below, so a new
// one needs both its shape row and its handler.
ServerBoundPacketReader::ServerBoundPacketReader(SessionNS::SessionServer* sessions)
    : PacketReader(ServerBoundId::COUNT, "Server-bound"), m_sessions(sessions)
{
    // Ids count from 1 and the table from 0, so id 1 is kept at index 0. The id is not checked
    // here: it must lie between 1 and COUNT.
    const auto set = [this](int32_t id, Handler handler) { m_handlers[static_cast<size_t>(id - 1)] = handler; };
    for (const ShapedRow& row : kDiscardedRows) set(row.id, &ServerBoundPacketReader::ReadDiscardedPacket);
    for (const ShapedRow& row : kRefusedRows) set(row.id, &ServerBoundPacketReader::ReadRefusedPacket);
    set(ServerBoundId::DIG, &ServerBoundPacketReader::ReadDigPacket);
    set(ServerBoundId::PLACE_BLOCK, &ServerBoundPacketReader::ReadPlaceBlockPacket);
    set(ServerBoundId::USE_TOOL_ON_BLOCK, &ServerBoundPacketReader::ReadUseToolOnBlockPacket);
    set(ServerBoundId::PLACE_WIRE, &ServerBoundPacketReader::ReadPlaceWirePacket);
    set(ServerBoundId::REMOVE_WIRE, &ServerBoundPacketReader::ReadRemoveWirePacket);
    set(ServerBoundId::USE_ITEM_ON_NPC, &ServerBoundPacketReader::ReadUseItemOnNpcPacket);
    set(ServerBoundId::USE_HELD_ITEM, &ServerBoundPacketReader::ReadUseHeldItemPacket);
    set(ServerBoundId::SHOOT_HELD_ITEM, &ServerBoundPacketReader::ReadShootHeldItemPacket);
    set(ServerBoundId::HANDSHAKE, &ServerBoundPacketReader::ReadHandshakePacket);
    set(ServerBoundId::LOGIN, &ServerBoundPacketReader::ReadLoginPacket);
    set(ServerBoundId::VIEW_CENTER, &ServerBoundPacketReader::ReadViewCenterPacket);
    set(ServerBoundId::SECTION_RECEIVED, &ServerBoundPacketReader::ReadSectionReceivedPacket);
    set(ServerBoundId::JOIN, &ServerBoundPacketReader::ReadJoinPacket);
    set(ServerBoundId::PLAYER_MOTION, &ServerBoundPacketReader::ReadPlayerMotionPacket);
    set(ServerBoundId::PING_ANSWER, &ServerBoundPacketReader::ReadPingAnswerPacket);
    set(ServerBoundId::PLAYER_PROPERTY, &ServerBoundPacketReader::ReadPlayerPropertyPacket);
    set(ServerBoundId::VIEW_SIZE, &ServerBoundPacketReader::ReadViewSizePacket);
    set(ServerBoundId::PLAYER_MOUSE_ANGLE, &ServerBoundPacketReader::ReadPlayerMouseAnglePacket);
    set(ServerBoundId::PLAYER_TOOL_USE, &ServerBoundPacketReader::ReadPlayerToolUsePacket);
    set(ServerBoundId::HEARTBEAT_ANSWER, &ServerBoundPacketReader::ReadHeartbeatAnswerPacket);
    set(ServerBoundId::REGISTRATION_PASSWORD, &ServerBoundPacketReader::ReadRegistrationPasswordPacket);
    set(ServerBoundId::LOGIN_PASSWORD, &ServerBoundPacketReader::ReadLoginPasswordPacket);
    set(ServerBoundId::PLAYER_LANDING, &ServerBoundPacketReader::ReadPlayerLandingPacket);
    set(ServerBoundId::BLOCK_UI_OPERATION, &ServerBoundPacketReader::ReadBlockUiOperationPacket);
    set(ServerBoundId::CLOSE_BLOCK_UI, &ServerBoundPacketReader::ReadCloseBlockUiPacket);
    // A block window closed from a script: the same request in the same form.
    set(ServerBoundId::CLOSE_BLOCK_UI_2, &ServerBoundPacketReader::ReadCloseBlockUiPacket);
    set(ServerBoundId::BLOCK_UI_POSITIONS, &ServerBoundPacketReader::ReadBlockUiPositionsPacket);
    set(ServerBoundId::BLOCK_UI_CLOSED, &ServerBoundPacketReader::ReadBlockUiClosedPacket);
    set(ServerBoundId::CLICK_BLOCK, &ServerBoundPacketReader::ReadClickBlockPacket);
    set(ServerBoundId::BLOCK_UI_ACTION, &ServerBoundPacketReader::ReadBlockUiActionPacket);
    set(ServerBoundId::SORT_BACKPACK, &ServerBoundPacketReader::ReadSortBackpackPacket);
    set(ServerBoundId::SP_NPC_ALL_DATA, &ServerBoundPacketReader::ReadSPNpcAllDataPacket);
    set(ServerBoundId::SP_DESTROY_NPC_CONFIRMED, &ServerBoundPacketReader::ReadSpDestroyNpcConfirmedPacket);
    set(ServerBoundId::SP_PROJECTILE_ALL_DATA, &ServerBoundPacketReader::ReadSPProjectileAllDataPacket);
    set(ServerBoundId::SP_PROJECTILE_KILLED, &ServerBoundPacketReader::ReadSPProjectileKilledPacket);
    set(ServerBoundId::SP_NPC_STRIKE, &ServerBoundPacketReader::ReadSPNpcStrikePacket);
    set(ServerBoundId::MOD_GUI_CLOSE, &ServerBoundPacketReader::ReadModGuiClosePacket);
    set(ServerBoundId::MOD_GUI_STATE, &ServerBoundPacketReader::ReadModGuiStatePacket);
    set(ServerBoundId::SLOT_COMMANDS, &ServerBoundPacketReader::ReadSlotCommandsPacket);
    set(ServerBoundId::MOD_GUI_EVENT, &ServerBoundPacketReader::ReadModGuiEventPacket);
    set(ServerBoundId::PLAYER_DATA_WATCHER_CHECK, &ServerBoundPacketReader::ReadPlayerDataWatcherCheckPacket);
    set(ServerBoundId::OPEN_GUI_REMOTE, &ServerBoundPacketReader::ReadOpenGuiRemotePacket);
    set(ServerBoundId::MOD_GUI_DATA_WATCHER_CHECK, &ServerBoundPacketReader::ReadModGuiDataWatcherCheckPacket);
    set(ServerBoundId::MAP_MARKER_TELEPORT, &ServerBoundPacketReader::ReadMapMarkerTeleportPacket);
    set(ServerBoundId::MAP_MARKER_EDIT, &ServerBoundPacketReader::ReadMapMarkerEditPacket);
    set(ServerBoundId::CHAT, &ServerBoundPacketReader::ReadChatPacket);
    set(ServerBoundId::PLAYER_LIST_REQUEST, &ServerBoundPacketReader::ReadPlayerListRequestPacket);
    set(ServerBoundId::ADVANCEMENT_REQUEST, &ServerBoundPacketReader::ReadAdvancementRequestPacket);
    set(ServerBoundId::MOD_SERVER_BOUND_PACKET, &ServerBoundPacketReader::ReadModServerBoundPacket);
}

// The handler for an id, or null when the id is outside 1 to COUNT. The range is tested before the
// subtraction: id 0 would otherwise give -1, which becomes a huge index when cast to size_t.
ServerBoundPacketReader::Handler ServerBoundPacketReader::Row(int32_t id) const
{
    if (id < 1 || id > ServerBoundId::COUNT) return nullptr;
    return m_handlers[static_cast<size_t>(id - 1)];
}

// Whether a row is one that may change something, judged by the id range and the discarded and
// refused tables. It does not look into m_handlers.
bool ServerBoundPacketReader::Acts(int32_t id)
{
    return id >= 1 && id <= ServerBoundId::COUNT && !DiscardedShape(id) && !RefusedShape(id);
}

// Runs the handler of one packet inside Dispatch. The inner function answers false if the id has
// no handler or the handler asked for a drop, and true otherwise. A malformed body leaves it as an
// exception instead.
Kelvane::Protocols::Result ServerBoundPacketReader::ReadPacket(unsigned packetId, Kelvane::SessionEntity& entity,
                                                               ByteStream& body)
{
    return Dispatch(packetId, body, [&] {
        const Handler handler = Row(static_cast<int32_t>(packetId));
        if (!handler) return false;
        // Set before the handler runs, because handlers shared by several rows find their shape by
        // it and the error texts name it.
        m_currentId = static_cast<int32_t>(packetId);
        // Cleared for each packet; otherwise one dropped packet would make the ones after it count
        // as dropped too.
        m_dropAfterRead = false;
        // Every entity of the server's collection is a game session.
        (this->*handler)(static_cast<Session&>(entity));
        return !m_dropAfterRead;
    });
}

// The player of a session that is in the game and not about to close, or null. A null answer also
// marks the packet as dropped, so a caller just has to return. Most handlers call it after reading
// their fields, so that the body is consumed whether or not there is a player.
PlayerNS::Entity* ServerBoundPacketReader::PlayerFor(Session& session)
{
    PlayerNS::Entity* player = session.IsInGame() && !session.IsRequestClose() ? m_sessions->PlayerOf(session) : nullptr;
    if (!player) m_dropAfterRead = true;
    return player;
}

// The fields are read in separate statements because C++ does not fix the order in which call
// arguments are evaluated: with the reads inside the call, the version and the mod list could
// change places. The other handlers with several fields do the same.
void ServerBoundPacketReader::ReadHandshakePacket(Session& session)
{
    ByteStream& in = Stream();
    const std::string version = EntityNS::ReadPacketString(in);
    const int32_t protocol = in.ReadInt32();
    const std::string modList = EntityNS::ReadPacketString(in);
    m_sessions->Handshake(session, version, protocol, modList);
}

// Runs before the session has a player, so it goes straight to the session server and does not ask
// PlayerFor, which would drop it. The handshake, join and password rows work the same way.
void ServerBoundPacketReader::ReadLoginPacket(Session& session)
{
    const std::string name = EntityNS::ReadPacketString(Stream());
    m_sessions->HandleLogin(session, name);
}

void ServerBoundPacketReader::ReadViewCenterPacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t x = in.ReadIntVarLen();
    const int32_t y = in.ReadIntVarLen();
    m_sessions->SetViewCenter(session, x, y);
}

void ServerBoundPacketReader::ReadSectionReceivedPacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t sx = in.ReadIntVarLen();
    const int32_t sy = in.ReadIntVarLen();
    m_sessions->SectionReceived(session, sx, sy);
}

// The account reads its own fields from the stream, so the wire form of this row is whatever
// Account::ReadFromPacket takes.
void ServerBoundPacketReader::ReadJoinPacket(Session& session)
{
    Account account;
    account.ReadFromPacket(Stream());
    m_sessions->Join(session, account);
}

// All four values are read before the player is looked up, so the body is consumed even when the
// session has no player to move.
void ServerBoundPacketReader::ReadPlayerMotionPacket(Session& session)
{
    ByteStream& in = Stream();
    const double x = in.ReadDouble();
    const double y = in.ReadDouble();
    const float speedX = in.ReadFloat();
    const float speedY = in.ReadFloat();
    // A motion sent before the client learned that the server moved its player is passed over.
    if (PlayerNS::Entity* player = PlayerFor(session)) PlayerNS::ApplyClientMotion(*player, x, y, speedX, speedY);
}

void ServerBoundPacketReader::ReadPingAnswerPacket(Session& session) { m_sessions->PingAnswer(session); }

// Unlike most rows, this one needs the player before it reads, since the property reader stores
// into it. Without a player the rest of the body is skipped unchecked and the packet counts as
// dropped.
void ServerBoundPacketReader::ReadPlayerPropertyPacket(Session& session)
{
    ByteStream& in = Stream();
    PlayerNS::Entity* player = PlayerFor(session);
    if (!player) {
        in.Skip(in.ReadableCount());
        return;
    }
    // The value is read whole and checked before it is stored.
    PlayerNS::ReadClientProperty(in, *player);
}

void ServerBoundPacketReader::ReadViewSizePacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t width = in.ReadIntVarLen();
    const int32_t height = in.ReadIntVarLen();
    const int32_t value = in.ReadIntVarLen();
    m_sessions->SetViewSize(session, width, height, value);
}

void ServerBoundPacketReader::ReadPlayerMouseAnglePacket(Session& session)
{
    const float angle = Stream().ReadFloat();
    if (PlayerNS::Entity* player = PlayerFor(session)) PlayerNS::ApplyClientMouseAngle(*player, angle);
}

void ServerBoundPacketReader::ReadPlayerToolUsePacket(Session& session)
{
    const int32_t actionId = Stream().ReadIntVarLen();
    if (PlayerNS::Entity* player = PlayerFor(session)) PlayerNS::ApplyClientToolUse(*player, actionId);
}

void ServerBoundPacketReader::ReadHeartbeatAnswerPacket(Session& session) { m_sessions->HeartbeatAnswer(session); }

void ServerBoundPacketReader::ReadRegistrationPasswordPacket(Session& session)
{
    const std::string password = EntityNS::ReadPacketString(Stream());
    m_sessions->Register(session, password);
}

void ServerBoundPacketReader::ReadLoginPasswordPacket(Session& session)
{
    const std::string password = EntityNS::ReadPacketString(Stream());
    m_sessions->Login(session, password);
}

// The kind is a single raw byte, so it reaches ApplyClientContact as a number from 0 to 255 and is
// not narrowed further here.
void ServerBoundPacketReader::ReadPlayerLandingPacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t kind = in.Read<uint8_t>();
    const double x = in.ReadDouble();
    const double y = in.ReadDouble();
    if (PlayerNS::Entity* player = PlayerFor(session)) PlayerNS::ApplyClientContact(*player, kind, x, y);
}

void ServerBoundPacketReader::ReadSPNpcAllDataPacket(Session&) { RefuseEntityReport(); }
void ServerBoundPacketReader::ReadSpDestroyNpcConfirmedPacket(Session&) { RefuseEntityReport(); }
void ServerBoundPacketReader::ReadSPProjectileAllDataPacket(Session&) { RefuseEntityReport(); }
void ServerBoundPacketReader::ReadSPProjectileKilledPacket(Session&) { RefuseEntityReport(); }
void ServerBoundPacketReader::ReadSPNpcStrikePacket(Session&) { RefuseEntityReport(); }

// The shared end of the five entity report rows; it always leaves by an exception. The body is
// first read by its shape, so a malformed one fails with the reason that fits it and is not
// counted: m_refusedEntityReports counts just the well-formed reports.
void ServerBoundPacketReader::RefuseEntityReport()
{
    ByteStream& in = Stream();
    // With no shape for the id the loop does nothing, and ExpectEnd then accepts just an empty
    // body.
    for (const Field* f = NeverSentEntityShape(m_currentId); f && *f != END; ++f) ReadField(*f, in, m_currentId);
    ExpectEnd(in, m_currentId);
    ++m_refusedEntityReports;
    Bad(m_currentId, "this game's client never sends it; refused, no NPC or projectile is changed, removed or struck");
}

// The session's item UIs, or null if it has no player in the game or no UIs. Both cases mark the
// packet as dropped, the first already in PlayerFor.
BuiContainerServer* ServerBoundPacketReader::ItemUIsFor(Session& session)
{
    BuiContainerServer* uis = PlayerFor(session) ? session.itemUIs.get() : nullptr;
    if (!uis) m_dropAfterRead = true;
    return uis;
}

// Each item-UI row reads its whole body, checks it ends there, and only then acts.
void ServerBoundPacketReader::ReadBlockUiOperationPacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t gui = in.ReadIntVarLen();
    const int32_t slot = in.ReadIntVarLen();
    const int32_t type = in.ReadIntVarLen();
    const int32_t flags = in.ReadIntVarLen();
    ExpectEnd(in, m_currentId);
    if (BuiContainerServer* uis = ItemUIsFor(session)) uis->OnSlotClick(gui, slot, type, flags);
}

// Serves two row ids with the same body, a single UI id. Errors still name the right row, because
// they take the id from m_currentId.
void ServerBoundPacketReader::ReadCloseBlockUiPacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t gui = in.ReadIntVarLen();
    ExpectEnd(in, m_currentId);
    if (BuiContainerServer* uis = ItemUIsFor(session)) uis->OnCloseRequest(gui);
}

// On the wire the total comes before the list, but OnSlotSplit takes the list first. Keep the
// reads in wire order when changing the call.
void ServerBoundPacketReader::ReadBlockUiPositionsPacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t gui = in.ReadIntVarLen();
    const int32_t total = in.ReadIntVarLen();
    const SplitList list = BuiWire::ReadSplitList(in);
    ExpectEnd(in, m_currentId);
    if (BuiContainerServer* uis = ItemUIsFor(session)) uis->OnSlotSplit(gui, list, total);
}

void ServerBoundPacketReader::ReadBlockUiClosedPacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t gui = in.ReadIntVarLen();
    ExpectEnd(in, m_currentId);
    if (BuiContainerServer* uis = ItemUIsFor(session)) uis->OnRefusalSeen(gui);
}

void ServerBoundPacketReader::ReadClickBlockPacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t x = in.ReadIntVarLen();
    const int32_t y = in.ReadIntVarLen();
    ExpectEnd(in, m_currentId);
    if (BuiContainerServer* uis = ItemUIsFor(session)) uis->OnBlockClick(x, y);
}

void ServerBoundPacketReader::ReadBlockUiActionPacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t gui = in.ReadIntVarLen();
    const int32_t a = in.ReadIntVarLen();
    const int32_t b = in.ReadIntVarLen();
    ExpectEnd(in, m_currentId);
    // Ids outside the fixed UIs are ignored without an error.
    if (gui < 1 || gui > BLOCK_UI_IDS) {
        // This drops the packet without throwing, where other bad values in this row's neighbours
        // fail it. For example, an id of 15 ends here with the item UIs untouched.
        m_dropAfterRead = true;
        return;
    }
    if (BuiContainerServer* uis = ItemUIsFor(session)) uis->OnAction(gui, a, b);
}

// Reads the row by its shape, counts it and always throws. As with the entity reports, m_refused
// counts just the bodies that matched their shape, since a malformed one throws before the count.
void ServerBoundPacketReader::ReadRefusedPacket(Session&)
{
    ByteStream& in = Stream();
    for (const Field* f = RefusedShape(m_currentId); f && *f != END; ++f) ReadField(*f, in, m_currentId);
    ExpectEnd(in, m_currentId);
    ++m_refused;
    Bad(m_currentId, "this game's client never sends it; refused, nothing is placed, taken or cleared");
}

// ---- digging and placing ----------------------------------------------------------------------

void ServerBoundPacketReader::ReadDigPacket(Session& session)
{
    // One row carries three requests, told apart by the mode: 0 digs, 1 stops and 2 finishes. Mode
    // 0 alone has more fields after the mode: a cell, a speed and two varints. The whole body is
    // checked before the player is looked up and the dig list is called.
    ByteStream& in = Stream();
    const int32_t x = in.ReadIntVarLen();
    const int32_t y = in.ReadIntVarLen();
    const bool front = in.Read<uint8_t>() != 0;
    const uint32_t mode = in.ReadVarUInt();
    // Stays 0 for modes 1 and 2, which send no cell and do not pass it on.
    int32_t cell = 0;
    if (mode == 0) {
        cell = in.ReadIntVarLen();
        if (cell < 0 || cell >= BACKPACK_SLOTS) Bad(m_currentId, "slot " + std::to_string(cell) + " is outside the backpack");
        // The client's speed and levels are read and not used: the server reckons them from the
        // tool the player holds.
        ReadFiniteF32(in, m_currentId, "the dig speed");
        // These two must still be consumed, or ExpectEnd would take them for extra bytes and fail
        // the packet.
        in.ReadVarUInt();
        in.ReadVarUInt();
    } else if (mode > 2) {
        Bad(m_currentId, "dig mode " + std::to_string(mode) + " does not exist");
    }
    ExpectEnd(in, m_currentId);
    PlayerNS::Entity* player = PlayerFor(session);
    if (!player) return;
    // Without a dig list the packet is valid but has nothing to act on, so it is dropped, not
    // failed. The rows below treat a missing m_actions or m_npcs the same way.
    if (!m_digs) {
        m_dropAfterRead = true;
        return;
    }
    // The mode was limited to 0, 1 and 2 above, so the last branch is mode 2.
    if (mode == 0)
        m_digs->Dig(*player, x, y, front, cell);
    else if (mode == 1)
        m_digs->Stop(*player, x, y, front);
    else
        m_digs->Finish(*player, x, y, front);
}

// Places a block from a backpack cell, in front or as a wall. Both forms have the same body: the
// facing is read for a wall too, although it is passed on just for a front block. The block id is
// the client's word, handed on beside the cell.
void ServerBoundPacketReader::ReadPlaceBlockPacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t x = in.ReadIntVarLen();
    const int32_t y = in.ReadIntVarLen();
    const int32_t cell = in.ReadIntVarLen();
    // The client names only backpack cells: anything else is no placement of this client.
    if (cell < 0 || cell >= BACKPACK_SLOTS) Bad(m_currentId, "slot " + std::to_string(cell) + " is outside the backpack");
    const bool front = in.Read<uint8_t>() != 0;
    const int32_t blockId = in.ReadIntVarLen();
    const int32_t facing = in.ReadIntVarLen();
    ExpectEnd(in, m_currentId);
    PlayerNS::Entity* player = PlayerFor(session);
    if (!player) return;
    if (!m_actions) {
        m_dropAfterRead = true;
        return;
    }
    // Every refusal (cell, item, reach, chunk, room) resends the area and the cell.
    if (front)
        m_actions->PlaceFrontFromBackpack(*player, cell, x, y, blockId, facing);
    else
        m_actions->PlaceWallFromBackpack(*player, cell, x, y, blockId);
}

// The item itself is not sent, just the cell: what is done at x, y depends on what the server
// finds in that cell. Cell 9 is the last one accepted, 10 fails the packet.
void ServerBoundPacketReader::ReadUseToolOnBlockPacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t x = in.ReadIntVarLen();
    const int32_t y = in.ReadIntVarLen();
    const int32_t cell = in.ReadIntVarLen();
    // The client strips with the axe or pours with the bucket it holds: only a hot-bar cell can
    // be held.
    if (cell < 0 || cell >= HOT_BAR_SLOTS) Bad(m_currentId, "slot " + std::to_string(cell) + " is outside the hot bar");
    ExpectEnd(in, m_currentId);
    PlayerNS::Entity* player = PlayerFor(session);
    if (!player) return;
    if (!m_actions) {
        m_dropAfterRead = true;
        return;
    }
    // Every refusal (cell, tool, block, reach, chunk, liquid) resends the cell.
    m_actions->UseHeldTool(*player, cell, x, y);
}

void ServerBoundPacketReader::ReadPlaceWirePacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t x = in.ReadIntVarLen();
    const int32_t y = in.ReadIntVarLen();
    const int32_t cell = in.ReadIntVarLen();
    if (cell < 0 || cell >= BACKPACK_SLOTS) Bad(m_currentId, "slot " + std::to_string(cell) + " is outside the backpack");
    const int32_t wire = in.ReadIntVarLen();
    // Wires are numbered 1 to 4; 0 and 5 fail the packet before the player is looked up.
    if (wire < 1 || wire > 4) Bad(m_currentId, "wire " + std::to_string(wire) + " is no wire colour");
    ExpectEnd(in, m_currentId);
    PlayerNS::Entity* player = PlayerFor(session);
    if (!player) return;
    if (!m_actions) {
        m_dropAfterRead = true;
        return;
    }
    // Every refusal (cell, item, reach, chunk, a wire already there) resends the unit and the cell.
    m_actions->PlaceWireFromBackpack(*player, cell, x, y, wire);
}

// The packet names no single wire: CutWiresWithHeldTool gets just the cell and the place, unlike
// placing, which sends a wire number.
void ServerBoundPacketReader::ReadRemoveWirePacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t x = in.ReadIntVarLen();
    const int32_t y = in.ReadIntVarLen();
    const int32_t cell = in.ReadIntVarLen();
    // The cutter is the held tool: only a hot-bar cell can be held.
    if (cell < 0 || cell >= HOT_BAR_SLOTS) Bad(m_currentId, "slot " + std::to_string(cell) + " is outside the hot bar");
    ExpectEnd(in, m_currentId);
    PlayerNS::Entity* player = PlayerFor(session);
    if (!player) return;
    if (!m_actions) {
        m_dropAfterRead = true;
        return;
    }
    m_actions->CutWiresWithHeldTool(*player, cell, x, y);
}

// A bad cell fails the packet, whereas a use that the NPC server refuses is a normal outcome: the
// packet still counts as handled, and the cell is marked as replaced. FindSlot may find no slot,
// and then nothing is marked.
void ServerBoundPacketReader::ReadUseItemOnNpcPacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t cell = in.ReadIntVarLen();
    const int32_t npcId = in.ReadIntVarLen();
    const int32_t kind = in.ReadIntVarLen();
    ExpectEnd(in, m_currentId);
    // The client right-clicks with what it holds: only a hot-bar cell can be held.
    if (cell < 0 || cell >= HOT_BAR_SLOTS) Bad(m_currentId, "slot " + std::to_string(cell) + " is outside the hot bar");
    PlayerNS::Entity* player = PlayerFor(session);
    if (!player) return;
    if (!m_npcs) {
        m_dropAfterRead = true;
        return;
    }
    // A refusal (a dead, stale or far NPC, an item that does nothing to it) resends the cell, so
    // that the client's guess is undone.
    if (!m_npcs->UseItemOnNpc(*player, cell, npcId, kind))
        if (Slot* slot = player->backpackInventory->FindSlot(cell)) slot->SetReplaced(true);
}

// The answer is written whatever ConsumeHeldItem did, because the client's request stays open
// until it comes. A packet that fails or is dropped before that point gets no answer, and neither
// does one handled while the context has no writer.
void ServerBoundPacketReader::ReadUseHeldItemPacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t cell = in.ReadIntVarLen();
    ExpectEnd(in, m_currentId);
    // Only a hot-bar cell can be held.
    if (cell < 0 || cell >= HOT_BAR_SLOTS) Bad(m_currentId, "slot " + std::to_string(cell) + " is outside the hot bar");
    PlayerNS::Entity* player = PlayerFor(session);
    if (!player) return;
    const SessionNS::SessionServer::Context& context = m_sessions->GetContext();
    if (!context.players) {
        m_dropAfterRead = true;
        return;
    }
    // The player server checks the cell, the cool-down and whether eating does anything; the
    // answer clears the client's request either way.
    context.players->ConsumeHeldItem(*player, cell);
    if (context.writer) context.writer->WriteUseHeldItemDonePacket(session);
}

// The angle is tested here because ReadFloat also takes NaN and infinity. Both checks come before
// the player lookup, so a bad value fails the packet even for a session without a player. Unlike
// the use of a held item, no answer is written here.
void ServerBoundPacketReader::ReadShootHeldItemPacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t cell = in.ReadIntVarLen();
    const float angle = in.ReadFloat();
    ExpectEnd(in, m_currentId);
    if (cell < 0 || cell >= HOT_BAR_SLOTS) Bad(m_currentId, "slot " + std::to_string(cell) + " is outside the hot bar");
    if (!std::isfinite(angle)) Bad(m_currentId, "the angle is not a number");
    PlayerNS::Entity* player = PlayerFor(session);
    if (!player) return;
    const SessionNS::SessionServer::Context& context = m_sessions->GetContext();
    if (!context.players) {
        m_dropAfterRead = true;
        return;
    }
    // The player server checks the cell, the item, the cool-down and the player's state.
    context.players->ThrowHeldItem(*player, cell, angle);
}

// Reads the body by its shape and does nothing more. It does not set m_dropAfterRead, so a
// well-formed discarded row counts as handled, not as dropped.
void ServerBoundPacketReader::ReadDiscardedPacket(Session&)
{
    ByteStream& in = Stream();
    for (const Field* f = DiscardedShape(m_currentId); f && *f != END; ++f) ReadField(*f, in, m_currentId);
    ExpectEnd(in, m_currentId);
}

// ---- scripted containers ----------------------------------------------------------------------

namespace {

// The open (not closing) container record of (mod index, key), or null.
PlayerNS::ContainerElement* OpenElement(PlayerNS::Entity& player, int32_t modIndex, int32_t key)
{
    // The mod index comes from the client and may name no mod, in which case the search is not
    // tried.
    const Mod* mod = PlayerNS::ModOfIndex(modIndex);
    if (!mod) return nullptr;
    const int i = player.FindOpenGui(mod, key);
    if (i < 0) return nullptr;
    // The result points into the player's own records. Use it at once and do not keep it across a
    // call that may add or remove containers.
    PlayerNS::ContainerElement& e = player.containerElements[static_cast<size_t>(i)];
    // A record that is still listed but on its way out is treated as absent, so late packets from
    // the client no longer reach its container.
    return e.closeRequested || e.closed ? nullptr : &e;
}

} // namespace

// Asks the player to close one scripted container. An index that names no mod is passed over
// quietly: it neither fails the packet nor marks it as dropped, while a missing player does mark
// it.
void ServerBoundPacketReader::ReadModGuiClosePacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t modIndex = in.ReadIntVarLen();
    const int32_t key = in.ReadIntVarLen();
    ExpectEnd(in, m_currentId);
    PlayerNS::Entity* player = PlayerFor(session);
    Mod* mod = PlayerNS::ModOfIndex(modIndex);
    if (player && mod) player->CloseGui(mod, key, true);
}

// The client's answer to the opening of a scripted container. From state 0, a true answer gives
// state 2 and asks for the data through dataPending, and a false one gives state 1. Either way the
// state is no longer 0, so a second answer changes nothing.
void ServerBoundPacketReader::ReadModGuiStatePacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t modIndex = in.ReadIntVarLen();
    const int32_t key = in.ReadIntVarLen();
    const bool opened = in.ReadBoolean();
    ExpectEnd(in, m_currentId);
    PlayerNS::Entity* player = PlayerFor(session);
    PlayerNS::ContainerElement* e = player ? OpenElement(*player, modIndex, key) : nullptr;
    // Only the answer to an opening counts: a client cannot have the full data sent again and
    // again, or open what it refused.
    if (!e || e->state != 0) return;
    e->state = opened ? 2 : 1;
    if (opened) e->dataPending = 1;
}

// The commands are read into a local queue first. That consumes the body even when there is no
// player, and a command that fails to read, or extra bytes at the end, leave the player's own
// queue as it was.
void ServerBoundPacketReader::ReadSlotCommandsPacket(Session& session)
{
    ByteStream& in = Stream();
    PlayerNS::Entity* player = PlayerFor(session);
    SlotCommandQueue read;
    read.Read(in); // bounded by the bytes present; a bad command fails the packet
    ExpectEnd(in, m_currentId);
    if (!player) return;
    // The new queue replaces the player's old one and must be in place before RunSlotCommands,
    // which takes no argument and works on the player.
    player->slotCommands = std::move(read);
    player->RunSlotCommands();
}

// Passes an event id and a text from the client to the container it names, as they came; their
// meaning is left to the container. If the container is not open, the event is passed over without
// an error.
void ServerBoundPacketReader::ReadModGuiEventPacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t modIndex = in.ReadIntVarLen();
    const int32_t key = in.ReadIntVarLen();
    const int32_t eventId = in.ReadIntVarLen();
    const std::string text = EntityNS::ReadPacketString(in);
    ExpectEnd(in, m_currentId);
    PlayerNS::Entity* player = PlayerFor(session);
    PlayerNS::ContainerElement* e = player ? OpenElement(*player, modIndex, key) : nullptr;
    if (e) e->container->TriggerEvent(eventId, text);
}

// The player's own watcher reads the check when there is a player. Without one the same bytes are
// just checked for their form, so a malformed body still fails, and a good one is dropped by the
// mark that PlayerFor has set.
void ServerBoundPacketReader::ReadPlayerDataWatcherCheckPacket(Session& session)
{
    ByteStream& in = Stream();
    PlayerNS::Entity* player = PlayerFor(session);
    if (!player) {
        ReadWatcherCheck(in, m_currentId);
        ExpectEnd(in, m_currentId);
        return;
    }
    if (!player->remoteDataWatcher.ReadCheck(in, session.Number())) Bad(m_currentId, "the watcher refused the check");
    ExpectEnd(in, m_currentId);
}

// The client's request to open a scripted container. The values b and c are handed to OpenGui
// unchecked, and an index that names no mod is passed over without an error.
void ServerBoundPacketReader::ReadOpenGuiRemotePacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t modIndex = in.ReadIntVarLen();
    const int32_t key = in.ReadIntVarLen();
    const int32_t b = in.ReadIntVarLen();
    const int32_t c = in.ReadIntVarLen();
    ExpectEnd(in, m_currentId);
    PlayerNS::Entity* player = PlayerFor(session);
    Mod* mod = PlayerNS::ModOfIndex(modIndex);
    if (player && mod) player->OpenGui(mod, key, b, c, false);
}

// The container must be found before the check can be read, since its own watcher reads it. There
// are three outcomes: without a player the check is read for its form and dropped; with a player
// but no open container it is an error; otherwise the container's watcher reads it.
void ServerBoundPacketReader::ReadModGuiDataWatcherCheckPacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t modIndex = in.ReadIntVarLen();
    const int32_t key = in.ReadIntVarLen();
    PlayerNS::Entity* player = PlayerFor(session);
    PlayerNS::ContainerElement* e = player ? OpenElement(*player, modIndex, key) : nullptr;
    if (!e) {
        if (!player) {
            ReadWatcherCheck(in, m_currentId);
            ExpectEnd(in, m_currentId);
            return;
        }
        // This is reported as a script exception as well as thrown, and the type thrown is
        // Kelvane::Exception, not the BadPacketError of a malformed body. The rest of the body is
        // left unread.
        const std::string text = "ReadModGuiDataWatcherCheckPacket failed! DataWatcher not found!(" +
                                 std::to_string(modIndex) + " " + std::to_string(key) + ")";
        Kelvane::NotifyScriptException(text.c_str());
        throw Kelvane::Exception(text);
    }
    if (!e->container->dataWatcher.ReadCheck(in, session.Number())) Bad(m_currentId, "the watcher refused the check");
    ExpectEnd(in, m_currentId);
}

// ---- portals ----------------------------------------------------------------------------------

BaseUI* ServerBoundPacketReader::OpenMapFor(Session& session, BuiContainerServer*& uis)
{
    // Gives two answers that callers must tell apart. If uis comes back null, the packet is
    // already marked as dropped and the caller just returns. If uis is set but the result is null,
    // no map is open, and the caller counts that as a refused portal request.
    uis = ItemUIsFor(session);
    if (!uis) return nullptr;
    BaseUI* map = uis->FindUI(GuiIds::PORTAL);
    // Only a map the server opened for this session, from a portal door, is acted on.
    return map && map->open ? map : nullptr;
}

// Counts the request and drops the packet without throwing, because a well-formed request can come
// too late, for instance when the map has just been closed.
void ServerBoundPacketReader::RefusePortalRequest()
{
    ++m_refusedPortalRequests;
    m_dropAfterRead = true;
}

void ServerBoundPacketReader::ReadMapMarkerTeleportPacket(Session& session)
{
    const PortalPackets::Travel t = PortalPackets::ReadTravel(Stream());
    BuiContainerServer* uis = nullptr;
    BaseUI* map = OpenMapFor(session, uis);
    if (!uis) return;
    const SessionNS::SessionServer::Context& context = m_sessions->GetContext();
    PlayerNS::Entity* player = m_sessions->PlayerOf(session);
    // The order of the tests matters: context.world must be known to be set before its portals are
    // searched. The target has to be a portal in the world's list, so a client cannot travel to a
    // place of its own choosing.
    if (!map || !context.world || !context.players || !player ||
        !WorldNS::MapMarkerList(context.world->portals).Contains(t.xi, t.yi)) {
        RefusePortalRequest();
        return;
    }
    // The map is left behind with the portal it was opened at.
    uis->OnCloseRequest(GuiIds::PORTAL);
    context.players->TeleportToSpawn(*player, t.xi, t.yi, true);
}

// Renames the portal whose map is open. On success the map is closed; on a refusal it stays open,
// because the close request comes last.
void ServerBoundPacketReader::ReadMapMarkerEditPacket(Session& session)
{
    const PortalPackets::Rename r = PortalPackets::ReadRename(Stream());
    BuiContainerServer* uis = nullptr;
    BaseUI* map = OpenMapFor(session, uis);
    if (!uis) return;
    const SessionNS::SessionServer::Context& context = m_sessions->GetContext();
    PlayerNS::Entity* player = m_sessions->PlayerOf(session);
    // Only the portal the map was opened at; its colour stays the server's.
    if (!map || map->x != r.x || map->y != r.y || !context.world || !player) {
        RefusePortalRequest();
        return;
    }
    // The list decides whether this player may rename, from the account name and whether op is
    // exactly 1. Any result other than RENAMED is treated as a refusal.
    const auto result = WorldNS::MapMarkerList(context.world->portals)
                            .Rename(r.x, r.y, r.name, player->account.name.Str(), player->op == 1);
    if (result != WorldNS::MapMarkerList::RenameResult::RENAMED) {
        RefusePortalRequest();
        return;
    }
    uis->OnCloseRequest(GuiIds::PORTAL);
}

void ServerBoundPacketReader::ReadAdvancementRequestPacket(Session& session)
{
    // This row has no fields: a single byte in its body fails it.
    ExpectEnd(Stream(), m_currentId);
    PlayerNS::Entity* player = PlayerFor(session);
    if (!player) return;
    // The client opened its advancement screen: that is the event of "open_advance_ui".
    PlayerNS::PlayerServer* server = PlayerNS::g_playerServer;
    // The links are optional: without a player server the event is fired with null in their place.
    PlayerNS::Advancements::Fire(*player, AdvanceNS::OPEN_ADVANCE_UI, 0, server ? server->GetSessionLinks() : nullptr);
    session.advancementsRequested = 1;
}

// Hands a mod's own message to that mod's server side. The body is read and checked to its end
// first, so a malformed one throws, while a message that cannot be delivered is counted in
// m_droppedModPackets and dropped.
void ServerBoundPacketReader::ReadModServerBoundPacket(Session& session)
{
    ModPackets::Body body = ModPackets::ReadBody(Stream());
    ExpectEnd(Stream(), m_currentId);
    PlayerNS::Entity* player = PlayerFor(session);
    if (!player) return;
    // A negative index stands for no mod and is not looked up; it ends in the drop below.
    Mod* mod = body.modIndex >= 0 ? PlayerNS::ModOfIndex(body.modIndex) : nullptr;
    // Take must stay last: it is called with the tick and the payload's size just for messages
    // that have a mod and a receiver, so the others do not touch the session's account of mod
    // packets.
    if (!mod || !m_modPackets || !session.modPackets.Take(m_tick, body.payload.Count())) {
        ++m_droppedModPackets;
        m_dropAfterRead = true;
        return;
    }
    m_modPackets->OnServerBound(*mod, *player, body.payload);
}
