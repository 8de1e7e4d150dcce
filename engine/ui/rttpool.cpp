/*
 * Hands out render targets by id and takes them back for reuse. An element keeps its index until a
 * drop, so the id map and the stack of free positions can both refer to it by number. The first
 * acquire also registers the listener that empties the UI's pools on device release.
 */
#include "ui/rttpool.h"

#include <mutex>

#include "graphics/graphicsdevice.h"
#include "graphics/rendertarget.h"
#include "ui/texturepool.h"
#include "ui/uisprite.h"

namespace Kelvane {
namespace UI {

namespace {
void OnDeviceRelease()
{
    UIRttPool::Instance().Drop();
    g_uiTexturePool.Clear();
    UISpriteInfo::ForgetTextureSizes();
}
} // namespace

void ListenForDeviceRelease()
{
    static std::once_flag once;
    std::call_once(once, [] { GraphicsDevice::AddReleaseListener(&OnDeviceRelease); });
}

UIRttPool& UIRttPool::Instance()
{
    static UIRttPool pool;
    return pool;
}

uint32_t UIRttPool::Acquire(unsigned int width, unsigned int height)
{
    ListenForDeviceRelease();
    RenderTargetManager& targets = *g_pGraphicsDevice->GetRenderTargetManager();
    if (!m_free.empty()) {
        // The target given back last is taken whatever its size, and resized if it differs.
        const size_t position = m_free.back();
        Element& element = m_elements[position];
        const std::shared_ptr<RenderTarget> target = targets.Get(element.renderTargetId);
        if (target->GetWidth() != width || target->GetHeight() != height) target->SetSize(width, height);
        m_free.pop_back();
        element.inUse = true;
        return element.renderTargetId;
    }
    const uint32_t id = targets.LoadRenderTarget(width, height, false, static_cast<SurfaceFormat>(0),
                                                 DepthFormat::Depth24Stencil8, 0, RenderTargetUsage::DiscardContents);
    m_elements.push_back(Element{id, true});
    m_positions[id] = m_elements.size() - 1;
    return id;
}

void UIRttPool::Release(uint32_t renderTargetId)
{
    const auto it = m_positions.find(renderTargetId);
    if (it == m_positions.end()) return;
    Element& element = m_elements[it->second];
    // A second release of the same id must stop here, or its position would be on the free stack
    // twice and two nodes would draw into one target.
    if (!element.inUse) return;
    element.inUse = false;
    m_free.push_back(it->second);
}

void UIRttPool::Drop()
{
    m_elements.clear();
    m_positions.clear();
    m_free.clear();
    ++m_generation;
}

} // namespace UI
} // namespace Kelvane
