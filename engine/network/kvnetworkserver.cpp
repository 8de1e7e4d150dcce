/*
 * Accepts clients over TCP or the in-process network and moves their packets between sockets and
 * session streams. Over TCP one thread accepts connections and another fills the receive streams
 * as the poller reports data; in-process, Update does both. Update also sends, checks limits,
 * reads packets and removes sessions, so other code ends a session by setting closeRequested and
 * leaves the closing to Update. Where locks are nested, m_sessionsMutex comes first, then a
 * session's socketMutex, then its mutex; taking them in another order can deadlock.
 */
#include "network/kvnetworkserver.h"

#include <algorithm>
#include <exception>

#include "core/kvscriptnotify.h"
#include "network/kvfakenetwork.h"
#include "platform/kvclock.h"
#include "platform/kvepoll.h"
#include "utils/kvexception.h"
#include "utils/kvlog.h"

namespace Kelvane {

namespace {
// One receive on the TCP receive thread takes at most this much.
constexpr size_t kPolledReceiveSize = 256 * 1024;
// Bounds how long the worker waits when nothing arrives, and with it how far m_clockMs lags
// behind. Close does not sit this time out, since it wakes the poller.
constexpr int kPollTimeoutMs = 500;
// With 100 sessions ready, one wait hands over at most 64 events and the others come with a later
// one.
constexpr int kPollBatch = 64;
} // namespace

NetworkServer::NetworkServer(SessionEntityCollection* collection) : m_pSessionEntityCollection(collection) {}

NetworkServer::~NetworkServer()
{
    // Ends both threads first, so neither can reach a session while it is closed below.
    Close();
    std::lock_guard<std::mutex> lock(m_sessionsMutex);
    for (auto& entry : m_sessions) {
        Session& session = *entry.second;
        std::lock_guard<std::mutex> socketLock(session.socketMutex);
        std::lock_guard<std::mutex> sessionLock(session.mutex);
        session.Close();
        // A holder that outlives the server must not charge its budget.
        session.budget = nullptr;
    }
    m_sessions.clear();
}

void NetworkServer::SetLimits(const Limits& limits)
{
    // The idle time-out and the in-process backlog limit are read again on each Update, but a TCP
    // session keeps the send backlog limit it was given when it was accepted.
    m_limits = limits;
    m_budget.SetLimit(limits.bufferBudgetBytes);
}

bool NetworkServer::Start(unsigned short& port, unsigned maxSessions) { return _InnerStart(false, port, maxSessions); }

bool NetworkServer::StartFake(unsigned short& port, unsigned maxSessions) { return _InnerStart(true, port, maxSessions); }

void NetworkServer::_PlatformSetup() {}

bool NetworkServer::_InnerStart(bool inProcess, unsigned short& port, unsigned maxSessions)
{
    // Joinable threads count as running too: Close clears m_running before it has joined them, and
    // assigning to a joinable std::thread would end the program.
    if (m_running.load() || m_acceptThread.joinable() || m_workerThread.joinable()) {
        Log::Debug("Server is already running.");
        return false;
    }
    _PlatformSetup();
    m_hostSocket = inProcess ? Socket::TcpHostSocketFake() : Socket::TcpHostSocket();
    if (!m_hostSocket.Enabled()) {
        Log::Debug("Failed to create server socket. Error code: %d", Socket::GetErrorCode());
        return false;
    }
    m_inProcess = inProcess;
    m_maxSessions = maxSessions;
    try {
        m_hostSocket.StartHost(port);
        if (!inProcess) {
            m_poller.reset(new Platform::Poller());
            if (!m_poller->Valid()) ReportAndThrow("Cannot create the receive poller. Error code: %d", Socket::GetErrorCode());
        }
        m_running.store(true);
        m_stopped.store(false);
        if (!inProcess) {
            // Set before a session can exist, because Update measures idle times against this
            // value and does not read the clock itself.
            m_clockMs.store(Platform::TickCountMs());
            m_workerRunning.store(true);
            m_workerThread = std::thread(&NetworkServer::WorkerThread, this);
            m_acceptThread = std::thread(&NetworkServer::_RecieveLoopThread, this);
        }
    } catch (const std::exception& e) {
        Log::Debug("%s", e.what());
        m_running.store(false);
        // Of the two threads only the worker can be running here, since starting the accept thread
        // is the last step that can throw. Waking the poller lets the worker see the cleared
        // m_running without waiting out its time-out.
        if (m_workerThread.joinable()) {
            if (m_poller) m_poller->Wake();
            m_workerThread.join();
        }
        m_workerRunning.store(false);
        m_stopped.store(true);
        m_hostSocket.Close();
        m_poller.reset();
        return false;
    }
    return true;
}

// Stops accepting and receiving but leaves the sessions in the map; a later Update or the
// destructor closes them. A second call returns at once.
void NetworkServer::Close()
{
    if (!m_running.exchange(false)) return;
    if (m_inProcess) {
        m_hostSocket.Close();
        m_stopped.store(true);
        return;
    }
    // Shut down first: that wakes the accept thread, and the descriptor cannot be reused under it
    // before it has left accept().
    m_hostSocket.Shutdown();
    if (m_acceptThread.joinable()) m_acceptThread.join();
    // The worker is stopped after the accept thread, which hands new sessions to the poller.
    // Without the wake-up the join could take up to kPollTimeoutMs.
    if (m_poller) m_poller->Wake();
    if (m_workerThread.joinable()) m_workerThread.join();
    m_hostSocket.Close();
    m_stopped.store(true);
}

void NetworkServer::RegisterServerBoundProtocols(std::shared_ptr<Protocols> protocols)
{
    m_protocols.RegisterProtocols(std::move(protocols));
}

void NetworkServer::UnregisterServerBoundProtocols(std::shared_ptr<Protocols> protocols)
{
    m_protocols.UnregisterProtocols(std::move(protocols));
}

unsigned NetworkServer::SessionCount() const
{
    std::lock_guard<std::mutex> lock(m_sessionsMutex);
    return static_cast<unsigned>(m_sessions.size());
}

// Gives nullptr for an unknown id. The shared pointer keeps the session alive after the lock is
// released, even if Update takes it out of the map meanwhile.
std::shared_ptr<Session> NetworkServer::FindSession(unsigned sessionId) const
{
    std::lock_guard<std::mutex> lock(m_sessionsMutex);
    auto it = m_sessions.find(sessionId);
    return it == m_sessions.end() ? nullptr : it->second;
}

// Returns a copy of the list, so a caller can walk it without the lock while Update changes the
// map.
std::vector<std::shared_ptr<Session>> NetworkServer::GetSessions() const
{
    std::lock_guard<std::mutex> lock(m_sessionsMutex);
    std::vector<std::shared_ptr<Session>> sessions;
    sessions.reserve(m_sessions.size());
    for (const auto& entry : m_sessions) sessions.push_back(entry.second);
    return sessions;
}

std::shared_ptr<Session> NetworkServer::_NewSession(const Socket& socket)
{
    auto session = std::make_shared<Session>();
    session->socket.m_handle = socket.m_handle;
    session->socket.m_fake = socket.m_fake;
    // An in-process session goes by its handle, which is how _RecieveLoopFake finds it again. A
    // TCP session gets a serial instead, because the system reuses descriptors: a late poll event
    // for a closed connection would otherwise reach the new one with the same number.
    session->id = socket.Fake() ? socket.GetHandler() : m_nextSerial.fetch_add(1);
    return session;
}

void NetworkServer::_InsertSession(const std::shared_ptr<Session>& session)
{
    std::lock_guard<std::mutex> lock(m_sessionsMutex);
    m_sessions[session->id] = session;
}

std::shared_ptr<Session> NetworkServer::_CreateSession(const Socket& socket)
{
    std::shared_ptr<Session> session = _NewSession(socket);
    _InsertSession(session);
    return session;
}

void NetworkServer::_LogCloseRequest(Session& session)
{
    const Address address = session.socket.GetAddress();
    m_connectionLines.Debug("Client (%s:%d) (Socket:%d) request to close session.", address.m_host.c_str(),
                            static_cast<int>(address.m_port), static_cast<int>(session.socket.GetHandler()));
}

// Looks for three kinds of stall in turn and logs the first that applies. With a limit of 30000
// ms, a peer last heard from 31000 ms ago but sent to 2000 ms ago stays, unless it has left a
// frame unfinished. A limit of 0 does not switch the check off; it makes any TCP session time out
// at once.
void NetworkServer::_CloseIfTimedOut(Session& session, uint64_t nowMs)
{
    const uint64_t limit = m_limits.idleTimeoutMs;
    // The receive thread may have stamped a time after nowMs was read.
    auto since = [nowMs](uint64_t then) { return nowMs > then ? nowMs - then : 0; };
    // For a stamp of 1005 against a nowMs of 1000 the helper gives 0, where a plain unsigned
    // subtraction would wrap to a huge idle time.
    const uint64_t received = session.lastReceiveMs.load();
    const uint64_t sent = session.lastSendMs;
    const char* why = nullptr;
    if (since(received) >= limit) {
        // The worker appends to the receive stream under this mutex, so looking for an unfinished
        // frame needs it too.
        std::lock_guard<std::mutex> lock(session.mutex);
        if (session.HasIncompleteFrame()) why = "no progress on a frame";
    }
    // SendAll has just run: what is left is what the peer would not take.
    if (why == nullptr && session.sendStream.ReadableCount() > 0 && since(sent) >= limit)
        why = "the peer takes none of the bytes waiting for it";
    if (why == nullptr && since(std::max(received, sent)) >= limit) why = "no traffic";
    if (why == nullptr) return;
    const Address address = session.socket.GetAddress();
    m_dropLines.Debug("Client (%s:%d) (Socket:%d) timed out: %s for %u ms.", address.m_host.c_str(),
                      static_cast<int>(address.m_port), static_cast<int>(session.socket.GetHandler()), why,
                      static_cast<unsigned>(limit));
    // Just marks the session; the last pass of Update closes the socket and erases it.
    session.closeRequested.store(true);
}

// In-process sessions have no budget and skip the idle check, so what their peer leaves unread is
// held to a limit here. A backlog of exactly the limit is still allowed.
void NetworkServer::_CloseIfPeerStalled(Session& session)
{
    if (!session.socket.Fake() || !session.socket.Enabled()) return;
    FakeNetwork::SocketCollection& network = FakeNetwork::SocketCollection::Instance();
    const int handle = static_cast<int>(session.socket.GetHandler());
    const unsigned waiting = network.PeerUnread(handle);
    if (waiting <= m_limits.inProcessSendBacklogBytes) return;
    // Not rate-limited as the TCP lines are: the peers are the program's own, and few.
    Log::Warn("In-process client (Socket:%d) dropped: it left %u bytes unread, more than its %u.", handle, waiting,
              m_limits.inProcessSendBacklogBytes);
    network.Abort(handle);
    session.closeRequested.store(true);
}

// Drops the sessions with the most unsent bytes first and stops once the budget is no longer
// overdrawn. With backlogs of 5 MB and 4 MB, both above kAllowance, the first goes and the second
// follows only if that was not enough. The caller must hold m_sessionsMutex.
void NetworkServer::_DropLargestBacklogs()
{
    // Bare pointers are enough, because the caller's lock keeps the sessions in the map until this
    // returns.
    std::vector<std::pair<unsigned, Session*>> waiting;
    for (auto& entry : m_sessions) {
        Session& session = *entry.second;
        if (session.budget == nullptr || session.closeRequested.load()) continue;
        const unsigned backlog = session.sendStream.ReadableCount();
        if (backlog > Session::kAllowance) waiting.emplace_back(backlog, &session);
    }
    std::sort(waiting.begin(), waiting.end(),
              [](const std::pair<unsigned, Session*>& a, const std::pair<unsigned, Session*>& b) { return a.first > b.first; });
    for (const auto& entry : waiting) {
        if (!m_budget.Overdrawn()) break;
        Session& session = *entry.second;
        const Address address = session.socket.GetAddress();
        m_dropLines.Debug("Client (%s:%d) (Socket:%d) dropped: %u bytes wait for it and the server's buffers are full.",
                          address.m_host.c_str(), static_cast<int>(address.m_port),
                          static_cast<int>(session.socket.GetHandler()), entry.first);
        session.closeRequested.store(true);
        // The memory is freed and the charge brought up to date now, not when the session is
        // erased, so the next Overdrawn check sees the gain.
        session.sendStream.FreeMemory();
        session.ChargeSend();
    }
}

void NetworkServer::_RequestCloseSession(unsigned sessionId)
{
    const std::shared_ptr<Session> session = FindSession(sessionId);
    if (!session) return;
    _LogCloseRequest(*session);
    session->closeRequested.store(true);
}

void NetworkServer::_RequestCloseSession(const Socket& socket)
{
    std::shared_ptr<Session> found;
    {
        std::lock_guard<std::mutex> lock(m_sessionsMutex);
        for (const auto& entry : m_sessions) {
            const Socket& own = entry.second->socket;
            // The transport has to match as well as the number: in-process handle 7 and descriptor
            // 7 are different connections.
            if (own.Enabled() && own.GetHandler() == socket.GetHandler() && own.Fake() == socket.Fake()) {
                found = entry.second;
                break;
            }
        }
    }
    if (!found) return;
    _LogCloseRequest(*found);
    found->closeRequested.store(true);
}

// Appends bytes from the session's own buffer or the server's shared one to the session's receive
// stream. A count of 1500 is cut to 1024, and a count of 0 or an unknown session does nothing.
void NetworkServer::_PeekDataFromTempBuffer(unsigned sessionId, unsigned count, bool fromSessionBuffer)
{
    if (count == 0) return;
    const std::shared_ptr<Session> session = FindSession(sessionId);
    if (!session) return;
    const unsigned n = count < 1024u ? count : 1024u;
    std::lock_guard<std::mutex> lock(session->mutex);
    const uint8_t* source = fromSessionBuffer ? session->recvBuffer.Data() : m_recvBuffer.Data();
    session->AppendReceived(source, n);
}

// Does within one tick what the two threads do over TCP: takes in the waiting clients, then moves
// what their peers have written into the receive streams.
void NetworkServer::_RecieveLoopFake()
{
    if (!m_running.load()) return;
    for (;;) {
        Socket accepted = m_hostSocket.Accept();
        if (!accepted.Enabled()) break;
        _CreateSession(accepted);
    }
    FakeNetwork::SocketCollection& network = FakeNetwork::SocketCollection::Instance();
    for (int handle : network.ClientInHostHandles(static_cast<int>(m_hostSocket.GetHandler()))) {
        const std::shared_ptr<Session> session = FindSession(static_cast<unsigned>(handle));
        bool closed = false;
        if (session) {
            if (session->closeRequested.load()) continue;
            // Everything waiting moves in at once, as far as the session has room; a full session
            // takes nothing this tick and the bytes wait on the network.
            std::lock_guard<std::mutex> lock(session->mutex);
            const unsigned room = session->RecvRoom();
            if (room == 0) continue;
            network.RecieveInto(handle, session->recvStream, room, closed);
        } else {
            // A connection without a session: what it sent is dropped.
            bool timedOut = false;
            while (network.Recieve(handle, m_recvBuffer.Data(), 1024u, timedOut, closed) > 0) {
            }
        }
        // Comes after the session's mutex has been released, because the call takes
        // m_sessionsMutex, which must not be taken after a session's mutex.
        if (closed) _RequestCloseSession(static_cast<unsigned>(handle));
    }
}

// Works in passes over the sessions: send and check limits, create or close entities, read
// packets, remove. A session marked in an early pass is skipped by the later ones and removed in
// the same tick. One marked while packets are read waits for a later tick, unless the removal pass
// runs anyway for another session.
void NetworkServer::Update()
{
    // Must run before the lock below, since it takes m_sessionsMutex itself through _CreateSession
    // and FindSession.
    if (m_inProcess) _RecieveLoopFake();
    // Held to the end of the tick. Code called from here, packet handlers included, must not call
    // SessionCount, FindSession, GetSessions or Flush on this server: they lock the same mutex,
    // which is not recursive.
    std::lock_guard<std::mutex> lock(m_sessionsMutex);

    // The worker's latest reading, which can be about half a second old when there is no traffic;
    // that is close enough for idle times.
    const uint64_t now = m_clockMs.load();
    for (auto& entry : m_sessions) {
        Session& session = *entry.second;
        if (session.closeRequested.load()) continue;
        const int sentBefore = session.sentBytes;
        session.SendAll();
        if (session.closeRequested.load()) continue;
        // A null budget marks an in-process session, as the TCP accept thread is what sets one.
        if (session.budget == nullptr) {
            _CloseIfPeerStalled(session);
            continue;
        }
        // Stamped when the byte count has moved, not on each attempt, so a peer that takes nothing
        // runs into the time-out.
        if (session.sentBytes != sentBefore) session.lastSendMs = now;
        _CloseIfTimedOut(session, now);
    }
    // Comes after the sends, so a session is judged by what its peer has not taken rather than by
    // bytes that were about to leave.
    if (m_budget.Overdrawn()) _DropLargestBacklogs();
    m_connectionLines.ReportSuppressed();
    m_refusalLines.ReportSuppressed();
    m_dropLines.ReportSuppressed();

    bool closing = false;
    for (auto& entry : m_sessions) {
        Session& session = *entry.second;
        if (!session.closeRequested.load()) {
            // The accept thread makes just the Session; its entity is created here, in the first
            // Update that finds the session open.
            if (session.pSessionEntity == nullptr) {
                std::shared_ptr<SessionEntity> entity = m_pSessionEntityCollection->CreateFromSession(&session);
                m_pSessionEntityCollection->Add(entity);
                // The session holds a bare pointer and the collection keeps the entity, so closing
                // the entity must go together with clearing this pointer.
                session.pSessionEntity = entity.get();
            } else if (session.pSessionEntity->IsRequestClose()) {
                m_pSessionEntityCollection->Close(session.pSessionEntity);
                session.pSessionEntity = nullptr;
                session.closeRequested.store(true);
            }
        }
        if (session.closeRequested.load()) closing = true;
    }

    for (auto& entry : m_sessions) {
        Session& session = *entry.second;
        // An entity may be asked to close by a packet of another session in this same step: it
        // is simply not read, and closes on the next tick.
        if (session.closeRequested.load() || session.pSessionEntity == nullptr) continue;
        // A TCP session with nothing new and nothing left to retry is not even locked, so a busy
        // tick loop leaves the receive thread alone.
        if (session.budget != nullptr && !session.readNeeded.exchange(false) && !session.readAgain) continue;
        // readNeeded was cleared before this lock, so a request raised while packets are being
        // read survives until the next tick.
        std::lock_guard<std::mutex> sessionLock(session.mutex);
        m_protocols.TryReadPackets(*session.pSessionEntity);
        session.FlushRecvBuffer();
        if (session.receivePaused && m_poller && session.socket.Enabled() && !session.closeRequested.load() &&
            session.RecvRoom() > 0) {
            // The reads above may have made room. The flag and the poller change together under
            // the session's mutex, which _ReceivePolled holds when it pauses a session, so the two
            // cannot get out of step.
            session.receivePaused = false;
            m_poller->Add(static_cast<int>(session.socket.GetHandler()), session.id);
        }
        if (session.budget != nullptr) {
            // Whole frames left unread (a packet failed) are retried next tick; a paused session is
            // looked at every tick, since room may come from other sessions' budget.
            session.readAgain = session.recvStream.ReadableCount() > 0 && !session.HasIncompleteFrame();
            if (session.receivePaused) session.readNeeded.store(true);
        }
    }

    if (!closing) return;
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        const std::shared_ptr<Session> session = it->second;
        if (!session->closeRequested.load()) {
            ++it;
            continue;
        }
        // The entity was made from this session's address, so it is closed before the session can
        // be freed.
        if (session->pSessionEntity != nullptr) {
            m_pSessionEntityCollection->Close(session->pSessionEntity);
            session->pSessionEntity = nullptr;
        }
        {
            // Under the socket's lock: the receive thread never uses a descriptor after it closed.
            std::lock_guard<std::mutex> socketLock(session->socketMutex);
            std::lock_guard<std::mutex> sessionLock(session->mutex);
            // A TCP session's end is already in the (rate-limited) connection lines.
            if (session->budget != nullptr) session->socket.CloseWithoutLog();
            session->Close();
            session->budget = nullptr;
        }
        if (m_poller) {
            std::lock_guard<std::mutex> pollLock(m_pollMutex);
            // The map holds a shared pointer of its own, which would keep the session alive. Once
            // it is gone, an event already fetched for this id finds nothing and is ignored.
            m_polled.erase(session->id);
        }
        it = m_sessions.erase(it);
    }
}

