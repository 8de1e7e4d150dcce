/*
 * Parses JSON leniently and turns the parser's diagnostics into a single logged warning or, for a
 * mod's file whose parse was cut short, an exception. Both parse functions collect the diagnostics
 * first and hand them with the path to a checking function, which also serves callers that already
 * have a finished parse.
 */
#include "content/modjson.h"

#include <stdexcept>
#include <vector>

#include "utils/kvjsonstop.h"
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

Kelvane::Json ParseModFileJson(const std::string& text, const Kelvane::IString& path)
{
    std::vector<std::string> diagnostics;
    bool cutShort = false;
    size_t end = 0;
    Kelvane::Json value = Kelvane::ParseJsonNotingStop(text.data(), text.size(), end, &diagnostics, cutShort);
    // Throws before the return, so a partly read value never reaches the caller.
    CheckModFileJson(diagnostics, cutShort, path);
    return value;
}

void CheckModFileJson(const std::vector<std::string>& diagnostics, bool cutShort, const Kelvane::IString& path)
{
    // Diagnostics alone never refuse a file; only cutShort does.
    if (!cutShort) {
        WarnBadModJson(diagnostics, path);
        return;
    }
    // The stop's own diagnostic is the last one: those before it were lenient.
    throw std::runtime_error(std::string("Bad JSON in ") + path.Str() + ": " +
                             (diagnostics.empty() ? std::string("the text ends early") : diagnostics.back()));
}
