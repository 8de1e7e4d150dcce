/*
 * Takes connections through the join, keeps their pings and heartbeats, and stores their players
 * when they leave. The packet handlers check a session's state before moving it on, while
 * UpdateSessions makes the moves that wait for a timeout, the world or a new player. Disconnect
 * requests a close, and OnClose later keeps the player's record and removes the player. Those kept
 * records are shared with the login, which reads them before the file, and with saving:
 * CapturePlayers adds them to a unit and UnitWritten releases them after a commit. SetContext
 * comes first, since the join and the tick use its writer, world and players.
 */
#include "net/sessionserver.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "content/languagestore.h"
#include "content/pathutils.h"
#include "content/textfill.h"
#include "items/inventory.h"
#include "itemui/buiworld.h"
#include "net/clientboundwriter.h"
#include "net/itemuipackets.h"
#include "net/packetids.h"
#include "platform/kvclock.h"
#include "players/account.h"
#include "players/player.h"
#include "players/playeritems.h"
#include "players/playerproperties.h"
#include "players/playerpackets.h"
#include "players/playerscripts.h"
#include "players/playerserver.h"
#include "utils/kvfile.h"
#include "utils/kvlog.h"
#include "world/chunkmanager.h"
#include "world/encodedfile.h"
#include "world/saveunit.h"
#include "world/worlddata.h"
#include "world/worldmap.h"

using Kelvane::IString;
using Kelvane::Log;

