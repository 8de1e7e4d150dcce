#pragma once
// The client's drops drawn into the world's view: each drop's item icon (or its stack's own
// drawing, where its item's script has one) centred on the drop,
// leaning by the drop's sprite angle, in opaque white. Drops whose box lies outside the view are
// skipped. Main thread, inside the world's render target.
#include <cstdint>
#include <memory>
#include <vector>

class ItemStack;

namespace DropNS {
class DropClient;
}

namespace RenderNS {

// One drop as it is drawn: its item, the centre in view pixels (whole pixels) and its lean.
struct DropDraw {
    int32_t itemId = 0;
    float x = 0.0f;
    float y = 0.0f;
    float angle = 0.0f;
    // The stack, whose script draws the icon where its item asks for that.
    std::shared_ptr<ItemStack> stack;
};

// The drops whose box touches the view (cameraX, cameraY, width x height pixels), in table order.
std::vector<DropDraw> DropDraws(DropNS::DropClient& drops, double cameraX, double cameraY, int32_t width,
                                int32_t height);
// Draws them in one sprite batch (nothing without a graphics device).
void DrawDrops(DropNS::DropClient& drops, double cameraX, double cameraY, int32_t width, int32_t height);

} // namespace RenderNS
