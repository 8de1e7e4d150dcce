#pragma once
// SoundSender: the server's queue of sounds at world positions. Game code queues sounds during a
// server tick; Broadcast, once at the tick's end, sends each queued sound (client-bound 18, the
// sound id only) to every in-game session whose view is near enough, then empties the queue.
// Sessions that join later never receive them.
//
// One per hosted world, made by the server world, which also sets g_soundSender for the Lua
// sound services while it lives. Main thread (server side) only.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "world/chunkloaderhost.h"

struct SoundEvent {
    int32_t soundId = 0;
    int32_t xTile = 0;
    int32_t yTile = 0;
    uint8_t onScreenOnly = 0;
};

class SoundSender {
public:
    // Sounds beyond this many in one tick are dropped: a tick that asks for more (a script in a
    // loop, a burst of breaking blocks) cannot grow the queue or the sessions' packets unbounded.
    static constexpr size_t MAX_EVENTS_PER_TICK = 1024;
    // The margin in tiles around a session's view within which sounds not limited to the screen
    // are heard.
    static constexpr int32_t HEARING_MARGIN = 128;
    // A queue that held more than this many events gives its storage back when emptied.
    static constexpr size_t KEPT_CAPACITY = 8;

    explicit SoundSender(WorldNS::ChunkLoaderHost& host) : m_host(host) {}

    // Queues a sound at a tile; ids below 1 are ignored.
    void Add(int32_t soundId, int32_t xTile, int32_t yTile, bool onScreenOnly);
    // A random sound of the group (the game's random generator), not limited to the screen;
    // nothing for an empty or unknown group.
    void AddFromGroup(int32_t groupId, int32_t xTile, int32_t yTile);
    // A random sound of the "door" group.
    void AddDoorSound(int32_t xTile, int32_t yTile);
    // Sends the queued sounds to the in-game sessions that hear them, then empties the queue.
    void Broadcast();

    const std::vector<SoundEvent>& Queued() const { return m_events; }
    // Sounds dropped because the tick's queue was full (since the sender was made).
    uint64_t Dropped() const { return m_dropped; }

private:
    WorldNS::ChunkLoaderHost& m_host;
    std::vector<SoundEvent> m_events;
    std::vector<WorldNS::ServerSession> m_sessions;
    uint64_t m_dropped = 0;
};

// The hosted world's sender while it runs, else null (the Lua sound services' way to it).
extern SoundSender* g_soundSender;

// Pixel to tile: floor(pixel / 16); positions that are not numbers or lie beyond 32-bit tiles
// give no sound.
bool PixelToTile(double pixel, int32_t& tile);

// Queue helpers by pixel position; a null sender queues nothing.
void PlaySoundAt(SoundSender* sender, double pixelX, double pixelY, int32_t soundId, bool onScreenOnly);
void PlaySoundGroupAt(int32_t groupId, double pixelX, double pixelY, SoundSender* sender);
void PlaySwimSoundAt(SoundSender* sender, double pixelX, double pixelY);
void PlayPortalSoundAt(SoundSender* sender, double pixelX, double pixelY);
void PlayHitSoundAt(SoundSender* sender, double pixelX, double pixelY);
// "fireball", not limited to the screen.
void PlayFireballSoundAt(SoundSender* sender, double pixelX, double pixelY);
// "orb", on screen only.
void PlayOrbSoundAt(SoundSender* sender, double pixelX, double pixelY);
