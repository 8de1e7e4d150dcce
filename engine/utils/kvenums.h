/*
 * Each list macro is expanded twice by KV_ENUM_TYPE, once into the enumerators and once into the
 * rows of the wrapper's name map, so the numbers and the names cannot drift apart. Position in a
 * list is data: the byte stream stores the raw number, while JSON and text store the name.
 * Inserting, removing or reordering an entry therefore changes what existing streams mean, and
 * renaming one breaks existing text. Appending at the end keeps both readable. The first entry is
 * also the value of a default-constructed wrapper.
 */
#pragma once
// The engine's enumerations that data names by text, each with its wrapper X##Type
// (see kvenumtype.h). Enumerators are numbered 0, 1, 2 ... in the order written here, and the
// names in the maps are the enumerators' own. The name lists (KV_..._NAMES) stay defined for
// code that needs to walk them, such as script bindings of the enumerations.
#include "utils/kvenumtype.h"

namespace Kelvane {

// Quit is 0, so a default-constructed EventIDType equals Quit; the list has no neutral entry.
#define KV_EVENT_ID_NAMES(X) \
    X(Quit) X(TouchDown) X(TouchMove) X(TouchUp) X(MousePositionChange) X(ResizeScreen) X(KeyDown) X(KeyUp) \
    X(TextInput) X(ScrollChanged) X(KeyboardHide)
KV_ENUM_TYPE(EventID, KV_EVENT_ID_NAMES);

#define KV_TOUCH_STATE_NAMES(X) X(Invalid) X(Down) X(Pressing) X(Up)
KV_ENUM_TYPE(TouchState, KV_TOUCH_STATE_NAMES);

#define KV_VERTEX_ELEMENT_USAGE_NAMES(X) \
    X(Position) X(Color) X(TextureCoordinate) X(Normal) X(Binormal) X(Tangent) X(BlendIndices) X(BlendWeight) \
    X(Depth) X(Fog) X(PointSize) X(Sample) X(TessellateFactor)
KV_ENUM_TYPE(VertexElementUsage, KV_VERTEX_ELEMENT_USAGE_NAMES);

// Color is here 4 but 1 in VertexElementUsage. Scoped enumerations and a map per wrapper let lists
// share a name.
#define KV_VERTEX_ELEMENT_FORMAT_NAMES(X) \
    X(Single) X(Vector2) X(Vector3) X(Vector4) X(Color) X(Byte4) X(Short2) X(Short4) X(NormalizedShort2) \
    X(NormalizedShort4) X(HalfVector2) X(HalfVector4)
KV_ENUM_TYPE(VertexElementFormat, KV_VERTEX_ELEMENT_FORMAT_NAMES);

// Sampler1D is 3, not 1: the numbers do not follow the dimensions.
#define KV_SAMPLER_TYPE_NAMES(X) X(Sampler2D) X(SamplerCube) X(SamplerVolume) X(Sampler1D)
KV_ENUM_TYPE(SamplerType, KV_SAMPLER_TYPE_NAMES);

// Float to Float4 are 0 to 3, Int to Int4 are 4 to 7, UInt to UInt4 are 8 to 11, and Matrix is 12.
#define KV_CONSTANT_BUFFER_FORMAT_NAMES(X) \
    X(Float) X(Float2) X(Float3) X(Float4) X(Int) X(Int2) X(Int3) X(Int4) X(UInt) X(UInt2) X(UInt3) X(UInt4) \
    X(Matrix)
KV_ENUM_TYPE(ConstantBufferFormat, KV_CONSTANT_BUFFER_FORMAT_NAMES);

#define KV_SHADER_STAGE_NAMES(X) X(Vertex) X(Pixel)
KV_ENUM_TYPE(ShaderStage, KV_SHADER_STAGE_NAMES);

#define KV_LOADING_STATE_NAMES(X) X(Disabled) X(Loading) X(Loaded)
KV_ENUM_TYPE(LoadingState, KV_LOADING_STATE_NAMES);

#define KV_LOADING_STYLE_NAMES(X) X(Immediately) X(Asynchronous) X(AsynchronousWhenAwake)
KV_ENUM_TYPE(LoadingStyle, KV_LOADING_STYLE_NAMES);

#define KV_RENDER_TARGET_USAGE_NAMES(X) X(DiscardContents) X(PreserveContents) X(PlatformContents)
KV_ENUM_TYPE(RenderTargetUsage, KV_RENDER_TARGET_USAGE_NAMES);

#define KV_DEPTH_FORMAT_NAMES(X) X(None) X(Depth16) X(Depth24) X(Depth24Stencil8)
KV_ENUM_TYPE(DepthFormat, KV_DEPTH_FORMAT_NAMES);

#define KV_TEXT_HORIZONTAL_OVERFLOW_NAMES(X) X(Wrap) X(Overflow)
KV_ENUM_TYPE(TextHorizontalOverflow, KV_TEXT_HORIZONTAL_OVERFLOW_NAMES);

#define KV_TEXT_VERTICAL_OVERFLOW_NAMES(X) X(Truncate) X(Overflow)
KV_ENUM_TYPE(TextVerticalOverflow, KV_TEXT_VERTICAL_OVERFLOW_NAMES);

// A default-constructed wrapper holds Always, not Never, which is 1.
#define KV_COMPARE_FUNCTION_NAMES(X) \
    X(Always) X(Never) X(Less) X(LessEqual) X(Equal) X(GreaterEqual) X(Greater) X(NotEqual)
KV_ENUM_TYPE(CompareFunction, KV_COMPARE_FUNCTION_NAMES);

#define KV_STENCIL_OPERATION_NAMES(X) \
    X(Keep) X(Zero) X(Replace) X(Increment) X(Decrement) X(IncrementSaturation) X(DecrementSaturation) X(Invert)
KV_ENUM_TYPE(StencilOperation, KV_STENCIL_OPERATION_NAMES);

#define KV_CULL_MODE_NAMES(X) X(None) X(CullClockwiseFace) X(CullCounterClockwiseFace)
KV_ENUM_TYPE(CullMode, KV_CULL_MODE_NAMES);

// The numbers are not the factors: One is 0 and Zero is 1. The JSON name SourceAlpha becomes 4,
// streamed as the bytes 4, 0, 0, 0.
#define KV_BLEND_NAMES(X) \
    X(One) X(Zero) X(SourceColor) X(InverseSourceColor) X(SourceAlpha) X(InverseSourceAlpha) X(DestinationColor) \
    X(InverseDestinationColor) X(DestinationAlpha) X(InverseDestinationAlpha) X(BlendFactor) X(InverseBlendFactor) \
    X(SourceAlphaSaturation)
KV_ENUM_TYPE(Blend, KV_BLEND_NAMES);

#define KV_BLEND_FUNCTION_NAMES(X) X(Add) X(Subtract) X(ReverseSubtract) X(Min) X(Max)
KV_ENUM_TYPE(BlendFunction, KV_BLEND_FUNCTION_NAMES);

} // namespace Kelvane
