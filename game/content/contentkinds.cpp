#include "content/contentkinds.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "content/contentdigest.h"
#include "content/datafileprefetch.h"
#include "content/mod.h"
#include "content/modjson.h"
#include "utils/kvpath.h"

std::vector<const char*> KindFiles(const ContentKindTable& kinds, std::vector<const char*> ContentKindRow::*files)
{
    std::vector<const char*> out;
    for (const ContentKindRow& row : kinds) out.insert(out.end(), (row.*files).begin(), (row.*files).end());
    return out;
}

namespace {

using DataFile = DataFilePrefetch::File;

// A data file read for a kind operation: taken from the prefetch serving this thread, or read here.
DataFile FetchDataFile(Mod& mod, const char* file, bool strict)
{
    DataFile got;
    DataFilePrefetch* prefetch = DataFilePrefetch::OfThisThread();
    if (prefetch && prefetch->Take(mod.modPath, file, got)) return got;
    Kelvane::CheckedPath checkedHere;
    const Kelvane::CheckedPath& path =
        prefetch ? prefetch->SpotName(file) : (checkedHere = Kelvane::CheckedPath::Check(file));
    got.exists = !strict || (prefetch ? prefetch->Exists(mod, path) : mod.Exists(path));
    if (got.exists) {
        // Read quietly into a kept buffer with the store's digest, as a worker would; what cannot
        // be is read as before, raising its error.
        std::string local;
        std::string& buffer = prefetch ? prefetch->SpotBuffer() : local;
        const Kelvane::FixedPath asset = path.In(mod.modPath);
        if (!asset.Empty() && DataFilePrefetch::ReadInto(asset, buffer, got)) return got;
        const std::string text = mod.ReadFile(path, false);
        got.md5 = ContentMd5(text);
        DataFilePrefetch::Examine(text.data(), text.size(), got);
    }
    return got;
}

} // namespace

Kelvane::Json ReadModDataFile(Mod& mod, const char* file)
{
    DataFile data = FetchDataFile(mod, file, false);
    Kelvane::Json value;
    if (data.size > 0) {
        CheckModFileJson(data.diagnostics, data.cutShort, Kelvane::Path::Join(mod.modPath, Kelvane::IString(file)));
        value = std::move(data.value);
    }
    FoldContentMd5(data.md5);
    return value;
}

Kelvane::Json ReadModDataFileStrict(Mod& mod, const char* file)
{
    // Only files the mod has are read, and so folded into its digest.
    DataFile data = FetchDataFile(mod, file, true);
    if (!data.exists) return Kelvane::Json();
    FoldContentMd5(data.md5);
    if (data.blank) return Kelvane::Json();
    std::vector<std::string>& diagnostics = data.diagnostics;
    if (diagnostics.empty() && data.trailing != std::string::npos)
        diagnostics.push_back("unexpected text after the value at byte " + std::to_string(data.trailing));
    if (!diagnostics.empty()) throw std::runtime_error(std::string("Cannot parse ") + file + ": " + diagnostics.front());
    return std::move(data.value);
}

void ThrowReaderError(const std::string& file, const char* phase, const std::exception& cause)
{
    throw std::runtime_error(file + " " + phase + " Error:\n" + cause.what());
}
