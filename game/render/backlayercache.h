#pragma once
// RenderNS::BackLayerCache: the world's layers of the view (the sky, the back block passes, the
// entities, the liquids, the weather, the front passes and the light map over them: all a frame
// draws before its overlays and interface) kept in a render target between frames, so that a
// still view does not draw them again.
//
// Each frame the layers are first rehearsed under a probe that draws nothing (its draws' hashes
// fold into tiles of the view, see graphics/drawprobe.h); a tile whose whole stack of draws equals
// the last kept one's shows what it showed, so a tile any entity touched in either frame, a
// flickering light or a moving liquid is told apart. Where the rehearsal equals the last kept one,
// the kept pixels are put back as they were; where tiles differ inside a small box, the kept
// layers are put back and only that box drawn again over them; what the probe cannot tell (a
// block's script hook, a buffer it cannot read, a texture drawn into), a new size, or a larger
// change, and the layers are drawn whole, and kept once they stand still. Keeping and putting
// back are copies of the window's own pixels, never a textured draw, so a frame shows exactly
// what drawing the layers whole shows.
//
// Main thread, inside the device's frame, drawing into the window's framebuffer at its corner.
#include <cstdint>

#include "graphics/drawprobe.h"
#include "type/kvrect.h"

namespace Kelvane {
class GraphicsDevice;
} // namespace Kelvane

namespace RenderNS {

class BackLayerCache {
public:
    using Box = Kelvane::Rect<int, unsigned int>;

    // What a frame does with the back layer.
    enum class Plan : uint8_t {
        // Puts the kept layer back; nothing is drawn.
        KEEP,
        // Puts the kept layer back and draws it again inside Damage().
        PART,
        // Draws it whole.
        WHOLE,
    };
    // The share of the view above which a changed box is drawn whole: the copies would cost more
    // than the drawing they save.
    static constexpr double PART_SHARE = 0.25;

    BackLayerCache() = default;
    BackLayerCache(const BackLayerCache&) = delete;
    BackLayerCache& operator=(const BackLayerCache&) = delete;

    // A layer that changed (or could not be told) in this many frames in a row rests: the next
    // REST_FRAMES frames draw it whole without a rehearsal (what the rehearsal would cost in a view
    // whose sky or plants move all the time), then it is rehearsed again. One that still changes
    // in the first frame told after a rest rests again at once, twice as long each time up to
    // MAX_REST_FRAMES: a sky whose clouds always drift pays for two rehearsals in that many
    // frames. A frame that settled (still, or changed since the frame before inside a small box
    // alone) or was partly changed ends the rests.
    static constexpr int BUSY_FRAMES = 8;
    static constexpr int REST_FRAMES = 30;
    static constexpr int MAX_REST_FRAMES = 240;
    // The caller's sign of the view: a value cheap to take each frame from what moves all of it
    // (where the camera stands, the light map's jobs), equal from one frame to the next only when
    // none of that changed. A layer whose changes all came while its sign moved (a player falling
    // into a room being lit) is likely still once the sign stands: a rest ends after the sign
    // stood STILL_SIGNS frames. One that changed under a standing sign (drifting clouds, rain)
    // moves by itself: its rests run out whatever the sign does, until a frame settles or is
    // partly changed.
    static constexpr int STILL_SIGNS = 3;
    // True while the layer rests: this frame draws it whole and keeps nothing (counted here).
    // sign: this frame's sign of the view.
    bool Rests(uint64_t sign);

