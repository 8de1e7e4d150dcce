/*
 * Plays back received positions through a fixed ring of snapshots. Push stamps each arrival later
 * than the one before it, and Interpolate moves playTime along those stamps and blends the two
 * snapshots around it. Both share the indices and the count, and the rate set at the end of one
 * Interpolate call is what the next one spends.
 */
#include "entities/snapshotring.h"

namespace EntityNS {

namespace {
int32_t Next(int32_t i) { return (i + 1) % SnapshotRing::SIZE; }
int32_t Prev(int32_t i) { return (i + SnapshotRing::SIZE - 1) % SnapshotRing::SIZE; }
} // namespace

void SnapshotRing::Push(double x, double y, double speedX, double speedY)
{
    if (count >= MAX_QUEUED || Next(writeIndex) == readIndex) Reset();
    int32_t tick = tickCounter;
    if (count > 0) {
        // Strictly rising stamps keep b.tick - a.tick in Interpolate at 1 or more, so its division
        // never meets zero.
        const int32_t last = snapshots[Prev(writeIndex)].tick;
        if (last >= tick) tick = last + 1;
    }
    snapshots[writeIndex] = Snapshot{x, y, speedX, speedY, tick};
    writeIndex = Next(writeIndex);
    ++count;
}

void SnapshotRing::Interpolate(SnapshotState& state)
{
    if (count > 0) {
        while (count >= 2 && rate > 0.0) {
            const int32_t next = Next(readIndex);
            // With stamps 4, 5 and 6, playTime 4 and rate 1.25, the first pass spends 1 to reach
            // 5, the second adds 0.25, and t becomes 0.25.
            const double gap = snapshots[next].tick - playTime;
            if (rate >= gap) {
                rate = count == 2 ? 0.0 : rate - gap;
                playTime = snapshots[next].tick;
                readIndex = next;
                --count;
            } else {
                playTime += rate;
                rate = 0.0;
            }
        }
        const Snapshot& a = snapshots[readIndex];
        if (count >= 2) {
            const Snapshot& b = snapshots[Next(readIndex)];
            const double t = (playTime - a.tick) / double(b.tick - a.tick);
            state.x = a.x + (b.x - a.x) * t;
            state.y = a.y + (b.y - a.y) * t;
            state.speedX = a.speedX + (b.speedX - a.speedX) * t;
            state.speedY = a.speedY + (b.speedY - a.speedY) * t;
        } else {
            state.x = a.x;
            state.y = a.y;
            state.speedX = a.speedX;
            state.speedY = a.speedY;
            playTime = a.tick;
        }
    }
    if (count >= 12) rate = 9.0;
    else if (count >= 10) rate = 5.0;
    else if (count >= 8) rate = 2.0;
    else if (count >= 4) rate = 1.5;
    else if (count >= 2) rate = 1.25;
    else rate = 1.0;
    if (count > 0 && (snapshots[readIndex].speedX != 0.0 || snapshots[readIndex].speedY != 0.0)) ++tickCounter;
}

} // namespace EntityNS
