// Parsed values take their blocks from chunks shared by the whole document. These tests check
// that each value still owns its block as if it had been allocated alone: values taken out of
// a document outlive it, parsed containers change like built ones, and the values of one
// document can be freed on several threads at once.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/kvallocationcount.h"
#include "utils/kvjson.h"

using namespace Kelvane;

namespace {

// A document with containers and long strings at several depths; tag changes every string and
// number, so that a document parsed after another one overwrites whatever the first left.
std::string Nested(const std::string& tag, int records)
{
    std::string text = "{\"name\": \"document " + tag + " with a long name\", \"records\": [";
    for (int i = 0; i < records; ++i) {
        if (i) text += ", ";
        const std::string n = std::to_string(i);
        text += "{\"id\": " + n + ", \"title\": \"record " + n + " of " + tag + " (long)\", \"list\": [" + n +
                ", \"" + tag + " short\", [\"" + tag + " nested, long enough\", {\"deep\": " + n +
                ".5}]], \"empty\": {}, \"none\": []}";
    }
    return text + "], \"tail\": [\"" + tag + " tail string, long\"]}\n";
}

} // namespace

TEST(JsonPooledValues, TakenValuesOutliveTheirDocument)
{
    struct Take {
        const char* what;
        std::function<Json&(Json&)> at;
        const char* expected; // the taken value as text
    };
    const Take takes[] = {
        {"long string", [](Json& d) -> Json& { return d["name"]; }, "\"document A with a long name\""},
        {"record", [](Json& d) -> Json& { return d["records"][1]; },
         "{\"id\": 1, \"title\": \"record 1 of A (long)\", \"list\": [1, \"A short\", [\"A nested, long enough\", "
         "{\"deep\": 1.5}]], \"empty\": {}, \"none\": []}"},
        {"nested array", [](Json& d) -> Json& { return d["records"][2]["list"][2]; },
         "[\"A nested, long enough\", {\"deep\": 2.5}]"},
        {"deep object", [](Json& d) -> Json& { return d["records"][0]["list"][2][1]; }, "{\"deep\": 0.5}"},
        {"empty object", [](Json& d) -> Json& { return d["records"][3]["empty"]; }, "{}"},
        {"empty array", [](Json& d) -> Json& { return d["records"][3]["none"]; }, "[]"},
        {"tail", [](Json& d) -> Json& { return d["tail"]; }, "[\"A tail string, long\"]"},
    };
    for (const Take& take : takes) {
        const Json expected = Json::Load(std::string(take.expected) + "\n");
        Json moved, copied, assigned;
        {
            Json document = Json::Load(Nested("A", 4));
            ASSERT_EQ(take.at(document), expected) << take.what;
            copied = take.at(document);
            assigned = Json(7);
            assigned = std::move(take.at(document));
            Json again = Json::Load(Nested("A", 4));
            moved = std::move(take.at(again));
            EXPECT_TRUE(take.at(again).IsNull()) << take.what;
        }
        // Documents parsed now reuse the memory the first ones freed.
        std::vector<Json> others;
        for (int i = 0; i < 20; ++i) others.push_back(Json::Load(Nested("B" + std::to_string(i), 4)));
        EXPECT_EQ(moved, expected) << take.what;
        EXPECT_EQ(copied, expected) << take.what;
        EXPECT_EQ(assigned, expected) << take.what;
        EXPECT_EQ(moved.Dump(), expected.Dump()) << take.what;
    }
}

