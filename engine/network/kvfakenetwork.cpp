/*
 * Carries bytes between in-memory sockets through shared one-way buffers. A client is created with
 * two of them; Connect queues its handle on a host, and Accept builds a host-side element that
 * holds the same two buffers with the directions swapped, so what one end sends the other
 * receives. The collection's mutex guards both the element table and the buffers, which have no
 * lock of their own. Close and Abort reach the other end through marks in shared data, which can
 * outlive the element that set them.
 */
#include "network/kvfakenetwork.h"

#include <cstring>
#include <stdexcept>

#include "utils/kvassert.h"

namespace Kelvane {
namespace FakeNetwork {

// Callers clamp count to the unread bytes first. The consumed prefix is cut off only when it is at
// least as long as the rest, so a compaction never moves more bytes than it frees. With 100000
// bytes held and 70000 consumed, the last 30000 move to the front; with 200000 held, the same
// 70000 stay in place because 130000 are still unread.
void TempBytes::_Consumed(unsigned count)
{
    bytes.SetReadPosition(bytes.GetReadPosition() + count);
    const unsigned offset = bytes.GetReadPosition();
    if (offset == bytes.Count()) {
        // offset equals the whole buffer here, including earlier reads: a 3000-byte buffer emptied
        // by a final 10-byte read is freed, not kept.
        if (offset < kKeepMemoryBelow) {
            bytes.Clear();
        } else {
            bytes.FreeMemory();
        }
    } else if (offset >= kCompactAt && offset >= bytes.Count() - offset) {
        const unsigned rest = bytes.Count() - offset;
        std::memmove(bytes.Data(), bytes.Data() + offset, rest);
        // The read position is reset before the size shrinks, because offset is at least rest and
        // would lie at or past the new end.
        bytes.SetReadPosition(0);
        bytes.Resize(rest);
    }
}

unsigned TempBytes::Read(uint8_t* target, unsigned count)
{
    const unsigned unread = Unread();
    const unsigned n = count < unread ? count : unread;
    if (n == 0) return 0;
    std::memcpy(target, bytes.ReadPointer(), n);
    _Consumed(n);
    return n;
}

void TempBytes::Append(const uint8_t* data, unsigned count)
{
    if (count == 0 || readerGone) return;
    bytes.AddBatch(data, count);
}

void TempBytes::Take(ByteStream& source)
{
    if (!readerGone && source.ReadableCount() > 0) {
        if (Unread() == 0 && source.ReadableCount() >= kHandOverFrom) {
            bytes.Clear();
            bytes.Swap(source);
        } else {
            bytes.AddBatch(source.ReadPointer(), source.ReadableCount());
        }
    }
    // Runs on every path, so the sender's stream is emptied even when its bytes were dropped
    // because the reader is gone.
    source.Clear();
}

unsigned TempBytes::MoveTo(ByteStream& target, unsigned count)
{
    const unsigned unread = Unread();
    const unsigned n = count < unread ? count : unread;
    if (n == 0) return 0;
    // A swap hands over the whole storage, so it needs a read position of 0 or target would also
    // receive consumed bytes. With 5000 bytes waiting and an empty target, a count of 8192 swaps,
    // while a count of 4500 copies and leaves 500.
    if (n == unread && n >= kHandOverFrom && target.Count() == 0 && bytes.GetReadPosition() == 0) {
        target.Clear();
        bytes.Swap(target);
        return n;
    }
    target.AddBatch(bytes.ReadPointer(), n);
    _Consumed(n);
    return n;
}

SocketCollection& SocketCollection::Instance()
{
    static SocketCollection instance;
    return instance;
}

// The caller holds the mutex. Incrementing before use makes the first handle 1, which leaves 0
// free as Accept's answer for no client.
int SocketCollection::AddElement(const Element& element)
{
    const int handle = ++m_lastSocket;
    m_elements[handle] = element;
    return handle;
}

// Expects the mutex to be held. std::mutex is not recursive, so the private helpers do not lock
// and the public operations must not call one another. The reference stays valid until the element
// is erased, since map insertions do not move entries.
SocketCollection::Element& SocketCollection::Find(int handle)
{
    auto it = m_elements.find(handle);
    if (it == m_elements.end()) throw std::runtime_error(kMissingKeyText);
    return it->second;
}

const SocketCollection::Element& SocketCollection::Find(int handle) const
{
    auto it = m_elements.find(handle);
    if (it == m_elements.end()) throw std::runtime_error(kMissingKeyText);
    return it->second;
}

int SocketCollection::CreateSocket(bool host)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Element element;
    if (host) {
        element.m_style = FAKE_STYLE::HOST;
        element.m_hostData = std::make_shared<HostData>();
    } else {
        element.m_style = FAKE_STYLE::CLIENT;
        element.m_clientData = std::make_shared<ClientData>();
        element.m_clientData->toHost = std::make_shared<TempBytes>();
        element.m_clientData->toClient = std::make_shared<TempBytes>();
    }
    return AddElement(element);
}

void SocketCollection::AllocatePort(int handle, uint16_t& port)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Element& element = Find(handle);
    KV_ASSERT(element.m_style == FAKE_STYLE::HOST || element.m_style == FAKE_STYLE::CLIENT, "network/kvfakenetwork");
    if (m_freePorts.Count() > 0) {
        port = m_freePorts.Vector().back();
        m_freePorts.Vector().pop_back();
    } else {
        // After 65535 is given out the counter returns to 1, so 0 is never issued and can stand
        // for an element without a port.
        int next = m_nextPort.load();
        port = static_cast<uint16_t>(next);
        ++next;
        if (next > 65535) next = 1;
        m_nextPort.store(next);
    }
    element.m_port = port;
}

