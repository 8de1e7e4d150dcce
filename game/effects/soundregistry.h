#pragma once
// SoundRegistry: the sounds and sound groups that mods name in "data\sounds.json" and
// "data\sound_config.json". Every sound and group gets an id from the name registries of its kind
// (register phase); the initialize phase loads each sound's audio into the engine once and fills
// the groups. From then on sounds are played by id: client code marks a sound pending and the
// client's sound player plays it in its next update.
//
// Filled on the loading thread before the game data are marked loaded; afterwards read, and its
// pending marks set and cleared, on the main thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "content/contentstore.h"

namespace Kelvane {
class Json;
}
class Mod;

class SoundRegistry : public ContentStore {
public:
    struct Record {
        // The engine's sound-effect id; 0 = none (also while no audio device is open).
        uint32_t soundEffectId = 0;
        bool pending = false;
    };

    SoundRegistry();
    ~SoundRegistry() override;

    // Names the mod's sounds and groups. Errors read "data\sounds.json Register Error:\n..." and
    // "data\sound_config.json Register Error:\n...".
    void Register(Mod& mod);
    // Loads the mod's sounds, then fills its groups. Errors read "... Initialize Error:\n...".
    void Initialize(Mod& mod);
    void InitializeSounds(Mod& mod);
    void InitializeGroups(Mod& mod);

    // Slot 0 holds no sound; valid ids are 1 to SoundCount() - 1.
    int SoundCount() const { return static_cast<int>(m_records.size()); }
    int GroupCount() const { return static_cast<int>(m_groups.size()); }
    bool IsSound(int id) const { return id > 0 && id < SoundCount(); }
    Record& GetRecord(int id) { return m_records.at(static_cast<size_t>(id)); }
    const Record& GetRecord(int id) const { return m_records.at(static_cast<size_t>(id)); }
    // The group's sound ids; an unknown id gives an empty list.
    const std::vector<int32_t>& GetGroup(int id) const;

private:
    void ResizeRecords();
    void ResizeGroups();

    std::vector<Record> m_records;
    std::vector<std::vector<int32_t>> m_groups;
};

// The registry while the game data exist, else null.
extern SoundRegistry* g_soundRegistry;

// The sound-configuration readers' parts, for the registry and its fuzz target: the sound names
// of a "data\sounds.json" document and the group names and members of a "data\sound_config.json"
// document, in document order (members of an object in the JSON object's order). Anything that is
// not an object where one is expected is skipped.
struct SoundDefinition {
    std::string name;
    std::string path;
    bool kvResource = false;
};
std::vector<SoundDefinition> ReadSoundDefinitions(const Kelvane::Json& document);
struct SoundGroupDefinition {
    std::string name;
    // The member names; elements that are not strings are left out.
    std::vector<std::string> sounds;
    bool isArray = false;
};
std::vector<SoundGroupDefinition> ReadSoundGroupDefinitions(const Kelvane::Json& document);

// One track of the game's music list.
struct MusicRecord {
    std::string name;
    std::string topic;
    std::string author;
    // The audio file below "assets"; empty when the list names none.
    std::string path;
};
constexpr int MUSIC_TABLE_SIZE = 30;
extern std::array<MusicRecord, MUSIC_TABLE_SIZE> g_musicTable;

// Reads "assets/musics/musics.json" into g_musicTable; a music name that is not in the music
// name table throws std::runtime_error "Cannot get string key from mapper:\n%s\n".
void LoadMusicList();
void LoadMusicListFromText(const std::string& text);
void ClearMusicList();
// How the menus name a track: "name - author", the name alone without an author, nothing without
// a name.
std::string MusicTitle(const MusicRecord& track);
