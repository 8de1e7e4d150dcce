#include "network/kvsession.h"

#include <cstring>
#include <exception>

#include "protocol/kvframe.h"
#include "utils/kvlog.h"

namespace Kelvane {

const unsigned Session::kMaxBufferedRecvBytes = kMaxFrameBytes;

namespace {
// Traffic counters wrap instead of overflowing: server sessions never reset theirs.
void AddWrapping(int& counter, unsigned amount)
{
    counter = static_cast<int>(static_cast<unsigned>(counter) + amount);
}

// Drops the bytes before the read position, keeping the unread ones at the front.
void DropConsumed(ByteStream& stream)
{
    const unsigned consumed = stream.GetReadPosition();
    if (consumed == 0) return;
    const unsigned rest = stream.ReadableCount();
    if (rest > 0) std::memmove(stream.Data(), stream.Data() + consumed, rest);
    stream.SetReadPosition(0);
    stream.Resize(rest);
}
} // namespace

Session::Session() = default;

Session::~Session() = default;

bool Session::SendAll()
{
    const unsigned pending = sendStream.ReadableCount();
    if (pending == 0) {
        if (!sendStream.Empty()) sendStream.Clear();
        return true;
    }
    long sent = -1;
    try {
        sent = socket.SendSome(sendStream.ReadPointer(), pending);
    } catch (const std::exception& e) {
        Log::Debug("Send failed. Socket: %d, %s", static_cast<int>(socket.GetHandler()), e.what());
        sent = -1;
    }
    if (sent < 0) {
        Log::Debug("Send failed. Socket: %d, Error code: %d", static_cast<int>(socket.GetHandler()),
                   Socket::GetErrorCode());
        closeRequested.store(true);
        sendStream.FreeMemory();
        return false;
    }
    AddWrapping(sentBytes, static_cast<unsigned>(sent));
    if (static_cast<unsigned>(sent) == pending) {
        if (sendStream.Capacity() > kKeepCapacityUpTo) {
            sendStream.FreeMemory();
        } else {
            sendStream.Clear();
        }
        return true;
    }
    // The peer took part of it: the rest waits for the next call.
    sendStream.SetReadPosition(sendStream.GetReadPosition() + static_cast<unsigned>(sent));
    if (sendStream.ReadableCount() > kMaxSendBacklog) {
        Log::Debug("Send failed. Socket: %d, the peer stopped reading (%u bytes waiting).",
                   static_cast<int>(socket.GetHandler()), sendStream.ReadableCount());
        closeRequested.store(true);
        sendStream.FreeMemory();
        return false;
    }
    if (sendStream.GetReadPosition() >= sendStream.ReadableCount()) DropConsumed(sendStream);
    return true;
}

bool Session::RecieveAll(Array<uint8_t, 1024>& buffer, unsigned maxCount)
{
    const unsigned size = maxCount < 1024u ? maxCount : 1024u;
    bool timedOut = false;
    bool closed = false;
    const unsigned n = socket.Recieve(buffer.Data(), size, timedOut, closed);
    if (timedOut) return true;
    if (closed) {
        Log::Debug("Socket (%d) intended to close.", static_cast<int>(socket.GetHandler()));
        return false;
    }
    if (n > 0) {
        std::lock_guard<std::mutex> lock(mutex);
        AppendReceived(buffer.Data(), n);
    }
    return true;
}

void Session::Close()
{
    socket.Close();
    sendStream.FreeMemory();
    recvStream.FreeMemory();
}

void Session::FlushRecvBuffer()
{
    const unsigned consumed = recvStream.GetReadPosition();
    if (consumed > 0) {
        AddWrapping(receivedBytes, consumed);
        if (recvStream.ReadableCount() == 0) {
            recvStream.Resize(0);
        } else {
            DropConsumed(recvStream);
        }
    }
    if (recvStream.Empty() && recvStream.Capacity() > kKeepCapacityUpTo) recvStream.FreeMemory();
}

void Session::AppendReceived(const uint8_t* data, unsigned count)
{
    if (count > 0) recvStream.AddBatch(data, count);
}

unsigned Session::RecvRoom() const
{
    // Counted with the consumed bytes that are not yet flushed: the bound is on memory held.
    const unsigned held = recvStream.Count();
    return held >= kMaxBufferedRecvBytes ? 0u : kMaxBufferedRecvBytes - held;
}

} // namespace Kelvane
