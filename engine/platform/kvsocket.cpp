/*
 * Wraps the POSIX socket calls so that callers deal in plain descriptors and simple results, with
 * errno holding the cause of a failure. A listening side goes through open, bind, listen and
 * accept, a connecting side through open and connect, and both then exchange bytes with the
 * receive and send functions. Descriptors belong to the caller, who has to close them. The one
 * piece of state kept here is the flag that limits the SIGPIPE setup to a single run.
 */
#include "platform/kvsocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace Kelvane {
namespace Platform {

int LastSocketError() { return errno; }

void IgnoreBrokenPipeSignal()
{
    static std::once_flag once;
    // Later calls do nothing, so a SIGPIPE handler that the program installs after the first call
    // is not overwritten by the next socket opened.
    std::call_once(once, [] {
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        sigaction(SIGPIPE, &action, nullptr);
    });
}

int TcpSocketOpen()
{
    IgnoreBrokenPipeSignal();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return fd < 0 ? kInvalidSocket : fd;
}

bool SocketSetReuseAddress(int fd)
{
    // Has to be set before the bind, which is the call that consults it.
    const int one = 1;
    return ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) == 0;
}

bool SocketBindAny(int fd, uint16_t port)
{
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

bool SocketListen(int fd, int backlog) { return ::listen(fd, backlog) == 0; }

bool SocketLocalPort(int fd, uint16_t& port)
{
    sockaddr_in address;
    socklen_t length = sizeof(address);
    std::memset(&address, 0, sizeof(address));
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
    port = ntohs(address.sin_port);
    return true;
}

bool SocketConnect(int fd, const char* host, uint16_t port)
{
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Only dotted text passes: "localhost" makes inet_pton return 0, which leaves errno alone, so
    // EINVAL is set by hand.
    if (host == nullptr || ::inet_pton(AF_INET, host, &address.sin_addr) != 1) {
        errno = EINVAL;
        return false;
    }
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        if (errno == EINTR) continue;
        // An interrupted connect carries on in the background, so the repeated call may find the
        // connection already made; that counts as success.
        if (errno == EISCONN) return true;
        return false;
    }
    return true;
}

int SocketAccept(int listenFd)
{
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return fd;
        // A connection that was reset before it was taken is not a reason to stop accepting.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // errno still holds the cause; a non-blocking listener with nobody waiting ends up here
        // too, with EAGAIN.
        return kInvalidSocket;
    }
}

bool SocketPeerAddress(int fd, std::string& host, uint16_t& port)
{
    sockaddr_in address;
    socklen_t length = sizeof(address);
    std::memset(&address, 0, sizeof(address));
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
    char text[INET_ADDRSTRLEN] = {0};
    if (::inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text)) == nullptr) return false;
    // The outputs are written only once both calls have succeeded, so a failure leaves the
    // caller's values alone.
    host = text;
    port = ntohs(address.sin_port);
    return true;
}

bool SocketPairOpen(int& first, int& second)
{
    IgnoreBrokenPipeSignal();
    int fds[2] = {kInvalidSocket, kInvalidSocket};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    first = fds[0];
    second = fds[1];
    return true;
}

bool SocketSetRecvTimeoutMs(int fd, int milliseconds)
{
    if (milliseconds < 0) {
        errno = EINVAL;
        return false;
    }
    timeval tv;
    tv.tv_sec = milliseconds / 1000;
    // The remainder keeps tv_usec below one million: 1500 ms becomes 1 s and 500000 us. Zero
    // milliseconds turns the time-out off, so receives wait without limit.
    tv.tv_usec = (milliseconds % 1000) * 1000;
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) == 0;
}

bool SocketSetNonBlocking(int fd)
{
    // The current flags are read first because F_SETFL replaces the whole set.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    return ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool SocketSetNoDelay(int fd)
{
    // Turns off Nagle's algorithm, so small writes are not held back to be merged with later ones.
    const int one = 1;
    return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) == 0;
}

size_t SocketRecv(int fd, void* buffer, size_t size, RecvStatus& status)
{
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, size, 0);
        if (n > 0) {
            status = RecvStatus::Data;
            return static_cast<size_t>(n);
        }
        // size must be above zero for this to mean the end of the stream, as recv also returns 0
        // for an empty buffer.
        if (n == 0) {
            status = RecvStatus::Closed;
            return 0;
        }
        if (errno == EINTR) continue;
        status = (errno == EAGAIN || errno == EWOULDBLOCK) ? RecvStatus::TimedOut : RecvStatus::Error;
        return 0;
    }
}

long SocketSendSome(int fd, const void* data, size_t count)
{
    const char* bytes = static_cast<const char*>(data);
    size_t sent = 0;
    while (sent < count) {
        // MSG_DONTWAIT applies to this call alone, so a blocking socket can be used here and still
        // blocks in its receives.
        const ssize_t n = ::send(fd, bytes + sent, count - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // Reached even after part of the data went out; that count is lost, so the caller cannot
        // resume the stream where it stopped.
        return -1;
    }
    return static_cast<long>(sent);
}

bool SocketSendAll(int fd, const void* data, size_t count, int timeoutMs)
{
    const char* bytes = static_cast<const char*>(data);
    size_t sent = 0;
    while (sent < count) {
        const long n = SocketSendSome(fd, bytes + sent, count - sent);
        if (n < 0) return false;
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        // Nothing was taken, so the send buffer is full. The wait starts afresh after any
        // progress, which makes timeoutMs a limit on a stall and not on the whole transfer.
        pollfd waitFor;
        waitFor.fd = fd;
        waitFor.events = POLLOUT;
        waitFor.revents = 0;
        const int ready = ::poll(&waitFor, 1, timeoutMs < 0 ? -1 : timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        // A positive result may also signal an error or hang-up; the next send then reports it.
        if (ready < 0) return false;
    }
    return true;
}

// The descriptor stays allocated until SocketClose, so its number cannot be reused while another
// thread is still returning from a call on it.
void SocketShutdown(int fd)
{
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void SocketShutdownSend(int fd)
{
    if (fd >= 0) ::shutdown(fd, SHUT_WR);
}

void SocketClose(int fd)
{
    if (fd >= 0) ::close(fd);
}

} // namespace Platform
} // namespace Kelvane
