/*
 * Collects sounds at tile positions during a server tick and sends each to the sessions near
 * enough to hear it. The pixel helpers convert their position to tiles and go through Add or
 * AddFromGroup; both ways end in Add, which filters the ids and caps the queue. A group's random
 * member is drawn when it is queued, so all sessions hear the same one.
 */
#include "effects/soundsender.h"

#include <cmath>

#include "effects/soundnames.h"
#include "world/sessionview.h"

SoundSender* g_soundSender = nullptr;

namespace {

constexpr int32_t SOUND_PACKET = 18;

// Half-open: from is inside, from + count is not. The 64-bit operands keep a view edge plus the
// margin from overflowing.
bool Inside(int64_t v, int64_t from, int64_t count) { return v >= from && v < from + count; }

} // namespace

void SoundSender::Add(int32_t soundId, int32_t xTile, int32_t yTile, bool onScreenOnly)
{
    // Tested before the cap, so that an empty group's 0 is not counted as a dropped sound.
    if (soundId < 1) return;
    if (m_events.size() >= MAX_EVENTS_PER_TICK) {
        ++m_dropped;
        return;
    }
    m_events.push_back(SoundEvent{soundId, xTile, yTile, static_cast<uint8_t>(onScreenOnly ? 1 : 0)});
}

void SoundSender::AddFromGroup(int32_t groupId, int32_t xTile, int32_t yTile)
{
    Add(RandomSoundOfGroup(groupId), xTile, yTile, false);
}

void SoundSender::AddDoorSound(int32_t xTile, int32_t yTile) { AddFromGroup(g_soundGroups.door, xTile, yTile); }

void SoundSender::Broadcast()
{
    if (m_events.empty()) return;
    m_host.CollectSessions(m_sessions);
    for (const WorldNS::ServerSession& session : m_sessions) {
        if (session.state != WorldNS::SESSION_IN_GAME || !session.view) continue;
        const WorldNS::ViewRect& v = session.view->clientView;
        for (const SoundEvent& e : m_events) {
            // A view with x 100 and w 50 takes on-screen sounds at tiles 100 to 149, and the
            // others at -28 to 277.
            const int64_t margin = e.onScreenOnly ? 0 : HEARING_MARGIN;
            if (!Inside(e.xTile, int64_t(v.x) - margin, int64_t(v.w) + 2 * margin) ||
                !Inside(e.yTile, int64_t(v.y) - margin, int64_t(v.h) + 2 * margin))
                continue;
            m_host.BeginPacket(session, SOUND_PACKET).WriteVarInt(e.soundId);
            m_host.EndPacket(session);
        }
    }
    // The size must be read before clear sets it to 0; clear alone would keep the storage.
    const bool release = m_events.size() > KEPT_CAPACITY;
    m_events.clear();
    if (release) m_events.shrink_to_fit();
}

bool PixelToTile(double pixel, int32_t& tile)
{
    // Floor rather than a plain cast, so that pixel -1 falls in tile -1 and not in tile 0.
    const double t = std::floor(pixel * 0.0625);
    // Written as a negated test so that NaN, which fails both comparisons, is refused too. It must
    // precede the cast, which is undefined for values outside int32_t.
    if (!(t >= -2147483648.0 && t <= 2147483647.0)) return false;
    tile = static_cast<int32_t>(t);
    return true;
}

void PlaySoundAt(SoundSender* sender, double pixelX, double pixelY, int32_t soundId, bool onScreenOnly)
{
    int32_t x = 0, y = 0;
    if (!sender || !PixelToTile(pixelX, x) || !PixelToTile(pixelY, y)) return;
    sender->Add(soundId, x, y, onScreenOnly);
}

void PlaySoundGroupAt(int32_t groupId, double pixelX, double pixelY, SoundSender* sender)
{
    int32_t x = 0, y = 0;
    // Returns before the group's draw, so a refused position does not advance the game's random
    // generator.
    if (!sender || !PixelToTile(pixelX, x) || !PixelToTile(pixelY, y)) return;
    sender->AddFromGroup(groupId, x, y);
}

void PlaySwimSoundAt(SoundSender* sender, double pixelX, double pixelY)
{
    PlaySoundGroupAt(g_soundGroups.swim, pixelX, pixelY, sender);
}

void PlayPortalSoundAt(SoundSender* sender, double pixelX, double pixelY)
{
    PlaySoundGroupAt(g_soundGroups.portal, pixelX, pixelY, sender);
}

void PlayHitSoundAt(SoundSender* sender, double pixelX, double pixelY)
{
    PlaySoundGroupAt(g_soundGroups.hit, pixelX, pixelY, sender);
}

void PlayFireballSoundAt(SoundSender* sender, double pixelX, double pixelY)
{
    PlaySoundAt(sender, pixelX, pixelY, g_sounds.fireball, false);
}

void PlayOrbSoundAt(SoundSender* sender, double pixelX, double pixelY)
{
    PlaySoundAt(sender, pixelX, pixelY, g_sounds.orb, true);
}
