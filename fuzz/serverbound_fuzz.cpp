// The server-bound reader under arbitrary packets, with the session in any state of the join.
// Nothing may crash or throw anything but a standard exception (which the engine drops with the
// packet); after every packet the reader holds no stream, the session has not gone back a state,
// the server has at most one player per session and a session's player carries its login's name.
//
// Input: one byte choosing the session's state (CONNECTED, HANDSHAKE_ACCEPTED,
// AWAITING_REGISTRATION, AWAITING_PASSWORD, PLACING, WAITING_FOR_VIEW, AWAITING_CHARACTER,
// IN_GAME), then records of {id byte, u16 length, body}. Id 0 runs the session server's tick
// (placing, the view wait, pings and heartbeats, with the clock moved on) and the player sync;
// any other id is read as a server-bound packet (ids above 53 are not the reader's). A second
// session, in game as "Other", stands beside the first.
//
// With the first session in game its player is joined: whatever it sends, its position, speeds
// and aim stay finite and inside the world, its held slot on the hot bar, what only the server
// decides (health, modes, op, invincibility, dying) unchanged, a contact at its box, and the other
// player untouched.
//
// Three NPCs stand by the first player (one in reach, one far, one removed): an item use on an NPC
// (24) with any cell, id and kind changes none of them and makes or removes none.
//
// Passwords never reach the slow hash: the login system is on only for the sessions made waiting
// for it, whose name is registered already (a registration is refused) with a password no input
// guesses (a login compares text).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "content/pathutils.h"
#include "gamefuzz.h"
#include "net/chatserver.h"
#include "net/clientboundwriter.h"
#include "net/playersync.h"
#include "net/packetids.h"
#include "net/serverboundreader.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "npcs/npcregistry.h"
#include "npcs/npcserver.h"
#include "players/account.h"
#include "players/clientreports.h"
#include "players/playerserver.h"
#include "utils/kvbytestream.h"
#include "world/worlddata.h"
#include "kvfuzzreader.h"

using Kelvane::ByteStream;
using SessionNS::Session;

namespace {

const int32_t STATES[] = {SessionNS::CONNECTED,          SessionNS::HANDSHAKE_ACCEPTED, SessionNS::AWAITING_REGISTRATION,
                          SessionNS::AWAITING_PASSWORD,  SessionNS::PLACING,            SessionNS::WAITING_FOR_VIEW,
                          SessionNS::AWAITING_CHARACTER, SessionNS::IN_GAME};


// One NPC type, "fuzz_cow", in a registry of its own, kept across runs.
struct NpcTypes {
    NpcRegistry registry;
    int32_t cow = 0;
    NpcTypes()
    {
        cow = RootRegistry(ModKind::NPC).Register("fuzz_cow");
        registry.ResizeTypes();
        registry.ResizeAIs();
        registry.Type(cow).width = 20;
        registry.Type(cow).height = 20;
        registry.Type(cow).health = 10;
        registry.Type(cow).friendly = true;
    }
};

NpcTypes& TheNpcTypes()
{
    static NpcTypes types;
    return types;
}

// The player manager, kept across runs too: a new one zero-fills its first block of 64 players,
// which cost more than a run. Every run ends with it emptied and its unique ids starting again,
// as a new one has them.
PlayerNS::PlayerServer& ThePlayers()
{
    static PlayerNS::PlayerServer players;
    return players;
}

void EmptyPlayers()
{
    PlayerNS::PlayerServer& players = ThePlayers();
    players.Clear();
    players.Table().SetUniqueCounter(0);
}

struct Run {
    WorldNS::Data world;
    ClientBoundPacketWriter writer;
    PlayerNS::PlayerServer& players = ThePlayers();
    SessionNS::SessionServer sessions{false};
    ServerBoundPacketReader reader{&sessions};
    // Typed lines and list requests (27, 30) act: said, refused or answered.
    ChatServer chat{sessions, writer};
    NpcNS::NpcServer npcs{nullptr, &TheNpcTypes().registry, nullptr, 0, 1};
    Kelvane::Session engine[2];
    Session* session[2] = {nullptr, nullptr};
    uint64_t now = 1;

