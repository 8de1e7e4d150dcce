#pragma once
// Helpers shared by the test programs.
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <string>

namespace KvTest {
// The temporary folder of this test process; XDG_DATA_HOME is TempRoot()/"data".
const std::filesystem::path& TempRoot();

// The text of the exception of type E that fn throws. Any other exception, or none, fails the
// test; the text is then "" or "<no exception>".
template <class E = std::exception, class F>
std::string ThrownText(F&& fn)
{
    try {
        try {
            fn();
        } catch (const E& e) {
            return e.what();
        }
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception type: " << e.what();
        return "";
    }
    ADD_FAILURE() << "nothing was thrown";
    return "<no exception>";
}
} // namespace KvTest
