#include "utils/kvdebugconfig.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "utils/kvfile.h"
#include "utils/kvlog.h"
#include "utils/kvpath.h"

#ifndef KV_CHECKOUT_DIR
#define KV_CHECKOUT_DIR ""
#endif

namespace Kelvane {

DebugConfig g_debugConfig;

IString DebugConfig::CheckoutFolder() { return IString(KV_CHECKOUT_DIR); }

std::vector<std::pair<IString, IString>> DebugConfig::CheckoutSources(const IString& checkout)
{
    if (checkout.Empty()) return {};
    return {{Path::Join(checkout, "assets_src"), IString()}, {Path::Join(checkout, "mods"), IString("mods")}};
}

void DebugConfig::Reload()
{
    // The file is optional: where nothing is there, there is no configuration and nothing to
    // report. Anything else that cannot be read (a folder, no access) is logged by the read.
    std::error_code error;
    if (std::filesystem::status(FILE_PATH, error).type() == std::filesystem::file_type::not_found) return;
    IString text;
    if (!File::Open(FILE_PATH, text) || text.Empty()) return;
    std::vector<std::string> diagnostics;
    Json parsed;
    try {
        parsed = Json::Load(text.Str(), &diagnostics);
    } catch (const std::exception& e) {
        diagnostics.push_back(e.what());
    }
    // A damaged file is no configuration at all: half of one could switch on options that the
    // rest of the file would have switched off.
    if (!diagnostics.empty()) {
        for (const std::string& d : diagnostics) Log::Error("%s: %s", FILE_PATH, d.c_str());
        parsed = Json();
    }
    m_json = std::move(parsed);
}

Json& DebugConfig::GetJson()
{
    if (m_json.IsNull()) Reload();
    if (m_json.IsNull()) Reload();
    return m_json;
}

bool DebugConfig::HasConfig()
{
    if (!m_json.IsNull()) return true;
    Reload();
    return !m_json.IsNull();
}

} // namespace Kelvane
