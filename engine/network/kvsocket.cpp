/*
 * Gives the network code one socket value that stands either for a system TCP descriptor or for a
 * handle on the in-process network. The m_fake flag picks the route: in-process work goes to the
 * shared FakeNetwork collection, the rest to the Platform calls. A socket is created, then either
 * started as a host that accepts or connected as a client, and then moves bytes until it is
 * closed. Failures while creating, binding, listening or connecting are thrown, whereas sends and
 * receives report through results and flags.
 */
#include "network/kvsocket.h"

#include <string>

#include "core/kvscriptnotify.h"
#include "network/kvfakenetwork.h"
#include "platform/kvsocket.h"
#include "utils/kvlog.h"

namespace Kelvane {

namespace {
FakeNetwork::SocketCollection& Network() { return FakeNetwork::SocketCollection::Instance(); }
// Connections the system holds for the accept thread. A short queue drops connection attempts
// during any burst, and a dropped attempt costs its client a full second before it retries.
constexpr int kListenBacklog = 128;
int Fd(unsigned handle) { return static_cast<int>(handle); }
} // namespace

Socket::Socket() = default;

Socket::Socket(unsigned handle) : m_handle(handle) {}

// Copies the handle number without duplicating the connection, so closing one copy ends it for the
// others too.
Socket::Socket(const Socket& other) : m_handle(other.m_handle), m_fake(other.m_fake) {}

Socket::Socket(Socket&& other) noexcept : m_handle(other.m_handle), m_fake(other.m_fake)
{
    // The source gives up the handle, so closing it later cannot end the connection that has moved
    // here.
    other.m_handle = other.m_invalidHandle;
    other.m_fake = false;
}

Socket& Socket::operator=(const Socket& other)
{
    // Without this test, self-assignment would close the very handle it is about to keep.
    if (this == &other) return *this;
    Close();
    m_handle = other.m_handle;
    m_fake = other.m_fake;
    return *this;
}

Socket& Socket::operator=(Socket&& other)
{
    if (this == &other) return *this;
    Close();
    m_handle = other.m_handle;
    m_fake = other.m_fake;
    other.m_handle = other.m_invalidHandle;
    other.m_fake = false;
    return *this;
}

Socket Socket::TcpSocket()
{
    const int fd = Platform::TcpSocketOpen();
    if (fd == Platform::kInvalidSocket) ReportAndThrow("Cannot create TCP socket. Error code: %d", GetErrorCode());
    Log::Debug("New socket: %d", fd);
    return Socket(static_cast<unsigned>(fd));
}

Socket Socket::TcpHostSocket()
{
    const int fd = Platform::TcpSocketOpen();
    if (fd == Platform::kInvalidSocket) ReportAndThrow("Cannot create TCP host socket. Error code: %d", GetErrorCode());
    return Socket(static_cast<unsigned>(fd));
}

Socket Socket::TcpSocketFake()
{
    const int handle = Network().CreateSocket(false);
    uint16_t port = 0;
    // The client end gets a port of its own here; the number itself is not passed on.
    Network().AllocatePort(handle, port);
    return TcpSocketFake(static_cast<unsigned>(handle));
}

// Wraps an existing handle and allocates no port, which is what Accept needs. The flag must be
// set, or later calls would hand an in-process handle to the system.
Socket Socket::TcpSocketFake(unsigned handle)
{
    Socket socket(handle);
    socket.m_fake = true;
    return socket;
}

bool Socket::FakeHostListens(unsigned short port) { return Network().IsListening(port); }

Socket Socket::TcpHostSocketFake() { return TcpSocketFake(static_cast<unsigned>(Network().CreateSocket(true))); }

void Socket::StartHost(unsigned short& port)
{
    if (m_fake) {
        // The requested port is ignored in-process; the caller gets the assigned one back.
        uint16_t assigned = 0;
        Network().AllocatePort(static_cast<int>(m_handle), assigned);
        port = assigned;
        return;
    }
    const int fd = Fd(m_handle);
    // Address reuse has to be set before the bind to have an effect on it.
    if (!Platform::SocketSetReuseAddress(fd)) ReportAndThrow("Failed to set reuseaddr socket. Error Code:%d", GetErrorCode());
    if (!Platform::SocketBindAny(fd, port)) ReportAndThrow("Failed to bind address. Error Code:%d", GetErrorCode());
    if (!Platform::SocketListen(fd, kListenBacklog)) ReportAndThrow("Failed to listen client. Error Code:%d", GetErrorCode());
    // With port 0 the system picks the port during the bind, so the real number is read back.
    uint16_t bound = 0;
    if (!Platform::SocketLocalPort(fd, bound)) ReportAndThrow("Failed to gain port number. Error Code:%d", GetErrorCode());
    port = bound;
    Log::Debug("Server is listening... Port: %d", static_cast<int>(bound));
}

void Socket::Connect(const Address& address)
{
    if (m_fake) {
        // Only the port selects an in-process host; the host name is not used.
        Network().Connect(static_cast<int>(m_handle), address.m_port);
        return;
    }
    if (!Platform::SocketConnect(Fd(m_handle), address.m_host.c_str(), address.m_port))
        ReportAndThrow("Connect failed. Socket: %d Error code: %d", Fd(m_handle), GetErrorCode());
}

Socket Socket::Accept()
{
    if (m_fake) {
        const int handle = Network().Accept(static_cast<int>(m_handle));
        return handle > 0 ? TcpSocketFake(static_cast<unsigned>(handle)) : Socket();
    }
    const int fd = Platform::SocketAccept(Fd(m_handle));
    return fd == Platform::kInvalidSocket ? Socket() : Socket(static_cast<unsigned>(fd));
}

bool Socket::Send(const uint8_t* data, unsigned count)
{
    if (count == 0) return true;
    if (!Enabled()) return false;
    if (m_fake) {
        Network().Send(static_cast<int>(m_handle), data, count);
        return true;
    }
    return Platform::SocketSendAll(Fd(m_handle), data, count, kSendStallTimeoutMs);
}

// May take fewer bytes than offered over TCP; in-process the whole count is reported as taken. A
// socket without a handle gives -1.
long Socket::SendSome(const uint8_t* data, unsigned count)
{
    if (count == 0) return 0;
    if (!Enabled()) return -1;
    if (m_fake) {
        Network().Send(static_cast<int>(m_handle), data, count);
        return static_cast<long>(count);
    }
    return Platform::SocketSendSome(Fd(m_handle), data, count);
}

long Socket::SendStream(ByteStream& stream)
{
    // Counted before the send because the in-process network is handed the stream itself.
    const unsigned count = stream.ReadableCount();
    if (count == 0) return 0;
    if (!Enabled()) return -1;
    if (m_fake) {
        Network().SendStream(static_cast<int>(m_handle), stream);
        return static_cast<long>(count);
    }
    const long sent = Platform::SocketSendSome(Fd(m_handle), stream.ReadPointer(), count);
    // Only the bytes taken are consumed: if 300 of 1000 go out, 700 stay readable for the next
    // call. Session::SendAll relies on this to measure the backlog.
    if (sent > 0) stream.SetReadPosition(stream.GetReadPosition() + static_cast<unsigned>(sent));
    return sent;
}

// A result of 0 does not by itself mean the connection ended: the two flags tell a time-out from a
// close by the peer.
unsigned Socket::Recieve(uint8_t* buffer, unsigned size, bool& timedOut, bool& closed)
{
    timedOut = false;
    closed = false;
    if (m_fake) return Network().Recieve(static_cast<int>(m_handle), buffer, size, timedOut, closed);
    if (!Enabled() || size == 0) return 0;
    Platform::RecvStatus status = Platform::RecvStatus::Error;
    const size_t n = Platform::SocketRecv(Fd(m_handle), buffer, size, status);
    switch (status) {
    case Platform::RecvStatus::Data:
        return static_cast<unsigned>(n);
    case Platform::RecvStatus::Closed:
        closed = true;
        return 0;
    case Platform::RecvStatus::TimedOut:
        timedOut = true;
        return 0;
    case Platform::RecvStatus::Error:
        break;
    }
    return 0;
}

// Only first is used, as the receive time-out in milliseconds.
void Socket::SetTimeOut(int first, int second)
{
    (void)second;
    if (m_fake) return;
    if (!Platform::SocketSetRecvTimeoutMs(Fd(m_handle), first))
        ReportAndThrow("Failed to set timeout socket. Error code: %d", GetErrorCode());
}

Address Socket::GetAddress()
{
    if (m_fake) return Address("127.0.0.1", 0);
    std::string host;
    uint16_t port = 0;
    if (!Enabled() || !Platform::SocketPeerAddress(Fd(m_handle), host, port)) return Address("0.0.0.0", 0);
    return Address(IString(host), port);
}

void Socket::Close()
{
    if (!Enabled()) return;
    Log::Debug("Close socket: %d", static_cast<int>(m_handle));
    CloseWithoutLog();
}

void Socket::CloseWithoutLog()
{
    if (!Enabled()) return;
    // Both members are reset before the release, so a repeated call does nothing and this object
    // never keeps a number the system may already have reused. The local copies still route the
    // close to the right network.
    const unsigned handle = m_handle;
    const bool fake = m_fake;
    m_handle = m_invalidHandle;
    m_fake = false;
    if (fake) {
        Network().Close(static_cast<int>(handle));
    } else {
        Platform::SocketClose(Fd(handle));
    }
}

void Socket::SetNonBlocking()
{
    if (m_fake || !Enabled()) return;
    Platform::SocketSetNonBlocking(Fd(m_handle));
}

void Socket::SetNoDelay()
{
    if (m_fake || !Enabled()) return;
    Platform::SocketSetNoDelay(Fd(m_handle));
}

// The handle stays set, so Close is still needed to release it.
void Socket::Shutdown()
{
    if (m_fake || !Enabled()) return;
    Platform::SocketShutdown(Fd(m_handle));
}

// Read it straight after the failing call, since a later socket call may replace the value.
int Socket::GetErrorCode() { return Platform::LastSocketError(); }

// Belongs before the first send: on POSIX systems, writing to a connection the peer has closed
// raises a signal that ends the process by default.
void Socket::BeginSocketEnv() { Platform::IgnoreBrokenPipeSignal(); }

void Socket::EndSocketEnv() {}

} // namespace Kelvane
