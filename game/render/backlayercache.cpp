#include "render/backlayercache.h"

#include <algorithm>
#include <memory>

#include "graphics/graphicsdevice.h"
#include "graphics/renderstates.h"
#include "graphics/rendertarget.h"

namespace RenderNS {

namespace {

// Whether box inner lies inside outer.
bool Contains(const BackLayerCache::Box& outer, const BackLayerCache::Box& inner)
{
    const auto right = [](const BackLayerCache::Box& b) { return static_cast<int64_t>(b.x) + b.width; };
    const auto bottom = [](const BackLayerCache::Box& b) { return static_cast<int64_t>(b.y) + b.height; };
    return inner.x >= outer.x && inner.y >= outer.y && right(inner) <= right(outer) && bottom(inner) <= bottom(outer);
}

std::shared_ptr<Kelvane::RenderTarget> KeptTarget(Kelvane::GraphicsDevice& device, unsigned int id)
{
    return id != 0 ? device.GetRenderTargetManager()->Get(id) : nullptr;
}

} // namespace

bool BackLayerCache::Rests(uint64_t sign)
{
    if (sign == m_sign) {
        m_signStood = std::min(m_signStood + 1, STILL_SIGNS);
    } else {
        m_sign = sign;
        m_signStood = 0;
    }
    if (m_restFrames <= 0) return false;
    if (m_movesBySign && m_signStood >= STILL_SIGNS) {
        // What moved the layer has stopped: rehearsed again at once.
        m_restFrames = 0;
        ++m_restsCut;
        return false;
    }
    --m_restFrames;
    ++m_restedFrames;
    // The frame after the rest has no last rehearsal to be compared with.
    m_haveLast = false;
    m_lastPlan = Plan::WHOLE;
    return true;
}

void BackLayerCache::BeginRehearsal(Kelvane::GraphicsDevice& device, unsigned int w, unsigned int h)
{
    m_probe.Reset(w, h);
    device.SetDrawProbe(&m_probe);
}

BackLayerCache::Plan BackLayerCache::EndRehearsal(Kelvane::GraphicsDevice& device, bool leftOut)
{
    device.SetDrawProbe(nullptr);
    ++m_frames;
    const unsigned int w = m_probe.Width(), h = m_probe.Height();
    const bool known = !leftOut && !m_probe.HasUnknown();
    if (!known) ++m_untoldFrames;
    m_plan = Plan::WHOLE;
    m_damage = Box(0, 0, w, h);
    const auto small = [&](const Box& b) {
        return static_cast<double>(b.width) * b.height <= PART_SHARE * static_cast<double>(w) * static_cast<double>(h);
    };
    if (known && m_valid && w == m_width && h == m_height && KeptTarget(device, m_targetId)) {
        const Box changed = m_probe.ChangedSince(m_kept);
        if (changed.width == 0 || changed.height == 0) {
            m_plan = Plan::KEEP;
        } else if (small(changed)) {
            m_plan = Plan::PART;
            m_damage = changed;
        }
    }
    // A layer drawn whole is kept only once it settles: drawn as the frame before drew it, or
    // but for a small box (a flame in a room that came to rest, which the next frames draw
    // again alone). One that changes all over every frame (clouds drifting over the whole sky)
    // would pay for the copy every frame and never be put back.
    const bool told = m_haveLast;
    const Box sinceLast = told ? m_probe.ChangedSince(m_last) : Box(0, 0, w, h);
    const bool still = sinceLast.width == 0 || sinceLast.height == 0;
    const bool settled = told && small(sinceLast);
    // A part that changes again inside the box the frame before drew again (a flame, a drip)
    // is not kept: the next frame draws that box again whether it is kept or not, and keeping
    // costs a second rehearsal and a copy.
    const bool sameBoxAgain = m_plan == Plan::PART && !still && m_lastPlan == Plan::PART &&
                              Contains(m_lastDamage, m_damage);
    m_keepAfter = known && (m_plan == Plan::PART ? !sameBoxAgain : settled);
    m_lastPlan = m_plan;
    m_lastDamage = m_damage;
    m_last = m_probe;
    m_haveLast = known;
    // A frame with no last one to be compared with (the first, or the first after a rest) tells
    // neither way; one that cannot be told is busy, whatever it drew.
    if (!known || (told && m_plan == Plan::WHOLE && !settled)) {
        // Changed with the sign standing: something the sign does not see moves the layer.
        if (m_signStood >= STILL_SIGNS) m_movesBySign = false;
        if (++m_busyFrames >= m_busyLimit) {
            m_busyFrames = 0;
            m_busyLimit = 1;
            m_restFrames = m_nextRest;
            m_nextRest = std::min(2 * m_nextRest, MAX_REST_FRAMES);
        }
    } else if (told) {
        m_busyFrames = 0;
        m_busyLimit = BUSY_FRAMES;
        m_nextRest = REST_FRAMES;
        m_movesBySign = true;
    }
    if (m_plan == Plan::KEEP) ++m_keptFrames;
    else if (m_plan == Plan::PART) ++m_partFrames;
    else ++m_wholeFrames;
    return m_plan;
}

void BackLayerCache::BeginCheck(Kelvane::GraphicsDevice& device)
{
    m_check.Reset(m_probe.Width(), m_probe.Height());
    device.SetDrawProbe(&m_check);
}

void BackLayerCache::EndCheck(Kelvane::GraphicsDevice& device, bool leftOut)
{
    device.SetDrawProbe(nullptr);
    const Box changed = m_check.ChangedSince(m_probe);
    if (leftOut || m_check.HasUnknown() || changed.width != 0 || changed.height != 0) {
        m_keepAfter = false;
        // Nor is the frame a still one for the next.
        m_haveLast = false;
        ++m_unsteadyFrames;
    }
}

bool BackLayerCache::Restore(Kelvane::GraphicsDevice& device)
{
    const std::shared_ptr<Kelvane::RenderTarget> target = KeptTarget(device, m_targetId);
    if (!target || !m_valid || device.HasRenderTargetBound() || !device.RestoreFrom(*target)) {
        m_valid = false;
        return false;
    }
    return true;
}

void BackLayerCache::BeginPart(Kelvane::GraphicsDevice& device)
{
    Kelvane::RasterizerState& rasterizer = *device.GetRasterizerState();
    m_scissorBefore = device.GetScissorRect();
    m_scissorTestBefore = rasterizer.GetScissorTestEnabled();
    rasterizer.SetScissorTestEnabled(true);
    device.SetScissorRect(m_damage);
}

bool BackLayerCache::EndPart(Kelvane::GraphicsDevice& device)
{
    Kelvane::RasterizerState& rasterizer = *device.GetRasterizerState();
    const bool held = rasterizer.GetScissorTestEnabled() && device.GetScissorRect() == m_damage;
    rasterizer.SetScissorTestEnabled(m_scissorTestBefore);
    device.SetScissorRect(m_scissorBefore);
    if (!held) m_keepAfter = false;
    return held;
}

void BackLayerCache::Keep(Kelvane::GraphicsDevice& device)
{
    // What is kept stays as it was (the target is not drawn into): a later frame that draws
    // what it holds puts it back.
    if (!m_keepAfter) return;
    const unsigned int w = m_probe.Width(), h = m_probe.Height();
    Kelvane::RenderTargetManager& targets = *device.GetRenderTargetManager();
    std::shared_ptr<Kelvane::RenderTarget> target = KeptTarget(device, m_targetId);
    if (!target) {
        m_targetId = targets.LoadRenderTarget(w, h, false, static_cast<Kelvane::SurfaceFormat>(0),
                                              Kelvane::DepthFormat::None, 0,
                                              Kelvane::RenderTargetUsage::PreserveContents);
        target = KeptTarget(device, m_targetId);
        m_valid = false;
    } else if (target->GetWidth() != w || target->GetHeight() != h) {
        target->SetSize(w, h);
        m_valid = false;
    }
    // A part is kept over what was kept; anything else needs the whole layer.
    const Box box = m_plan == Plan::PART && m_valid ? m_damage : Box(0, 0, w, h);
    if (!target || device.HasRenderTargetBound() || !device.KeepFrameIn(*target, box)) {
        m_valid = false;
        return;
    }
    m_width = w;
    m_height = h;
    m_kept = m_probe;
    m_valid = true;
}

void BackLayerCache::Release(Kelvane::GraphicsDevice& device)
{
    if (std::shared_ptr<Kelvane::RenderTarget> target = KeptTarget(device, m_targetId))
        device.GetRenderTargetManager()->Unload(target);
    m_targetId = 0;
    m_valid = false;
}

} // namespace RenderNS