namespace SessionNS {

namespace {

// The unit of a pixel coordinate, floor(v / 16), held inside int32 (NaN counts as 0).
int32_t UnitOf(double pixels)
{
    // Floor and not a plain cast: pixel -1 belongs to unit -1, while truncation would put it in
    // unit 0 beside pixel 1.
    const double v = std::floor(pixels / 16.0);
    // NaN is the one value that differs from itself.
    if (!(v == v)) return 0;
    // Converting a double outside the int32 range is undefined in C++, so both ends are tested
    // before the cast; the infinities end here too.
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

std::string LangText(int32_t key) { return LanguageStore::GetInstance().Text(key).Str(); }

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool IsUtf8(const std::string& text)
{
    // Read as unsigned bytes, because plain char may be signed and 0xC3 would then compare as a
    // negative number.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p++;
        if (c < 0x80) continue;
        int more = 0;
        uint32_t cp = 0;
        // The lead byte gives the count of continuation bytes and the top bits of the code point.
        // C0, C1 and F5 upwards start no valid character and fall through to the refusal. For C3
        // A9, cp starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
        if (c >= 0xC2 && c <= 0xDF) more = 1, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) more = 2, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) more = 3, cp = c & 0x07;
        else return false;
        // Tested before the continuation bytes are read, so text cut off inside a character is
        // refused instead of being read past its end.
        if (end - p < more) return false;
        for (int i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (*p & 0x3F);
        }
        // E0 80 80 decodes to 0, which is below 0x800 and so overlong; ED A0 80 decodes to 0xD800,
        // a surrogate. Two-byte forms need no such test, as their lead starts at C2.
        if ((more == 2 && cp < 0x800) || (more == 3 && cp < 0x10000) || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
    }
    return true;
}

// Makes the key of m_keptRecords, so "Anna" and "ANNA" share one kept record. Bytes outside A to
// Z, those of UTF-8 characters included, stay as they are.
std::string LowerAscii(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

SessionServer::SessionServer(bool ignoreHeartbeat) : m_ignoreHeartbeat(ignoreHeartbeat) {}

SessionServer::~SessionServer() = default;

void SessionServer::SetContext(Context context) { m_context = std::move(context); }

// The context's clock, when set, replaces the platform's. Pings and heartbeats both take their
// times from here, so their differences come from one clock.
uint64_t SessionServer::Now() const { return m_context.clock ? m_context.clock() : Kelvane::Platform::TickCountMs(); }

// ---- the engine's calls ----------------------------------------------------------------------------

std::shared_ptr<Kelvane::SessionEntity> SessionServer::CreateFromSession(Kelvane::Session* session)
{
    // Numbers stay positive: a chunk job finds its session again by it.
    m_sessionCounter = m_sessionCounter == std::numeric_limits<int32_t>::max() ? 1 : m_sessionCounter + 1;
    return std::make_shared<Session>(session, m_sessionCounter);
}

void SessionServer::OnClose(Kelvane::SessionEntity* entity)
{
    if (!entity) return;
    Session& session = static_cast<Session&>(*entity);
    // Whatever the state: a player made by the join is saved and removed even when its session
    // ends before the tick that would have put it in game.
    if (session.playerSlot != 0) {
        // The record is captured from the live entity, so it must be kept before RemovePlayer.
        if (PlayerNS::Entity* player = PlayerOf(session)) {
            KeepRecord(*player);
            m_context.players->RemovePlayer(session.playerSlot);
        }
        // With the slot at 0, PlayerOf finds nobody for this session and a second call would not
        // store or remove the player again.
        session.playerSlot = 0;
    }
    AnnounceLeave(session);
}

void SessionServer::AnnounceLeave(const Session& session)
{
    // The name is set once HandleLogin accepts it, so a connection that ended earlier leaves
    // without a line.
    if (session.name.Empty()) return;
    Log::ServerInfo("%s left the game.", session.name.c_str());
    const std::string line = FillInText(LangText(LANG_PLAYER_LEFT_THE_GAME), session.name.Str());
    if (!line.empty()) Broadcast(line);
}

// ---- once per server tick ----------------------------------------------------------------------------

void SessionServer::UpdateSessions()
{
    ForEachSession([this](Session& s) {
        s.sortsThisTick = 0;
        if (s.IsRequestClose()) return;
        switch (s.state) {
        case AWAITING_REGISTRATION:
        case AWAITING_PASSWORD:
            // The count goes up before the test: a session has WAIT_TICKS ticks to answer and is
            // closed on the one after.
            if (++s.waitCounter > WAIT_TICKS) {
                s.waitCounter = 0;
                Disconnect(s, s.state == AWAITING_REGISTRATION ? REGISTER_TIMEOUT : LOGIN_TIMEOUT);
            }
            break;
        case PLACING: Place(s); break;
        case WAITING_FOR_VIEW:
            // Polled on each tick until the view around the chosen place is ready.
            if (s.view.viewReady == 1) SendJoined(s);
            break;
        case AWAITING_CHARACTER:
            // Join fills the slot but leaves the state alone; the step to IN_GAME is made here, so
            // it falls at a fixed point of the tick.
            if (s.playerSlot != 0) {
                s.state = IN_GAME;
                if (m_context.enteredGame) m_context.enteredGame(s);
            }
            break;
        case IN_GAME:
            // The ping tells the client the last measured round trip; the answer to this one
            // updates it in PingAnswer.
            if (m_tickCounter == 0) {
                m_context.writer->WritePingPacket(s, s.roundTrip);
                s.pingSendTime = Now();
                s.pingOutstanding = true;
            }
            break;
        default: break;
        }
    });
    // Runs after the walk, so a session that entered the game in this tick gets its waiting lines
    // at once.
    SendNotices();
    UpdateHeartbeat();
    // The counter takes the values 0 to PING_PERIOD, so pings go out PING_PERIOD + 1 ticks apart.
    // With a period of 3 it would run 0, 1, 2, 3 and then 0 again.
    if (++m_tickCounter > PING_PERIOD) m_tickCounter = 0;
}

void SessionServer::Tell(const std::string& line)
{
    // The readers that found the damage have logged it already.
    if (line.empty()) return;
    // Lines beyond the limit are dropped, which bounds the list while nobody is in game to read
    // it.
    if (m_pendingNotices.size() < MAX_PENDING_NOTICES) m_pendingNotices.push_back(line);
}

void SessionServer::SendNotices()
{
    if (!m_context.writer) return;
    // The common lines wait until at least one player is in game. Those in game at that tick get
    // them, and later arrivals do not.
    bool anyInGame = false;
    ForEachSession([&](Session& s) {
        if (s.IsRequestClose() || s.state != IN_GAME) return;
        anyInGame = true;
        for (const std::string& line : m_pendingNotices) m_context.writer->WriteChatMessagePacket(s, line);
        for (const std::string& line : s.notices) m_context.writer->WriteChatMessagePacket(s, line);
        s.notices.clear();
    });
    if (anyInGame) m_pendingNotices.clear();
}

BuiWorld* SessionServer::ItemUIWorld()
{
    // A world given by the context comes first. Otherwise one is made over the map at the first
    // need and kept for later calls; without a map the result is null.
    if (m_context.itemUIWorld) return m_context.itemUIWorld;
    if (!m_mapItemUIWorld && m_context.map) m_mapItemUIWorld = std::make_unique<MapBuiWorld>(*m_context.map, m_context.actions);
    return m_mapItemUIWorld.get();
}

void SessionServer::UpdateItemUIs()
{
    ForEachSession([this](Session& s) {
        if (s.IsRequestClose() || !s.IsInGame() || !PlayerOf(s)) return;
        // Made at the session's first tick in game with a player. Without a writer nothing is
        // made, and the next tick tries again.
        if (!s.itemUIs) {
            if (!m_context.writer) return;
            // Setup receives a raw pointer to the sender, so the sender must live as long as the
            // container. The session declares the sender first and therefore destroys it last.
            s.itemUISender = std::make_unique<SessionBuiSender>(*m_context.writer, s);
            s.itemUIs = std::make_unique<BuiContainerServer>();
            // The player is looked up on each request and not stored, because the slot goes back
            // to 0 when the session closes. The captured session owns the container, so the
            // reference stays valid.
            s.itemUIs->SetPlayerSource([this, &s] { return PlayerOf(s); });
            s.itemUIs->Setup(s.itemUISender.get(), ItemUIWorld());
        }
        s.itemUIs->SetRoundTrip(s.roundTrip);
        s.itemUIs->Update();
    });
}

// Settles where the player appears and centres the view there: at the saved position, at the
// player's own spawn point, or at the world's. The branch that may have to wait returns with the
// state still PLACING, so the next tick tries again.
void SessionServer::Place(Session& s)
{
    Placement& p = s.placement;
    int32_t cx = 0, cy = 0;
    if (!p.pendingRespawn) {
        // The placement is in pixels and the view centre in units: x = 400 gives unit 25.
        cx = UnitOf(p.x);
        cy = UnitOf(p.y);
    } else if (p.hasSpawn) {
        p.pendingRespawn = false;
        // Back from units to pixels: spawn unit 25 becomes x = 400.
        p.x = p.spawnX * 16.0;
        p.y = p.spawnY * 16.0;
        cx = p.spawnX;
        cy = p.spawnY;
    } else {
        // New players are placed from chunk (0, 0); until it is loaded the session waits.
        if (!m_context.map || !m_context.map->Chunks().GetChunk(0, 0)) return;
        WorldNS::Data& world = *m_context.world;
        // The search starts from the default for each player placed this way, not from the last
        // result. The place is then read back from the world data, which keeps it as the world's
        // spawn.
        world.spawnXi = DEFAULT_SPAWN_X;
        world.spawnYi = DEFAULT_SPAWN_Y;
        m_context.map->FindDrySpawnPosition(world.spawnXi, world.spawnYi);
        p.pendingRespawn = false;
        p.x = world.spawnXi * 16.0;
        p.y = world.spawnYi * 16.0;
        cx = world.spawnXi;
        cy = world.spawnYi;
    }
    p.pending = false;
    // The centre is set before the state, because IsPlaced promises a view centre from
    // WAITING_FOR_VIEW on.
    s.view.SetViewCenter(cx, cy);
    s.state = WAITING_FOR_VIEW;
}

void SessionServer::SendJoined(Session& s)
{
    m_context.writer->WriteJoinedPacket(s, m_context.world->clientSideCharacters);
    if (m_context.sendWorldClock) m_context.sendWorldClock(s);
    // Leaving WAITING_FOR_VIEW makes this a single send, and AWAITING_CHARACTER is the state Join
    // requires.
    s.state = AWAITING_CHARACTER;
}

// Sends a heartbeat, waits HEARTBEAT_MS, then either sends the next or closes the session if no
// answer came. If the limit were 10000, a beat sent at 5000 would be judged at the first tick
// after 15000. Sessions still in the join are included.
void SessionServer::UpdateHeartbeat()
{
    const uint64_t now = Now();
    ForEachSession([this, now](Session& s) {
        if (s.IsRequestClose()) return;
        if (!s.heartbeatSent) {
            s.heartbeatSent = true;
            s.heartbeatSendTime = now;
            s.heartbeatAnswered = false;
            m_context.writer->WriteHeartbeatPacket(s);
            return;
        }
        // The unsigned difference is read as signed, so a clock that stepped back from 8 to 5
        // gives -3 and not a huge wait.
        const int64_t elapsed = static_cast<int64_t>(now - s.heartbeatSendTime);
        // With no time passed or a clock gone backwards, the wait starts again from now and counts
        // as answered, so the jump alone does not close the session.
        if (elapsed <= 0) {
            s.heartbeatSendTime = now;
            s.heartbeatAnswered = true;
            return;
        }
        // When heartbeats are ignored, the first one still goes out, but later silence has no
        // effect.
        if (m_ignoreHeartbeat || elapsed <= static_cast<int64_t>(HEARTBEAT_MS)) return;
        if (s.heartbeatAnswered) {
            s.heartbeatSendTime = now;
            s.heartbeatAnswered = false;
            m_context.writer->WriteHeartbeatPacket(s);
        } else {
            Disconnect(s, HEARTBEAT_LOST);
        }
    });
}

// Requests the close and tells the client why; the player is stored and removed later, in OnClose.
// A session already closing is left alone, so its first reason and text stand.
void SessionServer::Disconnect(Session& session, int32_t reason, const std::string& detail)
{
    if (session.IsRequestClose()) return;
    session.RequestClose();
    session.closeReason = reason;
    std::string text = LangText(DisconnectReasonKey(reason));
    // The text for this reason has a place for the version the server expects.
    if (reason == VERSION_MISMATCH) text = FillInText(text, PROTOCOL_VERSION_NAME);
    // The detail follows in brackets, or stands alone when the language has no text for the
    // reason.
    if (!detail.empty()) text = text.empty() ? detail : text + " (" + detail + ")";
    if (m_context.writer) m_context.writer->WriteDisconnectPacket(session, text);
}

// ---- the join ------------------------------------------------------------------------------------

bool SessionServer::ModListMatches(const std::string& modList) const
{
    // Without a manifest any list is accepted. With one, the server's mods are looked up by name,
    // so the order of the client's list does not matter.
    if (!m_context.modManifest) return true;
    bool parsed = false;
    Kelvane::Json client;
    for (const auto& member : m_context.modManifest->Members()) {
        const Kelvane::Json& mine = member.second;
        if (mine[0].ToInt() != 0) continue; // client-only and server-only mods are not compared
        // The client's list is parsed at the first mod that needs comparing and reused for the
        // others.
        if (!parsed) {
            std::vector<std::string> diagnostics;
            client = Kelvane::Json::Load(modList, &diagnostics);
            parsed = true;
        }
        // Text that did not parse to an object cannot contain the mod, so it counts as a mismatch.
        if (!client.IsObject()) return false;
        const Kelvane::Json* theirs = client.TryGetMember(member.first.str());
        // Element 0 must be the number 0, not a text "0", and element 1 must equal the server's
        // string exactly: "1.0" does not match "1.0.0".
        if (!theirs || !(*theirs)[0].IsNumber() || (*theirs)[0].ToDouble() != 0.0) return false;
        if (!(*theirs)[1].IsString() || (*theirs)[1].StringView() != mine[1].StringView()) return false;
    }
    return true;
}

void SessionServer::Handshake(Session& session, const std::string& version, int32_t protocolNumber,
                              const std::string& modList)
{
    // A repeated handshake, or one for a closing session, changes nothing.
    if (session.IsRequestClose() || session.state != CONNECTED) return;
    if (version != PROTOCOL_VERSION_NAME || protocolNumber != PROTOCOL_NUMBER || !ModListMatches(modList)) {
        Disconnect(session, VERSION_MISMATCH);
        return;
    }
    session.state = HANDSHAKE_ACCEPTED;
}

// The return value and found answer different questions. True with found set gives a record, true
// without it means a new player, and false means that a file exists but could not be read.
bool SessionServer::FindRecord(const IString& name, PlayerNS::SaveRecord& record, bool& found, bool& fromBackup) const
{
    found = false;
    fromBackup = false;
    // Memory comes before the disk: a player who has just left may not have been written yet, and
    // the file would bring back an older state.
    if (const PlayerNS::SaveRecord* kept = KeptRecord(name)) {
        record = *kept;
        found = true;
        return true;
    }
    std::string reason;
    switch (record.LoadFile(IString(m_context.world->worldName), name, &reason, &fromBackup)) {
    case PlayerNS::SaveRecord::LoadResult::LOADED: found = true; return true;
    case PlayerNS::SaveRecord::LoadResult::MISSING: return true;
    case PlayerNS::SaveRecord::LoadResult::UNREADABLE: break;
    }
    Log::ServerError("The player file of %s cannot be read (%s).", name.c_str(), reason.c_str());
    return false;
}

// Checks the name, finds the player's record and prepares the placement. A refusal closes the
// session, and the first check that fails gives the reason.
void SessionServer::HandleLogin(Session& session, const std::string& name)
{
    if (session.IsRequestClose()) return;
    const IString n(name);
    const WorldNS::Data& world = *m_context.world;
    // Sessions are counted, those still logging in included. With a limit of 8, a count of 8
    // passes and 9 is refused.
    if (static_cast<int64_t>(Count()) > m_context.playerLimit) return Disconnect(session, SERVER_FULL);
    // The length is in bytes, so a name in multi-byte UTF-8 reaches the limit with fewer
    // characters.
    if (name.empty() || name.size() > static_cast<size_t>(MAX_NAME_BYTES)) return Disconnect(session, NAME_LENGTH);
    // A name names the player's file and travels in texts: it must be a file name and UTF-8.
    if (!IsValidFileName(n) || !IsUtf8(name)) return Disconnect(session, NAME_FORMAT);
    if (world.noAllowWrongFormatPlayerName && !IsWellFormedPlayerName(n)) return Disconnect(session, NAME_FORMAT);
    // Unlike a repeated handshake, a login out of turn closes the session. Repeating it after
    // acceptance ends here too, unless a check above refuses it first.
    if (session.state != HANDSHAKE_ACCEPTED) return Disconnect(session, FORCE_CLOSE);
    bool taken = false;
    ForEachSession([&](Session& other) {
        // A name is held from its accepted login, so a session still typing its password blocks it
        // too. Sessions without a name yet cannot match, since n is not empty here.
        if (&other != &session && EqualsIgnoreCase(other.name, n)) taken = true;
    });
    if (taken) return Disconnect(session, SAME_NAME);
    if (IsBanned(n)) return Disconnect(session, FORCE_CLOSE);

    // Read into locals first: a login refused below leaves the session without a name, so the name
    // is not held and no leave line follows.
    PlayerNS::SaveRecord record;
    bool found = false;
    bool fromBackup = false;
    if (!FindRecord(n, record, found, fromBackup)) {
        // Joining as new would later write over the file that could not be read.
        Log::ServerError("The login of %s is refused: its player file cannot be read.", name.c_str());
        return Disconnect(session, PLAYER_FILE_UNREADABLE, "Player File " + name);
    }

    if (fromBackup) {
        Log::ServerWarn("The player file of %s was damaged; its backup was read.", name.c_str());
        session.notices.push_back("Your player file was damaged; its last backup was read, and the damaged file is kept "
                                  "beside it.");
    }
    session.name = n;
    session.hasRecord = found;
    session.record = record;
    // A record that does not join spawning returns to its saved position. One that does goes to
    // its own spawn point if it has one, and otherwise to the world's, as a new player does.
    if (found && !record.JoinsSpawning()) {
        session.SetPlacement(n, false, 0, 0);
        session.placement.x = record.x.value;
        session.placement.y = record.y.value;
        session.placement.pendingRespawn = false;
    } else if (found) {
        session.SetPlacement(n, record.hasSpawn.value, record.spawnXi.value, record.spawnYi.value);
        session.placement.pendingRespawn = true;
    } else {
        session.SetPlacement(n, false, 0, 0);
        session.placement.pendingRespawn = true;
    }

    m_context.writer->WriteLoginSuccessPacket(session);
    // Without the login system the name is enough. With it, whether the world knows the name
    // decides between the password and the registration, and either wait is limited by WAIT_TICKS.
    if (!world.useLoginSystem) {
        session.state = PLACING;
    } else if (world.HasLogin(WorldNS::LoginData{name, std::string()})) {
        session.state = AWAITING_PASSWORD;
        m_context.writer->WriteOpenPasswordInputPacket(session);
    } else {
        session.state = AWAITING_REGISTRATION;
        m_context.writer->WriteOpenRegistrationPacket(session);
    }
}

void SessionServer::Register(Session& session, const std::string& password)
{
    if (session.IsRequestClose() || session.state != AWAITING_REGISTRATION) return;
    // An empty password stands for a cancelled input and gets its own reason.
    if (password.empty()) return Disconnect(session, REGISTER_CANCEL);
    // The length is tested first, so a password over the limit does not reach RegisterLogin; a
    // negative result there is a refusal.
    if (password.size() > static_cast<size_t>(MAX_PASSWORD_BYTES) ||
        m_context.world->RegisterLogin(session.name.Str(), password) < 0)
        return Disconnect(session, REGISTER_FAILED);
    session.state = PLACING;
}

void SessionServer::Login(Session& session, const std::string& password)
{
    if (session.IsRequestClose() || session.state != AWAITING_PASSWORD) return;
    if (password.empty()) return Disconnect(session, LOGIN_CANCEL);
    // One wrong password closes the session, so another try needs a new connection.
    if (m_context.world->VerifyLogin(session.name.Str(), password) != WorldNS::LoginResult::ACCEPTED)
        return Disconnect(session, LOGIN_FAILED);
    session.state = PLACING;
}

// Makes the player in the world from the account the client sent and the record the login found,
// then sends the client its own data. The state stays AWAITING_CHARACTER until the next
// UpdateSessions.
void SessionServer::Join(Session& session, const Account& sent)
{
    // The slot test stops a second request in the same tick, which the state alone would let
    // through.
    if (session.IsRequestClose() || session.state != AWAITING_CHARACTER || session.playerSlot != 0) return;
    const WorldNS::Data& world = *m_context.world;
    PlayerNS::PlayerServer& players = *m_context.players;
    const Placement& p = session.placement;
    // The player is the one the login accepted, whatever name the account carries.
    const Account account = PlayerNS::JoinAccount(sent, session.name);
    const int32_t id = players.CreatePlayer(p.x, p.y, account);
    PlayerNS::Entity* player = players.GetPlayer(id);
    if (!player) return;
    // Set before the remaining steps, so that OnClose can find and store the player from here on.
    session.playerSlot = id;
    if (session.hasRecord) {
        // The record is applied first, so the placement's position written below wins over the
        // saved one.
        session.record.Apply(*player);
        // The placement already chose the spawn point of a respawning player.
        player->x = p.x;
        player->y = p.y;
        player->isSpawning = 0;
    } else {
        // Modes 0 to 2 are given to the new player; any other value leaves the mode CreatePlayer
        // set.
        if (world.gameMode >= 0 && world.gameMode <= 2) {
            player->gameMode = world.gameMode;
            player->commandGameMode = world.gameMode;
        }
        // The entity was made from the client's account, so op and the item slots are reset here
        // for a player the world has no record of.
        player->op = 0;
        PlayerNS::ClearItemSlots(*player, true, true);
        player->firstJoinPending = 1;
        // A character that brings its own data into a world with client-side characters does not
        // count as joining for the first time.
        if (world.clientSideCharacters && !account.data.IsNull()) player->firstJoinPending = 0;
    }
    // The client keeps the scripts' character data between worlds that use them.
    if (world.clientSideCharacters) PlayerNS::RunLoadCSC(*player, account.data);
    // The view follows the middle of the body and not its corner: with x = 90 and width 20 the
    // middle is 100, unit 6, while the corner lies in unit 5.
    session.view.SetClientViewCenter(UnitOf(player->x + player->width / 2), UnitOf(player->y + player->height / 2));
    m_context.writer->WriteLocalPlayerDataPacket(session, PlayerNS::LocalPlayerDataOf(*player));
    // The held cell is the client's to change, but a saved one (the player's scripts keep it)
    // comes back to it once, so a restart holds what the player held.
    m_context.writer->WritePlayerPropertyPacket(session, *player, PlayerNS::PROP_HELD_SLOT);
    // 5 carries the backpack and the equipment; the client learns the rest of its cells at once.
    for (int32_t kind : {PlayerNS::ITEM_KIND_ENDER, PlayerNS::ITEM_KIND_TRASH}) {
        const Inventory& cells = *PlayerNS::PlayerInventoryOfKind(*player, kind);
        // Empty cells are skipped, so packets go out just for cells that hold a stack.
        for (int32_t i = 0; i < cells.GetSlotCount(); ++i)
            if (const ItemStack* stack = cells.GetSlot(i)->GetStackRaw())
                m_context.writer->WritePlayerItemSlotPacket(session, player->entityID, kind, i, stack);
    }
    // Runs after the record or the new player's values are in place, so the initialisation sees
    // the player as it joined.
    players.RunInit(*player);
    Log::ServerInfo("%s joined the game.", player->account.name.c_str());
    const std::string line = FillInText(LangText(LANG_PLAYER_JOINED_THE_GAME), player->account.name.Str());
    // The joining session is not IN_GAME yet, so this line reaches the other players and not its
    // own client.
    if (!line.empty()) Broadcast(line);
}

void SessionServer::SetViewCenter(Session& session, int32_t x, int32_t y)
{
    // Ignored before the placement, because Place chooses the first centre.
    if (session.IsPlaced()) session.view.SetViewCenter(x, y);
}

void SessionServer::SetViewSize(Session& session, int32_t width, int32_t height, int32_t clientValue)
{
    if (session.IsPlaced()) session.view.SetViewSize(width, height, clientValue);
}

void SessionServer::SectionReceived(Session& session, int32_t sx, int32_t sy) { session.view.AcknowledgeSection(sx, sy); }

void SessionServer::PingAnswer(Session& session)
{
    // An answer without an outstanding ping is ignored, so a repeated answer cannot replace the
    // measurement.
    if (!session.pingOutstanding) return;
    session.pingOutstanding = false;
    const int64_t elapsed = static_cast<int64_t>(Now() - session.pingSendTime);
    session.pingSendTime = 0;
    // Held between 0 and the int32 maximum: a clock that went back gives 0 and not a negative
    // time.
    const int32_t rtt = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(elapsed, std::numeric_limits<int32_t>::max())));
    session.roundTrip = rtt;
    // Half the round trip in steps of 60 ms, rounded up: 120 ms gives 1, 130 ms gives 65 / 60 and
    // so 2, and 0 ms gives 0.
    session.updateInterval = static_cast<int32_t>(std::ceil(rtt * 0.5 / 60.0));
}