    // Starts the rehearsal of a view of w x h pixels: until EndRehearsal the device draws
    // nothing.
    void BeginRehearsal(Kelvane::GraphicsDevice& device, unsigned int w, unsigned int h);
    // Ends it and plans the frame; leftOut: the rehearsal left out drawing it cannot tell (the
    // layer is drawn whole and not kept).
    Plan EndRehearsal(Kelvane::GraphicsDevice& device, bool leftOut);
    // The box PART draws again, in view pixels from the top-left.
    Box Damage() const { return m_damage; }
    // PART: sets up the drawing again inside the changed box alone (the scissor), and ends it
    // (the scissor as it was). EndPart is false when the scissor was changed meanwhile by someone
    // else: what was drawn cannot be trusted, and is not kept.
    void BeginPart(Kelvane::GraphicsDevice& device);
    bool EndPart(Kelvane::GraphicsDevice& device);
    // Whether Keep will keep this frame's drawing: not a part that changed again inside the box
    // the frame before drew again.
    bool KeepsAfter() const { return m_keepAfter; }
    // After the drawing, before Keep: the layer rehearsed again (until EndCheck the device draws
    // nothing). When it differs from the frame's first rehearsal, or cannot be told, the drawing
    // is not kept.
    void BeginCheck(Kelvane::GraphicsDevice& device);
    void EndCheck(Kelvane::GraphicsDevice& device, bool leftOut);
    // KEEP and PART: the kept layer onto what is being drawn into, inside the scissor when its test
    // is on. False when it cannot be (the frame is then to be drawn whole).
    bool Restore(Kelvane::GraphicsDevice& device);
    // After a frame's layer was drawn (whole or in part): what the plan drew is kept.
    void Keep(Kelvane::GraphicsDevice& device);
    // Forgets what is kept, and the rests with it (the view shows another place, whose layer may
    // stand still): the next frame is rehearsed and draws the layer whole.
    void Invalidate()
    {
        m_valid = false;
        m_haveLast = false;
        m_restFrames = 0;
        m_busyFrames = 0;
        m_busyLimit = BUSY_FRAMES;
        m_nextRest = REST_FRAMES;
        m_lastPlan = Plan::WHOLE;
        m_movesBySign = true;
    }
    // Gives the target back to the device and forgets it.
    void Release(Kelvane::GraphicsDevice& device);

    // Frames planned, and how many of them kept, drew a part, drew whole (for tests and
    // benchmarks).
    uint64_t Frames() const { return m_frames; }
    uint64_t KeptFrames() const { return m_keptFrames; }
    uint64_t PartFrames() const { return m_partFrames; }
    uint64_t WholeFrames() const { return m_wholeFrames; }
    // Frames whose rehearsal could not tell the layer's pixels (a script hook, an unknown draw),
    // and frames whose drawing was not kept because the rehearsal after it differed.
    uint64_t UntoldFrames() const { return m_untoldFrames; }
    uint64_t UnsteadyFrames() const { return m_unsteadyFrames; }
    // Frames drawn whole without a rehearsal while the layer rested.
    uint64_t RestedFrames() const { return m_restedFrames; }
    // Rests ended early because the sign of the view stood still.
    uint64_t RestsCut() const { return m_restsCut; }

private:
    unsigned int m_targetId = 0;
    unsigned int m_width = 0;
    unsigned int m_height = 0;
    // This frame's rehearsal, its rehearsal after the drawing, the last frame's, and the one of
    // what is kept.
    Kelvane::DrawProbe m_probe;
    Kelvane::DrawProbe m_check;
    Kelvane::DrawProbe m_last;
    Kelvane::DrawProbe m_kept;
    bool m_haveLast = false;
    bool m_valid = false;
    bool m_keepAfter = false;
    // The states BeginPart changed, as they were.
    Box m_scissorBefore;
    bool m_scissorTestBefore = false;
    Plan m_plan = Plan::WHOLE;
    Box m_damage;
    // The frame before's plan and box (a part that changes in place is not kept again).
    Plan m_lastPlan = Plan::WHOLE;
    Box m_lastDamage;
    uint64_t m_frames = 0;
    uint64_t m_keptFrames = 0;
    uint64_t m_partFrames = 0;
    uint64_t m_wholeFrames = 0;
    uint64_t m_untoldFrames = 0;
    uint64_t m_unsteadyFrames = 0;
    uint64_t m_restedFrames = 0;
    // Frames in a row that changed or could not be told, and how many send the layer to rest.
    int m_busyFrames = 0;
    int m_busyLimit = BUSY_FRAMES;
    // Frames left of the rest, and the length of the next one.
    int m_restFrames = 0;
    int m_nextRest = REST_FRAMES;
    // The last sign seen, the frames in a row it stood (up to STILL_SIGNS), and whether every
    // change since the last settled or partly changed frame came while it moved.
    uint64_t m_sign = 0;
    int m_signStood = 0;
    bool m_movesBySign = true;
    uint64_t m_restsCut = 0;
};

} // namespace RenderNS
