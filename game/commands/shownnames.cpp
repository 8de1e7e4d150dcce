#include "commands/shownnames.h"

#include <algorithm>
#include <tuple>

#include "content/languagestore.h"
#include "content/nameidmapper.h"

namespace CommandNS {

namespace {

// Longer tokens are compared by containment only: the distance table stays small whatever a
// hostile line holds.
constexpr size_t kMaxDistanceLength = 64;

// Lower-case ASCII with spaces as "_": how a shown name is typed into a command.
std::string TypedForm(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == ' ') out.push_back('_');
        else if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c - 'A' + 'a'));
        else out.push_back(c);
    }
    return out;
}

// The shown name of an entry in its typed form; empty when the language has none.
std::string ShownTyped(LangTable table, int32_t id)
{
    const Kelvane::IString* text = LanguageStore::GetInstance().Find(table, id);
    return text ? TypedForm(text->Str()) : std::string();
}

// The name without a mod's "<mod>:" in front.
std::string_view Bare(std::string_view name)
{
    const size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Edit distance (insertions, deletions, substitutions), both sides at most kMaxDistanceLength.
size_t Distance(std::string_view a, std::string_view b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// How far a candidate is from the typed token; npos when it is not close.
size_t Closeness(const std::string& typed, std::string_view candidate)
{
    if (candidate.empty() || typed.empty()) return std::string_view::npos;
    if (candidate.find(typed) != std::string_view::npos) return candidate.size() - typed.size();
    if (typed.size() > kMaxDistanceLength || candidate.size() > kMaxDistanceLength) return std::string_view::npos;
    const size_t d = Distance(typed, candidate);
    return d <= std::max<size_t>(2, typed.size() / 3) ? d : std::string_view::npos;
}

} // namespace

ShownNameMatch FindByShownName(std::string_view token, const NameIdMapper& names, LangTable table)
{
    ShownNameMatch match;
    if (token.empty()) return match;
    const std::string typed = TypedForm(token);
    for (int32_t id = 1; id <= names.Count(); ++id) {
        if (ShownTyped(table, id) != typed) continue;
        if (match.id != 0) return ShownNameMatch{0, true};
        match.id = id;
    }
    return match;
}

std::vector<std::string> CloseItemNames(std::string_view token, const NameIdMapper& names, size_t most)
{
    const std::string typed = TypedForm(token);
    std::vector<std::tuple<size_t, std::string>> found;
    for (int32_t id = 1; id <= names.Count(); ++id) {
        const std::string_view name = Bare(names.GetNameView(id));
        const size_t d = std::min(Closeness(typed, TypedForm(name)), Closeness(typed, ShownTyped(LangTable::ITEM_NAME, id)));
        if (d != std::string_view::npos) found.emplace_back(d, std::string(name));
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end(),
                            [](const auto& a, const auto& b) { return std::get<1>(a) == std::get<1>(b); }),
                found.end());
    std::vector<std::string> out;
    for (auto& f : found) {
        if (out.size() >= most) break;
        if (std::find(out.begin(), out.end(), std::get<1>(f)) == out.end()) out.push_back(std::move(std::get<1>(f)));
    }
    return out;
}

} // namespace CommandNS