// Sends what has gathered without waiting for the next Update. Time-outs and the budget are not
// checked here; Update does that.
void NetworkServer::Flush()
{
    std::lock_guard<std::mutex> lock(m_sessionsMutex);
    const uint64_t now = m_clockMs.load();
    for (auto& entry : m_sessions) {
        Session& session = *entry.second;
        if (session.closeRequested.load()) continue;
        const int sentBefore = session.sentBytes;
        session.SendAll();
        if (session.budget != nullptr && !session.closeRequested.load() && session.sentBytes != sentBefore)
            session.lastSendMs = now;
    }
}

void NetworkServer::_RecieveLoopThread()
{
    Log::Debug("Start server epoll recv thread.");
    while (m_running.load()) {
        Socket client = m_hostSocket.Accept();
        if (!client.Enabled()) {
            // Out of descriptors or a passing failure: try again shortly, unless closing.
            if (m_running.load()) Platform::SleepMs(10);
            continue;
        }
        // Close may clear m_running just as Accept returns a client; that client gets no session.
        if (!m_running.load()) {
            client.Close();
            break;
        }
        const Address address = client.GetAddress();
        // A maximum of 0 means no limit. This thread alone adds TCP sessions, so the count cannot
        // grow between the check and the insert. Sessions marked for closing still count until
        // Update has erased them.
        if (m_maxSessions != 0 && SessionCount() >= m_maxSessions) {
            m_refusalLines.Debug("Client (%s:%d) refused: the server has %u sessions already.", address.m_host.c_str(),
                                 static_cast<int>(address.m_port), m_maxSessions);
            client.CloseWithoutLog();
            continue;
        }
        m_connectionLines.Debug("Client (%s:%d) connected. Socket: %d", address.m_host.c_str(),
                                static_cast<int>(address.m_port), static_cast<int>(client.GetHandler()));
        // The worker and Update each serve many sessions in turn, so a socket that blocked would
        // hold up the others.
        client.SetNonBlocking();
        client.SetNoDelay();
        const std::shared_ptr<Session> session = _NewSession(client);
        // Filled in before the session enters the map: from then on Update may look at it, and
        // would take a missing budget for an in-process session and unset stamps for a long
        // silence.
        session->budget = &m_budget;
        session->sendBacklogLimit = m_limits.sendBacklogBytes;
        const uint64_t now = Platform::TickCountMs();
        session->lastReceiveMs.store(now);
        session->lastSendMs = now;
        _InsertSession(session);
        {
            // Entered before the poller knows the descriptor, because an event may come at once
            // and _ReceivePolled ignores a key it cannot find.
            std::lock_guard<std::mutex> lock(m_pollMutex);
            m_polled[session->id] = session;
        }
        if (!m_poller->Add(static_cast<int>(client.GetHandler()), session->id)) {
            Log::Debug("Binding client socket to epoll failed. Error Code: %d", Socket::GetErrorCode());
            session->closeRequested.store(true);
        }
    }
    // The receive thread is ended by Close once this thread has left.
}

