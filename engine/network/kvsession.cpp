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

// Gives back storage that is far larger than what the stream holds: all of it when empty,
// otherwise all but the content.
void ShrinkIdle(ByteStream& stream, unsigned keep)
{
    const unsigned capacity = stream.Capacity();
    if (capacity <= keep) return;
    const unsigned count = stream.Count();
    if (count == 0) {
        stream.FreeMemory();
        return;
    }
    if (capacity / 2 <= count) return;
    ByteStream fitted;
    fitted.Reserve(count);
    fitted.AddBatch(stream.Data(), count);
    fitted.SetReadPosition(stream.GetReadPosition());
    stream.Swap(fitted);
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
        sent = socket.SendStream(sendStream);
    } catch (const std::exception& e) {
        Log::Debug("Send failed. Socket: %d, %s", static_cast<int>(socket.GetHandler()), e.what());
        sent = -1;
    }
    if (sent < 0) {
        Log::Debug("Send failed. Socket: %d, Error code: %d", static_cast<int>(socket.GetHandler()),
                   Socket::GetErrorCode());
        closeRequested.store(true);
        sendStream.FreeMemory();
        ChargeSend();
        return false;
    }
    AddWrapping(sentBytes, static_cast<unsigned>(sent));
    if (static_cast<unsigned>(sent) == pending) {
        if (sendStream.Capacity() > _KeepWhenIdle()) {
            sendStream.FreeMemory();
        } else {
            sendStream.Clear();
        }
        ChargeSend();
        return true;
    }
    // The peer took part of it: the rest waits for the next call.
    if (sendStream.ReadableCount() > sendBacklogLimit) {
        Log::Debug("Send failed. Socket: %d, the peer stopped reading (%u bytes waiting).",
                   static_cast<int>(socket.GetHandler()), sendStream.ReadableCount());
        closeRequested.store(true);
        sendStream.FreeMemory();
        ChargeSend();
        return false;
    }
    if (sendStream.GetReadPosition() >= sendStream.ReadableCount()) DropConsumed(sendStream);
    ChargeSend();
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
    ChargeSend();
    ChargeReceive();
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
    if (budget != nullptr) {
        ShrinkIdle(recvStream, _KeepWhenIdle());
        ChargeReceive();
    } else if (recvStream.Empty() && recvStream.Capacity() > kKeepCapacityUpTo) {
        recvStream.FreeMemory();
    }
}

void Session::AppendReceived(const uint8_t* data, unsigned count)
{
    if (count == 0) return;
    readNeeded.store(true);
    if (budget == nullptr) {
        recvStream.AddBatch(data, count);
        return;
    }
    // Storage grows geometrically with what arrives, but never past what the stream may hold now:
    // a declared length reserves nothing. New storage is filled once, when it is added, so that
    // appends within it are plain copies that never grow the stream on their own.
    const unsigned held = recvStream.Count();
    const uint64_t target = static_cast<uint64_t>(held) + count;
    if (target > recvStream.Capacity()) {
        const uint64_t mayHold = static_cast<uint64_t>(held) + RecvRoom();
        uint64_t grown = 2ull * recvStream.Capacity();
        if (grown > mayHold) grown = mayHold;
        if (grown < target) grown = target;
        recvStream.Reserve(static_cast<unsigned>(grown));
        recvStream.Resize(recvStream.Capacity());
        recvStream.Resize(held);
    }
    recvStream.AddBatch(data, count);
    ChargeReceive();
}

bool Session::HasIncompleteFrame() const
{
    unsigned headerSize = 0;
    unsigned bodyLength = 0;
    return recvStream.ReadableCount() > 0 &&
           PeekFrame(recvStream.ReadPointer(), recvStream.ReadableCount(), headerSize, bodyLength) ==
               FrameStatus::Incomplete;
}

unsigned Session::RecvRoom() const
{
    // Counted with the consumed bytes that are not yet flushed: the bound is on memory held.
    const unsigned held = recvStream.Count();
    const unsigned bound = held >= kMaxBufferedRecvBytes ? 0u : kMaxBufferedRecvBytes - held;
    if (budget == nullptr) return bound;
    const unsigned allowed = held < kAllowance ? kAllowance - held : 0u;
    const uint64_t available = budget->Available();
    const unsigned drawn = available < bound ? static_cast<unsigned>(available) : bound;
    return drawn > allowed ? drawn : allowed;
}

unsigned Session::_KeepWhenIdle() const
{
    // Memory kept for reuse counts against the budget: under pressure, keep little.
    if (budget != nullptr && budget->Available() <= budget->Limit() / 2) return kAllowance;
    return kKeepCapacityUpTo;
}

void Session::ChargeReceive()
{
    if (budget != nullptr) budget->Recharge(m_chargedReceive, recvStream.Capacity());
}

void Session::ChargeSend()
{
    if (budget != nullptr) budget->Recharge(m_chargedSend, sendStream.Capacity());
}

} // namespace Kelvane
