#pragma once
// ServerList: the servers the player saved for multiplayer, in the order they were added, kept in
// "servers.json" in the per-user data folder: one JSON array of {"name", "address", "port"}
// objects (an empty name or address is left out; the port is always written).
//
// Reading is forgiving about the members (a missing one reads empty or 0, a floating port is
// truncated toward zero, an element that is not an object is a server with nothing filled in), but
// a file that is not a JSON array at all would be lost by the next save: it is moved aside to
// "servers.json.damaged" and the list starts empty. Every change is written at once (temporary
// file, flush, rename), so a kill leaves the old list or the new one.
//
// A port is a whole decimal number from 1 to 65535; the add dialog takes no other, and a file
// holding another (written by hand) keeps it, shows it and is refused at the join, never wrapped
// to 16 bits. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "net/serverlistentry.h"
#include "type/kvstring.h"

class ServerList {
public:
    static constexpr const char* FILE_NAME = "servers.json";
    static constexpr int32_t MIN_PORT = 1;
    static constexpr int32_t MAX_PORT = 65535;

    // "servers.json" in the per-user data folder.
    static Kelvane::IString UserPath();

    // The port a text names: a whole decimal number (no sign, no spaces, no other characters) from
    // 1 to 65535; 0 for any other text.
    static int32_t ParsePort(const std::string& text);
    static bool IsValidPort(int64_t port) { return port >= MIN_PORT && port <= MAX_PORT; }

    // Appends a copy (the entry may be one of the list's own).
    void Add(const ServerListEntry& entry);
    // Removes the entry at the index, the later ones moving down; false for an index outside.
    bool Remove(int32_t index);
    // Writes the list to the file; false (logged "Bad file when saving : %s") when it cannot.
    bool Save() const;
    bool Save(const Kelvane::IString& path) const;
    // Empties the list and reads the file. A missing file gives an empty list and true; an empty
    // or unreadable one an empty list and false; a damaged one (see above) is moved aside, the
    // list stays empty and the answer is false.
    bool Load();
    bool Load(const Kelvane::IString& path);

    // The file's text, and reading one: false (the list empty) when the text is not a JSON array.
    std::string ToText() const;
    bool LoadFromText(const std::string& text);

    const std::vector<ServerListEntry>& Entries() const { return m_entries; }
    int32_t Count() const { return static_cast<int32_t>(m_entries.size()); }
    void Clear() { m_entries.clear(); }

private:
    std::vector<ServerListEntry> m_entries;
};
