#include "commands/commandparser.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "commands/argumentnumbers.h"
#include "commands/commandregistry.h"
#include "commands/shownnames.h"
#include "content/builtinnames.h"
#include "content/langkeys.h"
#include "content/languagestore.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "effects/soundregistry.h"

namespace CommandNS {

namespace {

bool IsRegistryType(int32_t type)
{
    switch (type) {
    case CP_BUFF:
    case CP_ITEM:
    case CP_NPC:
    case CP_PROJECTILE:
    case CP_EFFECT:
    case CP_ADVANCE:
    case CP_SOUND:
    case CP_MUSIC:
    case CP_ENCHANTMENT:
    case CP_GAME_MODE: return true;
    default: return false;
    }
}

// The root registry that names the values of a type; null for types named otherwise.
const NameIdMapper* NamesOf(int32_t type)
{
    switch (type) {
    case CP_BUFF: return &RootRegistry(ModKind::BUFF);
    case CP_ITEM: return &RootRegistry(ModKind::ITEM);
    case CP_NPC: return &RootRegistry(ModKind::NPC);
    case CP_PROJECTILE: return &RootRegistry(ModKind::PROJECTILE);
    case CP_EFFECT: return &RootRegistry(ModKind::EFFECT);
    case CP_ADVANCE: return &RootRegistry(ModKind::ADVANCEMENT);
    case CP_SOUND: return &RootRegistry(ModKind::SOUND);
    case CP_ENCHANTMENT: return &RootRegistry(ModKind::ENCHANTMENT);
    default: return nullptr;
    }
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The language table of the shown names of a registry type's entries; false for types without.
bool ShownNameTable(int32_t type, LangTable& table)
{
    switch (type) {
    case CP_BUFF: table = LangTable::BUFF_NAME; return true;
    case CP_ITEM: table = LangTable::ITEM_NAME; return true;
    case CP_NPC: table = LangTable::NPC_NAME; return true;
    case CP_PROJECTILE: table = LangTable::PROJECTILE_NAME; return true;
    case CP_ADVANCE: table = LangTable::ADVANCEMENT_NAME; return true;
    case CP_ENCHANTMENT: table = LangTable::ENCHANTMENT_NAME; return true;
    default: return false;
    }
}

// The id of a name of a registry type without a root registry (game modes, music tracks); 0 when
// unknown.
int32_t LookUpOtherName(int32_t type, std::string_view name, bool& found)
{
    found = false;
    switch (type) {
    case CP_GAME_MODE: {
        const int32_t* mode = GameModeNames.Find(std::string(name));
        found = mode != nullptr;
        return mode ? *mode : 0;
    }
    case CP_MUSIC:
        // A track of the music list, by its index.
        for (size_t i = 0; i < g_musicTable.size(); ++i)
            if (!g_musicTable[i].name.empty() && g_musicTable[i].name == name) {
                found = true;
                return static_cast<int32_t>(i);
            }
        return 0;
    default: return 0;
    }
}

std::vector<std::string> NamesStartingWith(int32_t type, const std::string& prefix)
{
    if (type == CP_MUSIC) {
        std::vector<std::string> names;
        for (const MusicRecord& m : g_musicTable)
            if (!m.name.empty() && m.name.compare(0, prefix.size(), prefix) == 0) names.push_back(m.name);
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        return names;
    }
    TrieKind trie = TrieKind::ITEMS;
    switch (type) {
    case CP_BUFF: trie = TrieKind::BUFFS; break;
    case CP_ITEM: trie = TrieKind::ITEMS; break;
    case CP_NPC: trie = TrieKind::NPCS; break;
    case CP_PROJECTILE: trie = TrieKind::PROJECTILES; break;
    case CP_EFFECT: trie = TrieKind::EFFECTS; break;
    case CP_ADVANCE: trie = TrieKind::ADVANCEMENTS; break;
    case CP_SOUND: trie = TrieKind::SOUNDS; break;
    case CP_ENCHANTMENT: trie = TrieKind::ENCHANTMENTS; break;
    case CP_GAME_MODE: trie = TrieKind::GAME_MODES; break;
    default: return {};
    }
    return CompletionTrie(trie).NamesStartingWith(prefix);
}

std::string LanguageText(int32_t key) { return LanguageStore::GetInstance().Text(key).Str(); }

} // namespace

Command::Command(int32_t side, const CommandRegistry* registry) : m_registry(registry), m_side(side)
{
    // The roots live as long as the process, so a parser keeps them from its start.
    for (int32_t type = 0; type < CP_TYPE_COUNT; ++type) m_names[static_cast<size_t>(type)] = NamesOf(type);
}

const CommandRegistry* Command::Registry() const { return m_registry ? m_registry : g_commandRegistry; }

const CommandDefinition* Command::GetParsedDefinition() const { return m_accepted; }

std::string Command::GetErrorText() const
{
    if (m_hasError) return m_errorText;
    return LanguageText(LANG_CHAT_INVALID_COMMAND);
}

void Command::SetError(int32_t key, const std::vector<TextValue>& values)
{
    m_errorText = FillInValues(LanguageText(key), values);
    m_hasError = true;
}

std::vector<std::string> Command::ListUsableCommands(const std::string& prefix, bool playerSource, int32_t gameMode,
                                                     int32_t opLevel) const
{
    std::vector<std::string> out;
    const CommandRegistry* registry = Registry();
    for (std::string& name : CompletionTrie(TrieKind::COMMANDS).NamesStartingWith(prefix)) {
        const CommandDefinition* d = registry ? registry->Find(name) : nullptr;
        if (name == "help" || (d && d->IsPermitted(playerSource, gameMode, opLevel))) out.push_back(std::move(name));
    }
    return out;
}

std::vector<std::string> Command::GetHelpLines(bool playerSource, int32_t gameMode, int32_t opLevel) const
{
    std::vector<std::string> lines;
    const CommandRegistry* registry = Registry();
    for (const std::string& name : ListUsableCommands("", playerSource, gameMode, opLevel)) {
        if (const CommandDefinition* d = registry ? registry->Find(name) : nullptr) lines.push_back(d->HelpLine());
    }
    return lines;
}

int32_t Command::CompleteName(const std::string& prefix, bool playerSource, int32_t gameMode, int32_t opLevel)
{
    const std::vector<std::string> names = ListUsableCommands(prefix, playerSource, gameMode, opLevel);
    if (names.empty()) {
        SetError(LANG_CHAT_INVALID_COMMAND, {});
        return PARSE_NO_COMPLETIONS;
    }
    ShowCompletions(names, 1, true, playerSource, gameMode, opLevel);
    return PARSE_COMPLETIONS;
}

int32_t Command::Parse(std::string_view text, bool /*fromChat*/, bool playerSource, int32_t gameMode,
                       int32_t opLevel, bool completion)
{
    m_token.clear();
    m_errorText.clear();
    m_hasError = false;
    m_missedItem.clear();
    m_acceptedId = 0;
    m_accepted = nullptr;
    m_relative = false;
    m_playerSource = playerSource;
    m_gameMode = gameMode;
    m_opLevel = opLevel;

    // Read through a view: its length is a local that the parse's own stores cannot change.
    const std::string_view line(text);
    if (line.empty() || line.size() > MAX_LINE_BYTES || line[0] != '/' || line == "/help") return ParseNoCommand(line);
    return completion ? ParseCommand<true>(line, playerSource, gameMode, opLevel)
                      : ParseCommand<false>(line, playerSource, gameMode, opLevel);
}

int32_t Command::ParseNoCommand(std::string_view line)
{
    // No command: no arguments. Plain chat, most lines, returns here without the set-up of a
    // command's parse.
    m_arguments.clear();
    if (line.empty()) return PARSE_EMPTY;
    if (line.size() > MAX_LINE_BYTES) {
        SetError(LANG_CHAT_COMMAND_TOO_LONG, {});
        return PARSE_TOO_LONG;
    }
    return line[0] != '/' ? PARSE_CHAT : PARSE_HELP;
}

template <bool Completion>
int32_t Command::ParseCommand(std::string_view line, bool playerSource, int32_t gameMode, int32_t opLevel)
{
    constexpr bool completion = Completion;
    // The argument records of the last parse are reused (their text storage too); whatever this
    // parse does not fill is dropped when it returns.
    size_t used = 0;
    struct Trim {
        std::vector<CommandParameter>& arguments;
        const size_t& used;
        ~Trim()
        {
            if (arguments.size() > used) arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(used), arguments.end());
        }
    } trim{m_arguments, used};
    if (line.size() == 1) {
        if (completion) return CompleteName("", playerSource, gameMode, opLevel);
        SetError(LANG_CHAT_INVALID_COMMAND, {});
        return PARSE_UNKNOWN;
    }
    // Scanned in a local: pos itself is handed to the argument readers. Names are short: a plain
    // loop reads them in less than a call to a library search.
    size_t nameEnd = 1;
    while (nameEnd < line.size() && line[nameEnd] != ' ') ++nameEnd;
    size_t pos = nameEnd;
    if (pos - 1 > MAX_TOKEN) {
        SetError(LANG_CHAT_INVALID_COMMAND, {});
        return PARSE_TOKEN_TOO_LONG;
    }
    // The name is looked up where it stands in the line.
    const std::string_view name = line.substr(1, pos - 1);
    // Tab while the caret is still in the name completes the name, also when it names a command
    // already: reading arguments from the end of the name would put them against it.
    const bool inName = pos == line.size();
    while (nameEnd < line.size() && line[nameEnd] == ' ') ++nameEnd;
    pos = nameEnd;

