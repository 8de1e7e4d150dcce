#include "content/contentkinds.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "content/contentdigest.h"
#include "content/datafileprefetch.h"
#include "content/mod.h"
#include "content/modjson.h"

std::vector<const char*> KindFiles(const ContentKindTable& kinds, std::vector<const char*> ContentKindRow::*files)
{
    std::vector<const char*> out;
    for (const ContentKindRow& row : kinds) out.insert(out.end(), (row.*files).begin(), (row.*files).end());
    return out;
}

namespace {

// A data file read for a kind operation: taken from the prefetch serving this thread, or read here.
struct DataFile : DataFilePrefetch::File {
    bool parsed = false;
    bool hashed = false;
};

DataFile FetchDataFile(Mod& mod, const char* file, bool strict)
{
    DataFile got;
    DataFilePrefetch* prefetch = DataFilePrefetch::OfThisThread();
    if (prefetch && prefetch->Take(mod.modPath, file, got)) {
        got.parsed = got.hashed = true;
        return got;
    }
    const Kelvane::CheckedPath path = Kelvane::CheckedPath::Check(file);
    got.exists = !strict || mod.Exists(path);
    if (got.exists) got.text = mod.ReadFile(path, false);
    return got;
}

void ParseDataFile(DataFile& file)
{
    if (file.parsed) return;
    file.value = Kelvane::Json::Parse(file.text, file.end, &file.diagnostics);
    file.parsed = true;
}

void FoldDataFile(const DataFile& file)
{
    if (file.hashed) FoldContentMd5(file.md5);
    else FoldContentText(file.text);
}

} // namespace

Kelvane::Json ReadModDataFile(Mod& mod, const char* file)
{
    DataFile data = FetchDataFile(mod, file, false);
    Kelvane::Json value;
    if (!data.text.empty()) {
        ParseDataFile(data);
        WarnBadModJson(data.diagnostics, Kelvane::IString(file));
        value = std::move(data.value);
    }
    FoldDataFile(data);
    return value;
}

Kelvane::Json ReadModDataFileStrict(Mod& mod, const char* file)
{
    // Only files the mod has are read, and so folded into its digest.
    DataFile data = FetchDataFile(mod, file, true);
    if (!data.exists) return Kelvane::Json();
    if (data.text.find_first_not_of(" \t\r\n") == std::string::npos) {
        FoldDataFile(data);
        return Kelvane::Json();
    }
    ParseDataFile(data);
    std::vector<std::string>& diagnostics = data.diagnostics;
    if (diagnostics.empty()) {
        const size_t rest = data.text.find_first_not_of(" \t\r\n", data.end);
        if (rest != std::string::npos)
            diagnostics.push_back("unexpected text after the value at byte " + std::to_string(rest));
    }
    FoldDataFile(data);
    if (!diagnostics.empty()) throw std::runtime_error(std::string("Cannot parse ") + file + ": " + diagnostics.front());
    return std::move(data.value);
}

void ThrowReaderError(const std::string& file, const char* phase, const std::exception& cause)
{
    throw std::runtime_error(file + " " + phase + " Error:\n" + cause.what());
}
