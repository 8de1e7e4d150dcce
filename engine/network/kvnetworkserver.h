#pragma once
// NetworkServer: accepts connections, keeps one session per connection, turns sessions into the
// program's session entities, reads their packets with the server-bound protocols and sends what
// the program wrote. Update() is called once per game tick on the game thread. Over TCP, an accept
// thread takes connections and one receive thread waits on all sessions' sockets at once.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "network/kvbufferbudget.h"
#include "network/kvlogratelimit.h"
#include "network/kvsession.h"
#include "network/kvsessionentitycollection.h"
#include "network/kvsocket.h"
#include "protocol/kvprotocolcollection.h"
#include "utils/kvarray.h"

namespace Kelvane {

namespace Platform {
class Poller;
}

class NetworkServer {
public:
    // A TCP session is closed after this long with an incomplete frame and nothing arriving, with
    // no traffic either way, or with bytes waiting that its peer takes none of.
    static constexpr unsigned kIdleTimeoutMs = 30000;
    // The most the game sends one client in a second at its busiest, and how many seconds of it
    // a TCP peer may leave unread before it is dropped; that also holds a largest frame.
    static constexpr unsigned kPeakSendBytesPerSecond = 2u * 1024u * 1024u;
    static constexpr unsigned kSendBacklogSeconds = 4;
    static constexpr unsigned kSendBacklogBytes = kPeakSendBytesPerSecond * kSendBacklogSeconds;
    static_assert(kSendBacklogBytes > kMaxFrameBytes, "a backlog holds a largest frame");

    // What protects the server from hostile TCP peers. In-process peers are the program itself:
    // only the bytes they leave unread are bounded.
    struct Limits {
        // Bytes that all TCP sessions together may buffer, received and waiting to be sent,
        // beyond each session's small allowance (Session::kAllowance each way). A session that
        // would need more to complete a frame stops being read until there is room; when the
        // bytes waiting to be sent overdraw it, the sessions with the most waiting are dropped.
        uint64_t bufferBudgetBytes = BufferBudget::kDefaultLimit;
        // Bytes one session may leave unsent for a peer that does not read.
        unsigned sendBacklogBytes = kSendBacklogBytes;
        unsigned idleTimeoutMs = kIdleTimeoutMs;
        // Bytes an in-process peer may leave unread before its session is closed. Far more than a
        // TCP peer's backlog: the peer is the program's own client, and a frame of its that stalls
        // for a while (a load, a debugger) must not end a game; but one that never reads must not
        // have every byte kept for it.
        unsigned inProcessSendBacklogBytes = Session::kMaxSendBacklog;
    };
    static_assert(Session::kMaxSendBacklog > kSendBacklogBytes, "an in-process peer may lag more than a TCP one");

    // The collection is the program's and must outlive the server.
    explicit NetworkServer(SessionEntityCollection* collection);
    // Closes the server and the sockets of the sessions still open (their entities get no OnClose).
    ~NetworkServer();
    NetworkServer(const NetworkServer&) = delete;
    NetworkServer& operator=(const NetworkServer&) = delete;

    // Starts listening over TCP (port 0: the system chooses) or on the in-process network (a port
    // is assigned); port receives the port used. False, after a log line, when it cannot start or
    // is already running; a failure to create the TCP socket is thrown. Over TCP, connections
    // beyond maxSessions open sessions are refused (0: no limit).
    bool Start(unsigned short& port, unsigned maxSessions);
    bool StartFake(unsigned short& port, unsigned maxSessions);

    // One server tick: accept and receive (in-process), send, create and close entities, read
    // packets, and remove the sessions that are closing.
    void Update();
    // Sends what the open sessions have queued, and nothing else: a tick that ends with it has its
    // replies on their way at once instead of at the start of the next Update.
    void Flush();
    // Stops accepting and ends the server's threads. Sessions stay until Update removes them.
    void Close();
    bool IsRunning() const { return m_running.load(); }
    bool IsStopped() const { return m_stopped.load(); }

