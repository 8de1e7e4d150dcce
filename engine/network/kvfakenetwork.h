#pragma once
// The in-process network: sockets in memory that behave like TCP connections between a host and
// its clients, so a client and a server in one process talk without the system's sockets. One
// SocketCollection per process holds every such socket; all of its operations lock its mutex.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "utils/kvarraylist.h"
#include "utils/kvbytestream.h"

namespace Kelvane {
namespace FakeNetwork {

enum class FAKE_STYLE { NONE = 0, HOST = 1, CLIENT = 2, CLIENT_IN_HOST = 3 };

// Bytes sent one way and not yet read: those from the read position of bytes on.
struct TempBytes {
    ByteStream bytes;
    // Set when the reading end is closed: later sends are dropped instead of piling up.
    bool readerGone = false;
    // Set when the sending end gave the connection up (Abort): the reader sees it closed once it
    // has read what is left, which is nothing.
    bool writerGone = false;

    // Below this a fully read buffer keeps its memory for reuse; at or above it is released.
    static constexpr unsigned kKeepMemoryBelow = 2048;
    // A partly read buffer drops its consumed bytes once they pass this size and half the buffer,
    // so a connection that is never fully drained does not grow without bound.
    static constexpr unsigned kCompactAt = 64 * 1024;
    // Runs of at least this many bytes change hands by swapping storage instead of being copied;
    // shorter ones are copied, so both ends keep the memory they have.
    static constexpr unsigned kHandOverFrom = 4096;

    unsigned Unread() const { return bytes.ReadableCount(); }
    // Copies at most count unread bytes into target and returns their number.
    unsigned Read(uint8_t* target, unsigned count);
    void Append(const uint8_t* data, unsigned count);
    // Appends the unread bytes of source and leaves it empty. When nothing is waiting here the
    // two swap storage instead, so nothing is copied and source gets memory to reuse.
    void Take(ByteStream& source);
    // Appends at most count unread bytes to target and returns their number. When target is
    // empty and takes everything, the two swap storage instead.
    unsigned MoveTo(ByteStream& target, unsigned count);

private:
    void _Consumed(unsigned count);
};

struct HostData {
    ArrayList<int> pendingClients; // client handles waiting to be accepted, oldest first
};

struct ClientData {
    std::shared_ptr<TempBytes> toHost;
    std::shared_ptr<TempBytes> toClient;
};

struct ClientInHostData {
    std::shared_ptr<TempBytes> toClient;
    std::shared_ptr<TempBytes> toHost;
    bool clientClosed = false;
    int hostSocket = 0;
    int clientSocket = 0;
};

class SocketCollection {
public:
    struct Element {
        std::shared_ptr<ClientInHostData> m_clientInHostData;
        std::shared_ptr<HostData> m_hostData;
        std::shared_ptr<ClientData> m_clientData;
        FAKE_STYLE m_style = FAKE_STYLE::NONE;
        uint16_t m_port = 0;
    };

    // The process's network, created on first use.
    static SocketCollection& Instance();

    SocketCollection() = default;
    SocketCollection(const SocketCollection&) = delete;
    SocketCollection& operator=(const SocketCollection&) = delete;

    // A new host (listening) or client element; returns its handle. Handles are 1, 2, 3, ... and
    // never reused.
    int CreateSocket(bool host);
    // Gives a host or client element a port: the last one given back, else the next new one.
    void AllocatePort(int handle, uint16_t& port);
    // Queues a client on the first host (in handle order) listening on port; nothing when none.
    void Connect(int clientHandle, uint16_t port);
    // Whether a host listens on the port (one Connect would queue on).
    bool IsListening(uint16_t port);
    // The oldest pending client as a new client-in-host element; 0 when none is pending or when
    // the oldest one has closed meanwhile (it is dropped).
    int Accept(int hostHandle);
    // Appends to the peer's buffer (a host element takes nothing).
    void Send(int handle, const uint8_t* data, unsigned count);
    // Sends the unread bytes of stream as Send does and leaves it empty; its storage is handed
    // over, not copied, when nothing else waits for the peer.
    void SendStream(int handle, ByteStream& stream);
    // Reads at most size bytes for the element. A client-in-host element whose client closed
    // reports closed once everything the client sent has been read.
    unsigned Recieve(int handle, uint8_t* buffer, unsigned size, bool& timedOut, bool& closed);
    // Recieve, appending at most size bytes to target; storage is handed over, not copied, when
    // target is empty and takes everything waiting.
    unsigned RecieveInto(int handle, ByteStream& target, unsigned size, bool& closed);
    // Bytes the element sent that its peer has not read yet (0 for a host or an unknown handle).
    unsigned PeerUnread(int handle) const;
    // Gives the connection up from the element's end: what it sent that waits unread is dropped
    // and its memory freed, later sends are dropped, and the peer's receive reports the connection
    // closed. The element itself stays until Close. Nothing for a host or an unknown handle.
    void Abort(int handle);
    // Removes the element; a closing client marks the host's ends of its connections. What was
    // waiting for the closed end is dropped, and so is whatever is sent to it later.
    void Close(int handle);

    // The client-in-host elements accepted by one host, in handle order.
    std::vector<int> ClientInHostHandles(int hostHandle) const;
    // Unread bytes waiting for the element (0 for a host or an unknown handle).
    unsigned PendingBytes(int handle) const;
    // A copy of an element (for inspection); the lookup error for an unknown handle.
    Element GetElement(int handle) const;
    bool Contains(int handle) const;
    int FreePortCount() const;

    // Lookups of a handle that is not in the table throw std::runtime_error with this text.
    static constexpr const char* kMissingKeyText = "Cannot get key from dictionary.";

private:
    // The buffer the element reads from, and the one it sends to; null when it has none.
    TempBytes* _Incoming(const Element& element) const;
    TempBytes* _Outgoing(const Element& element) const;
    // Whether the element's reads end with its incoming buffer drained: its peer closed or gave up.
    bool _PeerGone(const Element& element, const TempBytes& incoming) const;
    int AddElement(const Element& element);
    Element& Find(int handle);
    const Element& Find(int handle) const;

    mutable std::mutex m_mutex;
    int m_lastSocket = 0;
    std::map<int, Element> m_elements;
    ArrayList<uint16_t> m_freePorts;
    std::atomic<int> m_nextPort{1};
};

} // namespace FakeNetwork
} // namespace Kelvane
