#include "content/modjson.h"

#include <vector>

#include "utils/kvlog.h"

Kelvane::Json ParseModJson(const std::string& text, const Kelvane::IString& path)
{
    std::vector<std::string> diagnostics;
    Kelvane::Json value = Kelvane::Json::Load(text, &diagnostics);
    WarnBadModJson(diagnostics, path);
    return value;
}

void WarnBadModJson(const std::vector<std::string>& diagnostics, const Kelvane::IString& path)
{
    // One line is enough to find the fault; a broken file can produce many.
    if (!diagnostics.empty())
        Kelvane::Log::Warn("Bad JSON in %s: %s%s", path.c_str(), diagnostics.front().c_str(),
                           diagnostics.size() > 1 ? " (and more)" : "");
}
