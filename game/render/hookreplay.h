#pragma once
// RenderNS::HookReplay: the entities' drawing hooks ("CanRender", "OnRender") run once a frame,
// however many times the frame goes through the world's layers (a kept view rehearses them, then
// draws all or part of them, then may rehearse them again). The first time an entity's hook is
// reached in a frame it runs, and what it queued in the sprite batcher (the batches it opened,
// flushed and closed included) is recorded with what it returned; each later time in the same
// frame the recording is done again in its place, so the drawing is the same and the script's
// own state (counters, particles, lights) moves once.
//
// A hook that drew past the batcher or changed the device's states cannot be done again from a
// recording: it runs again each time it is reached, and the frame says so (FoundUnrecorded), so
// that the caller can draw the next frames in a single pass. Main thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "graphics/sprite.h"

namespace RenderNS {

class HookReplay {
public:
    // Which of an entity's hooks: an entity may have several, each reached once a pass.
    enum class Hook : uint8_t { NPC_RENDER, PLAYER_CAN_RENDER, PLAYER_RENDER };

    // On: hooks are recorded and done again; off (the default): each runs whenever reached.
    void SetActive(bool active) { m_active = active; }
    bool Active() const { return m_active; }
    // A new frame: the last frame's recordings are forgotten.
    void BeginFrame();
    // Runs the hook, or does again what it did earlier this frame; returns what it returned.
    bool Run(const void* entity, Hook hook, const std::function<bool()>& run);

    // Hooks run, and done again from a recording, since the replay was made (for tests and
    // benchmarks); hooks that had to run again this frame.
    uint64_t Runs() const { return m_runs; }
    uint64_t Replays() const { return m_replays; }
    bool FoundUnrecorded() const { return m_unrecordedThisFrame; }
    uint64_t Reruns() const { return m_reruns; }

private:
    struct Key {
        const void* entity;
        Hook hook;
        bool operator==(const Key& o) const { return entity == o.entity && hook == o.hook; }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            return std::hash<const void*>()(k.entity) ^ (static_cast<size_t>(k.hook) * 0x9E3779B97F4A7C15ull);
        }
    };
    struct Entry {
        Kelvane::Sprite::Recording recording;
        bool result = false;
        bool recorded = false;
    };

    bool m_active = false;
    std::unordered_map<Key, size_t, KeyHash> m_index;
    // Entries of this frame first (m_used of them); the rest keep their storage for later frames.
    std::vector<Entry> m_entries;
    size_t m_used = 0;
    bool m_unrecordedThisFrame = false;
    uint64_t m_runs = 0;
    uint64_t m_replays = 0;
    uint64_t m_reruns = 0;
};

} // namespace RenderNS