// Marks the answer without touching the send time, so the next heartbeat still waits for the full
// interval after the last one.
void SessionServer::HeartbeatAnswer(Session& session) { session.heartbeatAnswered = true; }

// ---- operators' functions --------------------------------------------------------------------------

bool SessionServer::KickPlayer(const IString& name)
{
    // HandleLogin refuses a name already held, whatever its case, so the walk can stop at the
    // first match.
    for (const auto& entity : *this) {
        Session& s = static_cast<Session&>(*entity);
        if (EqualsIgnoreCase(s.name, name)) {
            Disconnect(s, FORCE_CLOSE);
            return true;
        }
    }
    return false;
}

// The count covers all sessions walked, including those still joining and those already closing.
int32_t SessionServer::KickAllPlayers()
{
    int32_t n = 0;
    ForEachSession([&](Session& s) {
        Disconnect(s, FORCE_CLOSE);
        ++n;
    });
    return n;
}

bool SessionServer::IsBanned(const IString& name) const
{
    for (const std::string& entry : m_context.world->blacklist)
        if (EqualsIgnoreCase(IString(entry), name)) return true;
    return false;
}

void SessionServer::Ban(const IString& name)
{
    // Sessions that have not logged in have an empty name, so an empty ban would close them all.
    if (name.Empty()) return;
    ForEachSession([&](Session& s) {
        if (EqualsIgnoreCase(s.name, name)) Disconnect(s, FORCE_CLOSE);
    });
    // The name need not be online. It is added once, so that RemoveBan, which takes out a single
    // entry, lifts the ban.
    if (!IsBanned(name)) m_context.world->blacklist.push_back(name.Str());
}

