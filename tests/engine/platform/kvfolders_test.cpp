/*
 * Runs UserDocumentsBase under a table of environments, each row fixing the XDG_DATA_HOME and HOME
 * it sees, then compares the result, the error code and, on success, the folder left on disk. The
 * temporary root is made first, since the rows build their paths from it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "platform/kvfolders.h"
#include "support/kvtestutil.h"

namespace fs = std::filesystem;
using Kelvane::Platform::UserDocumentsBase;

namespace {
class EnvScope {
public:
    EnvScope() : m_xdg(std::getenv("XDG_DATA_HOME")), m_home(std::getenv("HOME")) {}
    ~EnvScope()
    {
        setenv("XDG_DATA_HOME", m_xdg.c_str(), 1);
        setenv("HOME", m_home.c_str(), 1);
    }

private:
    std::string m_xdg, m_home;
};
} // namespace

TEST(Folders, UserDocumentsBaseFollowsTheDataHomeRules)
{
    const fs::path root = KvTest::TempRoot() / "bases";
    fs::create_directories(root);
    // A plain file standing where a folder is needed makes both failing rows expect ENOTDIR.
    std::ofstream(root / "file") << "x";
    struct Case {
        const char* what;
        const char* xdg; // null: unset
        std::string home;
        bool ok;
        std::string expect;
        int error;
    } cases[] = {
        {"absolute data home, made with its parents", "", "", true, (root / "x" / "y" / "z").string(), 0},
        {"relative data home is ignored", "rel", (root / "h1").string(), true, (root / "h1/.local/share").string(), 0},
        {"unset data home", nullptr, (root / "h2").string(), true, (root / "h2/.local/share").string(), 0},
        {"home below a file", nullptr, (root / "file" / "h").string(), false, "", ENOTDIR},
        {"data home is a file", "", "", false, "", ENOTDIR},
    };
    for (const auto& c : cases) {
        EnvScope env;
        // These two values depend on root, and the table's bare xdg pointer would dangle if taken
        // from a temporary path, so the rows are picked by their text. The first value ends in a
        // slash that the expected path lacks.
        if (std::string(c.what) == "absolute data home, made with its parents")
            setenv("XDG_DATA_HOME", (root / "x" / "y" / "z/").c_str(), 1);
        else if (std::string(c.what) == "data home is a file")
            setenv("XDG_DATA_HOME", (root / "file").c_str(), 1);
        else if (c.xdg)
            setenv("XDG_DATA_HOME", c.xdg, 1);
        else
            unsetenv("XDG_DATA_HOME");
        if (!c.home.empty()) setenv("HOME", c.home.c_str(), 1);

        std::string path;
        // Starts at a value no row expects, so a success that leaves error unwritten fails too.
        int error = -1;
        EXPECT_EQ(UserDocumentsBase(path, error), c.ok) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        if (c.ok) {
            EXPECT_EQ(path, c.expect) << c.what;
            EXPECT_TRUE(fs::is_directory(path)) << c.what;
            struct stat st {};
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what << ": made private";
        }
    }
    // The ignored relative value must not leave a folder in the working directory either.
    EXPECT_FALSE(fs::exists("rel"));
}
