/*
 * Implements the loader's host interface in memory, so that tests can steer its answers and see
 * what it was asked to do. CollectSessions hands out pointers into the sessions stored here, with
 * the FakeSession itself as the handle; EndPacket and WriteWeather get back to the session through
 * that handle. Packets are written one at a time into a single shared stream, between BeginPacket
 * and EndPacket, and copied to their session at the end.
 */
#pragma once
// A server around a chunk loader for the world's tests: sessions with a view each, which record
// every client-bound packet written to them, a world description, a shut-down state, and counters
// of what the loader asked of the server.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "content/mod.h"
#include "utils/kvbytestream.h"
#include "world/chunkloaderhost.h"
#include "world/saveunit.h"
#include "world/sessionview.h"
#include "world/worlddata.h"

namespace WorldTest {

struct Packet {
    int32_t id = 0;
    std::vector<uint8_t> body;
    // Builds a new stream on every call, so reading one does not use up the recorded body. An
    // empty body skips AddBatch, since data() of an empty vector may be null.
    Kelvane::ByteStream Stream() const
    {
        Kelvane::ByteStream s;
        if (!body.empty()) s.AddBatch(body.data(), static_cast<unsigned>(body.size()));
        return s;
    }
};

struct FakeSession {
    WorldNS::SessionView view;
    int32_t state = WorldNS::SESSION_IN_GAME;
    int32_t playerIndex = 0;
    std::vector<Packet> packets;

    std::vector<Packet> Take()
    {
        // After the swap the session's list is empty, so the next call returns just the packets
        // sent since this one.
        std::vector<Packet> out;
        out.swap(packets);
        return out;
    }
    size_t Count(int32_t id) const
    {
        size_t n = 0;
        for (const Packet& p : packets) n += p.id == id;
        return n;
    }
};

class FakeLoaderHost : public WorldNS::ChunkLoaderHost {
public:
    FakeSession& AddSession(int32_t id, int32_t centreX, int32_t centreY, int32_t state = WorldNS::SESSION_IN_GAME)
    {
        // Each session has its own allocation, so the references returned here and the pointers
        // given out by CollectSessions stay valid when the vector grows.
        sessions.push_back(std::make_unique<FakeSession>());
        FakeSession& s = *sessions.back();
        s.view.sessionId = id;
        s.state = state;
        s.view.SetViewCenter(centreX, centreY);
        return s;
    }

    void CollectSessions(std::vector<WorldNS::ServerSession>& out) override
    {
        out.clear();
        for (auto& s : sessions) out.push_back(WorldNS::ServerSession{&s->view, s->state, s->playerIndex, s.get()});
    }
    Kelvane::ByteStream& BeginPacket(const WorldNS::ServerSession&, int32_t packetId) override
    {
        // There is one buffer for all sessions: a nested packet would wipe the one being written,
        // so it is reported as a test failure.
        if (open) ADD_FAILURE() << "a packet began before the last one ended";
        open = true;
        current.Clear();
        currentId = packetId;
        return current;
    }
    void EndPacket(const WorldNS::ServerSession& session) override
    {
        open = false;
        Packet p;
        p.id = currentId;
        p.body.assign(current.Data(), current.Data() + current.Count());
        static_cast<FakeSession*>(session.handle)->packets.push_back(std::move(p));
    }
    void WriteWeather(const WorldNS::ServerSession& session) override
    {
        ++weatherCalls;
        lastWeatherSession = static_cast<FakeSession*>(session.handle);
    }
    void CapturePlayers(WorldNS::SaveUnit& unit) override
    {
        ++playerSaves;
        unit.files.insert(unit.files.end(), playerFiles.begin(), playerFiles.end());
        // The hook runs once the files are in the unit, so a test can change state in the middle
        // of a save.
        if (onPlayerSave) onPlayerSave();
    }
    void UnitWritten(const WorldNS::SaveUnit& unit, bool committed) override
    {
        (committed ? unitsCommitted : unitsFailed) += 1;
        // Set for failed units as well as committed ones.
        lastUnitChunks = unit.chunks.size();
    }
    bool HasLeftPlayers() override { return playerLeft; }
    bool SaveModData(const Mod& mod, Kelvane::Json& data) override
    {
        for (const auto& entry : modSavers)
            if (entry.first == mod.modId) {
                // The first entry with the mod's id wins; without a match data is left alone and
                // the result is false.
                data = entry.second;
                return true;
            }
        return false;
    }
    int32_t GetShutdownState() override { return shutdownState; }
    void SetShutdownState(int32_t state) override { shutdownState = state; }
    bool IsChunkLogOn() override { return chunkLog; }
    WorldNS::Data& GetWorldData() override { return world; }

    std::vector<std::unique_ptr<FakeSession>> sessions;
    WorldNS::Data world;
    int32_t shutdownState = WorldNS::SERVER_RUNNING;
    bool chunkLog = true;
    int playerSaves = 0;
    // Files every unit carries as the players' files, and what became of the units.
    std::vector<WorldNS::SaveUnitFile> playerFiles;
    int unitsCommitted = 0;
    int unitsFailed = 0;
    size_t lastUnitChunks = 0;
    bool playerLeft = false;
    std::function<void()> onPlayerSave;
    int weatherCalls = 0;
    FakeSession* lastWeatherSession = nullptr;
    std::vector<std::pair<std::string, Kelvane::Json>> modSavers;

private:
    Kelvane::ByteStream current;
    int32_t currentId = 0;
    bool open = false;
};

// A session of the host in the given state whose client sees the rectangle.
inline FakeSession& SessionWithView(FakeLoaderHost& host, int32_t x, int32_t y, int32_t w, int32_t h,
                                    int32_t state = WorldNS::SESSION_IN_GAME)
{
    // Ids follow the number of sessions: 1 for the first, 2 for the second. They stay unique as
    // long as a test does not remove sessions or pick clashing ids through AddSession.
    FakeSession& s = host.AddSession(static_cast<int32_t>(host.sessions.size()) + 1, 0, 0, state);
    s.view.clientView = WorldNS::ViewRect{x, y, w, h};
    return s;
}

} // namespace WorldTest
