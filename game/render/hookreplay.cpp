#include "render/hookreplay.h"

#include "graphics/graphicsdevice.h"

namespace RenderNS {

void HookReplay::BeginFrame()
{
    m_index.clear();
    m_used = 0;
    m_unrecordedThisFrame = false;
}

bool HookReplay::Run(const void* entity, Hook hook, const std::function<bool()>& run)
{
    Kelvane::Sprite* sprite = Kelvane::g_pGraphicsDevice ? Kelvane::g_pSprite : nullptr;
    // Nothing to record into, or a hook reached inside another's run (it is part of that one's
    // recording).
    if (!m_active || sprite == nullptr || sprite->IsRecordingCalls()) {
        ++m_runs;
        return run();
    }
    const auto found = m_index.find(Key{entity, hook});
    if (found != m_index.end()) {
        const Entry& entry = m_entries[found->second];
        if (entry.recorded && sprite->Replay(entry.recording)) {
            ++m_replays;
            return entry.result;
        }
        ++m_reruns;
        ++m_runs;
        m_unrecordedThisFrame = true;
        return run();
    }
    if (m_used == m_entries.size()) m_entries.emplace_back();
    const size_t at = m_used++;
    m_index.emplace(Key{entity, hook}, at);
    Entry& entry = m_entries[at];
    entry.result = false;
    entry.recorded = false;
    ++m_runs;
    sprite->BeginRecording(entry.recording);
    bool result = false;
    try {
        result = run();
    } catch (...) {
        // What it queued before it failed stays queued, as it would without the replay; a later
        // time draws the same and fails no more.
        entry.recorded = sprite->EndRecording();
        if (!entry.recorded) m_unrecordedThisFrame = true;
        throw;
    }
    entry.recorded = sprite->EndRecording();
    if (!entry.recorded) m_unrecordedThisFrame = true;
    entry.result = result;
    return result;
}

} // namespace RenderNS
