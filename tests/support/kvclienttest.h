#pragma once
// Client tests: one pass of a client's main loop driven by hand, and pixels of the display target
// the client draws its frames into.
#include <epoxy/gl.h>

#include "graphics/graphicsdevice.h"
#include "graphics/rendertarget.h"
#include "integrate/app/kvintegratedclient.h"
#include "type/kvcolor.h"

namespace ClientTest {

// One pass of the loop: an update tick, then a frame.
inline void Frame(Kelvane::IntegratedClient& client)
{
    client.StartProcessEvent();
    client.PreUpdate();
    client.Update();
    client.PostUpdate();
    client.Render();
}

// A pixel of the client's display target; its rows are stored top row first.
inline Kelvane::Color DisplayTargetPixel(const Kelvane::IntegratedClient& client, int x, int y)
{
    glFinish();
    unsigned char p[4] = {};
    const Kelvane::RenderTarget& target =
        *Kelvane::g_pGraphicsDevice->GetRenderTargetManager()->Get(client.GetDisplayRenderTargetID());
    glBindFramebuffer(GL_FRAMEBUFFER, target.GetHandle());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return Kelvane::Color(p[0], p[1], p[2], p[3]);
}

} // namespace ClientTest
