#pragma once
// The world of the drop tests: a stone floor whose top is unit row FLOOR_ROW.
namespace DropTest {
constexpr int STONE_BLOCK = 1;
constexpr int FLOOR_ROW = 100;
// The floor's top in pixels.
constexpr double FLOOR_Y = FLOOR_ROW * 16.0;
} // namespace DropTest
