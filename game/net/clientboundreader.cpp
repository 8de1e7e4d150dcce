#include "net/clientboundreader.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "content/languagestore.h"
#include "net/serverboundwriter.h"
#include "players/account.h"
#include "players/playerclient.h"
#include "players/playerpackets.h"
#include "utils/kvlog.h"
#include "world/clientchunksync.h"
#include "world/sectionpackets.h"
#include "world/worlddata.h"

using Kelvane::ByteStream;
using Kelvane::Log;

namespace {

int32_t TruncatedInt32(double v)
{
    if (!(v == v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

} // namespace

ClientBoundPacketReader::ClientBoundPacketReader(const Context& context)
    : PacketReader(ClientBoundId::COUNT, "Client-bound"), m_context(context)
{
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
    set(ClientBoundId::HEARTBEAT, &ClientBoundPacketReader::ReadHeartbeatPacket);
    set(ClientBoundId::OPEN_REGISTRATION, &ClientBoundPacketReader::ReadOpenRegistrationPacket);
    set(ClientBoundId::OPEN_PASSWORD_INPUT, &ClientBoundPacketReader::ReadOpenPasswordInputPacket);
}

ClientBoundPacketReader::Handler ClientBoundPacketReader::Row(int32_t id) const
{
    if (id < 1 || id > ClientBoundId::COUNT) return nullptr;
    return m_handlers[static_cast<size_t>(id - 1)];
}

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
    case ClientBoundId::UNIT_LIQUIDS: return c.chunks != nullptr;
    case ClientBoundId::WORLD_CLOCK: return c.world != nullptr;
    case ClientBoundId::LOCAL_PLAYER_DATA: return c.players && c.events;
    case ClientBoundId::JOINED:
    case ClientBoundId::PING:
    case ClientBoundId::HEARTBEAT: return c.events && c.writer;
    default: return c.events != nullptr;
    }
}

Kelvane::Protocols::Result ClientBoundPacketReader::ReadPacket(unsigned packetId, Kelvane::SessionEntity&, ByteStream& body)
{
    return Dispatch(packetId, body, [&] {
        const int32_t id = static_cast<int32_t>(packetId);
        const Handler handler = Row(id);
        if (!handler || !CanRun(id)) return false;
        m_currentId = id;
        (this->*handler)();
        return true;
    });
}

void ClientBoundPacketReader::ReadEmptyPacket() {}

void ClientBoundPacketReader::ReadLoginSuccessPacket()
{
    Log::ClientInfo("Login successfully.");
    m_context.events->OnLoginSuccess();
}

void ClientBoundPacketReader::ReadChunkPacket() { m_context.chunks->ReadPacket(m_currentId, Stream()); }

void ClientBoundPacketReader::ReadJoinedPacket()
{
    const bool clientSideCharacters = Stream().ReadBoolean();
    m_context.events->OnJoined(clientSideCharacters);
    Log::ClientInfo("Joined the game successfully.");
    const std::string name = m_context.events->JoiningAccountName();
    Account account;
    switch (AccountUtils::TryLoad(name, account)) {
    case AccountLoadResult::LOADED: m_context.writer->WriteJoinPacket(account); return;
    case AccountLoadResult::MISSING:
    case AccountLoadResult::UNREADABLE: break;
    }
    // The join cannot go on without the account: the client leaves with the reason, and nothing
    // is sent.
    Log::ClientError("Account File %s cannot be loaded; the join ends.", name.c_str());
    const std::string cannotOpen = LanguageStore::GetInstance().Text(LANG_CANNOT_OPEN_FILE).Str();
    const std::string detail = "Account File " + name;
    m_context.events->OnDisconnect(cannotOpen.empty() ? detail : cannotOpen + " (" + detail + ")");
}

void ClientBoundPacketReader::ReadLocalPlayerDataPacket()
{
    const PlayerNS::LocalPlayerData data = PlayerNS::ReadLocalPlayerData(Stream());
    PlayerNS::Entity* player = PlayerNS::ApplyLocalPlayerData(*m_context.players, data);
    if (!player) {
        ++m_skippedEntities;
        Log::ClientWarn("Client-bound 5 names player %d, which this client cannot hold; it is skipped.", data.entityID);
        return;
    }
    m_context.events->OnEnterGame(*player);
}

void ClientBoundPacketReader::ReadPingPacket()
{
    const int32_t roundTrip = std::max(0, Stream().ReadInt32());
    const int32_t interval = static_cast<int32_t>(std::ceil(roundTrip * 0.5 / 60.0));
    m_context.writer->WritePingAnswerPacket();
    m_context.events->OnPing(roundTrip, interval);
}

void ClientBoundPacketReader::ReadWorldClockPacket()
{
    double realDayTime = 0.0, daySpeed = 0.0;
    WorldNS::ReadWorldClock(Stream(), realDayTime, daySpeed);
    WorldNS::Data& world = *m_context.world;
    world.realDayTime = realDayTime;
    world.daySpeed = daySpeed;
    world.dayTime = TruncatedInt32(realDayTime);
}

void ClientBoundPacketReader::ReadDisconnectPacket()
{
    const std::string reason = EntityNS::ReadPacketString(Stream());
    m_context.events->OnDisconnect(reason);
}

void ClientBoundPacketReader::ReadHeartbeatPacket()
{
    m_context.writer->WriteHeartbeatAnswerPacket();
    m_context.events->OnHeartbeat();
}

void ClientBoundPacketReader::ReadOpenRegistrationPacket() { m_context.events->OnOpenRegistration(); }

void ClientBoundPacketReader::ReadOpenPasswordInputPacket() { m_context.events->OnOpenPasswordInput(); }
