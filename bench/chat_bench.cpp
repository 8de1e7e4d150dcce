// Chat to eight sessions: 100,000 typed lines (server-bound 27 bodies) read by the server's
// reader, checked, handed to the commands as the game wires them (CommandServer::Execute finds
// plain chat), filled into "<name> text" and written as client-bound 60 to the eight sessions in
// game, against a hand-written peer that parses the same bodies with pointers, builds the same
// line by concatenation and frames it into eight buffers.
//
// The lines come from the eight players in turn; the budget of a session is a server's defence
// against floods, so the chat's ticks advance between lines as a server's would over the time
// the lines took.
//
// Ratio: BM_ChatRatio reports the best round of each and chat / hand-written.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "commands/commandchatlines.h"
#include "content/langkeys.h"
#include "content/languagestore.h"
#include "entities/packetfields.h"
#include "net/chatserver.h"
#include "net/clientboundwriter.h"
#include "net/packetids.h"
#include "net/serverboundreader.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "players/account.h"
#include "players/playerserver.h"
#include "utils/kvbytestream.h"
#include "world/worlddata.h"

namespace {

constexpr int SESSIONS = 8;
constexpr int LINES = 100000;

std::vector<std::string> Lines()
{
    std::vector<std::string> lines;
    lines.reserve(1024);
    for (int i = 0; i < 1024; ++i)
        lines.push_back("line " + std::to_string(i) + ": anyone seen the iron by the lake? " + std::string(i % 40, 'x'));
    return lines;
}

std::vector<Kelvane::ByteStream> Bodies(const std::vector<std::string>& lines)
{
    std::vector<Kelvane::ByteStream> bodies(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) EntityNS::WritePacketString(bodies[i], lines[i]);
    return bodies;
}

struct Room {
    WorldNS::Data world;
    ClientBoundPacketWriter writer;
    PlayerNS::PlayerServer players;
    SessionNS::SessionServer sessions{false};
    ServerBoundPacketReader reader{&sessions};
    ChatServer chat{sessions, writer};
    CommandNS::CommandChatLines lines{sessions, writer, chat};
    Kelvane::Session engine[SESSIONS];
    SessionNS::Session* session[SESSIONS] = {};

    Room()
    {
        LanguageStore& store = LanguageStore::GetInstance();
        store.SetModList(nullptr);
        store.ClearFiles();
        store.SetBaseFile(LANGUAGE_ENGLISH, R"({"ui": [["LANG_CHAT_MESSAGE", "<%s> %s"]]})");
        store.Select(LANGUAGE_ENGLISH);
        world.worldName = "bench";
        SessionNS::SessionServer::Context c;
        c.world = &world;
        c.writer = &writer;
        c.players = &players;
        c.clock = [] { return uint64_t(1); };
        sessions.SetContext(c);
        reader.SetChat(&chat);
        // As the integrated server sets it up: every typed line goes through the commands.
        chat.SetLineHandler([this](SessionNS::Session& s, PlayerNS::Entity& player, std::string_view line) {
            lines.OnChatLine(s, player, line);
        });
        for (int i = 0; i < SESSIONS; ++i) {
            std::shared_ptr<Kelvane::SessionEntity> entity = sessions.CreateFromSession(&engine[i]);
            sessions.Add(entity);
            session[i] = static_cast<SessionNS::Session*>(entity.get());
            session[i]->state = SessionNS::IN_GAME;
            Account account;
            account.name = "Player" + std::to_string(i);
            session[i]->name = account.name;
            session[i]->playerSlot = players.CreatePlayer(8000.0, 6000.0, account);
        }
    }
    // n lines, the bodies in turn, from the players in turn; returns the bytes written.
    size_t Run(const std::vector<Kelvane::ByteStream>& bodies, int n)
    {
        size_t bytes = 0;
        for (int i = 0; i < n; ++i) {
            const Kelvane::ByteStream& body = bodies[static_cast<size_t>(i) % bodies.size()];
            Kelvane::ByteStream in;
            in.Borrow(body.Data(), body.Count());
            reader.ReadPacket(ServerBoundId::CHAT, *session[i % SESSIONS], in);
            for (int t = 0; t < ChatServer::LINE_REFILL_TICKS; ++t) chat.Tick();
            if ((i & 63) == 63) bytes += Drain();
        }
        return bytes + Drain();
    }
    size_t Drain()
    {
        size_t n = 0;
        for (Kelvane::Session& e : engine) {
            n += e.sendStream.Count();
            e.sendStream.Clear();
        }
        return n;
    }
};

// The peer: the same bodies parsed by hand, the same line and frames.
struct Plain {
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> out;
    std::vector<size_t> used;
    std::string line;

