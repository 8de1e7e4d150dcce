/*
 * Turns the mods' sound documents into ids, loaded audio and group lists, and reads the game's
 * music list. Register gives the names their ids and grows the record and group tables to match;
 * Initialize reads the same documents again, stores the engine's id in each sound's record and
 * appends member ids to the groups. A mod's Register has to come before its Initialize, which
 * looks up those names and indexes those rows. The music list is independent of the registry: it
 * goes into a fixed global array indexed by music id.
 */
#include "effects/soundregistry.h"

#include <exception>
#include <stdexcept>

#include "audio/kvaudio.h"
#include "content/builtinnames.h"
#include "content/contentkinds.h"
#include "content/enumnametables.h"
#include "content/jsonids.h"
#include "content/loadingprogress.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/pathutils.h"
#include "utils/kvassetmanager.h"
#include "utils/kvjson.h"
#include "utils/kvlog.h"
#include "utils/kvpath.h"

using Kelvane::IString;
using Kelvane::Json;

SoundRegistry* g_soundRegistry = nullptr;
std::array<MusicRecord, MUSIC_TABLE_SIZE> g_musicTable;

namespace {

constexpr const char* kSoundsFile = "data\\sounds.json";
constexpr const char* kSoundConfigFile = "data\\sound_config.json";

// GetGroup returns a reference, so an unknown id needs an empty list that outlives the call.
const std::vector<int32_t> kNoGroup;

// The name as the completion tries know it: bare for the base mod, else with the mod's prefix.
std::string FullName(const Mod& mod, int kind, const std::string& name)
{
    return mod.isBase ? name : mod.registries[static_cast<size_t>(kind)].Prefix() + name;
}

// The sound's audio bytes: below the shared "assets" folder, or below the mod's own folder. A
// path that would leave its folder reads as no bytes.
Kelvane::Bytes ReadSoundBytes(Mod& mod, const SoundDefinition& sound)
{
    if (!sound.kvResource) {
        const std::string data = mod.ReadFile(Kelvane::CheckedPath::Check(IString(sound.path)), false);
        return Kelvane::Bytes(data.data(), static_cast<int>(data.size()));
    }
    // The check and the join below both use the normalized path, so the path that is tested is the
    // one that is opened.
    const IString relative = NormalizePath(IString(sound.path));
    if (!Kelvane::Path::IsSafeRelativePath(relative)) {
        Kelvane::Log::Warn("Refused a sound path that leaves the asset folder: %s", sound.path.c_str());
        return Kelvane::Bytes();
    }
    return Kelvane::AssetManager::ReadAsBytes(Kelvane::Path::Join("assets", relative));
}

} // namespace

std::vector<SoundDefinition> ReadSoundDefinitions(const Json& document)
{
    std::vector<SoundDefinition> sounds;
    if (!document.IsArray()) return sounds;
    for (const Json& element : document.Elements()) {
        if (!element.IsObject()) continue;
        // One element may declare several sounds. A member whose value is not an object still
        // gives a definition, with an empty path and kvResource false: [{"a": {"path": "x"}, "b":
        // 1}] yields "a" with path "x" and "b" without a path. Both names therefore get ids at
        // registration.
        for (const Json::Member& member : element.Members()) {
            SoundDefinition sound;
            sound.name = member.first;
            if (member.second.IsObject()) {
                if (const Json* path = member.second.TryGetMember("path")) sound.path = path->ToString();
                if (const Json* resource = member.second.TryGetMember("kvResource")) sound.kvResource = resource->ToBool();
            }
            sounds.push_back(std::move(sound));
        }
    }
    return sounds;
}