TEST(JsonPooledValues, ParsedContainersChangeLikeBuiltOnes)
{
    const std::string longText = "a string too long to sit inside the value itself";
    struct Change {
        const char* what;
        std::function<void(Json&)> apply;
    };
    const Change changes[] = {
        {"append past the parsed size",
         [&](Json& d) {
             for (int i = 0; i < 40; ++i) d["records"][0]["list"].Append(Json(longText + std::to_string(i)));
         }},
        {"prepend", [&](Json& d) { d["records"][1]["list"].Prepend(Json(longText)); }},
        {"remove elements",
         [](Json& d) {
             EXPECT_TRUE(d["records"].RemoveAt(0));
             EXPECT_TRUE(d["records"][0]["list"].RemoveAt(2));
         }},
        {"remove and add members",
         [&](Json& d) {
             EXPECT_TRUE(d["records"][2].RemoveMember("title"));
             for (int i = 0; i < 30; ++i) d["records"][2]["added" + std::to_string(i)] = longText;
         }},
        {"replace members",
         [&](Json& d) {
             d["name"] = 5;
             d["tail"] = Json::Load("{\"x\": [\"" + longText + "\"]}");
             d["records"][3]["empty"]["now"] = longText;
         }},
        {"change types",
         [](Json& d) {
             d["records"][0].SetType(JsonType::Array);
             d["records"][1]["list"].SetType(JsonType::String);
             d["tail"].SetType(JsonType::Null);
         }},
        {"grow through an index", [&](Json& d) { d["records"][3]["none"][20] = longText; }},
        {"take a child's place",
         [](Json& d) {
             Json& record = d["records"][1];
             record = std::move(record["list"][2]);
             d["records"][2] = d["records"][2]["list"];
         }},
        {"swap with built values",
         [&](Json& d) {
             Json built = Json::MakeArray();
             built.Append(Json(longText));
             d["records"][0].Swap(built);
             d["records"][1]["list"][2].Swap(d["tail"]);
         }},
    };
    for (const Change& change : changes) {
        Json parsed = Json::Load(Nested("C", 4));
        Json built = parsed; // a deep copy: every block allocated alone
        change.apply(parsed);
        change.apply(built);
        EXPECT_EQ(parsed, built) << change.what;
        EXPECT_EQ(parsed.Dump(), built.Dump()) << change.what;
        // And the changed value survives the end of everything else parsed with it.
        Json kept = std::move(parsed["records"]);
        parsed = Json();
        std::vector<Json> others;
        for (int i = 0; i < 10; ++i) others.push_back(Json::Load(Nested("D", 4)));
        EXPECT_EQ(kept, built["records"]) << change.what;
    }
}

TEST(JsonPooledValues, ValuesOfOneDocumentFreedOnSeveralThreads)
{
    const int threads = 4;
    const int records = 2000;
    const std::string text = Nested("E", records);
    for (int round = 0; round < 10; ++round) {
        std::vector<std::vector<Json>> shares(threads);
        {
            Json document = Json::Load(text);
            ASSERT_EQ(document["records"].Size(), records);
            int i = 0;
            for (Json& record : document["records"].Elements()) shares[i++ % threads].push_back(std::move(record));
        } // the rest of the document goes here, before the threads start
        std::vector<long> sums(threads, 0);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&shares, &sums, t] {
                for (const Json& record : shares[t])
                    sums[t] += static_cast<long>(record["list"][2][0].ToString().size()) + record["id"].ToInt();
                shares[t].clear();
            });
        }
        for (std::thread& w : workers) w.join();
        long total = 0;
        for (long s : sums) total += s;
        const long nestedLength = std::string("E nested, long enough").size();
        EXPECT_EQ(total, records * nestedLength + long(records) * (records - 1) / 2);
    }
}