bool SessionServer::RemoveBan(const IString& name)
{
    std::vector<std::string>& list = m_context.world->blacklist;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (EqualsIgnoreCase(IString(*it), name)) {
            // Erasing invalidates the iterator, so the walk must end here.
            list.erase(it);
            return true;
        }
    return false;
}

// The result is a member refilled by the next call, so a caller should not hold on to it. It also
// holds players whose session has not reached IN_GAME yet.
const std::vector<PlayerNS::Entity*>& SessionServer::GetOnlinePlayerList()
{
    m_online.clear();
    ForEachSession([this](Session& s) {
        if (PlayerNS::Entity* player = PlayerOf(s)) m_online.push_back(player);
    });
    return m_online;
}

void SessionServer::Broadcast(const std::string& line)
{
    if (line.empty()) return;
    // The line is framed once in the writer, and the same frame then goes to all the players in
    // game.
    m_context.writer->FrameChatLine(line);
    SendChatFrameToPlayers();
}

void SessionServer::BroadcastFilled(std::string_view text, std::initializer_list<std::string_view> values)
{
    // When the writer reports that it framed nothing, nothing is sent.
    if (m_context.writer->FrameChatLine(text, values)) SendChatFrameToPlayers();
}

// Expects the writer to hold the chat frame made just before; the callers frame the line and come
// here directly.
void SessionServer::SendChatFrameToPlayers()
{
    // Who is in game is read as the frame goes out, in one walk: a session's state is written in
    // many places, so no list of them is kept between lines. By index: a write that closes a
    // session cannot leave the walk on a dropped member.
    const std::vector<Kelvane::SessionEntity*>& members = Members();
    ClientBoundPacketWriter& writer = *m_context.writer;
    const ClientBoundPacketWriter::ChatFrame frame = writer.HeldChatFrame();
    for (size_t i = 0; i < members.size(); ++i) {
        Session& s = static_cast<Session&>(*members[i]);
        if (!s.IsInGame() || s.IsRequestClose()) continue;
        writer.SendChatFrame(s, frame);
    }
}