// Only queues the handle; whether it still names a client is checked in Accept. The caller gets no
// sign that no host matched.
void SocketCollection::Connect(int clientHandle, uint16_t port)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_elements) {
        Element& element = entry.second;
        if (element.m_style == FAKE_STYLE::HOST && element.m_port == port) {
            element.m_hostData->pendingClients.Add(clientHandle);
            return;
        }
    }
}

bool SocketCollection::IsListening(uint16_t port)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& entry : m_elements)
        if (entry.second.m_style == FAKE_STYLE::HOST && entry.second.m_port == port && port != 0) return true;
    return false;
}

int SocketCollection::Accept(int hostHandle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Element& host = Find(hostHandle);
    KV_ASSERT(host.m_style == FAKE_STYLE::HOST, "network/kvfakenetwork");
    ArrayList<int>& pending = host.m_hostData->pendingClients;
    if (pending.Count() == 0) return 0;
    const int clientHandle = pending[0];
    // Removed before the client is checked, so a closed client cannot block those behind it. A
    // result of 0 therefore does not prove the queue is empty.
    pending.RemoveAt(0);
    auto it = m_elements.find(clientHandle);
    if (it == m_elements.end() || it->second.m_style != FAKE_STYLE::CLIENT) return 0;
    const Element& client = it->second;
    Element accepted;
    accepted.m_style = FAKE_STYLE::CLIENT_IN_HOST;
    // A copy for information: Close gives back ports of host and client elements only, so the
    // client's port is not returned twice.
    accepted.m_port = client.m_port;
    accepted.m_clientInHostData = std::make_shared<ClientInHostData>();
    // Sharing the client's buffers makes bytes it sent before being accepted readable at once.
    accepted.m_clientInHostData->toClient = client.m_clientData->toClient;
    accepted.m_clientInHostData->toHost = client.m_clientData->toHost;
    accepted.m_clientInHostData->hostSocket = hostHandle;
    accepted.m_clientInHostData->clientSocket = clientHandle;
    return AddElement(accepted);
}

// Mirrors _Outgoing: toHost is incoming for the host-side element and outgoing for its client. The
// raw pointer is owned by the element's data, so use it only under the mutex.
TempBytes* SocketCollection::_Incoming(const Element& element) const
{
    if (element.m_style == FAKE_STYLE::CLIENT_IN_HOST) return element.m_clientInHostData->toHost.get();
    if (element.m_style == FAKE_STYLE::CLIENT) return element.m_clientData->toClient.get();
    return nullptr;
}

TempBytes* SocketCollection::_Outgoing(const Element& element) const
{
    if (element.m_style == FAKE_STYLE::CLIENT) return element.m_clientData->toHost.get();
    if (element.m_style == FAKE_STYLE::CLIENT_IN_HOST) return element.m_clientInHostData->toClient.get();
    return nullptr;
}

void SocketCollection::Send(int handle, const uint8_t* data, unsigned count)
{
    // Returns before the lookup, so an empty send on an unknown handle does not throw; SendStream
    // looks the handle up first and throws even for an empty stream, leaving it untouched.
    if (count == 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    TempBytes* out = _Outgoing(Find(handle));
    if (out) out->Append(data, count);
}

void SocketCollection::SendStream(int handle, ByteStream& stream)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    TempBytes* out = _Outgoing(Find(handle));
    if (out) {
        out->Take(stream);
    } else {
        stream.Clear();
    }
}

