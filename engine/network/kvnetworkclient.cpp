/*
 * Runs one client connection over TCP or the in-process network. Received bytes gather in the
 * session's receive stream, put there by a thread over TCP and by Update in-process; Update then
 * reads packets from it under the session mutex and sends what is waiting. A new connection waits
 * for the earlier receive thread to end before it resets the session, because that thread uses the
 * socket without the lock.
 */
#include "network/kvnetworkclient.h"

#include <exception>

#include "network/kvfakenetwork.h"
#include "platform/kvclock.h"
#include "utils/kvlog.h"

namespace Kelvane {

NetworkClient::NetworkClient() : m_pSessionEntity(new SessionEntity(&m_session)) {}

NetworkClient::~NetworkClient()
{
    Close();
    // Close returns early when the client is no longer running, so a thread still joinable is
    // joined here; destroying a joinable std::thread ends the program.
    if (m_recvThread.joinable()) m_recvThread.join();
}

bool NetworkClient::StartConnection(const IString& host, unsigned short port)
{
    return _InnerStartConnection(false, host, port);
}

bool NetworkClient::StartConnectionFake(const IString& host, unsigned short port)
{
    return _InnerStartConnection(true, host, port);
}

void NetworkClient::RegisterClientBoundProtocols(std::shared_ptr<Protocols> protocols)
{
    m_protocols.RegisterProtocols(std::move(protocols));
}

void NetworkClient::UnregisterClientBoundProtocols(std::shared_ptr<Protocols> protocols)
{
    m_protocols.UnregisterProtocols(std::move(protocols));
}

bool NetworkClient::_InnerStartConnection(bool inProcess, const IString& host, unsigned short port)
{
    Close();
    if (m_recvThread.joinable()) m_recvThread.join();
    // A fresh connection starts from clean buffers and flags.
    {
        std::lock_guard<std::mutex> lock(m_session.mutex);
        m_session.recvStream.Clear();
        m_session.receivePaused = false;
    }
    m_session.sendTempStream.Clear();
    m_session.closeRequested.store(false);
    m_session.failedAttempts = 0;
    m_pSessionEntity->m_requestClose.store(false);
    m_inProcess = inProcess;
    try {
        m_session.socket = inProcess ? Socket::TcpSocketFake() : Socket::TcpSocket();
        if (!inProcess) {
            m_session.socket.SetTimeOut(kReceiveTimeOutMs, 0);
            m_session.socket.SetNoDelay();
        }
        m_session.socket.Connect(Address(host, port));
        // Both flags are set before the thread starts: its loop would end at once on a false
        // m_running, and a later store could wipe out the end it reports in m_receiveEnded.
        m_receiveEnded.store(false);
        m_running.store(true);
        if (!inProcess) m_recvThread = std::thread(&NetworkClient::_RecieveLoopThread, this);
    } catch (const std::exception& e) {
        Log::Debug("%s", e.what());
        m_running.store(false);
        m_receiveEnded.store(true);
        m_session.Close();
        return false;
    }
    return true;
}

void NetworkClient::_RecieveLoopThread()
{
    while (m_running.load()) {
        unsigned room;
        {
            std::lock_guard<std::mutex> lock(m_session.mutex);
            // A requested close counts as no room, so the thread idles until Close clears
            // m_running.
            room = m_session.closeRequested.load() ? 0u : m_session.RecvRoom();
        }
        if (room == 0) {
            // Full (or closing): wait for the game thread to read, without taking more.
            Platform::SleepMs(5);
            continue;
        }
        bool timedOut = false;
        bool closed = false;
        // Received without the lock, so Update can read packets meanwhile. With 300 bytes of room
        // it asks for 300, with 5000 for 1024, the size of m_recvBuffer.
        const unsigned n = m_session.socket.Recieve(m_recvBuffer.Data(), room < 1024u ? room : 1024u, timedOut, closed);
        if (closed) {
            Log::Debug("Socket (%d) intended to close.", static_cast<int>(m_session.socket.GetHandler()));
            break;
        }
        if (n > 0) {
            std::lock_guard<std::mutex> lock(m_session.mutex);
            m_session.AppendReceived(m_recvBuffer.Data(), n);
        } else if (!timedOut) {
            // A hard error: do not spin on it.
            Platform::SleepMs(10);
        }
    }
    // m_running stays true when the peer has closed, so a later Close still does its full work.
    m_receiveEnded.store(true);
}

void NetworkClient::_RecieveLoopFake()
{
    if (!m_running.load() || m_receiveEnded.load() || !m_session.socket.Enabled()) return;
    bool closed = false;
    {
        // Everything waiting moves in at once, as far as the session has room.
        std::lock_guard<std::mutex> lock(m_session.mutex);
        const unsigned room = m_session.closeRequested.load() ? 0u : m_session.RecvRoom();
        if (room == 0) return;
        FakeNetwork::SocketCollection::Instance().RecieveInto(static_cast<int>(m_session.socket.GetHandler()),
                                                              m_session.recvStream, room, closed);
    }
    if (closed) {
        Log::Debug("Socket (%d) intended to close.", static_cast<int>(m_session.socket.GetHandler()));
        m_receiveEnded.store(true);
    }
}

void NetworkClient::Update()
{
    if (m_inProcess) _RecieveLoopFake();
    {
        std::lock_guard<std::mutex> lock(m_session.mutex);
        m_protocols.TryReadPackets(*m_pSessionEntity);
        m_session.FlushRecvBuffer();
    }
    if (m_session.socket.Enabled() && !m_session.closeRequested.load()) m_session.SendAll();
    ++m_updateCount;
    // On updates 64, 128 and so on the running totals become the last window's figures and start
    // again from 0.
    if (m_updateCount % kStatisticsWindow == 0) {
        m_session.lastCounter1 = m_session.counter1;
        m_session.lastCounter2 = m_session.counter2;
        m_session.lastSentBytes = m_session.sentBytes;
        m_session.lastReceivedBytes = m_session.receivedBytes;
        m_session.counter1 = 0;
        m_session.counter2 = 0;
        m_session.sentBytes = 0;
        m_session.receivedBytes = 0;
    }
}

void NetworkClient::Close()
{
    // The exchange lets one caller do the closing; a second one, or one before any connection,
    // returns here.
    if (!m_running.exchange(false)) return;
    if (m_session.socket.Enabled()) {
        if (m_inProcess) {
            m_receiveEnded.store(true);
        } else {
            // Wakes the receive thread at once instead of after its time-out.
            m_session.socket.Shutdown();
            // Joined before the session mutex is taken below: the thread may need that mutex to
            // finish its last round.
            if (m_recvThread.joinable()) m_recvThread.join();
        }
    }
    std::lock_guard<std::mutex> lock(m_session.mutex);
    m_session.Close();
}

} // namespace Kelvane
