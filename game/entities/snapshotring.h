#pragma once
// SnapshotRing: the positions a client has received for a remote entity, queued for smooth
// playback. Every entity record carries one (EntityNS::Active). This is the ring's data and its
// reset; queueing and playback come with the client's entity interpolation.
#include <cstdint>

namespace EntityNS {

struct Snapshot {
    double x = 0.0, y = 0.0, speedX = 0.0, speedY = 0.0;
    int32_t tick = 0;
};

struct SnapshotRing {
    static constexpr int SIZE = 16;

    Snapshot snapshots[SIZE];
    int32_t readIndex = 0;
    int32_t writeIndex = 0;
    // Snapshots queued; at most SIZE - 1.
    int32_t count = 0;
    // The entity's own client-side tick clock, which stamps arriving snapshots.
    int32_t tickCounter = 0;
    // Playback position, in ticks.
    double playTime = 0.0;
    // Ticks of playback to advance at the next step.
    double rate = 1.0;

    void Reset() { *this = SnapshotRing(); }
};

} // namespace EntityNS