// ---- lookups and players ----------------------------------------------------------------------------

Session* SessionServer::FindSession(int32_t number) const
{
    // Ends in null when the session has gone, which a caller holding a number from earlier must
    // expect.
    for (const auto& entity : *this) {
        Session& s = static_cast<Session&>(*entity);
        if (s.Number() == number) return &s;
    }
    return nullptr;
}

PlayerNS::Entity* SessionServer::PlayerOf(const Session& session) const
{
    // The slot is 0 before Join makes the player and again after OnClose, so callers have to
    // handle null in both phases.
    if (session.playerSlot == 0 || !m_context.players) return nullptr;
    return m_context.players->GetPlayer(session.playerSlot);
}

// Keeps a leaving player in memory until a save unit with its record is committed. A second leave
// under the same name replaces the first.
void SessionServer::KeepRecord(PlayerNS::Entity& player)
{
    LeftRecord left;
    left.record.Capture(player);
    left.record.CaptureScripts(player);
    // The stamp grows with each leave, which lets UnitWritten tell the record it saved from a
    // later one.
    left.stamp = ++m_leaveStamp;
    // Its file is written with the world's chunks of one tick, never alone: what the player
    // carries and what lies in the world stay one moment on the disk.
    m_keptRecords[LowerAscii(left.record.name.Str())] = std::move(left);
    m_leftSinceCapture = true;
}