unsigned SocketCollection::Recieve(int handle, uint8_t* buffer, unsigned size, bool& timedOut, bool& closed)
{
    // The call never waits for data, so timedOut stays false; 0 bytes with closed false means
    // nothing has arrived yet.
    timedOut = false;
    closed = false;
    std::lock_guard<std::mutex> lock(m_mutex);
    const Element& element = Find(handle);
    TempBytes* in = _Incoming(element);
    if (!in) return 0;
    // What the client sent before it closed is still delivered, as over TCP.
    const unsigned n = in->Read(buffer, size);
    // The end is reported in a call of its own: if a client sends 10 bytes and closes, a read of
    // up to 100 returns 10 with closed false, and the next returns 0 with closed true.
    if (n == 0 && _PeerGone(element, *in)) closed = true;
    return n;
}

unsigned SocketCollection::RecieveInto(int handle, ByteStream& target, unsigned size, bool& closed)
{
    closed = false;
    std::lock_guard<std::mutex> lock(m_mutex);
    const Element& element = Find(handle);
    TempBytes* in = _Incoming(element);
    if (!in) return 0;
    const unsigned n = in->MoveTo(target, size);
    if (n == 0 && _PeerGone(element, *in)) closed = true;
    return n;
}

// writerGone comes from Abort at the sending end; clientClosed comes from the client's Close,
// which marks the host-side element instead of the buffer.
bool SocketCollection::_PeerGone(const Element& element, const TempBytes& incoming) const
{
    if (incoming.writerGone) return true;
    return element.m_style == FAKE_STYLE::CLIENT_IN_HOST && element.m_clientInHostData->clientClosed;
}

unsigned SocketCollection::PeerUnread(int handle) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_elements.find(handle);
    if (it == m_elements.end()) return 0;
    const TempBytes* out = _Outgoing(it->second);
    return out ? out->Unread() : 0u;
}

void SocketCollection::Abort(int handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_elements.find(handle);
    if (it == m_elements.end()) return;
    TempBytes* out = _Outgoing(it->second);
    if (!out) return;
    out->bytes.FreeMemory();
    // On the outgoing buffer this mark makes the element's own later sends drop, so the buffer
    // stays empty and the peer's next read finds the end. The incoming buffer is untouched and can
    // still be read.
    out->readerGone = true;
    out->writerGone = true;
}

void SocketCollection::Close(int handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Element& element = Find(handle);
    // Only the incoming buffer is dropped. The outgoing one stays alive through the peer's shared
    // pointer, so bytes sent just before closing can still be read.
    TempBytes* unread = _Incoming(element);
    if (unread) {
        unread->readerGone = true;
        unread->bytes.FreeMemory();
    }
    if (element.m_style == FAKE_STYLE::CLIENT) {
        // Finds accepted connections only; a client still waiting in a host's queue is dropped
        // later, when Accept fails to find its handle.
        for (auto& entry : m_elements) {
            Element& other = entry.second;
            if (other.m_style == FAKE_STYLE::CLIENT_IN_HOST && other.m_clientInHostData->clientSocket == handle)
                other.m_clientInHostData->clientClosed = true;
        }
    }
    // Port 0 was never given out, so it never goes back.
    if ((element.m_style == FAKE_STYLE::HOST || element.m_style == FAKE_STYLE::CLIENT) && element.m_port != 0)
        m_freePorts.Add(element.m_port);
    // Comes last because element refers to the entry being erased.
    m_elements.erase(handle);
}

std::vector<int> SocketCollection::ClientInHostHandles(int hostHandle) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<int> handles;
    for (const auto& entry : m_elements) {
        const Element& element = entry.second;
        if (element.m_style == FAKE_STYLE::CLIENT_IN_HOST && element.m_clientInHostData->hostSocket == hostHandle)
            handles.push_back(entry.first);
    }
    return handles;
}

unsigned SocketCollection::PendingBytes(int handle) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_elements.find(handle);
    if (it == m_elements.end()) return 0;
    const Element& element = it->second;
    TempBytes* in = _Incoming(element);
    return in ? in->Unread() : 0u;
}

// The copy shares its data through shared pointers, so it shows the live buffers, which other
// threads may change once the lock is released.
SocketCollection::Element SocketCollection::GetElement(int handle) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Find(handle);
}

bool SocketCollection::Contains(int handle) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_elements.count(handle) > 0;
}

int SocketCollection::FreePortCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_freePorts.Count();
}

} // namespace FakeNetwork
} // namespace Kelvane