    explicit Run(int32_t state)
    {
        world.worldName = "fuzz";
        world.logins.push_back(WorldNS::LoginData{"Fuzz", "a password no input holds: 7f3c9a1e5b"});
        world.useLoginSystem = state == SessionNS::AWAITING_REGISTRATION || state == SessionNS::AWAITING_PASSWORD;
        SessionNS::SessionServer::Context c;
        c.world = &world;
        c.writer = &writer;
        c.players = &players;
        c.map = &GameFuzz::TheWorld().map;
        c.clock = [this] { return now; };
        sessions.SetContext(c);
        for (int i = 0; i < 2; ++i) {
            std::shared_ptr<Kelvane::SessionEntity> entity = sessions.CreateFromSession(&engine[i]);
            sessions.Add(entity);
            session[i] = static_cast<Session*>(entity.get());
        }
        Prepare(*session[0], state, "Fuzz");
        Prepare(*session[1], SessionNS::IN_GAME, "Other");
        reader.SetNpcs(&npcs);
        reader.SetChat(&chat);
        const int32_t cow = TheNpcTypes().cow;
        npcs.Create(cow, 513.0 * 16, 379.0 * 16, 0, 0);
        npcs.Create(cow, 600.0 * 16, 379.0 * 16, 0, 0);
        npcs.Remove(npcs.Create(cow, 511.0 * 16, 379.0 * 16, 0, 0));
        npcs.Prepare();
    }

    // What a packet may not change of the NPCs: how many live, and each one's place, health and tag.
    std::vector<double> NpcState()
    {
        std::vector<double> out;
        npcs.ForEachLive([&](NpcNS::Entity& n) {
            for (double v : {double(n.entityID), n.x, n.y, double(n.health), double(n.tag)}) out.push_back(v);
        });
        return out;
    }

    void Prepare(Session& s, int32_t state, const char* name)
    {
        s.state = state;
        if (state >= SessionNS::AWAITING_REGISTRATION) {
            s.name = name;
            s.SetPlacement(s.name, false, 0, 0);
            s.placement.pendingRespawn = true;
        }
        if (state >= SessionNS::WAITING_FOR_VIEW) s.view.SetViewCenter(512, 360);
        if (state == SessionNS::IN_GAME) {
            Account account;
            account.name = name;
            s.playerSlot = players.CreatePlayer(512.0 * 16, 380.0 * 16, account);
        }
    }

    // The player's values a client can never set, and where it was before the packet.
    struct Guarded {
        int32_t slot;
        int32_t health, maxHealth, mana, op, gameMode, commandGameMode;
        uint8_t isInvincible, dying, contactKind;
        double x, y, contactX, contactY;
    };
    static Guarded GuardOf(int32_t slot, const PlayerNS::Entity& p)
    {
        return Guarded{slot,        p.health,  p.maxHealth, p.mana,     p.op,       p.gameMode, p.commandGameMode,
                       p.isInvincible, p.dying, p.contactKind, p.x, p.y, p.contactX, p.contactY};
    }
    static void CheckPlayer(const PlayerNS::Entity& p, const Guarded& g)
    {
        if (p.health != g.health || p.maxHealth != g.maxHealth || p.mana != g.mana || p.op != g.op ||
            p.gameMode != g.gameMode || p.commandGameMode != g.commandGameMode || p.isInvincible != g.isInvincible ||
            p.dying != g.dying)
            __builtin_trap();
        for (double v : {p.x, p.y, p.spx, p.spy, double(p.mouseAngle)})
            if (!std::isfinite(v)) __builtin_trap();
        if (std::fabs(p.x) > PlayerNS::MAX_COORDINATE || std::fabs(p.y) > PlayerNS::MAX_COORDINATE) __builtin_trap();
        if (std::fabs(p.x - g.x) > PlayerNS::MAX_MOTION_STEP || std::fabs(p.y - g.y) > PlayerNS::MAX_MOTION_STEP) __builtin_trap();
        if (std::fabs(p.spx) > PlayerNS::MAX_SPEED || std::fabs(p.spy) > PlayerNS::MAX_SPEED) __builtin_trap();
        if (p.heldSlot < 0 || p.heldSlot > 9) __builtin_trap();
        // A new contact lies at the box (a packet sets a contact or moves the player, never both).
        if (p.contactKind != g.contactKind || p.contactX != g.contactX || p.contactY != g.contactY) {
            if (p.contactKind != 1 && p.contactKind != 2) __builtin_trap();
            if (std::fabs(p.contactX - p.x) > PlayerNS::MAX_CONTACT_OFFSET || std::fabs(p.contactY - p.y) > PlayerNS::MAX_CONTACT_OFFSET)
                __builtin_trap();
        }
    }

