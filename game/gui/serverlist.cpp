#include "gui/serverlist.h"

#include <cctype>
#include <cmath>
#include <exception>
#include <limits>

#include "utils/kvfile.h"
#include "utils/kvjson.h"
#include "utils/kvlog.h"
#include "utils/kvpath.h"
#include "world/encodedfile.h"

using Kelvane::IString;
using Kelvane::Json;

namespace {

// A port member: an integer as it is, a floating number truncated toward zero (0 where that is no
// 32-bit number), anything else 0.
int32_t PortOfMember(const Json& value)
{
    if (value.IsIntegral()) return value.ToInt();
    if (!value.IsFloating()) return 0;
    const double d = std::trunc(value.ToDouble());
    if (!std::isfinite(d) || d < std::numeric_limits<int32_t>::min() || d > std::numeric_limits<int32_t>::max()) return 0;
    return static_cast<int32_t>(d);
}

bool OnlySpaceFrom(const std::string& text, size_t offset)
{
    for (size_t i = offset; i < text.size(); ++i)
        if (!std::isspace(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

} // namespace

IString ServerList::UserPath() { return Kelvane::Path::Join(Kelvane::File::GetPersistentDataPath(), FILE_NAME); }

int32_t ServerList::ParsePort(const std::string& text)
{
    // At most five digits: anything longer is past 65535 (leading zeros included, which no one
    // types for a port) and is never summed into an overflow.
    if (text.empty() || text.size() > 5) return 0;
    int32_t port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        port = port * 10 + (c - '0');
    }
    return IsValidPort(port) ? port : 0;
}

void ServerList::Add(const ServerListEntry& entry)
{
    // Copied before the vector may grow: the entry may live in it.
    ServerListEntry copy(entry);
    m_entries.push_back(std::move(copy));
}

bool ServerList::Remove(int32_t index)
{
    if (index < 0 || index >= Count()) return false;
    m_entries.erase(m_entries.begin() + index);
    return true;
}

std::string ServerList::ToText() const
{
    Json list = Json::MakeArray();
    for (const ServerListEntry& entry : m_entries) {
        Json object = Json::MakeObject();
        if (!entry.name.Empty()) object["name"] = entry.name.Str();
        if (!entry.address.Empty()) object["address"] = entry.address.Str();
        object["port"] = entry.port;
        list.Append(std::move(object));
    }
    return list.Dump(1, "  ");
}

bool ServerList::LoadFromText(const std::string& text)
{
    m_entries.clear();
    std::vector<std::string> diagnostics;
    size_t offset = 0;
    const Json document = Json::Parse(text, offset, &diagnostics);
    if (!diagnostics.empty() || !OnlySpaceFrom(text, offset) || !document.IsArray()) return false;
    for (const Json& element : document.Elements()) {
        ServerListEntry entry;
        if (element.IsObject()) {
            for (const Json::Member& member : element.Members()) {
                if (member.first == "name" && member.second.IsString()) entry.name = member.second.ToIString();
                else if (member.first == "address" && member.second.IsString()) entry.address = member.second.ToIString();
                else if (member.first == "port") entry.port = PortOfMember(member.second);
            }
        }
        m_entries.push_back(std::move(entry));
    }
    return true;
}

bool ServerList::Save(const IString& path) const
{
    try {
        const IString folder = Kelvane::File::GetFolderPath(path);
        if (!folder.Empty()) Kelvane::File::CheckAndMakeFolder(folder);
        if (Kelvane::File::Save(path, IString(ToText()))) return true;
    } catch (const std::exception& e) {
        Kelvane::Log::Error("%s", e.what());
    }
    Kelvane::Log::Error("Bad file when saving : %s", path.c_str());
    return false;
}

bool ServerList::Save() const
{
    try {
        return Save(UserPath());
    } catch (const std::exception& e) {
        Kelvane::Log::Error("The server list cannot be saved: %s", e.what());
        return false;
    }
}

bool ServerList::Load()
{
    try {
        return Load(UserPath());
    } catch (const std::exception& e) {
        m_entries.clear();
        Kelvane::Log::Error("The server list cannot be read: %s", e.what());
        return false;
    }
}

bool ServerList::Load(const IString& path)
{
    m_entries.clear();
    if (!Kelvane::File::IsPathExist(path)) return true;
    // Read as bytes: a NUL inside the file is part of what decides whether it is damaged.
    std::string text;
    if (!Kelvane::File::ReadQuietly(path, text)) {
        Kelvane::Log::Error("Bad file when reading : %s", path.c_str());
        return false;
    }
    if (text.empty()) return false;
    if (LoadFromText(text)) return true;
    // The next save would write the list over it: what the player (or a tool) left there is kept.
    Kelvane::Log::Warn("%s is not a JSON list of servers; the server list starts empty", path.c_str());
    WorldNS::KeepDamagedAside(path);
    return false;
}
