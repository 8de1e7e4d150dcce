/*
 * Queues tips in two lists and writes them out to the sessions that can see them. AddItem and
 * AddNumber fill in a record and pass it to Add, which guards the lists; Broadcast runs both
 * through SendTipList, which empties them even if no session saw a record.
 */
#include "tips/tipsender.h"

#include <cmath>

#include "utils/kvbytestream.h"

namespace TipNS {

namespace {

void SendTipList(std::vector<TipRecord>& list, int32_t packetId, TipHost& host, const std::vector<TipSession>& sessions)
{
    if (list.empty()) return;
    for (const TipSession& s : sessions) {
        // View units become world pixels: x 10 and w 20 cover 160 up to, but not including, 480.
        const double left = s.view.x * 16.0, top = s.view.y * 16.0;
        const double width = s.view.w * 16.0, height = s.view.h * 16.0;
        for (const TipRecord& r : list) {
            if (!(r.x >= left && r.x < left + width && r.y >= top && r.y < top + height)) continue;
            WriteTipRecord(r, host.BeginTipPacket(s, packetId));
            host.EndTipPacket(s);
        }
    }
    if (list.size() > TipSender::KEPT_CAPACITY) std::vector<TipRecord>().swap(list);
    else list.clear();
}

} // namespace

int32_t TipSender::Add(TipList list, const TipRecord& record)
{
    std::vector<TipRecord>& to = list == TEXT_TIPS ? m_texts : m_numbers;
    // The 4096th record gets index 4095; the next is refused with -1.
    if (to.size() >= MAX_RECORDS || !std::isfinite(record.x) || !std::isfinite(record.y)) return -1;
    // The copy is taken before the list may grow and move the record.
    const TipRecord copy = record;
    to.push_back(copy);
    return static_cast<int32_t>(to.size() - 1);
}

int32_t TipSender::AddItem(int32_t itemId, int32_t count, double x, double y)
{
    TipRecord r;
    r.kind = TIP_ITEM;
    r.x = x;
    r.y = y;
    r.value = itemId;
    r.extra = count;
    return Add(TEXT_TIPS, r);
}

int32_t TipSender::AddNumber(int32_t kind, int32_t value, bool critical, double x, double y)
{
    TipRecord r;
    r.kind = kind;
    r.x = x;
    r.y = y;
    r.value = value;
    r.extra = critical ? 1 : 0;
    // Experience and levels go to the text list, every other kind to the numbers.
    return Add(kind == TIP_EXPERIENCE || kind == TIP_LEVEL ? TEXT_TIPS : NUMBER_TIPS, r);
}

void TipSender::Broadcast(TipHost& host)
{
    if (m_texts.empty() && m_numbers.empty()) return;
    // Both lists go out against this one set of sessions.
    host.CollectTipSessions(m_sessions);
    SendTipList(m_texts, PACKET_TEXT_TIP, host, m_sessions);
    SendTipList(m_numbers, PACKET_NUMBER_TIP, host, m_sessions);
}

void TipSender::Clear()
{
    m_texts.clear();
    m_numbers.clear();
}

} // namespace TipNS
