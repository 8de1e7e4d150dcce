#include "script/luascriptfiles.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>

#include "utils/kvassetmanager.h"

namespace Kelvane {
namespace LuaScriptFiles {

namespace {

namespace fs = std::filesystem;

struct Entry {
    std::string source; // the source file in development mode; empty when served from the store
    fs::file_time_type time;
    uintmax_t size = 0;
    IString text;
};

struct Table {
    std::mutex mutex;
    std::unordered_map<std::string, Entry> entries; // by asset path
};

Table& Files()
{
    static Table* table = new Table(); // outlives every static VM
    return *table;
}

bool Stat(const std::string& source, fs::file_time_type& time, uintmax_t& size)
{
    std::error_code error;
    time = fs::last_write_time(source, error);
    if (error) return false;
    size = fs::file_size(source, error);
    return !error;
}

} // namespace

IString BuiltinScriptText(const IString& assetPath)
{
    Table& files = Files();
    const std::string key = assetPath.Str();
    {
        std::lock_guard<std::mutex> lock(files.mutex);
        auto it = files.entries.find(key);
        if (it != files.entries.end()) {
            const Entry& kept = it->second;
            if (kept.source.empty()) return kept.text;
            fs::file_time_type time;
            uintmax_t size = 0;
            if (Stat(kept.source, time, size) && time == kept.time && size == kept.size) return kept.text;
        }
    }
    Entry entry;
    if (AssetManager::IsDevMode()) entry.source = AssetManager::FindSourceFile(assetPath).Str();
    // Looked at before the read: a change made while reading shows at the next one.
    const bool stated = entry.source.empty() || Stat(entry.source, entry.time, entry.size);
    entry.text = AssetManager::ReadAsString(assetPath);
    if (!stated || entry.text.Empty()) return entry.text;
    std::lock_guard<std::mutex> lock(files.mutex);
    files.entries[key] = entry;
    return entry.text;
}

void Clear()
{
    Table& files = Files();
    std::lock_guard<std::mutex> lock(files.mutex);
    files.entries.clear();
}

} // namespace LuaScriptFiles
} // namespace Kelvane
