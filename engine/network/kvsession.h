#pragma once
// Session: one connection's buffers (bytes waiting to be sent, bytes received and not yet read,
// the packet being written), its socket and its traffic counters. SessionEntity is the handle that
// packet readers and writers get for a connection; the program derives its own entity type.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "network/kvbufferbudget.h"
#include "network/kvsocket.h"
#include "utils/kvarray.h"
#include "utils/kvbytestream.h"

namespace Kelvane {

class SessionEntity;

class Session {
public:
    // Unread received bytes a session may hold: one frame of the largest size with its length
    // prefix always fits, so a full buffer always holds a complete frame at its front.
    static const unsigned kMaxBufferedRecvBytes;
    // Bytes a slow peer may leave unsent before its connection is given up (the server sets a
    // far smaller bound for its TCP sessions).
    static constexpr unsigned kMaxSendBacklog = 64u * 1024u * 1024u;
    // Streams whose capacity grew beyond this give their memory back once empty.
    static constexpr unsigned kKeepCapacityUpTo = 1024u * 1024u;
    // What a session with a budget may always buffer each way without drawing on the budget
    // (room for the game's ordinary packets), and the most memory it keeps while idle once its
    // budget is more than half used (kKeepCapacityUpTo before).
    static constexpr unsigned kAllowance = 64u * 1024u;

    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Hands the send stream to the socket. A TCP peer that takes only part keeps the rest for the
    // next call. False (and closeRequested set, the stream dropped) when the connection failed
    // or more than sendBacklogLimit bytes wait for a peer that stopped reading.
    bool SendAll();
    // One receive of at most maxCount (and at most 1024) bytes into buffer, appended to the receive
    // stream; false when the connection has ended.
    bool RecieveAll(Array<uint8_t, 1024>& buffer, unsigned maxCount = 1024);
    // Closes the socket and releases the memory of the send and receive streams.
    void Close();
    // Drops the consumed part of the receive stream and counts it (the caller holds mutex).
    void FlushRecvBuffer();

    // Appends received bytes (the caller holds mutex). With a budget, the stream's storage grows
    // with what arrives, at most doubling and never past what the stream may hold now: a declared
    // frame length reserves nothing.
    void AppendReceived(const uint8_t* data, unsigned count);
    // How many more received bytes the receive stream may take now (the caller holds mutex): up
    // to kMaxBufferedRecvBytes held; with a budget, beyond kAllowance only as far as the budget
    // has room.
    unsigned RecvRoom() const;
    // Whether unread bytes wait for the rest of their frame (the caller holds mutex).
    bool HasIncompleteFrame() const;

    // Brings the budget's count of this session's buffers up to date: the receive side (the
    // caller holds mutex) and the send side (the game thread).
    void ChargeReceive();
    void ChargeSend();

    ByteStream sendStream;
    ByteStream recvStream;
    ByteStream sendTempStream;
    Array<uint8_t, 1024> recvBuffer;
    std::mutex mutex;
    // Held by the server's receive thread while it receives on the socket, and by whoever closes
    // it, so that the streams' mutex is not held during a receive. Taken before mutex.
    std::mutex socketMutex;
    Socket socket;
    std::atomic<bool> closeRequested{false};
    SessionEntity* pSessionEntity = nullptr;
    int failedAttempts = 0;

    int counter1 = 0;
    int counter2 = 0;
    int sentBytes = 0;
    int receivedBytes = 0;
    int lastCounter1 = 0;
    int lastCounter2 = 0;
    int lastSentBytes = 0;
    int lastReceivedBytes = 0;

    // The server's key of the session: its handle on the in-process network (never reused), or a
    // serial number for TCP (descriptors are reused as soon as they are closed).
    unsigned id = 0;
    // TCP receiving on this session stopped because its receive stream is full (guarded by mutex).
    bool receivePaused = false;
    // Set when the receiving side has something for the reader (bytes were appended, or receiving
    // paused); the reader clears it when it looks.
    std::atomic<bool> readNeeded{false};
    // The server's reader left whole frames unread in its last pass (the game thread).
    bool readAgain = false;

    // Set by the server for sessions of peers it does not trust (TCP): their buffers draw on the
    // server's budget beyond kAllowance, and their traffic is timed so idle ones can be closed.
    BufferBudget* budget = nullptr;
    unsigned sendBacklogLimit = kMaxSendBacklog;
    // With a budget: when bytes last arrived (the receive thread) and when the peer last took
    // bytes (the game thread), on the server's millisecond clock.
    std::atomic<uint64_t> lastReceiveMs{0};
    uint64_t lastSendMs = 0;

private:
    // The most memory a stream keeps for reuse while it is empty.
    unsigned _KeepWhenIdle() const;

    // The capacities charged to the budget.
    uint64_t m_chargedReceive = 0;
    uint64_t m_chargedSend = 0;
};

class SessionEntity {
public:
    explicit SessionEntity(Session* session) : m_pSession(session) {}

    Session* GetSession() const { return m_pSession; }
    void RequestClose() { m_requestClose.exchange(true); }
    bool IsRequestClose() const { return m_requestClose.load(); }

    Session* m_pSession;
    std::atomic<bool> m_requestClose{false};
};

} // namespace Kelvane
