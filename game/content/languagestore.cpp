/*
 * Keeps the raw JSON texts of each language and mod, and builds from them the tables that answer
 * every text lookup. LoadFiles gathers the raw texts. Select then has Build read the base
 * documents and after them the mods' documents, in list order. A slot keeps the first text it
 * gets, so the order of reading is the order of precedence. Find and Get read the finished tables,
 * and the first read of a name table fills its gaps from the root registries. The registries must
 * therefore be filled before Select, which sizes the name tables by their counts.
 */
#include "content/languagestore.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "content/jsonids.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "utils/kvassetmanager.h"
#include "utils/kvjson.h"
#include "utils/kvlog.h"

using Kelvane::IString;
using Kelvane::Json;

// The order must follow the language ids: id 2 takes slot 1, so it reads "chinese.json" both in
// the assets and in a mod.
const char* const LanguageFileNames[LANGUAGE_COUNT] = {"english", "chinese"};
const char* const LanguageNames[LANGUAGE_COUNT] = {"English", "Chinese"};
std::vector<std::string> g_captions;

namespace {

// Handed out by address from Find and by reference from Get, so it has to outlive every language
// table.
const IString kEmpty;

// Built on the first call from LangKeyNames; a key's value is its position there, which is also
// its slot in interfaceTexts. Should a name be listed twice, emplace keeps the first position.
const std::unordered_map<std::string, int>& LangKeyTable()
{
    static const std::unordered_map<std::string, int> table = [] {
        std::unordered_map<std::string, int> t;
        for (int i = 0; i < LANG_KEY_COUNT; ++i) t.emplace(LangKeyNames[i], i);
        return t;
    }();
    return table;
}

// Measures the result with a first snprintf, then writes it with a second. The format must take an
// int and two strings in exactly this order; a failed measurement gives an empty string.
std::string Format(const char* format, int id, const std::string& reading, const std::string& error)
{
    const int n = std::snprintf(nullptr, 0, format, id, reading.c_str(), error.c_str());
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    // The extra byte is for the terminator, which falls on the string's own closing null.
    std::snprintf(&out[0], out.size() + 1, format, id, reading.c_str(), error.c_str());
    return out;
}

// A language document; a damaged one (text left over or not understood) is logged. English keeps
// what could be read, another language is not used at all, so that English serves in its place.
bool ParseDocument(const std::string& text, int languageId, const std::string& what, Json& out)
{
    // An empty text stands for a file that does not exist, so it is passed over without a log
    // line.
    if (text.empty()) return false;
    std::vector<std::string> diagnostics;
    out = Json::Load(text, &diagnostics);
    if (diagnostics.empty()) return true;
    if (languageId == LANGUAGE_ENGLISH) {
        Kelvane::Log::Warn("The language file %s is damaged (%s); its readable part is used", what.c_str(),
                           diagnostics.front().c_str());
        return true;
    }
    Kelvane::Log::Error("The language file %s is damaged (%s); English texts serve in its place", what.c_str(),
                        diagnostics.front().c_str());
    // The readable part is already in out at this point; the false result is what keeps the caller
    // from using it.
    return false;
}

// A table shorter than growTo grows to reach the index (an id of the table's kind).
void StoreIfEmpty(std::vector<IString>& table, int index, const Json& value, bool unescape, size_t growTo = 0)
{
    // A skipped value leaves the slot as it was, so a document read later can still fill it.
    if (index < 0 || !value.IsString()) return;
    if (static_cast<size_t>(index) >= table.size()) {
        // With the default growTo of 0 a table never grows. With 3 slots and a growTo of 10, index
        // 5 enlarges the table to 6 slots, while index 10 is dropped.
        if (static_cast<size_t>(index) >= growTo) return;
        table.resize(static_cast<size_t>(index) + 1);
    }
    IString& slot = table[static_cast<size_t>(index)];
    // The first text wins, which is what makes the calling order a precedence. A stored empty
    // string does not count as a text, so a later document may still replace it.
    if (!slot.Empty()) return;
    slot = IString(unescape ? UnescapeNewlines(value.ToString()) : value.ToString());
}

// The interface texts of one base document: "ui", an array of [key, text].
void ReadInterfaceTexts(const Json& document, int languageId, LanguageTexts& texts)
{
    const Json* ui = document.TryGetMember("ui");
    if (!ui || !ui->IsArray()) return;
    for (const Json& entry : ui->Elements()) {
        if (!entry.IsArray() || entry.Size() < 1) continue;
        const std::string key = entry[0].ToString();
        const auto found = LangKeyTable().find(key);
        if (found == LangKeyTable().end()) {
            // The key is checked before the entry's length, so an unknown key ends the selection
            // even when it comes without a text.
            const std::string error = "Cannot get value from key: \"" + key + "\"\n";
            // The id in the message is that of the language being selected, also while its English
            // fallback document is being read.
            throw std::runtime_error(Format("Language Loading Error.\nLanguage Id: %d\nReading: %s\nError:\n%s",
                                            languageId, "ui", error));
        }
        if (entry.Size() >= 2) StoreIfEmpty(texts.interfaceTexts, found->second, entry[1], true);
    }
}

// Maps one array of a mod's document to its tables. Each element is [content name, text, second
// text]; the name is resolved to an id in the registry of the given kind, and that id is the slot
// in both tables.
struct ModSection {
    const char* member;
    int kind;
    LangTable first;
    LangTable second; // COUNT: the element has no second text
};

// Rows are read in this order. "items" and "chemicalFormulas" both resolve item names, so an
// item's formula lands at the same id as its name and introduction.
const ModSection kModSections[] = {
    {"items", ModKind::ITEM, LangTable::ITEM_NAME, LangTable::ITEM_INTRODUCTION},
    {"buffs", ModKind::BUFF, LangTable::BUFF_NAME, LangTable::COUNT},
    {"advancements", ModKind::ADVANCEMENT, LangTable::ADVANCEMENT_NAME, LangTable::ADVANCEMENT_DESCRIPTION},
    {"npcs", ModKind::NPC, LangTable::NPC_NAME, LangTable::COUNT},
    {"enchantments", ModKind::ENCHANTMENT, LangTable::ENCHANTMENT_NAME, LangTable::COUNT},
    {"projectiles", ModKind::PROJECTILE, LangTable::PROJECTILE_NAME, LangTable::COUNT},
    {"chemicalFormulas", ModKind::ITEM, LangTable::ITEM_CHEMICAL_FORMULA, LangTable::COUNT},
};

// Pairs a name table with the registry kind whose names fill its gaps.
struct NamingPass {
    int kind;
    LangTable table;
};

// These rows decide three things: which tables Build sizes in advance, which it marks as still to
// be named, and which registry MakeNames reads. A new name table also needs a row in kTableSizes,
// or Build will not give it a slot for each id.
const NamingPass kNamingPasses[] = {
    {ModKind::ITEM, LangTable::ITEM_NAME},     {ModKind::BUFF, LangTable::BUFF_NAME},
    {ModKind::ADVANCEMENT, LangTable::ADVANCEMENT_NAME}, {ModKind::NPC, LangTable::NPC_NAME},
    {ModKind::ENCHANTMENT, LangTable::ENCHANTMENT_NAME}, {ModKind::PROJECTILE, LangTable::PROJECTILE_NAME},
};

struct TableSize {
    LangTable table;
    int kind;
};

// Build acts only on the rows whose table also has a naming pass.
const TableSize kTableSizes[] = {
    {LangTable::BUFF_NAME, ModKind::BUFF},
    {LangTable::ADVANCEMENT_NAME, ModKind::ADVANCEMENT},
    {LangTable::ADVANCEMENT_DESCRIPTION, ModKind::ADVANCEMENT},
    {LangTable::NPC_NAME, ModKind::NPC},
    {LangTable::PROJECTILE_NAME, ModKind::PROJECTILE},
    {LangTable::ITEM_NAME, ModKind::ITEM},
    {LangTable::ITEM_INTRODUCTION, ModKind::ITEM},
    {LangTable::ITEM_CHEMICAL_FORMULA, ModKind::ITEM},
    {LangTable::ENCHANTMENT_NAME, ModKind::ENCHANTMENT},
};

// The kind whose registered names fill the name table's empty slots, or -1 for a table of no names.
int NamingKind(LangTable table)
{
    for (const NamingPass& pass : kNamingPasses)
        if (pass.table == table) return pass.kind;
    return -1;
}

// Fills the name table's slots that no text filled with their registered names, once; the
// first reader of the table does it, and another reader meanwhile waits for it.
void MakeNames(LanguageTexts& texts, LangTable table)
{
    const size_t index = static_cast<size_t>(table);
    // The common path, without a lock. Build marks the tables that have no naming pass as made, so
    // for them the function ends here and never asks for a registry of kind -1.
    if (texts.namesMade[index].load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(texts.naming);
    // Another reader may have made the names while this one waited for the lock. The mutex already
    // orders the two, so a relaxed load is enough.
    if (texts.namesMade[index].load(std::memory_order_relaxed)) return;
    std::vector<IString>& slots = texts.Table(table);
    const NameIdMapper& root = RootRegistry(NamingKind(table));
    const int count = root.Count();
    // Ids start at 1 and slot 0 stays empty: a count of 3 goes with 4 slots, of which 1 to 3 are
    // named. The size check matters when the registry has grown since the table was sized.
    for (int id = 1; id <= count && static_cast<size_t>(id) < slots.size(); ++id) {
        IString& slot = slots[static_cast<size_t>(id)];
        if (slot.Empty()) {
            const std::string_view name = root.GetNameView(id);
            slot.Str().assign(name.data(), name.size());
        }
    }
    // Pairs with the acquire load at the top: a reader that sees true also sees the names written
    // above, without taking the lock.
    texts.namesMade[index].store(true, std::memory_order_release);
}

// The mod whose names resolve first while its sections are read; restored however the read ends.
class LoadingModScope {
public:
    explicit LoadingModScope(Mod* mod) : m_previous(g_loadingMod) { g_loadingMod = mod; }
    ~LoadingModScope() { g_loadingMod = m_previous; }
    LoadingModScope(const LoadingModScope&) = delete;
    LoadingModScope& operator=(const LoadingModScope&) = delete;

private:
    Mod* m_previous;
};

} // namespace

// INTERFACE has a vector of its own outside content. LangTable::COUNT lies one past the array's
// end, so at() throws std::out_of_range for it.
std::vector<IString>& LanguageTexts::Table(LangTable table)
{
    if (table == LangTable::INTERFACE) return interfaceTexts;
    if (table == LangTable::NUMBER) throw std::logic_error("The number texts are shared and cannot be written");
    return content.at(static_cast<size_t>(table));
}

const std::vector<IString>& LanguageTexts::Table(LangTable table) const
{
    // Stands in for the numbers until Build has set them, so that a read finds an empty table.
    static const std::vector<IString> none;
    if (table == LangTable::NUMBER) return numbers ? *numbers : none;
    // The cast only reuses the lookup above, and the result is const again. NUMBER has to be
    // handled before it, because the writable overload throws for that table.
    return const_cast<LanguageTexts*>(this)->Table(table);
}

int FindLangKey(const std::string& name)
{
    const auto found = LangKeyTable().find(name);
    return found == LangKeyTable().end() ? -1 : found->second;
}

std::string UnescapeNewlines(std::string text)
{
    size_t at = 0;
    // The search goes on after the inserted line break. A backslash in front of the pair is not
    // treated as an escape: two backslashes and an n become one backslash and a line break.
    while ((at = text.find("\\n", at)) != std::string::npos) {
        text.replace(at, 2, "\n");
        ++at;
    }
    return text;
}

LanguageStore& LanguageStore::GetInstance()
{
    static LanguageStore store;
    return store;
}

void LanguageStore::SetBaseFile(int languageId, std::string text)
{
    // An id of 0 becomes a huge index through the cast, so at() throws for it as it does for an id
    // that is too high. Tables already built do not change until the next Select.
    m_baseFiles.at(static_cast<size_t>(languageId - 1)) = std::move(text);
}

void LanguageStore::SetModFile(const std::string& modId, int languageId, std::string text)
{
    // Creates the mod's entry with empty texts for both languages. Build reads a mod only if it
    // has such an entry, so one language file is enough.
    std::array<std::string, LANGUAGE_COUNT>& files = m_modFiles[modId];
    files.at(static_cast<size_t>(languageId - 1)) = std::move(text);
}

void LanguageStore::ClearFiles()
{
    for (std::string& text : m_baseFiles) text.clear();
    m_modFiles.clear();
}

// Parses the base file anew at each call and is stricter than ParseDocument: a single diagnostic,
// in the English file too, makes it fall back to LanguageNames.
std::string LanguageStore::OwnName(int languageId) const
{
    if (languageId < 1 || languageId > LANGUAGE_COUNT) return std::string();
    const std::string& text = m_baseFiles[static_cast<size_t>(languageId - 1)];
    if (!text.empty()) {
        std::vector<std::string> diagnostics;
        const Json document = Json::Load(text, &diagnostics);
        const Json* name = diagnostics.empty() && document.IsObject() ? document.TryGetMember("name") : nullptr;
        if (name && name->IsString() && !name->ToString().empty()) return name->ToString();
    }
    return LanguageNames[languageId - 1];
}

void LanguageStore::LoadFiles()
{
    // Without this, a file that has disappeared since the last load would keep serving its old
    // text.
    ClearFiles();
    for (int id = 1; id <= LANGUAGE_COUNT; ++id) {
        const IString path(std::string("assets/languages/") + LanguageFileNames[id - 1] + ".json");
        if (Kelvane::AssetManager::IsPathExist(path))
            SetBaseFile(id, Kelvane::AssetManager::ReadAsString(path).Str());
    }
    if (!m_mods) return;
    for (int id = 1; id <= LANGUAGE_COUNT; ++id) {
        // The path is the same inside every mod, so it is checked once per language and not once
        // per mod.
        const Kelvane::CheckedPath file =
            Kelvane::CheckedPath::Check(IString(std::string("languages/") + LanguageFileNames[id - 1] + ".json"));
        for (const Mod* mod = m_mods->first; mod; mod = mod->next) {
            if (!mod->Exists(file)) continue;
            SetModFile(mod->modId, id, mod->ReadFile(file, false));
        }
    }
}

void LanguageStore::Select(int languageId)
{
    // Must stay ahead of the assignments below, so that a refused id leaves the current language
    // and its texts in place.
    if (languageId < 1 || languageId > LANGUAGE_COUNT) throw std::out_of_range("invalid array<T, N> subscript");
    m_languageId = languageId;
    // Pointers and references that Find and Get gave into the old table end here; callers have to
    // fetch their texts again after a selection.
    m_texts.reset();
    m_texts = std::make_unique<LanguageTexts>();
    // Fills the table already held by the member, so a throw leaves what was read up to then
    // available to readers, with m_languageId already set to the new id.
    Build(languageId, *m_texts);
}

// Only an exception counts as failure. If the Chinese file has an unknown key, Select(2) throws,
// Select(1) follows, and the result is false with language 1 current. A Chinese file that merely
// parses badly is skipped inside Build, and the result is true.
bool LanguageStore::SelectOrEnglish(int languageId)
{
    try {
        Select(languageId);
        return true;
    } catch (const std::exception& e) {
        Kelvane::Log::Error("Language %d cannot be shown; English texts serve instead: %s", languageId, e.what());
    }
    // When English itself was asked for, a second try would read the same texts again.
    if (languageId != LANGUAGE_ENGLISH) {
        try {
            Select(LANGUAGE_ENGLISH);
        } catch (const std::exception& e) {
            // Whatever English texts were read before the error stay in the table.
            Kelvane::Log::Error("English texts are incomplete: %s", e.what());
        }
    }
    return false;
}

void LanguageStore::Reset()
{
    // The raw files and the mod list are kept, so a later Select can build again without
    // LoadFiles. Until then Get gives the shared empty text.
    m_texts.reset();
    m_modTexts.clear();
    m_languageId = 0;
}

void LanguageStore::Build(int languageId, LanguageTexts& texts)
{
    // Made on the first build and shared by all later tables. The index is the number itself: slot
    // 42 holds "42".
    static const std::shared_ptr<const std::vector<IString>> numbers = [] {
        auto made = std::make_shared<std::vector<IString>>(LanguageTexts::NUMBER_COUNT);
        for (int n = 0; n < LanguageTexts::NUMBER_COUNT; ++n) (*made)[static_cast<size_t>(n)] = IString(std::to_string(n));
        return made;
    }();
    texts.numbers = numbers;
    // Sized before any document is read, because interface texts are stored without leave to grow
    // and would be dropped otherwise.
    texts.interfaceTexts.resize(LANG_KEY_COUNT);
    // A selection that fails on its way leaves the slots no text filled empty.
    for (std::atomic<bool>& made : texts.namesMade) made.store(true, std::memory_order_relaxed);
    // A table that the naming passes fill holds a slot for every id; the others (descriptions
    // and formulas, which most ids lack) grow only as far as the highest id that has a text, so
    // that tens of thousands of mod items do not cost a table of empty slots each.
    for (const TableSize& size : kTableSizes) {
        const bool named = std::any_of(std::begin(kNamingPasses), std::end(kNamingPasses),
                                       [&size](const NamingPass& pass) { return pass.table == size.table; });
        // The extra slot is for the unused id 0: with 500 registered contents the last id, 500, is
        // still inside.
        if (named) texts.Table(size.table).resize(static_cast<size_t>(RootRegistry(size.kind).Count()) + 1);
    }

    // The selected language first, English filling its gaps.
    std::vector<int> order{languageId};
    // Selecting 2 gives the order 2, 1; selecting 1 reads English only once. Since StoreIfEmpty
    // keeps the first text, reversing the order would let English hide the selected language.
    if (languageId != LANGUAGE_ENGLISH) order.push_back(LANGUAGE_ENGLISH);
    for (const int id : order) {
        Json document;
        const std::string what = std::string("languages/") + LanguageFileNames[id - 1] + ".json";
        if (ParseDocument(m_baseFiles[static_cast<size_t>(id - 1)], id, what, document))
            ReadInterfaceTexts(document, languageId, texts);
    }

    if (m_mods) {
        // Both languages of one mod are read before the next mod. If two mods give a text for the
        // same slot, the one earlier in the list keeps it, whichever language it came from.
        for (Mod* mod = m_mods->first; mod; mod = mod->next) {
            if (m_modFiles.count(mod->modId) == 0) continue;
            ReadMod(*mod, languageId, texts);
        }
    }

    // The name tables' empty slots take their registered names when the table is first read (Find).
    for (const NamingPass& pass : kNamingPasses)
        texts.namesMade[static_cast<size_t>(pass.table)].store(false, std::memory_order_release);
}

void LanguageStore::ReadMod(const Mod& mod, int languageId, LanguageTexts& texts)
{
    std::unordered_map<std::string, std::string>& free = m_modTexts[mod.modId];
    // The free texts of the previous selection must go first, since emplace below would keep them
    // in preference to the new ones.
    free.clear();
    // Has to stay alive through all the name lookups below, and is also undone when one of them
    // throws.
    LoadingModScope scope(const_cast<Mod*>(&mod));
    const std::array<std::string, LANGUAGE_COUNT>& files = m_modFiles[mod.modId];
    std::vector<int> order{languageId};
    if (languageId != LANGUAGE_ENGLISH) order.push_back(LANGUAGE_ENGLISH);
    for (const int id : order) {
        Json document;
        const std::string what = mod.modId + " languages/" + LanguageFileNames[id - 1] + ".json";
        // A missing or rejected document only skips this language; the loop goes on to the English
        // one.
        if (!ParseDocument(files[static_cast<size_t>(id - 1)], id, what, document)) continue;

        // Read before the sections, so the free texts are already stored if a content name below
        // fails to resolve.
        if (const Json* section = document.TryGetMember("modTexts"); section && section->IsArray()) {
            for (const Json& entry : section->Elements()) {
                if (!entry.IsArray() || entry.Size() < 2 || !entry[1].IsString()) continue;
                // A key already present keeps its text, so the selected language wins over
                // English. Escaped line breaks are turned in the key but left as written in the
                // text.
                free.emplace(UnescapeNewlines(entry[0].ToString()), entry[1].ToString());
            }
        }
        // Declared outside the try block so that the handler can name the section that was being
        // read.
        const char* reading = "";
        try {
            for (const ModSection& section : kModSections) {
                reading = section.member;
                const Json* entries = document.TryGetMember(section.member);
                if (!entries || !entries->IsArray()) continue;
                for (const Json& entry : entries->Elements()) {
                    if (!entry.IsArray() || entry.Size() < 1) continue;
                    const int contentId = mod.registries[static_cast<size_t>(section.kind)].GetID(entry[0].ToString());
                    // The limit up to which a table may grow: with 500 registered contents, ids up
                    // to 500 are accepted and the table is enlarged only as far as the id at hand.
                    const size_t ids = static_cast<size_t>(RootRegistry(section.kind).Count()) + 1;
                    // The first text is stored as written, with a backslash and n left alone; only
                    // the second text has them turned into line breaks.
                    if (entry.Size() >= 2) StoreIfEmpty(texts.Table(section.first), contentId, entry[1], false, ids);
                    if (section.second != LangTable::COUNT && entry.Size() >= 3)
                        StoreIfEmpty(texts.Table(section.second), contentId, entry[2], true, ids);
                }
            }
        } catch (const std::exception& e) {
            // Adds the selected language and the section to the lookup's message. The exception
            // leaves Build as well, so the mods after this one are not read.
            throw std::runtime_error(Format("Language Loading Error.\nLanguage ID: %d\nReading: %s\nError:\n%s",
                                            languageId, reading, e.what()));
        }
    }
}

const IString* LanguageStore::Find(LangTable table, int index) const
{
    if (!m_texts || table == LangTable::COUNT || index < 0) return nullptr;
    // Must run before the slot is looked at, or a name without a text would appear empty on the
    // first read.
    MakeNames(*m_texts, table);
    const LanguageTexts& texts = *m_texts;
    const std::vector<IString>& slots = texts.Table(table);
    // The slot found may itself be empty; Get is the one that treats empty and absent alike.
    if (static_cast<size_t>(index) < slots.size()) return &slots[static_cast<size_t>(index)];
    // Description and formula tables stop at their last text: an id of the kind past it has an
    // empty text, not none.
    const LangTable names = table == LangTable::ADVANCEMENT_DESCRIPTION ? LangTable::ADVANCEMENT_NAME
                            : table == LangTable::ITEM_INTRODUCTION || table == LangTable::ITEM_CHEMICAL_FORMULA
                                ? LangTable::ITEM_NAME
                                : table;
    // With 11 introduction slots and 501 name slots, item 300 gets the empty text, while 501 is no
    // item id and gets null.
    if (names != table && static_cast<size_t>(index) < texts.Table(names).size()) return &kEmpty;
    return nullptr;
}

// The reference may point into the current table, so it holds only until the next Select or Reset.
const IString& LanguageStore::Get(LangTable table, int index) const
{
    const IString* text = Find(table, index);
    if (!text || text->Empty()) return m_texts ? m_texts->defaultText : kEmpty;
    return *text;
}

std::string LanguageStore::ItemDescription(int itemId) const
{
    return UnescapeNewlines(Get(LangTable::ITEM_INTRODUCTION, itemId).Str());
}

const std::string* LanguageStore::ModText(const Mod& mod, const std::string& key) const
{
    // Uses find and not operator[], so asking about a mod without texts adds no entry. The key
    // must contain real line breaks, as ReadMod stores it, and the pointer ends when the mod's
    // texts are read again or Reset runs.
    const auto texts = m_modTexts.find(mod.modId);
    if (texts == m_modTexts.end()) return nullptr;
    const auto text = texts->second.find(key);
    return text == texts->second.end() ? nullptr : &text->second;
}

void LoadCaptionsFromText(const std::string& text)
{
    if (text.empty()) return;
    const Json document = Json::Load(text);
    if (!document.IsArray()) return;
    // Appends in array order, so a second call would add its captions after the first ones.
    for (const Json& element : document.Elements()) g_captions.push_back(element.ToString());
}

void LoadCaptions() { LoadCaptionsFromText(Kelvane::AssetManager::ReadAsString("assets/Captions.json").Str()); }
