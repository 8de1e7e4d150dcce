#pragma once
// SnapshotRing: the positions a client has received for a remote entity, queued for smooth
// playback. Every entity record carries one (EntityNS::Active). The creation and motion handlers
// Push what arrives; once per client tick Interpolate plays the queue back, faster while a
// backlog builds up, so bunched packets are caught up with and a steady stream plays at its pace.
#include <cstdint>

namespace EntityNS {

struct Snapshot {
    double x = 0.0, y = 0.0, speedX = 0.0, speedY = 0.0;
    int32_t tick = 0;
};

// What Interpolate plays back.
struct SnapshotState {
    double x = 0.0, y = 0.0, speedX = 0.0, speedY = 0.0;
};

struct SnapshotRing {
    static constexpr int SIZE = 16;
    // The most snapshots ever queued: a Push beyond it starts the ring anew.
    static constexpr int MAX_QUEUED = SIZE - 1;

    Snapshot snapshots[SIZE];
    int32_t readIndex = 0;
    int32_t writeIndex = 0;
    // Snapshots queued; at most SIZE - 1.
    int32_t count = 0;
    // The entity's own client-side tick clock, which stamps arriving snapshots. It only runs while
    // the entity moves, so a snapshot after a pause is stamped one tick after the one before.
    int32_t tickCounter = 0;
    // Playback position, in ticks.
    double playTime = 0.0;
    // Ticks of playback to advance at the next step.
    double rate = 1.0;

    void Reset() { *this = SnapshotRing(); }
    // Queues a received position. A full ring is reset first (the new snapshot becomes the only
    // one); stamps strictly increase.
    void Push(double x, double y, double speedX, double speedY);
    // One client tick of playback into state; with an empty ring state is left as it is.
    void Interpolate(SnapshotState& state);
};

} // namespace EntityNS
