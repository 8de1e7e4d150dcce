#pragma once
// LanguageStore: every text the game shows of its own, in the selected language. Two languages
// with fixed ids (1 "english", 2 "chinese"); English is the fallback of every missing text, and a
// content name that no language names shows its registered name.
//
// The loading thread reads the raw language files once (LoadFiles) and selects the configured
// language; the language window selects again on the main thread. Selecting builds a whole new
// text table: interface texts by key (LangKey), the numbers 0 to 1000, content names by id, and
// each mod's free texts ("modTexts").
//
// Readers get an empty text for an index outside its table (Find gives null, for callers that
// must tell the two apart, such as scripts). No lock: the loading thread owns the store until the
// game data are marked loaded, the main thread afterwards. (A name table's registered names are
// put in on its first read, under a lock of the texts' own.)
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/langkeys.h"
#include "type/kvstring.h"

class Mod;
class ModList;

// The tables of a language, besides the interface texts.
enum class LangTable : int {
    INTERFACE = 0,
    NUMBER,
    BUFF_NAME,
    ADVANCEMENT_NAME,
    ADVANCEMENT_DESCRIPTION,
    NPC_NAME,
    PROJECTILE_NAME,
    ITEM_NAME,
    ITEM_INTRODUCTION,
    ITEM_CHEMICAL_FORMULA,
    ENCHANTMENT_NAME,
    COUNT
};

// The languages: ids 1 and 2.
constexpr int LANGUAGE_COUNT = 2;
constexpr int LANGUAGE_ENGLISH = 1;
constexpr int LANGUAGE_CHINESE = 2;
// The file name of a language in paths, by id - 1.
extern const char* const LanguageFileNames[LANGUAGE_COUNT];
// The names the language window shows, by id - 1.
extern const char* const LanguageNames[LANGUAGE_COUNT];

// The texts of one selected language.
struct LanguageTexts {
    static constexpr int NUMBER_COUNT = 1001;

    Kelvane::IString defaultText;
    // The decimal texts of 0 to 1000: the same for every language, made once and shared.
    std::shared_ptr<const std::vector<Kelvane::IString>> numbers;
    std::vector<Kelvane::IString> interfaceTexts;
    // The content tables (BUFF_NAME to ENCHANTMENT_NAME): a name table is sized to its kind's id
    // count + 1; a description or formula table reaches only the highest id that has a text.
    std::array<std::vector<Kelvane::IString>, static_cast<size_t>(LangTable::COUNT)> content;
    // Whether a name table's slots that no language file filled hold their content's registered
    // name yet. They are filled on the table's first read (LanguageStore::Find): a load of many
    // mods' items would otherwise make a string of every name at each selection, shown or not.
    std::array<std::atomic<bool>, static_cast<size_t>(LangTable::COUNT)> namesMade{};
    std::mutex naming;

    // The writable tables (the number texts are not one: std::logic_error).
    std::vector<Kelvane::IString>& Table(LangTable table);
    const std::vector<Kelvane::IString>& Table(LangTable table) const;
};

class LanguageStore {
public:
    static LanguageStore& GetInstance();

    // The mods whose language files are read and whose names are looked up; set by the loading
    // thread before LoadFiles. Null: no mod files.
    void SetModList(const ModList* mods) { m_mods = mods; }
    const ModList* GetModList() const { return m_mods; }

    // Reads the base files ("assets/languages/<name>.json") and every mod's
    // "languages/<name>.json" (not folded into the mod's digest). Missing files read as empty.
    void LoadFiles();
    // The raw texts LoadFiles keeps; also how tests give the store its files.
    void SetBaseFile(int languageId, std::string text);
    void SetModFile(const std::string& modId, int languageId, std::string text);
    void ClearFiles();

    // Builds the texts of the language and makes it current. An id other than 1 and 2 throws
    // std::out_of_range "invalid array<T, N> subscript" and changes nothing. A key or content name
    // that does not resolve throws std::runtime_error "Language Loading Error..." (the texts
    // stored before it stay). A document that does not parse whole is logged and not used, except
    // for English, whose readable part still serves.
    void Select(int languageId);
    // Select for the player's choice while the game runs: a language that fails is logged and
    // English serves instead, so a damaged file never ends the game. Returns whether the asked
    // language was selected.
    bool SelectOrEnglish(int languageId);
    int GetLanguageId() const { return m_languageId; }
    // The language's name in its own tongue: the base file's top-level "name" text when it has a
    // non-empty one, else its name in LanguageNames (also for an id other than 1 and 2: "").
    std::string OwnName(int languageId) const;
    bool HasTexts() const { return m_texts != nullptr; }
    // Drops the current table and the mods' free texts (the game data's release).
    void Reset();

    // The text at the index: an interface text by LangKey, a number 0..1000, a content id.
    // An empty text, a missing table or an index outside the table gives the empty default.
    const Kelvane::IString& Get(LangTable table, int index) const;
    // Read for every chat line: a text the table holds is taken in place, the rest as Get has it.
    const Kelvane::IString& Text(int key) const
    {
        if (m_texts && key >= 0 && static_cast<size_t>(key) < m_texts->interfaceTexts.size()) {
            const Kelvane::IString& text = m_texts->interfaceTexts[static_cast<size_t>(key)];
            if (!text.Empty()) return text;
        }
        return Get(LangTable::INTERFACE, key);
    }
    // The interface text that shows the count: the singular key's text for a count of 1 or -1
    // when the language has one, else the key's (the plural form, and every count's form in a
    // language without plurals).
    const Kelvane::IString& CountText(int key, int singularKey, long long count) const
    {
        if (count == 1 || count == -1) {
            const Kelvane::IString& one = Text(singularKey);
            if (!one.Empty()) return one;
        }
        return Text(key);
    }
    const Kelvane::IString& Number(int n) const { return Get(LangTable::NUMBER, n); }
    // The slot itself, or null when there is no table or the index is outside it.
    const Kelvane::IString* Find(LangTable table, int index) const;
    // An item's description with the two characters \n turned into line breaks.
    std::string ItemDescription(int itemId) const;

    // A mod's free text of the key, or null.
    const std::string* ModText(const Mod& mod, const std::string& key) const;

private:
    LanguageStore() = default;
    void Build(int languageId, LanguageTexts& texts);
    void ReadMod(const Mod& mod, int languageId, LanguageTexts& texts);

    const ModList* m_mods = nullptr;
    std::array<std::string, LANGUAGE_COUNT> m_baseFiles;
    std::unordered_map<std::string, std::array<std::string, LANGUAGE_COUNT>> m_modFiles;
    std::unique_ptr<LanguageTexts> m_texts;
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> m_modTexts;
    int m_languageId = 0;
};

// The key of a name, or -1 when it is not one.
int FindLangKey(const std::string& name);

// Turns every backslash followed by n into a line break.
std::string UnescapeNewlines(std::string text);

// The caption list of "assets/Captions.json": the strings of its top-level array.
extern std::vector<std::string> g_captions;
// Reads it once (the game run, before the client is built); a missing, empty or non-array
// document leaves the list as it was.
void LoadCaptions();
void LoadCaptionsFromText(const std::string& text);
