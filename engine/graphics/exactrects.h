#pragma once
// Which sprite quads a renderer may fill as upright rectangles without changing a pixel.
// A software renderer (Mesa's llvmpipe) fills two triangles that make an upright rectangle by a
// rectangle path of its own, which interpolates texture coordinates from other corners: where a
// pixel centre falls on (or within rounding of) a texel's edge, or a quad's edge on a pixel
// centre, the two paths may pick different texels or pixels. Quads that stay clear of both fill
// alike either way.
#include "graphics/vertextypes.h"

namespace Kelvane {

// Corners top-left, top-right, bottom-left, bottom-right as the batcher queues them, positions in
// the target's pixels, texture coordinates of a texture of the given size sampled nearest. True
// when the quad is upright, its texture runs along its sides, and along both axes no edge lies
// near a pixel centre and no covered pixel centre samples near a texel edge.
bool QuadFillsAlikeAsRect(const VertexPositionColorTexture* corners, unsigned int textureWidth,
                          unsigned int textureHeight);

// Narrows a quad that QuadFillsAlikeAsRect accepts to the texels [x0, x1) x [y0, y1) of its
// texture, moving its sides in whole steps of its own mapping: a renderer then leaves out pixels
// that would only have sampled texels outside the box. True when the quad was narrowed and still
// fills alike as a rectangle; otherwise (nothing to leave out, nothing left, or the narrowed quad
// no longer fills alike) the corners are left as they were and false is returned.
bool TrimRectQuad(VertexPositionColorTexture* corners, unsigned int textureWidth, unsigned int textureHeight,
                  unsigned int x0, unsigned int y0, unsigned int x1, unsigned int y1);

} // namespace Kelvane
