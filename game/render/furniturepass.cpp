// The furniture pass of the block drawer: the furniture origins around the view, ordered by
// group, sorted into draw lists by how each block wants to be drawn, and drawn list by list.
#include <algorithm>
#include <cmath>
#include <vector>

#include "blocks/blockdatatable.h"
#include "blocks/blockscript.h"
#include "items/sharedlookups.h"
#include "render/blockdrawer.h"
#include "render/drawbehaviours.h"
#include "render/scriptsprite.h"

namespace RenderNS {

namespace {

SourceRect Src(int x, int y, int w, int h)
{
    // A negative size would turn into a huge unsigned one, so it becomes 0.
    return SourceRect(x, y, static_cast<unsigned int>(std::max(w, 0)), static_cast<unsigned int>(std::max(h, 0)));
}

// The plain remainder of a negative value is negative: -3 over 8 gives -3, which this turns into
// 5. n must be above zero, which the callers check first.
int64_t NonNegativeMod(int64_t v, int64_t n) { return ((v % n) + n) % n; }

} // namespace

// Gathers the furniture cells around the view, sorts them, splits them into lists and draws each
// list in its own batch: pre-render hooks, animated, render hooks, trees, native behaviours,
// plain, covers, cover groups and post-render hooks. A cell goes into exactly one of the five
// lists that draw its main picture, and may also join the hook and cover lists. Group order
// therefore holds within a list, not across lists.
void BlockDrawer::DrawFurniture()
{
    BlockRenderer& br = m_renderer;
    const BlockView& view = br.View();
    using Pos = Keyed;
    // These lists are members, so their storage is reused from pass to pass. The origins are
    // cleared here; the lists split from them are emptied at the end of the pass or by runHooks.
    std::vector<Keyed>& entries = m_furnitureOrigins;
    std::vector<Keyed>&animated = m_animated, &trees = m_trees, &behaviours = m_behaviours, &plain = m_plain,
                      &covers = m_covers, &coverGroups = m_coverGroups;
    entries.clear();
    uint32_t order = 0;
    const int x0 = view.x - 32, y0 = view.y - 32;
    // The loops include both ends, so the limit of RING_SIZE - 1 makes them visit at most
    // RING_SIZE columns and rows. A wider walk would wrap around the ring and collect the same
    // cell twice.
    const int w = std::min(view.width + 64, BlockRenderer::RING_SIZE - 1);
    const int h = std::min(view.height + 64, BlockRenderer::RING_SIZE - 1);
    for (int x = x0; x <= x0 + w; ++x)
        for (int y = y0; y <= y0 + h; ++y) {
            const CellRecord& r = br.RingRecord(x & 255, y & 255);
            if (!(r.kind & 32)) continue;
            entries.push_back(Keyed{r.frontGroup, order++, static_cast<uint8_t>(x & 255), static_cast<uint8_t>(y & 255)});
        }
    // Higher groups come first, so lower ones are drawn over them within a list. The sort is
    // stable, so equal groups keep the scan order: column by column, top to bottom.
    std::stable_sort(entries.begin(), entries.end(), [](const Keyed& a, const Keyed& b) { return a.key > b.key; });
    using BlockNS::ScriptHook;
    for (const Keyed& e : entries) {
        const CellRecord& r = br.RingRecord(e.rx, e.ry);
        const BlockData& b = Block(r.frontId);
        // Scripts are asked themselves: the record's flag was set before the client's machine
        // bound their hooks.
        if (HasScriptHook(b.clientVM, ScriptHook::PRE_RENDER_FURNITURE)) m_preRender.push_back(e);
        // The first match wins: an animation goes before a script's render hook, and that hook
        // before the tree or native behaviour. A block with an animation never has its render hook
        // called by this pass.
        if (b.HasAnimation()) animated.push_back(e);
        else if (HasScriptHook(b.clientVM, ScriptHook::RENDER_FURNITURE)) m_renderHooks.push_back(e);
        else if (b.treeId < 1) (b.pOnDraw.Empty() ? plain : behaviours).push_back(e);
        else trees.push_back(e);
        // A cover group behaviour replaces the block's ordinary covers.
        if (!b.pOnDrawCoverGroup.Empty()) coverGroups.push_back(e);
        else if (b.covers) covers.push_back(e);
        // Once the list is full, cells later in the sorted order get no post-render hook.
        if ((b.hasPostRenderHook || HasScriptHook(b.clientVM, ScriptHook::POST_RENDER_FURNITURE)) &&
            m_postRender.size() < MAX_POST_RENDER)
            m_postRender.push_back(e);
    }
    // A list of script hooks, each called with the unit of the cell and the frame counter while
    // the cell's block still has the hook.
    auto runHooks = [&](std::vector<Keyed>& list, ScriptHook hook) {
        // While rehearsing, the hooks are counted but not run. The list is still emptied, or its
        // cells would be carried into the next pass.
        if (m_rehearsing) {
            m_hooksLeftOut += static_cast<int64_t>(list.size());
            list.clear();
            return;
        }
        m_out->Begin();
        for (const Pos& p : list) {
            const CellRecord& r = br.RingRecord(p.rx, p.ry);
            const BlockData& b = Block(r.frontId);
            if (!HasScriptHook(b.clientVM, hook)) continue;
            // Each hook starts from the default drawing settings, whatever the one before left.
            SharedScriptSprite().ResetForDrawingHook();
            // A failed hook is counted and the walk goes on, so one failing script does not stop
            // the hooks of the other cells.
            if (b.clientVM->RunFrameHook(hook, r.x, r.y, FrameCounter()) == BlockNS::HookRun::FAILED)
                ++m_scriptHookFailures;
        }
        m_out->End();
        list.clear();
    };

    // Finds the picture's top-left corner from the origin cell, which lies in the bottom row,
    // width / 2 cells from the left. A block 3 wide and 2 high at cell (10, 20) starts at x = (10
    // - 1) * 16 = 144 and y = (20 - 2 + 1) * 16 = 304, before m_cx and m_cy are taken off.
    // Flooring keeps it on whole pixels.
    auto position = [&](const CellRecord& r, const BlockData& b, float& px, float& py) {
        px = static_cast<float>(std::floor((r.x - b.width / 2) * 16.0 - m_cx));
        py = static_cast<float>(std::floor((r.y - b.height + 1) * 16.0 - m_cy));
    };
    const int32_t frame = FrameCounter();

    runHooks(m_preRender, ScriptHook::PRE_RENDER_FURNITURE);

    // Animated furniture.
    m_out->Begin();
    for (const Pos& p : animated) {
        const CellRecord& r = br.RingRecord(p.rx, p.ry);
        const BlockData& b = Block(r.frontId);
        const int fw = b.width * 16, fh = b.height * 16;
        if (fw <= 0 || fh <= 0) continue;
        float px, py;
        position(r, b, px, py);
        // With this flag the record's own frame is shown from the first row, and the animation's
        // speed, tag and shake rules are passed over.
        if (r.flagsB & 8) {
            m_out->Draw(b.textureData, Src(r.animationFrame * fw, 0, fw, fh), px, py, 0xFFFFFFFFu);
            continue;
        }
        const BlockNS::AnimationData& data = *b.animation;
        const BlockNS::AnimationEntry* entry = nullptr;
        // Index 0 is the main animation and index 1 is entries[0]. An index past the end, such as
        // 3 with two entries, finds nothing and the cell is skipped.
        if (r.animationIndex == 0) entry = &data.main;
        else if (r.animationIndex <= data.entries.Count()) entry = &data.entries[r.animationIndex - 1];
        if (!entry) continue;
        int64_t f = 0, row = 0;
        if (entry->frameRandom) {
            // The frame comes from the cell's stored noise, not from the counter, so it holds
            // still: noise 0.5 with 4 frames from frame 2 gives 2 + 2 = 4.
            f = static_cast<int64_t>(entry->frameCount * static_cast<double>(r.noise)) + entry->frameStart;
        } else if (entry->frameSpeed > 0) {
            // Adding the column puts neighbours out of step. At speed 5 and counter 12, column 3
            // is at step 15 / 5 = 3 and column 8 at step 4, which 4 frames wrap to 0. Columns can
            // be negative, hence NonNegativeMod.
            const int64_t step = (static_cast<int64_t>(frame) + r.x) / entry->frameSpeed;
            f = (entry->frameCount > 0 ? NonNegativeMod(step, entry->frameCount) : 0) + entry->frameStart;
        }
        // The tag either moves the frame along the row, picks the row, or, under the last rule,
        // holds the picture at frame 0 for as long as the tag is 0.
        if (entry->tagUsage == BlockNS::TAG_ADD_FRAME_INDEX_X) f += r.frontTag;
        else if (entry->tagUsage == BlockNS::TAG_ADD_FRAME_INDEX_Y) row = r.frontTag;
        else if (entry->tagUsage == BlockNS::TAG_NO_ZERO_CONDITION && r.frontTag == 0) f = 0;
        const SourceRect source = Src(static_cast<int>(f * fw), static_cast<int>(row * fh), fw, fh);
        if (entry->shake && entry->shakeAngle > 0 && entry->shakePeriod > 0) {
            Kelvane::SpriteExData ex;
            ex.origin = Kelvane::Vector2T<float>(static_cast<float>(entry->shakeCenterX), static_cast<float>(entry->shakeCenterY));
            // The column, reduced to 0 up to the period less one, is passed as the wave's offset,
            // so furniture side by side does not sway as one. The checks above keep the modulus
            // positive.
            ex.angle = static_cast<float>(
                WaveSin(frame, entry->shakePeriod, static_cast<double>(NonNegativeMod(r.x, entry->shakePeriod))) *
                entry->shakeAngle);
            m_out->DrawEx(b.textureData, source, px, py, ex, 0xFFFFFFFFu);
        } else {
            m_out->Draw(b.textureData, source, px, py, 0xFFFFFFFFu);
        }
    }
    m_out->End();

    runHooks(m_renderHooks, ScriptHook::RENDER_FURNITURE);

    // Trees, then the other native behaviours.
    for (std::vector<Pos>* list : {&trees, &behaviours}) {
        m_out->Begin();
        for (const Pos& p : *list) {
            const BlockData& b = Block(br.RingRecord(p.rx, p.ry).frontId);
            // Trees were listed by treeId alone, so one without a draw behaviour is passed over
            // here.
            if (!b.pOnDraw.Empty()) CallDrawBehaviour(b.pOnDraw.id, *this, p.rx, p.ry);
        }
        m_out->End();
    }

    // Plain furniture.
    m_out->Begin();
    for (const Pos& p : plain) {
        const CellRecord& r = br.RingRecord(p.rx, p.ry);
        const BlockData& b = Block(r.frontId);
        const int fw = b.width * 16, fh = b.height * 16;
        if (fw <= 0 || fh <= 0) continue;
        float px, py;
        position(r, b, px, py);
        // A direction-drawn block with tag 1 uses the second picture of the sheet: 2 cells wide,
        // it starts at 32. The record's own frame, when flagged, overrides that choice.
        int s = b.directionDraw && r.frontTag == 1 ? fw : 0;
        if (r.flagsB & 8) s = r.animationFrame * fw;
        m_out->Draw(b.textureData, Src(s, 0, fw, fh), px, py, 0xFFFFFFFFu);
    }
    m_out->End();

    // Covers.
    m_out->Begin();
    const BlockDataTable* table = br.Content().blocks;
    for (const Pos& p : covers) {
        const CellRecord& r = br.RingRecord(p.rx, p.ry);
        const BlockData& b = Block(r.frontId);
        if (!table || !b.covers) continue;
        float px, py;
        position(r, b, px, py);
        auto draw = [&](const BlockNS::BlockCover& cover) {
            // Covers marked bringToFront are not drawn in this pass.
            if (cover.modTextureId <= 0 || cover.bringToFront) return;
            // The id comes from block data and indexes the table directly, so one past the end
            // must stop here.
            if (static_cast<size_t>(cover.modTextureId) >= table->modTextures.size()) return;
            const BlockNS::ModTextureData& t = table->modTextures[static_cast<size_t>(cover.modTextureId)];
            // A picture of no size has no frames to step through.
            if (t.userDisabled || t.width <= 0 || t.height <= 0) return;
            int64_t f = 0, row = 0;
            // Covers loop in step everywhere, with no column offset: counter 25 at speed 10 is
            // frame 2, and counter 45 with 4 frames is back at 0. Both values must be at least 1,
            // as each is a divisor.
            if (t.loopPlay && t.frameXs >= 1 && t.frameSpeed >= 1) f = NonNegativeMod(frame / t.frameSpeed, t.frameXs);
            if (t.tagUsage == BlockNS::TAG_ADD_FRAME_INDEX_X) f += r.frontTag;
            else if (t.tagUsage == BlockNS::TAG_ADD_FRAME_INDEX_Y) row = r.frontTag;
            // The casts through int drop any fraction the offset brings in, so covers stay on
            // whole pixels.
            m_out->Draw(t.textureData, Src(static_cast<int>(f * t.width), static_cast<int>(row * t.height), t.width, t.height),
                        static_cast<float>(static_cast<int>(px + cover.offsetX)),
                        static_cast<float>(static_cast<int>(py + cover.offsetY)), 0xFFFFFFFFu);
        };
        if (b.covers->main.modTextureId > 0) draw(b.covers->main);
        for (const BlockNS::BlockCover& cover : b.covers->others) draw(cover);
    }
    m_out->End();

    // Cover groups.
    m_out->Begin();
    for (const Pos& p : coverGroups) {
        const BlockData& b = Block(br.RingRecord(p.rx, p.ry).frontId);
        CallDrawBehaviour(b.pOnDrawCoverGroup.id, *this, p.rx, p.ry);
    }
    m_out->End();

    // What the cover behaviours queued here is not drawn: only the front pass draws list 0.
    m_out->Begin();
    // This has to follow the cover groups, or their queued sprites would still be waiting in list
    // 0 when the front pass draws it.
    DiscardMods(0);
    m_out->End();

    runHooks(m_postRender, ScriptHook::POST_RENDER_FURNITURE);

    // The three hook lists are missing here because runHooks has already emptied them.
    for (std::vector<Pos>* list : {&animated, &trees, &behaviours, &plain, &covers, &coverGroups}) list->clear();
}

} // namespace RenderNS