// The pointer leads into the kept map and lasts until that entry is erased; FindRecord copies the
// record for this reason.
const PlayerNS::SaveRecord* SessionServer::KeptRecord(const IString& name) const
{
    const auto it = m_keptRecords.find(LowerAscii(name.Str()));
    return it == m_keptRecords.end() ? nullptr : &it->second.record;
}

// Adds the player's file to the unit. On false the unit is unchanged, and CapturePlayers does not
// list the record as captured, so it stays in memory.
bool SessionServer::AddToUnit(const PlayerNS::SaveRecord& record, WorldNS::SaveUnit& unit) const
{
    const char* world = m_context.world ? m_context.world->worldName.c_str() : "";
    if (!m_context.world || PlayerNS::SaveRecord::FilePath(IString(m_context.world->worldName), record.name).Empty()) {
        Log::ServerError("Player %s of world %s cannot be saved: no file can be named so.", record.name.c_str(), world);
        return false;
    }
    WorldNS::SaveUnitFile file;
    file.folder = "players";
    file.name = record.name.Str() + ".dat";
    // A record that cannot be written costs its own file alone; the capture goes on with the other
    // players.
    try {
        record.WriteFile(file.bytes);
    } catch (const std::exception& e) {
        Log::ServerError("Player %s of world %s cannot be saved: %s", record.name.c_str(), world, e.what());
        return false;
    }
    // Never a file its next read refuses: the one on disk stands.
    if (!WorldNS::WithinStoreBound(PlayerNS::SaveRecord::FilePath(IString(m_context.world->worldName), record.name),
                                   file.bytes.Count(), WorldNS::MAX_STORE_FILE_BYTES))
        return false;
    // A file saved before it was ever read gets its backup with it, in the same unit: the first
    // content of the file, which a later damage falls back to.
    if (!PlayerNS::SaveRecord::HasBackup(IString(m_context.world->worldName), record.name)) {
        WorldNS::SaveUnitFile backup;
        backup.folder = file.folder;
        backup.name = file.name + WorldNS::BACKUP_SUFFIX;
        // The bytes are copied before the file is moved into the unit on the next line, as the
        // move may leave it empty.
        backup.bytes.AddBatch(file.bytes.Data(), file.bytes.Count());
        unit.files.push_back(std::move(file));
        unit.files.push_back(std::move(backup));
        return true;
    }
    unit.files.push_back(std::move(file));
    return true;
}