    Plain() : out(SESSIONS, std::vector<uint8_t>(64 * 1024)), used(SESSIONS, 0)
    {
        for (int i = 0; i < SESSIONS; ++i) names.push_back("Player" + std::to_string(i));
    }
    static uint8_t* VarInt(uint8_t* p, uint32_t v)
    {
        while (v >= 0x80) {
            *p++ = static_cast<uint8_t>(v | 0x80);
            v >>= 7;
        }
        *p++ = static_cast<uint8_t>(v);
        return p;
    }
    static uint32_t ReadVarInt(const uint8_t*& p)
    {
        uint32_t v = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            const uint8_t b = *p++;
            v |= uint32_t(b & 0x7F) << shift;
            if (!(b & 0x80)) break;
        }
        return v;
    }
    size_t Run(const std::vector<Kelvane::ByteStream>& bodies, int n)
    {
        size_t bytes = 0;
        for (int i = 0; i < n; ++i) {
            const Kelvane::ByteStream& body = bodies[static_cast<size_t>(i) % bodies.size()];
            const uint8_t* p = body.Data();
            const uint32_t length = ReadVarInt(p);
            line.assign("<");
            line.append(names[static_cast<size_t>(i % SESSIONS)]);
            line.append("> ");
            line.append(reinterpret_cast<const char*>(p), length);
            uint8_t frame[16];
            uint8_t* f = VarInt(frame, ClientBoundId::CHAT_MESSAGE);
            f = VarInt(f, static_cast<uint32_t>(line.size()));
            const size_t head = static_cast<size_t>(f - frame);
            const uint32_t frameLength = static_cast<uint32_t>(head + line.size() + 1);
            for (int s = 0; s < SESSIONS; ++s) {
                std::vector<uint8_t>& o = out[static_cast<size_t>(s)];
                size_t& u = used[static_cast<size_t>(s)];
                if (u + frameLength + 8 > o.size()) {
                    bytes += u;
                    u = 0;
                }
                uint8_t* w = VarInt(o.data() + u, frameLength);
                std::memcpy(w, frame, head);
                std::memcpy(w + head, line.data(), line.size());
                w[head + line.size()] = 0;
                u = static_cast<size_t>(w + head + line.size() + 1 - o.data());
            }
        }
        for (size_t& u : used) {
            bytes += u;
            u = 0;
        }
        return bytes;
    }
};

void BM_Chat(benchmark::State& state)
{
    Room room;
    const std::vector<Kelvane::ByteStream> bodies = Bodies(Lines());
    for (auto _ : state) benchmark::DoNotOptimize(room.Run(bodies, LINES));
    state.SetItemsProcessed(state.iterations() * LINES);
}
BENCHMARK(BM_Chat)->Unit(benchmark::kMillisecond);

void BM_HandWritten(benchmark::State& state)
{
    Plain plain;
    const std::vector<Kelvane::ByteStream> bodies = Bodies(Lines());
    for (auto _ : state) benchmark::DoNotOptimize(plain.Run(bodies, LINES));
    state.SetItemsProcessed(state.iterations() * LINES);
}
BENCHMARK(BM_HandWritten)->Unit(benchmark::kMillisecond);

// Both in one run: the best of several alternating rounds of each, and their ratio.
void BM_ChatRatio(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const std::vector<Kelvane::ByteStream> bodies = Bodies(Lines());
    for (auto _ : state) {
        Room room;
        Plain plain;
        double bestChat = 1e9, bestPlain = 1e9;
        size_t chatBytes = 0, plainBytes = 0;
        for (int round = 0; round < 5; ++round) {
            const auto t0 = Clock::now();
            chatBytes = room.Run(bodies, LINES);
            const auto t1 = Clock::now();
            plainBytes = plain.Run(bodies, LINES);
            const auto t2 = Clock::now();
            bestChat = std::min(bestChat, std::chrono::duration<double>(t1 - t0).count());
            bestPlain = std::min(bestPlain, std::chrono::duration<double>(t2 - t1).count());
        }
        state.counters["chat_ms"] = bestChat * 1e3;
        state.counters["plain_ms"] = bestPlain * 1e3;
        state.counters["ratio"] = bestChat / bestPlain;
        // The same bytes go out either way.
        state.counters["chat_bytes"] = static_cast<double>(chatBytes);
        state.counters["plain_bytes"] = static_cast<double>(plainBytes);
    }
}
BENCHMARK(BM_ChatRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
