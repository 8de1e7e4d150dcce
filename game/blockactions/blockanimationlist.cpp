/*
 * Collects the animations started during a tick and sends them in one go. PlayAnimation appends
 * records; SendAnimations writes one packet per record for each session that sees it, then empties
 * the list even if nobody did, so a record is not sent again later.
 */
#include "blockactions/blockanimationlist.h"

#include "world/chunkloaderhost.h"
#include "world/sessionview.h"

namespace {
constexpr int32_t ANIMATION_PACKET = 58;

bool InView(const WorldNS::ViewRect& v, int32_t x, int32_t y)
{
    // The right and bottom edges are exclusive: x 10 with w 5 covers 10 to 14. The sums are 64-bit
    // so a view near the int32 limit cannot overflow.
    return int64_t(x) >= v.x && int64_t(x) < int64_t(v.x) + v.w && int64_t(y) >= v.y && int64_t(y) < int64_t(v.y) + v.h;
}
} // namespace

bool BlockAnimationList::PlayAnimation(int32_t x, int32_t y, int32_t firstFrame, int32_t frameCount, int32_t frameTicks,
                                       bool forward, int32_t extra)
{
    BlockNS::Animation a;
    a.firstFrame = firstFrame;
    a.frameCount = frameCount;
    a.ticksPerFrame = frameTicks;
    const int64_t span = a.Span();
    if (span <= 0 || m_records.size() >= MAX_PER_TICK) return false;
    a.counter = forward ? 0 : static_cast<int32_t>(span);
    a.x = x;
    a.y = y;
    a.value = extra;
    a.countUp = forward ? 1 : 0;
    m_records.push_back(a);
    return true;
}

void BlockAnimationList::SendAnimations(WorldNS::ChunkLoaderHost& host)
{
    if (!m_records.empty()) {
        std::vector<WorldNS::ServerSession> sessions;
        host.CollectSessions(sessions);
        for (const WorldNS::ServerSession& s : sessions) {
            if (s.state != WorldNS::SESSION_IN_GAME || !s.view) continue;
            for (const BlockNS::Animation& a : m_records) {
                if (!InView(s.view->clientView, a.x, a.y)) continue;
                uint8_t body[BlockNS::Animation::WIRE_SIZE];
                a.ToBytes(body);
                Kelvane::ByteStream& out = host.BeginPacket(s, ANIMATION_PACKET);
                out.AddBatch(body, sizeof body);
                host.EndPacket(s);
            }
        }
    }
    Clear();
}

void BlockAnimationList::Clear()
{
    // Read before clear(), which sets the size to 0 but keeps the storage.
    const bool release = m_records.size() > KEEP_CAPACITY;
    m_records.clear();
    if (release) m_records.shrink_to_fit();
}
