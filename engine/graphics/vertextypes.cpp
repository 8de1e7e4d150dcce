/*
 * Defines the static declarations that tell GL how each vertex struct lies in memory; offsets and
 * strides here must agree with the structs' fields.
 */
#include "graphics/vertextypes.h"

namespace Kelvane {

namespace {
using F = VertexElementFormat;
using U = VertexElementUsage;

const VertexElement kPosition[] = {{0, F::Vector3, U::Position, 0}};
const VertexElement kPositionColor[] = {{0, F::Vector3, U::Position, 0}, {12, F::Color, U::Color, 0}};
// Three floats fill bytes 0 to 11, the colour 12 to 15 and two floats 16 to 23, hence the stride
// of 24.
const VertexElement kPositionColorTexture[] = {
    {0, F::Vector3, U::Position, 0}, {12, F::Color, U::Color, 0}, {16, F::Vector2, U::TextureCoordinate, 0}};
const VertexElement kPositionNormal[] = {{0, F::Vector3, U::Position, 0}, {12, F::Vector3, U::Normal, 0}};
const VertexElement kPositionNormalTexture[] = {
    {0, F::Vector3, U::Position, 0}, {12, F::Vector3, U::Normal, 0}, {24, F::Vector2, U::TextureCoordinate, 0}};
} // namespace

// The element arrays stand above these definitions so that they are initialised before being
// copied.
VertexDeclaration VertexPosition::vertexDeclaration(kPosition, 1, 12);
VertexDeclaration VertexPositionColor::vertexDeclaration(kPositionColor, 2, 16);
VertexDeclaration VertexPositionColorTexture::vertexDeclaration(kPositionColorTexture, 3, 24);
VertexDeclaration VertexPositionNormal::vertexDeclaration(kPositionNormal, 2, 24);
VertexDeclaration VertexPositionNormalTexture::vertexDeclaration(kPositionNormalTexture, 3, 32);

} // namespace Kelvane
