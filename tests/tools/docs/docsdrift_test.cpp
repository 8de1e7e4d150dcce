// The generated documents in docs/ are what the program registers and loads: the generator runs
// over the built game (from the build folder, where the asset store lies, with a data folder of
// its own) and each document it writes must equal the committed one byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/kvtestfiles.h"
#include "support/kvtestpaths.h"

namespace {

std::string ReadWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first line where the two texts differ, for the failure's message.
std::string FirstDifference(const std::string& committed, const std::string& generated)
{
    std::istringstream a(committed), b(generated);
    std::string x, y;
    for (int line = 1;; ++line) {
        const bool moreA = static_cast<bool>(std::getline(a, x)), moreB = static_cast<bool>(std::getline(b, y));
        if (!moreA && !moreB) return "the same lines, other line ends";
        if (x != y || moreA != moreB)
            return "line " + std::to_string(line) + ":\n  committed: " + (moreA ? x : "<end>") +
                   "\n  generated: " + (moreB ? y : "<end>");
    }
}

TEST(DocsDrift, TheGeneratedDocumentsMatchTheProgram)
{
    const std::filesystem::path root = KvTest::TestFolder("docsdrift");
    const std::filesystem::path out = root / "docs", data = root / "data";
    std::filesystem::create_directories(out);
    std::filesystem::create_directories(data);
    const std::string command = std::string("cd \"") + KV_BUILD_DIR + "\" && XDG_DATA_HOME=\"" + data.string() +
                                "\" SDL_AUDIODRIVER=dummy \"" + KV_DOCS + "\" --out \"" + out.string() + "\" > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* name : {"lua-api.md", "commands.md"}) {
        const std::string committed = ReadWhole(std::filesystem::path(KV_SOURCE_ROOT) / "docs" / name);
        const std::string generated = ReadWhole(out / name);
        ASSERT_FALSE(generated.empty()) << name;
        EXPECT_TRUE(committed == generated)
            << "docs/" << name << " differs from what the program registers (run `ninja docs` in the build folder): "
            << FirstDifference(committed, generated);
    }
}

TEST(DocsDrift, TheGeneratorRefusesAFolderThatIsNone)
{
    const std::string base = std::string("cd \"") + KV_BUILD_DIR + "\" && \"" + KV_DOCS + "\"";
    EXPECT_EQ(std::system((base + " > /dev/null 2>&1").c_str()) >> 8, 2) << "usage";
    const std::string missing = (KvTest::TestFolder("docsdrift") / "no such folder").string();
    EXPECT_EQ(std::system((base + " --out \"" + missing + "\" > /dev/null 2>&1").c_str()) >> 8, 2);
}

} // namespace