TEST(JsonPooledValues, LargeContainersAndPartialDocuments)
{
    // Containers too large for a shared chunk, inside and around pooled ones.
    std::string big = "{\"small\": [1, {\"a\": \"a long string in a small object\"}], \"big\": [";
    for (int i = 0; i < 5000; ++i) big += (i ? ", " : "") + std::to_string(i);
    big += "], \"wide\": {";
    for (int i = 0; i < 600; ++i) big += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": [" + std::to_string(i) + "]";
    big += "}}\n";

    const struct {
        const char* what;
        std::string text;
        const char* path; // members and indexes to a value checked after the document is gone
        const char* expected;
    } cases[] = {
        {"large array", big, "big/4999", "4999"},
        {"wide object", big, "wide/k599", "[599]"},
        {"small beside large", big, "small/1", "{\"a\": \"a long string in a small object\"}"},
        // The text ends inside a string: everything read so far is kept.
        {"cut inside a string", "[[\"a long string before the cut\", {\"b\": [\"cut here, the text ends", "0/0",
         "\"a long string before the cut\""},
        // Too deep: the enclosing containers end with what they read.
        {"too deep", "[\"a long string before the depth\", " + std::string(600, '['), "0",
         "\"a long string before the depth\""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> diagnostics;
        Json document = Json::Load(c.text, &diagnostics);
        Json* at = &document;
        std::string path = c.path;
        for (size_t start = 0; start <= path.size();) {
            size_t end = path.find('/', start);
            if (end == std::string::npos) end = path.size();
            const std::string part = path.substr(start, end - start);
            at = at->IsArray() ? &(*at)[std::stoi(part)] : &(*at)[part];
            start = end + 1;
        }
        Json taken = std::move(*at);
        document = Json();
        Json other = Json::Load(big);
        EXPECT_EQ(taken, Json::Load(std::string(c.expected) + "\n")) << c.what;
    }
}

TEST(JsonPooledValues, LongMemberNamesLiveWithTheirObject)
{
    const std::string text = "{\"outer\": {\"a member name longer than a value slot\": 1, \"short\": [2], "
                             "\"yet another quite long member name\": {\"and one more long name inside\": 3}}}\n";
    Json moved, copied;
    JsonKey name;
    {
        Json document = Json::Load(text);
        copied = document["outer"];
        name = document["outer"].Members().begin()->first;
        moved = std::move(document["outer"]);
        Json other = Json::Load(text); // reuses what the first document freed, if it were freed
    }
    const Json expected = Json::Load(text)["outer"];
    EXPECT_EQ(moved, expected);
    EXPECT_EQ(copied, expected);
    EXPECT_EQ(name, "a member name longer than a value slot");
    std::vector<std::string> names;
    for (const auto& member : moved.Members()) names.push_back(member.first);
    EXPECT_EQ(names, (std::vector<std::string>{"a member name longer than a value slot", "short",
                                               "yet another quite long member name"}));
    EXPECT_EQ(moved.Get("yet another quite long member name").Get("and one more long name inside").ToInt(), 3);
}

// A parsed member costs two value slots and a share of its object's header, as in the leanest
// DOM readers: no separate allocation for a name, no per-member string object.
TEST(JsonPooledValues, ParsedDocumentsTakeLittleMemoryPerMember)
{
    const struct {
        const char* what;
        const char* names[4];
        unsigned long long bytesPerMember; // at most
    } cases[] = {
        {"short names", {"id", "name", "x", "y"}, 56},
        {"long names", {"identifier_of_record", "display_name_of_it", "position_x_pixel", "position_y_pixel"}, 84},
    };
    for (const auto& c : cases) {
        constexpr int kRecords = 4000;
        std::string text = "[";
        for (int i = 0; i < kRecords; ++i) {
            text += i ? ", {" : "{";
            for (int k = 0; k < 4; ++k)
                text += std::string(k ? ", \"" : "\"") + c.names[k] + "\": " + std::to_string(i * 4 + k);
            text += "}";
        }
        text += "]\n";
        const unsigned long long before = KvTest::NewBytes();
        Json document = Json::Load(text);
        const unsigned long long perMember = (KvTest::NewBytes() - before) / (kRecords * 4);
        ASSERT_EQ(document.Size(), kRecords) << c.what;
        EXPECT_EQ(document[kRecords - 1][c.names[3]].ToInt(), kRecords * 4 - 1) << c.what;
        EXPECT_LE(perMember, c.bytesPerMember) << c.what;
    }
}