    // Takes effect for the sessions accepted afterwards: set it before Start.
    void SetLimits(const Limits& limits);
    const Limits& GetLimits() const { return m_limits; }
    // The bytes that the TCP sessions hold now, as the budget counts them.
    uint64_t BufferedBytes() const { return m_budget.Used(); }

    void RegisterServerBoundProtocols(std::shared_ptr<Protocols> protocols);
    void UnregisterServerBoundProtocols(std::shared_ptr<Protocols> protocols);

    unsigned SessionCount() const;
    // The session of an id (a TCP serial number or an in-process handle), or null.
    std::shared_ptr<Session> FindSession(unsigned sessionId) const;
    std::vector<std::shared_ptr<Session>> GetSessions() const;

    // A new session that takes over the socket, entered into the session table.
    std::shared_ptr<Session> _CreateSession(const Socket& socket);
    // Asks the session of that id, or of that socket, to close; nothing when there is none.
    void _RequestCloseSession(unsigned sessionId);
    void _RequestCloseSession(const Socket& socket);
    // Appends count bytes (at most the buffer's 1024) of the session's receive buffer, or of the
    // server's, to the session's receive stream.
    void _PeekDataFromTempBuffer(unsigned sessionId, unsigned count, bool fromSessionBuffer);

private:
    bool _InnerStart(bool inProcess, unsigned short& port, unsigned maxSessions);
    // TCP: the accept thread and the receive thread.
    void _RecieveLoopThread();
    void WorkerThread();
    void _ReceivePolled(uint64_t key, std::vector<uint8_t>& buffer);
    // In-process: accepts waiting clients and moves their bytes into the sessions.
    void _RecieveLoopFake();
    void _PlatformSetup();
    void _LogCloseRequest(Session& session);
    // A session object for the socket with its id, not yet in the session table.
    std::shared_ptr<Session> _NewSession(const Socket& socket);
    void _InsertSession(const std::shared_ptr<Session>& session);
    // Game thread, under m_sessionsMutex: closes a TCP session that timed out, and drops the
    // sessions with the most bytes waiting while those overdraw the budget.
    void _CloseIfTimedOut(Session& session, uint64_t nowMs);
    // Game thread, under m_sessionsMutex: closes an in-process session whose peer has left more
    // than its backlog unread, dropping those bytes.
    void _CloseIfPeerStalled(Session& session);
    void _DropLargestBacklogs();

    unsigned m_maxSessions = 0;
    Socket m_hostSocket;
    bool m_inProcess = false;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopped{true};
    Array<uint8_t, 1024> m_recvBuffer;
    std::map<unsigned, std::shared_ptr<Session>> m_sessions;
    mutable std::mutex m_sessionsMutex;
    SessionEntityCollection* m_pSessionEntityCollection;
    ProtocolCollection m_protocols;
    Limits m_limits;
    // Lines about connections coming and going, refused, and dropped by the server are limited in
    // number so that a flood of connections cannot grow the log without bound; each kind has its
    // own limit, so a flood of one kind never hides the others.
    LogRateLimit m_connectionLines{"connection"};
    LogRateLimit m_refusalLines{"refused connection"};
    LogRateLimit m_dropLines{"dropped connection"};

    // TCP only.
    BufferBudget m_budget;
    std::unique_ptr<Platform::Poller> m_poller;
    std::atomic<bool> m_workerRunning{false};
    std::atomic<unsigned> m_nextSerial{1};
    std::thread m_acceptThread;
    std::thread m_workerThread;
    // The monotonic millisecond clock as the receive thread last read it (at least every poll
    // time-out): time-outs are far coarser, and a tick reads it without a clock call.
    std::atomic<uint64_t> m_clockMs{0};
    // The receive thread's view of the sessions, so it never waits for a whole game tick.
    std::mutex m_pollMutex;
    std::unordered_map<unsigned, std::shared_ptr<Session>> m_polled;
};

} // namespace Kelvane
