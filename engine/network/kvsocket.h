#pragma once
// Socket: the engine's connection handle for both transports, a TCP descriptor or a handle of the
// in-process network (FakeNetwork), told apart by a flag. The destructor does nothing: a socket is
// closed only by Close(), so copies and moves hand the handle around without closing it.
#include <cstdint>

#include "network/kvaddress.h"
#include "utils/kvbytestream.h"

namespace Kelvane {

class Socket {
public:
    Socket();
    explicit Socket(unsigned handle);
    Socket(const Socket& other);
    Socket(Socket&& other) noexcept;
    // Both assignments close this socket first (a self-assignment changes nothing).
    Socket& operator=(const Socket& other);
    Socket& operator=(Socket&& other);
    ~Socket() = default;

    bool Enabled() const { return m_handle != m_invalidHandle; }
    bool Fake() const { return m_fake; }
    unsigned GetHandler() const { return m_handle; }

    // A new IPv4 TCP socket; failures are reported and thrown as Exception.
    static Socket TcpSocket();
    static Socket TcpHostSocket();
    // Sockets of the in-process network.
    static Socket TcpSocketFake();
    static Socket TcpSocketFake(unsigned handle);
    static Socket TcpHostSocketFake();
    // Whether a host of the in-process network listens on the port: a connection to any other
    // port is made but never accepted.
    static bool FakeHostListens(unsigned short port);

    // Binds and listens (TCP; port 0 lets the system choose) or takes a port of the in-process
    // network (the port asked for is ignored); port receives the port used.
    void StartHost(unsigned short& port);
    void Connect(const Address& address);
    // The next connection, or a socket without a handle when there is none.
    Socket Accept();

    // Sends every byte (nothing for count 0). TCP waits while the peer is slow, but gives up after
    // kSendStallTimeoutMs without progress. False when the bytes could not be sent.
    bool Send(const uint8_t* data, unsigned count);
    // Sends what the connection takes now without waiting (the in-process network takes all):
    // the count sent, or -1 when the connection failed.
    long SendSome(const uint8_t* data, unsigned count);
    // SendSome of the unread bytes of stream, which then leave it (its read position advances).
    // The in-process network takes them all, and takes over the stream's storage when it can.
    long SendStream(ByteStream& stream);

    // One receive of at most size bytes. closed: the peer closed the connection; timedOut: the
    // receive time-out expired. A hard error sets neither and returns 0.
    unsigned Recieve(uint8_t* buffer, unsigned size, bool& timedOut, bool& closed);

    // The receive time-out of a TCP socket, first in milliseconds (second is not used by this
    // platform); nothing for an in-process socket.
    void SetTimeOut(int first, int second);
    // The peer's address; the all-zero address and port 0 when it cannot be read.
    Address GetAddress();
    void Close();
    // Close without the log line, for a caller that writes its own (rate-limited) one.
    void CloseWithoutLog();
    // TCP: receives and sends no longer wait. In-process sockets never wait anyway.
    void SetNonBlocking();
    // TCP: small writes leave at once instead of waiting to be coalesced (each tick's packets are
    // already sent in one write).
    void SetNoDelay();
    // TCP: both directions shut down, which wakes a thread blocked on the socket.
    void Shutdown();

    static int GetErrorCode();
    // Prepares the process for sockets: a vanished peer must never end it by a signal.
    static void BeginSocketEnv();
    static void EndSocketEnv();

    static constexpr int kSendStallTimeoutMs = 10000;

    unsigned m_invalidHandle = 0xFFFFFFFFu;
    unsigned m_handle = 0xFFFFFFFFu;
    bool m_fake = false;
};

} // namespace Kelvane
