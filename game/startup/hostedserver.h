#pragma once
// HostedServer: what the client needs of the world server it runs while the player plays a world
// of the world list. The client makes one on entering its connecting screen, ticks it once per
// update on the main thread, asks it to shut down when the game is left (the server then saves
// the world over several ticks) and frees it once it has stopped. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>

#include "net/integratedserver.h"
#include "world/worlddata.h"

struct ConnectionTarget;

class HostedServer {
public:
    virtual ~HostedServer() = default;

    // Sets the server up and starts it; its network reports its port and readiness into the
    // connection target. False when it cannot serve (its network did not start): the server has
    // then been stopped again without writing anything and may be freed at once.
    virtual bool Start() = 0;
    // One server tick.
    virtual void Tick() = 0;
    // Asks for the shut-down, which saves the world over the following ticks. With wait, ticks
    // the server until it has stopped.
    virtual void RequestShutdown(bool wait) = 0;
    // The shut-down is complete: the server may be freed.
    virtual bool IsStopped() const = 0;
};

// Makes the server of a world: the connection target it reports into, the world's description as
// loaded from its folder, the port of its in-process network (0: any) and the player limit.
using HostedServerFactory = std::function<std::unique_ptr<HostedServer>(
    ConnectionTarget& target, const WorldNS::Data& world, uint16_t port, int32_t playerLimit)>;

// The game's own server behind that interface.
class IntegratedHost final : public HostedServer {
public:
    explicit IntegratedHost(std::unique_ptr<IntegratedServer> server) : m_server(std::move(server)) {}

    bool Start() override { return m_server->StartOnServerThread(); }
    void Tick() override { m_server->TickOnServerThread(); }
    void RequestShutdown(bool wait) override { m_server->RequestShutdown(wait); }
    bool IsStopped() const override { return m_server->IsStopped(); }

    IntegratedServer& Server() { return *m_server; }

private:
    std::unique_ptr<IntegratedServer> m_server;
};

// Makes IntegratedHosts with the options.
HostedServerFactory IntegratedHostFactory(IntegratedServer::Options options);
