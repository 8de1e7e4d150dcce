#pragma once
// TipSender: the server's queue of floating tips. During a tick the producers append records --
// item pick-ups, experience and levels to the text list, damage, healing and mana to the number
// list -- and at the end of the tick Broadcast sends each record to every in-game session whose
// view contains its position: text records as client-bound 20, numbers as 21, in the order they
// were added. The lists are then emptied. Main thread only, inside the server tick.
#include <cstdint>
#include <vector>

#include "tips/tiprecord.h"
#include "world/sessionview.h"

namespace Kelvane {
class ByteStream;
}

namespace TipNS {

enum TipList : int32_t { TEXT_TIPS = 0, NUMBER_TIPS = 1 };

enum TipPacketId : int32_t {
    PACKET_TEXT_TIP = 20,
    PACKET_NUMBER_TIP = 21,
};

struct TipSession {
    // What the client sees, in units.
    WorldNS::ViewRect view;
    // The host's own record of the session, handed back with every packet.
    void* handle = nullptr;
};

// The sessions the tips go to; the server world implements it over its sessions.
class TipHost {
public:
    virtual ~TipHost() = default;
    // Replaces out's content by the sessions in the playing state.
    virtual void CollectTipSessions(std::vector<TipSession>& out) = 0;
    virtual Kelvane::ByteStream& BeginTipPacket(const TipSession& session, int32_t packetId) = 0;
    virtual void EndTipPacket(const TipSession& session) = 0;
};

class TipSender {
public:
    // The most records a list keeps in one tick; more are dropped (a script in a loop could
    // otherwise grow the list without bound before the tick ends).
    static constexpr size_t MAX_RECORDS = 4096;
    // A list that held more than this releases its storage when emptied.
    static constexpr size_t KEPT_CAPACITY = 16;

    // Appends a copy of the record (safe when it lies in the same list); returns its index, -1
    // when the list is full or the position is not finite.
    int32_t Add(TipList list, const TipRecord& record);
    // The common forms.
    int32_t AddItem(int32_t itemId, int32_t count, double x, double y);
    int32_t AddNumber(int32_t kind, int32_t value, bool critical, double x, double y);

    void Broadcast(TipHost& host);

    const std::vector<TipRecord>& List(TipList list) const { return list == TEXT_TIPS ? m_texts : m_numbers; }
    void Clear();

private:
    std::vector<TipRecord> m_texts, m_numbers;
    std::vector<TipSession> m_sessions;
};

} // namespace TipNS
