#pragma once
// The engine library's name and version.
namespace Kelvane {
const char* EngineName();
const char* EngineVersion();
} // namespace Kelvane