std::vector<SoundGroupDefinition> ReadSoundGroupDefinitions(const Json& document)
{
    std::vector<SoundGroupDefinition> groups;
    const Json* list = document.IsObject() ? document.TryGetMember("soundGroup") : nullptr;
    // A document without a "soundGroup" array means no groups rather than an error.
    if (!list || !list->IsArray()) return groups;
    for (const Json& element : list->Elements()) {
        if (!element.IsObject()) continue;
        for (const Json::Member& member : element.Members()) {
            SoundGroupDefinition group;
            group.name = member.first;
            // A group whose value is not an array is kept with no members: its name still gets an
            // id, and a draw from it gives 0.
            group.isArray = member.second.IsArray();
            if (group.isArray)
                for (const Json& sound : member.second.Elements())
                    if (sound.IsString()) group.sounds.push_back(sound.ToString());
            groups.push_back(std::move(group));
        }
    }
    return groups;
}

// Both tables start with one row for id 0, so that an id is its own index without an offset. The
// global points to the registry made last.
SoundRegistry::SoundRegistry() : m_records(1), m_groups(1) { g_soundRegistry = this; }

SoundRegistry::~SoundRegistry()
{
    // Engine ids are given back only while the engine is open; 0 marks a record that holds no
    // audio.
    if (Kelvane::g_audio.IsOpened())
        for (const Record& record : m_records)
            if (record.soundEffectId != 0) Kelvane::g_audio.UnloadSoundEffectByID(record.soundEffectId);
    // If another registry has taken over the global meanwhile, its pointer must stay.
    if (g_soundRegistry == this) g_soundRegistry = nullptr;
}

// Sized from the root registry because ids index one table shared by the mods, plus one for row 0:
// 40 names need 41 rows. Growing keeps the rows already filled but may move them, so a Record
// reference must not be held across a Register call.
void SoundRegistry::ResizeRecords() { m_records.resize(static_cast<size_t>(RootRegistry(ModKind::SOUND).Count()) + 1); }

void SoundRegistry::ResizeGroups()
{
    m_groups.resize(static_cast<size_t>(RootRegistry(ModKind::SOUND_GROUP).Count()) + 1);
}

const std::vector<int32_t>& SoundRegistry::GetGroup(int id) const
{
    if (id < 0 || static_cast<size_t>(id) >= m_groups.size()) return kNoGroup;
    return m_groups[static_cast<size_t>(id)];
}

// Each file has a try block of its own, so that the error names the file that failed. A mod
// without one of the files just skips that half. Names are entered twice: in the mod's registry as
// written, and in the completion trie with the mod's prefix.
void SoundRegistry::Register(Mod& mod)
{
    try {
        if (mod.Exists(Kelvane::CheckedPath::Check(kSoundsFile))) {
            for (const SoundDefinition& sound : ReadSoundDefinitions(ReadModDataFile(mod, kSoundsFile))) {
                mod.registries[ModKind::SOUND].Register(sound.name);
                CompletionTrie(TrieKind::SOUNDS).Insert(FullName(mod, ModKind::SOUND, sound.name));
            }
            // Done once the file's names are all in; Initialize relies on these rows, since
            // GetRecord throws for an id beyond the table.
            ResizeRecords();
        }
    } catch (const std::exception& e) {
        ThrowReaderError(kSoundsFile, "Register", e);
    }
    try {
        if (mod.Exists(Kelvane::CheckedPath::Check(kSoundConfigFile))) {
            for (const SoundGroupDefinition& group : ReadSoundGroupDefinitions(ReadModDataFile(mod, kSoundConfigFile))) {
                mod.registries[ModKind::SOUND_GROUP].Register(group.name);
                CompletionTrie(TrieKind::SOUND_GROUPS).Insert(FullName(mod, ModKind::SOUND_GROUP, group.name));
            }
            ResizeGroups();
        }
    } catch (const std::exception& e) {
        ThrowReaderError(kSoundConfigFile, "Register", e);
    }
}

void SoundRegistry::Initialize(Mod& mod)
{
    try {
        InitializeSounds(mod);
    } catch (const std::exception& e) {
        ThrowReaderError(kSoundsFile, "Initialize", e);
    }
    // Groups need only the ids given out by Register, not the loaded audio, so they are filled on
    // a silent machine as well.
    try {
        InitializeGroups(mod);
    } catch (const std::exception& e) {
        ThrowReaderError(kSoundConfigFile, "Initialize", e);
    }
}

