#pragma once
// Helpers shared by the test programs.
#include <filesystem>

namespace KvTest {
// The temporary folder of this test process; XDG_DATA_HOME is TempRoot()/"data".
const std::filesystem::path& TempRoot();
} // namespace KvTest
