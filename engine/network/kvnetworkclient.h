#pragma once
// NetworkClient: one session to a server. Update() (once per game tick) receives (in-process),
// reads the client-bound packets and sends what the program wrote. Over TCP a receive thread
// fills the session's receive stream.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "network/kvsession.h"
#include "protocol/kvprotocolcollection.h"
#include "type/kvstring.h"
#include "utils/kvarray.h"

namespace Kelvane {

class NetworkClient {
public:
    // Client ticks per statistics window.
    static constexpr uint64_t kStatisticsWindow = 64;
    // Receive time-out of the TCP receive thread, in milliseconds.
    static constexpr int kReceiveTimeOutMs = 120;

    NetworkClient();
    ~NetworkClient();
    NetworkClient(const NetworkClient&) = delete;
    NetworkClient& operator=(const NetworkClient&) = delete;

    // Connects over TCP or on the in-process network. True on success; false after a log line
    // (the session closed). An earlier connection is closed first.
    bool StartConnection(const IString& host, unsigned short port);
    bool StartConnectionFake(const IString& host, unsigned short port);

    void Update();
    void Close();

    bool IsRunning() const { return m_running.load(); }
    // Receiving has ended: the peer closed the connection, or Close ran.
    bool IsReceiveEnded() const { return m_receiveEnded.load(); }
    SessionEntity* GetSessionEntity() { return m_pSessionEntity.get(); }
    Session& GetSession() { return m_session; }
    uint64_t GetUpdateCount() const { return m_updateCount; }

    void RegisterClientBoundProtocols(std::shared_ptr<Protocols> protocols);
    void UnregisterClientBoundProtocols(std::shared_ptr<Protocols> protocols);

private:
    bool _InnerStartConnection(bool inProcess, const IString& host, unsigned short port);
    void _RecieveLoopThread();
    void _RecieveLoopFake();

    Session m_session;
    std::unique_ptr<SessionEntity> m_pSessionEntity;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_receiveEnded{false};
    Array<uint8_t, 1024> m_recvBuffer;
    ProtocolCollection m_protocols;
    uint64_t m_updateCount = 0;
    bool m_inProcess = false;
    std::thread m_recvThread;
};

} // namespace Kelvane