    if (completion && inName) return CompleteName(std::string(name), playerSource, gameMode, opLevel);
    const CommandRegistry* registry = Registry();
    const CommandDefinition* d = registry ? registry->Find(name) : nullptr;
    if (!d || !d->IsPermitted(playerSource, gameMode, opLevel)) {
        if (completion) {
            SetError(LANG_CHAT_INVALID_COMMAND, {});
            return PARSE_NO_COMPLETIONS;
        }
        return PARSE_UNKNOWN;
    }
    const CommandParameter* const declared = d->parameters.data();
    const size_t count = d->parameters.size();
    // A record for each declared parameter, kept for the lines after this one.
    if (m_arguments.size() < count) m_arguments.resize(count);
    CommandParameter* const arguments = m_arguments.data();
    for (size_t i = 0; i < count; ++i) {
        if (declared[i].type == CP_NO_PARAMETER) continue;
        bool more = false;
        const int32_t code = ParseArgument<Completion>(declared[i], line, pos, more, arguments[used++]);
        if (code != PARSE_ACCEPTED) return RefuseArgument(code, *d, i, completion);
        if (!more) {
            for (size_t j = i + 1; j < count; ++j) {
                if (declared[j].type == CP_NO_PARAMETER) continue;
                if (!declared[j].hasDefault) {
                    SetError(LANG_CHAT_COMMAND_NO_DEFAULT, {static_cast<int>(j + 1)});
                    AppendUsage(*d);
                    return PARSE_NO_DEFAULT;
                }
                arguments[used++] = declared[j];
                if (declared[j].relative) m_relative = true;
            }
            break;
        }
    }
    m_accepted = d;
    m_acceptedId = d->id;
    return PARSE_ACCEPTED;
}

int32_t Command::FindByWhatIsShown(int32_t type, std::string_view text, size_t start, std::string_view token,
                                   size_t& pos, bool& more, CommandParameter& out, int minWords)
{
    const NameIdMapper* names = m_names[static_cast<size_t>(type)];
    LangTable table = LangTable::COUNT;
    if (names == nullptr || !ShownNameTable(type, table)) return PARSE_BAD_PARAMETER;
    // The token alone, then with each word after it, up to a shown name's usual length: the
    // longest words that name one item win ("iron ore 3" is Iron Ore, three of them).
    constexpr int kMostWords = 4;
    struct Found {
        int32_t id = 0;
        size_t end = 0;
    } best;
    std::string joined(token);
    size_t end = start + token.size();
    for (int words = 1; words <= kMostWords; ++words) {
        if (words > 1) {
            size_t from = end;
            while (from < text.size() && text[from] == ' ') ++from;
            size_t to = from;
            while (to < text.size() && IsContentNameByte(text[to])) ++to;
            if (to == from || (to < text.size() && text[to] != ' ') || to - start > MAX_TOKEN) break;
            joined += '_';
            joined.append(text.substr(from, to - from));
            end = to;
        }
        if (words < minWords) continue;
        const ShownNameMatch match = FindByShownName(joined, *names, table);
        if (match.id > 0) best = {match.id, end};
    }
    if (best.id > 0) {
        out.integerValue = best.id;
        // As a token's end: a space after the words marks more arguments and is skipped.
        more = best.end < text.size();
        pos = best.end;
        while (pos < text.size() && text[pos] == ' ') ++pos;
        return PARSE_ACCEPTED;
    }
    if (type == CP_ITEM && minWords <= 1) m_missedItem.assign(token.data(), token.size());
    return PARSE_BAD_PARAMETER;
}

void Command::AppendMissedItem(const CommandDefinition& d)
{
    std::string missed;
    missed.swap(m_missedItem);
    if (missed.empty() || d.mod == nullptr || m_names[CP_ITEM] == nullptr) return;
    // The texts are the command's mod's: without them the refusal stays the plain one.
    const LanguageStore& language = LanguageStore::GetInstance();
    if (const std::string* text = language.ModText(*d.mod, "cmd.no_item")) m_errorText += " " + FillInValues(*text, {missed});
    const std::vector<std::string> close = CloseItemNames(missed, *m_names[CP_ITEM], 5);
    const std::string* closeText = language.ModText(*d.mod, "cmd.close_names");
    if (close.empty() || closeText == nullptr) return;
    std::string list;
    for (const std::string& name : close) list += (list.empty() ? "" : ", ") + name;
    m_errorText += " " + FillInValues(*closeText, {list});
}

void Command::AppendUsage(const CommandDefinition& d)
{
    m_errorText += " " + FillInValues(LanguageText(LANG_CHAT_COMMAND_USAGE), {d.UsageLine()});
}

int32_t Command::RefuseArgument(int32_t code, const CommandDefinition& d, size_t index, bool completion)
{
    const CommandParameter& declared = d.parameters[index];
    const int number = static_cast<int>(index + 1);
    switch (code) {
    case PARSE_BAD_PARAMETER:
        SetError(LANG_CHAT_COMMAND_BAD_PARAMETER, {number});
        if (declared.type == CP_ITEM) AppendMissedItem(d);
        break;
    case PARSE_INTEGER_RANGE:
        SetError(LANG_CHAT_COMMAND_BAD_ICLAMP,
                 {number, static_cast<long long>(declared.integerMin), static_cast<long long>(declared.integerMax)});
        break;
    case PARSE_NUMBER_RANGE: {
        const bool position = declared.type == CP_POSITION_CELL_X || declared.type == CP_POSITION_CELL_Y;
        SetError(LANG_CHAT_COMMAND_BAD_DCLAMP, {number, position ? -POSITION_LIMIT : declared.floatingMin,
                                                position ? POSITION_LIMIT : declared.floatingMax});
        break;
    }
    case PARSE_COMPLETIONS: return code;
    case PARSE_NO_COMPLETIONS:
        // Outside completion this is a player name the server does not know: the argument is bad,
        // not the command.
        if (completion) {
            SetError(LANG_CHAT_INVALID_COMMAND, {});
            return code;
        }
        SetError(LANG_CHAT_COMMAND_BAD_PARAMETER, {number});
        break;
    default: SetError(LANG_CHAT_INVALID_COMMAND, {}); return code;
    }
    // Whatever was wrong with the argument, the player is told how the command is typed.
    AppendUsage(d);
    return code;
}

template <bool Completion>
int32_t Command::ParseArgument(const CommandParameter& declared, std::string_view text, size_t& pos, bool& more,
                               CommandParameter& out)
{
    constexpr bool completion = Completion;
    more = false;
    out.textValue.clear();
    out.integerValue = 0;
    out.floatingValue = 0.0;
    out.hasDefault = false;
    out.relative = false;
    out.player = nullptr;
    out.type = declared.type;
    out.integerMin = declared.integerMin;
    out.integerMax = declared.integerMax;
    out.floatingMin = declared.floatingMin;
    out.floatingMax = declared.floatingMax;
    const size_t size = text.size();
    if (pos >= size && !completion) return PARSE_BAD_PARAMETER;
    const size_t start = pos;
    // Ends a token at pos: a space marks more arguments and is skipped with the spaces after it;
    // another character is one the type does not allow.
    const auto finish = [&](size_t end) -> int32_t {
        if (end - start > MAX_TOKEN) return PARSE_TOKEN_TOO_LONG;
        if (end < size && text[end] != ' ') {
            pos = end;
            return PARSE_BAD_PARAMETER;
        }
        if (end < size) {
            more = true;
            while (end < size && text[end] == ' ') ++end;
        }
        pos = end;
        return PARSE_ACCEPTED;
    };
    const auto offer = [&](const std::vector<std::string>& names, size_t at) -> int32_t {
        if (names.empty()) return PARSE_NO_COMPLETIONS;
        ShowCompletions(names, at, false, m_playerSource, m_gameMode, m_opLevel);
        return PARSE_COMPLETIONS;
    };

    switch (declared.type) {
    case CP_STRING: {
        if (size - start > MAX_TOKEN) return PARSE_TOKEN_TOO_LONG;
        out.textValue.assign(text.substr(start));
        m_token = out.textValue;
        pos = size;
        return PARSE_ACCEPTED;
    }
    case CP_INTEGER: {
        // Numbers and names are read where they stand in the line, a number as its end is found.
        size_t end = start;
        int32_t value = 0;
        const ArgumentNumber r = ScanWholeInteger(text, start, end, value);
        const int32_t code = finish(end);
        if (code != PARSE_ACCEPTED) return code;
        if (completion && end == size && end == start) return PARSE_NO_COMPLETIONS;
        if (r == ArgumentNumber::MALFORMED) return PARSE_BAD_PARAMETER;
        if (r == ArgumentNumber::OUT_OF_RANGE || value < declared.integerMin || value > declared.integerMax)
            return PARSE_INTEGER_RANGE;
        out.integerValue = value;
        return PARSE_ACCEPTED;
    }
    case CP_DOUBLE:
    case CP_POSITION_CELL_X:
    case CP_POSITION_CELL_Y: {
        const bool position = declared.type != CP_DOUBLE;
        size_t begin = start;
        if (position && begin < size && text[begin] == '~') {
            out.relative = true;
            m_relative = true;
            ++begin;
        }
        size_t end = begin;
        double value = 0.0;
        const ArgumentNumber r = ScanWholeRealNumber(text, begin, end, value);
        const int32_t code = finish(end);
        if (code != PARSE_ACCEPTED) return code;
        const bool empty = end == begin;
        if (position && out.relative && empty) {
            out.floatingValue = 0.0;
            return PARSE_ACCEPTED;
        }
        if (completion && end == size && empty) return PARSE_NO_COMPLETIONS;
        if (r == ArgumentNumber::MALFORMED) return PARSE_BAD_PARAMETER;
        const double lo = position ? -POSITION_LIMIT : declared.floatingMin;
        const double hi = position ? POSITION_LIMIT : declared.floatingMax;
        if (r == ArgumentNumber::OUT_OF_RANGE || value < lo || value > hi) return PARSE_NUMBER_RANGE;
        out.floatingValue = value;
        return PARSE_ACCEPTED;
    }
    case CP_PLAYER: {
        size_t end = start;
        if (start < size && text[start] == '"') {
            const size_t close = text.find('"', start + 1);
            if (close == std::string_view::npos) {
                // An open quote: in completion mode the names complete it, otherwise no player.
                if (completion) return offer(CollectPlayerNames(), start);
                return PARSE_BAD_PARAMETER;
            }
            if (close - start - 1 > MAX_TOKEN) return PARSE_TOKEN_TOO_LONG;
            m_token.assign(text.substr(start + 1, close - start - 1));
            pos = close + 1;
            if (pos < size && text[pos] == ' ') {
                more = true;
                while (pos < size && text[pos] == ' ') ++pos;
            }
        } else {
            while (end < size && text[end] != ' ') ++end;
            const int32_t code = finish(end);
            if (code != PARSE_ACCEPTED) return code;
            m_token.assign(text.substr(start, end - start));
        }
        out.textValue = m_token;
        if (m_side == 1) return ResolvePlayer(m_token, out) ? PARSE_ACCEPTED : PARSE_NO_COMPLETIONS;
        if (completion && pos >= size && !more) return offer(CollectPlayerNames(), start);
        return PARSE_ACCEPTED;
    }
    default: break;
    }
    if (!IsRegistryType(declared.type)) return PARSE_BAD_PARAMETER;
    size_t end = start;
    while (end < size && IsContentNameByte(text[end])) ++end;
    const int32_t code = finish(end);
    if (code != PARSE_ACCEPTED) return code;
    const std::string_view token(text.data() + start, end - start);
    // Names of the registries, most name arguments, are looked up here in the loop.
    bool found = false;
    int32_t id = 0;
    if (const NameIdMapper* names = m_names[static_cast<size_t>(declared.type)]) {
        id = names->FindID(token);
        found = id > 0;
    } else {
        id = LookUpOtherName(declared.type, token, found);
    }
    if (found && !(completion && !more && pos >= size && token.empty())) {
        // An own name the next words extend into a shown name ("diamond helmet" after the item
        // "diamond") means the longer name, as the player sees it; a number after it stays a number.
        if (more && pos < size && IsAsciiLetter(text[pos]) &&
            FindByWhatIsShown(declared.type, text, start, token, pos, more, out, 2) == PARSE_ACCEPTED)
            return PARSE_ACCEPTED;
        out.integerValue = id;
        return PARSE_ACCEPTED;
    }
    if (!completion || more) {
        if (!token.empty()) return FindByWhatIsShown(declared.type, text, start, token, pos, more, out);
        return PARSE_BAD_PARAMETER;
    }
    m_token.assign(token.data(), token.size());
    return offer(NamesStartingWith(declared.type, m_token), start);
}

} // namespace CommandNS