    // What the other session's packets alone may change: copied, not a whole player (whose
    // inventories' slots would cost more than the packet).
    struct Motion {
        double x, y, spx;
        int32_t heldSlot;
        uint8_t stateBits, facing, actionPending, contactKind;
        float mouseAngle;
    };
    static Motion MotionOf(const PlayerNS::Entity& p)
    {
        return Motion{p.x, p.y, p.spx, p.heldSlot, p.stateBits, p.facing, p.actionPending, p.contactKind, p.mouseAngle};
    }

    void Check(const int32_t before[2], const Guarded guards[2], const Motion* other)
    {
        if (reader.HeldStream() != nullptr) __builtin_trap();
        for (int i = 0; i < 2; ++i)
            if (guards[i].slot != 0 && guards[i].slot == session[i]->playerSlot)
                if (PlayerNS::Entity* p = players.GetPlayer(session[i]->playerSlot)) CheckPlayer(*p, guards[i]);
        // The other session's player moves only by its own packets.
        if (other) {
            const PlayerNS::Entity* p = players.GetPlayer(session[1]->playerSlot);
            if (!p || p->x != other->x || p->y != other->y || p->spx != other->spx || p->heldSlot != other->heldSlot ||
                p->stateBits != other->stateBits || p->facing != other->facing || p->actionPending != other->actionPending ||
                p->mouseAngle != other->mouseAngle || p->contactKind != other->contactKind)
                __builtin_trap();
        }
        int32_t withPlayers = 0;
        for (int i = 0; i < 2; ++i) {
            Session& s = *session[i];
            if (s.state < before[i]) __builtin_trap();
            if (s.playerSlot == 0) continue;
            ++withPlayers;
            PlayerNS::Entity* p = players.GetPlayer(s.playerSlot);
            if (!p || !EqualsIgnoreCase(p->account.name, s.name)) __builtin_trap();
        }
        if (players.PlayerCount() != withPlayers) __builtin_trap();
        if (session[0]->playerSlot != 0 && session[0]->playerSlot == session[1]->playerSlot) __builtin_trap();
    }

    void Packet(uint8_t id, const uint8_t* body, size_t n)
    {
        const int32_t before[2] = {session[0]->state, session[1]->state};
        Guarded guards[2] = {};
        for (int i = 0; i < 2; ++i)
            if (PlayerNS::Entity* p = players.GetPlayer(session[i]->playerSlot)) guards[i] = GuardOf(session[i]->playerSlot, *p);
        Motion otherBefore{};
        const Motion* other = nullptr;
        if (PlayerNS::Entity* p = players.GetPlayer(session[1]->playerSlot)) {
            otherBefore = MotionOf(*p);
            other = &otherBefore;
        }
        const std::vector<double> npcsBefore = NpcState();
        now += 997;
        if (id == 0) {
            sessions.UpdateSessions();
            chat.Tick();
            // The sync reads what the packets set; it changes only the last-sent copies and views.
            PlayerNS::SyncPlayersToSessions({&sessions, &players, &writer});
        } else {
            // Borrowed where it lies, as the engine hands a body over: a read past it is a finding.
            ByteStream stream;
            stream.Borrow(body, static_cast<unsigned>(n));
            try {
                reader.ReadPacket(id, *session[0], stream);
            } catch (const std::exception&) {
                // The engine drops the packet.
            }
        }
        Check(before, guards, other);
        if (NpcState() != npcsBefore) __builtin_trap();
        // What the server wrote is sent at its next network update; here it is dropped.
        for (Kelvane::Session& e : engine) e.sendStream.Clear();
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("serverbound");
    GameFuzz::TheWorld();
    ThePlayers();
    TheNpcTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    {
        Run run(STATES[data[0] % 8]);
        KvFuzz::ForEachRecord(data + 1, size - 1, 256, [&run](uint8_t id, const uint8_t* body, size_t n) { run.Packet(id, body, n); });
    }
    // After the sessions went, as a new manager's.
    EmptyPlayers();
    return 0;
}