// Puts all players into one unit: first those with a live entity, then those who have left and are
// still kept. UnitWritten must follow with the outcome, or the kept records stay for the next
// unit.
void SessionServer::CapturePlayers(WorldNS::SaveUnit& unit)
{
    m_capturedLeft.clear();
    m_leftSinceCapture = false;
    ForEachSession([&](Session& s) {
        PlayerNS::Entity* player = PlayerOf(s);
        if (!player) return;
        PlayerNS::SaveRecord record;
        record.Capture(*player);
        record.CaptureScripts(*player);
        // The live player supersedes the record of its earlier leave.
        m_keptRecords.erase(LowerAscii(record.name.Str()));
        // The result is not needed here: a live player is captured again for the next unit, or
        // kept when it leaves.
        AddToUnit(record, unit);
    });
    // Runs after the sessions, when the records of players who came back are already gone. The key
    // and stamp of each one added are noted for UnitWritten.
    for (const auto& left : m_keptRecords)
        if (AddToUnit(left.second.record, unit)) m_capturedLeft.emplace_back(left.first, left.second.stamp);
}

void SessionServer::UnitWritten(bool committed)
{
    // A record captured with stamp 4 may have been replaced before the write ended, when the
    // player came back and left again with stamp 5. The stamps then differ, and the newer record
    // stays.
    for (const auto& captured : m_capturedLeft) {
        const auto it = m_keptRecords.find(captured.first);
        if (it == m_keptRecords.end()) continue;
        // After a failed write the record stays in the map, so the next CapturePlayers adds it
        // again.
        if (!committed) {
            Log::ServerWarn("Player %s cannot be saved now; it is kept in memory until a save succeeds.",
                            it->second.record.name.c_str());
        } else if (it->second.stamp == captured.second) {
            // A later leave of the same player waits for the next unit.
            m_keptRecords.erase(it);
        }
    }
    // Emptied after either outcome, so the result of one unit cannot be applied to the records of
    // another.
    m_capturedLeft.clear();
}

} // namespace SessionNS