void NetworkServer::WorkerThread()
{
    // One buffer serves all sessions, as they are received from one after another on this thread.
    std::vector<uint8_t> buffer(kPolledReceiveSize);
    Platform::PollEvent events[kPollBatch];
    while (m_running.load()) {
        bool woken = false;
        const int n = m_poller->Wait(events, kPollBatch, kPollTimeoutMs, woken);
        // Read after each wait, even one that brought no events, so silent sessions still reach
        // their time-out.
        m_clockMs.store(Platform::TickCountMs());
        if (n < 0) {
            Platform::SleepMs(10);
            continue;
        }
        // Looking at m_running between events lets Close proceed without waiting for the rest of
        // the batch.
        for (int i = 0; i < n && m_running.load(); ++i) _ReceivePolled(events[i].key, buffer);
    }
    m_workerRunning.store(false);
}

// Handles one poll event on the worker thread. It takes at most one buffer of bytes, pauses a
// session that has no room, or marks it for closing when the peer has gone.
void NetworkServer::_ReceivePolled(uint64_t key, std::vector<uint8_t>& buffer)
{
    std::shared_ptr<Session> session;
    {
        std::lock_guard<std::mutex> lock(m_pollMutex);
        auto it = m_polled.find(static_cast<unsigned>(key));
        if (it == m_polled.end()) return;
        session = it->second;
    }
    bool ended = false;
    Address peer;
    int handle = 0;
    {
        // Held across the receive, so Update cannot close the descriptor while it is in use.
        std::lock_guard<std::mutex> socketLock(session->socketMutex);
        // Closed or closing (its descriptor may already belong to another connection): leave it.
        if (!session->socket.Enabled() || session->closeRequested.load()) return;
        const int fd = static_cast<int>(session->socket.GetHandler());
        unsigned room = 0;
        {
            std::lock_guard<std::mutex> lock(session->mutex);
            if (session->receivePaused) return;
            room = session->RecvRoom();
            if (room == 0) {
                // Full: stop watching until the game thread has read enough.
                session->receivePaused = true;
                // Update skips TCP sessions with nothing new, so without this flag it might not
                // look at the paused session and start watching it again.
                session->readNeeded.store(true);
                m_poller->Remove(fd);
                return;
            }
        }
        // Without the streams' lock: the game thread reads what is there meanwhile.
        const unsigned want = room < buffer.size() ? room : static_cast<unsigned>(buffer.size());
        bool timedOut = false;
        bool closed = false;
        // With 300000 bytes of room this asks for 262144, the buffer's size; with 1000 it asks for
        // 1000, so the stream does not outgrow its room.
        const unsigned got = session->socket.Recieve(buffer.data(), want, timedOut, closed);
        if (got > 0) {
            std::lock_guard<std::mutex> lock(session->mutex);
            session->lastReceiveMs.store(m_clockMs.load());
            session->AppendReceived(buffer.data(), got);
            // Paused as soon as this receive has filled the session, instead of on a further event
            // that could take nothing.
            if (session->RecvRoom() == 0) {
                session->receivePaused = true;
                m_poller->Remove(fd);
            }
            return;
        }
        // Nothing to take for now: the session stays open and watched.
        if (timedOut) return;
        // The peer closed, or the connection failed.
        m_poller->Remove(fd);
        // Noted while the socket's lock keeps it open, for the log line written after the lock is
        // released.
        peer = session->socket.GetAddress();
        handle = fd;
        ended = true;
    }
    if (ended) {
        m_connectionLines.Debug("Client (%s:%d) (Socket:%d) request to close session.", peer.m_host.c_str(),
                                static_cast<int>(peer.m_port), handle);
        session->closeRequested.store(true);
    }
}

} // namespace Kelvane