void SoundRegistry::InitializeSounds(Mod& mod)
{
    if (!mod.Exists(Kelvane::CheckedPath::Check(kSoundsFile))) return;
    const std::vector<SoundDefinition> sounds = ReadSoundDefinitions(ReadModDataFile(mod, kSoundsFile));
    // Without an audio device nothing can be decoded; the game runs silent.
    const bool audio = Kelvane::g_audio.IsOpened();
    if (!audio && !sounds.empty())
        Kelvane::Log::Warn("No audio device: the %d sounds of the mod %s stay silent", static_cast<int>(sounds.size()),
                           mod.modId.c_str());
    int done = 0;
    for (const SoundDefinition& sound : sounds) {
        const int id = mod.registries[ModKind::SOUND].GetID(sound.name);
        if (audio) {
            const Kelvane::Bytes bytes = ReadSoundBytes(mod, sound);
            // The bytes are needed only for this call; afterwards the record's engine id is all
            // the registry keeps of the audio.
            GetRecord(id).soundEffectId = Kelvane::g_audio.LoadSoundEffectFromMemory(bytes);
        }
        // Counted with or without audio, so the progress reaches its end either way: three sounds
        // report 1, 2 and 3 of 3.
        SetLoadingCounts(++done, static_cast<int>(sounds.size()));
    }
}

void SoundRegistry::InitializeGroups(Mod& mod)
{
    if (!mod.Exists(Kelvane::CheckedPath::Check(kSoundConfigFile))) return;
    const NameIdMapper& sounds = mod.registries[ModKind::SOUND];
    for (const SoundGroupDefinition& group : ReadSoundGroupDefinitions(ReadModDataFile(mod, kSoundConfigFile))) {
        const int groupId = mod.registries[ModKind::SOUND_GROUP].GetID(group.name);
        // Members are appended to what the row holds and repeats are kept. A group listing "a",
        // "a", "b" has three entries, so RandomSoundOfGroup picks "a" for two of the three
        // indices.
        std::vector<int32_t>& members = m_groups.at(static_cast<size_t>(groupId));
        for (const std::string& name : group.sounds) {
            const int id = sounds.GetID(name);
            // Only positive ids get in, so a draw from a group with members never yields the 0
            // that stands for no sound.
            if (id > 0) members.push_back(id);
        }
    }
}

void ClearMusicList()
{
    for (MusicRecord& record : g_musicTable) record = MusicRecord();
}

// Writes over the tracks that the text names and leaves the other rows as they were;
// ClearMusicList is what empties the table. Empty text or a document that is not an array changes
// nothing. An unknown name throws in the middle of the list, and the tracks read before it stay in
// the table.
void LoadMusicListFromText(const std::string& text)
{
    if (text.empty()) return;
    const Json document = Json::Load(text);
    if (!document.IsArray()) return;
    const int count = document.Size();
    int position = 0;
    for (const Json& element : document.Elements()) {
        if (element.IsObject()) {
            for (const Json::Member& member : element.Members()) {
                const int32_t index = EnumNames::MusicId.Get(member.first);
                // The id is used as an array index below, so anything outside 0 to 29 has to end
                // here, reported as an unknown key.
                if (index < 0 || index >= MUSIC_TABLE_SIZE) ThrowMapperKeyError(member.first);
                MusicRecord& record = g_musicTable[static_cast<size_t>(index)];
                const Json& value = member.second;
                record.name = value["name"].ToString();
                record.topic = value["topic"].ToString();
                record.author = value["author"].ToString();
                record.path = value["path"].ToString();
            }
        }
        // Reported before the element is counted, so a list of five ends at 4 of 5. Elements that
        // are not objects count too, as the total includes them.
        SetLoadingCounts(position, count);
        ++position;
    }
}

std::string MusicTitle(const MusicRecord& track)
{
    if (track.name.empty()) return "";
    return track.author.empty() ? track.name : track.name + " - " + track.author;
}

// If the asset reads as empty text, the table stays as it is.
void LoadMusicList() { LoadMusicListFromText(Kelvane::AssetManager::ReadAsString("assets/musics/musics.json").Str()); }
