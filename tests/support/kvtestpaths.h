#pragma once
// Where the tests find the checkout, the build and the programs they run. The values come from
// the build (kvtestpaths.cpp.in), compiled once into the support library rather than defined on
// every test's command line, so that compiled tests do not depend on the folder of the checkout.

namespace KvTest {
const char* TestDataDir();     // tests/data
const char* SourceRoot();      // the checkout
const char* BuildRoot();       // the build folder, where the asset store lies
const char* DefaultFontFile(); // the engine's default font, as the build found it
const char* SpriteSampleProgram();
const char* UiShotProgram();
const char* RegionProgram();
const char* DocsProgram();
} // namespace KvTest

#define KV_TEST_DATA_DIR (::KvTest::TestDataDir())
#define KV_SOURCE_ROOT (::KvTest::SourceRoot())
#define KV_BUILD_ROOT (::KvTest::BuildRoot())
#define KV_BUILD_DIR (::KvTest::BuildRoot())
#define KV_DEFAULT_FONT_FILE (::KvTest::DefaultFontFile())
#define KV_SPRITESAMPLE (::KvTest::SpriteSampleProgram())
#define KV_UISHOT (::KvTest::UiShotProgram())
#define KV_REGION (::KvTest::RegionProgram())
#define KV_DOCS (::KvTest::DocsProgram())
