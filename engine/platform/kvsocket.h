#pragma once
// Plain IPv4 TCP sockets, as small functions over a descriptor. Every send suppresses SIGPIPE, so a
// peer that vanished is an error result, never a signal that ends the process.
#include <cstddef>
#include <cstdint>
#include <string>

namespace Kelvane {
namespace Platform {

constexpr int kInvalidSocket = -1;

// The calling thread's last socket error (errno), as a number for messages.
int LastSocketError();

// Ignores SIGPIPE for the whole process (idempotent). Sends use MSG_NOSIGNAL as well; this covers
// any other write on a socket.
void IgnoreBrokenPipeSignal();

// A new IPv4 stream socket (close-on-exec), or kInvalidSocket.
int TcpSocketOpen();

bool SocketSetReuseAddress(int fd);
// Binds to every local interface; port 0 lets the system choose.
bool SocketBindAny(int fd, uint16_t port);
bool SocketListen(int fd, int backlog);
// The port the socket is bound to, in host order.
bool SocketLocalPort(int fd, uint16_t& port);
// Blocking connect to a dotted IPv4 address; false with the error left in LastSocketError().
bool SocketConnect(int fd, const char* host, uint16_t port);
// Waits for a connection; kInvalidSocket when the accept fails (for instance because the
// listening socket was shut down).
int SocketAccept(int listenFd);
// Either fails with false or returns true with the peer's dotted text and port.
bool SocketPeerAddress(int fd, std::string& host, uint16_t& port);

// A connected pair of local stream sockets (close-on-exec); false with the error left in
// LastSocketError().
bool SocketPairOpen(int& first, int& second);

bool SocketSetRecvTimeoutMs(int fd, int milliseconds);
bool SocketSetNonBlocking(int fd);
bool SocketSetNoDelay(int fd);

enum class RecvStatus {
    Data,       // bytes were received
    Closed,     // the peer closed the connection in order
    TimedOut,   // the receive time-out expired, or a non-blocking socket had nothing
    Error,      // any other failure (see LastSocketError)
};
// One receive of at most size bytes; the count is > 0 only with RecvStatus::Data.
size_t SocketRecv(int fd, void* buffer, size_t size, RecvStatus& status);

// Sends every byte, waiting while the socket cannot take more (at most timeoutMs without any
// progress; negative waits without limit). False on an error or a stalled peer.
bool SocketSendAll(int fd, const void* data, size_t count, int timeoutMs);
// Sends what the socket takes now without waiting: the count sent (0 when it takes nothing), or
// -1 on an error.
long SocketSendSome(int fd, const void* data, size_t count);

// Shuts both directions down: wakes a thread blocked in accept or recv on the descriptor.
void SocketShutdown(int fd);
// Shuts the sending direction only: the peer reads the end of the stream, and this side still
// reads until the peer closes its own.
void SocketShutdownSend(int fd);
void SocketClose(int fd);

} // namespace Platform
} // namespace Kelvane
