#include "world/encodedfile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "utils/kvbytes.h"
#include "utils/kvfile.h"
#include "utils/kvlog.h"
#include "utils/kvpath.h"

using Kelvane::ByteStream;
using Kelvane::File;
using Kelvane::IString;
using Kelvane::Log;

namespace WorldNS {

const char VERSION_DETECTOR_TAG[VERSION_DETECTOR_TAG_LENGTH + 1] =
    "GROVANTHEL_VERSION_DETECTOR[detector:kv_detector][code:binary][format:utf8]";
const char SCRAMBLE_KEY[SCRAMBLE_KEY_LENGTH + 1] = "~?]+%{;!^,=(|@_-}<$*&>:)[#./`~%;]!?{^*(,<|-@}_>=&";
const char LEGACY_SCRAMBLE_KEY[LEGACY_SCRAMBLE_KEY_LENGTH + 1] = "#@!]~^;(%?_&{*|)+=<}-:>.[,$";

static_assert(sizeof(VERSION_DETECTOR_TAG) == 76, "the tag is 75 bytes");

namespace {

// A body that begins with all but a few bytes of the tag is a current file whose tag was damaged,
// not a legacy file: legacy bodies are scrambled JSON and never come close to the tag.
constexpr unsigned NEAR_TAG_MIN_BYTES = 40;
constexpr unsigned NEAR_TAG_MAX_DIFFERENCES = 8;

bool IsDamagedTag(const ByteStream& body)
{
    const unsigned n = body.Count() < VERSION_DETECTOR_TAG_LENGTH ? body.Count() : VERSION_DETECTOR_TAG_LENGTH;
    if (n < NEAR_TAG_MIN_BYTES) return false;
    unsigned differences = VERSION_DETECTOR_TAG_LENGTH - n;
    for (unsigned i = 0; i < n; ++i)
        if (body.Data()[i] != static_cast<uint8_t>(VERSION_DETECTOR_TAG[i])) ++differences;
    return differences > 0 && differences <= NEAR_TAG_MAX_DIFFERENCES;
}

[[noreturn]] void ThrowDamaged(const IString& path, const std::string& reason)
{
    throw FileCannotOpenException(path.Str(), reason);
}

// The body of a sized file's bytes; false when the count names bytes the file does not hold.
bool BodyOf(ByteStream& file, ByteStream& body)
{
    file.SetReadPosition(0);
    if (file.ReadableCount() < 4) return false;
    const int32_t count = file.ReadInt32();
    if (count < 0 || static_cast<uint32_t>(count) > file.ReadableCount()) return false;
    body.Clear();
    if (count > 0) body.AddBatch(file.ReadPointer(), static_cast<unsigned>(count));
    return true;
}

// The unscrambled payload and the mode of a file, either form; raw receives the file's bytes.
int ReadPayload(const IString& path, ByteStream& payload, ByteStream& raw)
{
    ByteStream body;
    if (!File::Open(path, raw) || !BodyOf(raw, body)) {
        Log::Error("Bad file when reading : %s", path.c_str());
        ThrowDamaged(path, "unreadable or cut short");
    }
    if (!MatchVersionDetectorTag(body)) {
        if (IsDamagedTag(body)) ThrowDamaged(path, "damaged version tag");
        payload = UnscrambleLegacyBytes(body);
        return 1;
    }
    body.SetReadPosition(VERSION_DETECTOR_TAG_LENGTH);
    try {
        const int mode = body.ReadInt32();
        const uint32_t m = body.ReadVarUInt();
        body.EnsureReadable(m);
        if (mode != 1 && mode != 2) ThrowDamaged(path, "unknown mode " + std::to_string(mode));
        ByteStream scrambled;
        if (m > 0) scrambled.AddBatch(body.ReadPointer(), m);
        payload = ScrambleBytes(scrambled);
        return mode;
    } catch (const std::exception& e) {
        ThrowDamaged(path, e.what());
    }
}

std::string TextOf(const IString& path, ByteStream& payload)
{
    std::string text;
    if (!ReadTextPayload(payload, text)) ThrowDamaged(path, "malformed text payload");
    return text;
}

// Makes the backup hold the bytes just read from the main file. The backup is a copy of its own
// (never a link): an editor that writes the main file in place must not change the backup with it.
// A backup that already holds the same bytes is left alone.
void RefreshBackup(const ByteStream& read, const IString& bak)
{
    std::error_code ec;
    if (std::filesystem::file_size(bak.Str(), ec) == read.Count() && !ec) {
        Kelvane::Bytes old;
        if (File::Open(bak, old) && static_cast<unsigned>(old.Count()) == read.Count() &&
            (read.Count() == 0 || std::memcmp(old.Data(), read.Data(), read.Count()) == 0))
            return;
    }
    File::Save(bak, read.Data(), 0, read.Count());
}

// The backup policy around a reader that throws FileCannotOpenException for anything damaged;
// read(path, raw) leaves the file's bytes in raw.
template <class Read>
auto WithBackup(const IString& path, Read read) -> decltype(read(path, std::declval<ByteStream&>()))
{
    const IString bak(path.Str() + BACKUP_SUFFIX);
    ByteStream raw;
    try {
        auto result = read(path, raw);
        RefreshBackup(raw, bak);
        return result;
    } catch (const FileCannotOpenException& e) {
        if (!File::IsPathExist(bak)) {
            Log::Error("Error when reading the encode file: %s", path.c_str());
            throw;
        }
        Log::Error("Cannot read %s (%s); reading its backup", path.c_str(), e.Reason().c_str());
        auto result = read(bak, raw);
        KeepDamagedAside(path);
        File::Save(path, raw);
        return result;
    }
}

} // namespace

bool KeepDamagedAside(const IString& path)
{
    namespace fs = std::filesystem;
    // Names are looked at without following links: a link left under a damaged name is taken too.
    const auto taken = [](const std::string& name) {
        std::error_code ec;
        return fs::symlink_status(name, ec).type() != fs::file_type::not_found;
    };
    if (!taken(path.Str())) return true;
    std::string target = path.Str() + DAMAGED_SUFFIX;
    for (int n = 1; taken(target); ++n) {
        if (n == MAX_DAMAGED_COPIES) {
            Log::Error("Cannot keep the damaged file %s aside: %d damaged copies are kept already", path.c_str(), n);
            return false;
        }
        target = path.Str() + DAMAGED_SUFFIX + "." + std::to_string(n);
    }
    std::error_code ec;
    fs::rename(path.Str(), target, ec);
    if (ec) {
        Log::Error("Cannot keep the damaged file %s aside: %s", path.c_str(), ec.message().c_str());
        return false;
    }
    Log::Error("The damaged file %s is kept as %s", path.c_str(), target.c_str());
    return true;
}

void WriteTextPayload(ByteStream& out, const std::string& text)
{
    out.WriteVarUInt(static_cast<uint32_t>(text.size()));
    if (text.empty()) return;
    out.AddBatch(text.data(), static_cast<unsigned>(text.size()));
    out.WriteBoolean(false);
}

bool ReadTextPayload(ByteStream& in, std::string& text)
{
    try {
        const uint32_t n = in.ReadVarUInt();
        if (n == 0) {
            text.clear();
        } else {
            in.EnsureReadable(static_cast<uint64_t>(n) + 1);
            text.assign(reinterpret_cast<const char*>(in.ReadPointer()), n);
            in.Skip(n);
            if (in.Read<uint8_t>() != 0) return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    return in.ReadableCount() == 0;
}

bool SaveEncodedText(const IString& path, const std::string& text)
{
    if (text.size() > 0x7FFFFF00u) {
        Log::Error("Bad file when saving : %s", path.c_str());
        return false;
    }
    ByteStream payload;
    WriteTextPayload(payload, text);
    ByteStream body;
    WriteVersionDetectorTag(body);
    body.WriteInt32(ENCODED_MODE);
    const ByteStream scrambled = ScrambleBytes(payload);
    body.WriteVarUInt(scrambled.Count());
    if (scrambled.Count() > 0) body.AddBatch(scrambled.Data(), scrambled.Count());
    return SaveSizedFile(path, body);
}

std::string ReadEncodedText(const IString& path)
{
    ByteStream payload, raw;
    ReadPayload(path, payload, raw);
    return TextOf(path, payload);
}

int ReadEncodedStream(const IString& path, ByteStream& out)
{
    ByteStream payload, raw;
    const int mode = ReadPayload(path, payload, raw);
    if (payload.Count() > 0) out.AddBatch(payload.Data(), payload.Count());
    return mode;
}

std::string ReadEncodedTextWithBackup(const IString& path, const TextCheck& check)
{
    return WithBackup(path, [&check](const IString& p, ByteStream& raw) {
        ByteStream payload;
        ReadPayload(p, payload, raw);
        std::string text = TextOf(p, payload);
        if (check && !check(text)) ThrowDamaged(p, "content rejected");
        return text;
    });
}

int ReadEncodedStreamWithBackup(const IString& path, ByteStream& out, const StreamCheck& check)
{
    out.Clear();
    return WithBackup(path, [&out, &check](const IString& p, ByteStream& raw) {
        out.Clear();
        ByteStream payload;
        const int mode = ReadPayload(p, payload, raw);
        if (check) {
            ByteStream copy(payload);
            if (!check(copy, mode)) {
                ThrowDamaged(p, "content rejected");
            }
        }
        if (payload.Count() > 0) out.AddBatch(payload.Data(), payload.Count());
        return mode;
    });
}

bool SaveSizedFile(const IString& path, ByteStream& stream)
{
    ByteStream file;
    file.Reserve(stream.Count() + 4);
    file.WriteInt32(static_cast<int>(stream.Count()));
    if (stream.Count() > 0) file.AddBatch(stream.Data(), stream.Count());
    if (!File::Save(path, file)) {
        Log::Error("Bad file when saving : %s", path.c_str());
        return false;
    }
    return true;
}

bool ReadSizedFile(const IString& path, ByteStream& out)
{
    ByteStream file;
    // The count comes from the file: it must name bytes the file really holds.
    if (File::Open(path, file) && BodyOf(file, out)) return true;
    Log::Error("Bad file when reading : %s", path.c_str());
    return false;
}

void WriteVersionDetectorTag(ByteStream& stream) { stream.AddBatch(VERSION_DETECTOR_TAG, VERSION_DETECTOR_TAG_LENGTH); }

int MatchVersionDetectorTag(const ByteStream& stream)
{
    if (stream.Count() < VERSION_DETECTOR_TAG_LENGTH) return 0;
    return std::memcmp(stream.Data(), VERSION_DETECTOR_TAG, VERSION_DETECTOR_TAG_LENGTH) == 0
               ? static_cast<int>(VERSION_DETECTOR_TAG_LENGTH)
               : 0;
}

ByteStream ScrambleBytes(const ByteStream& in)
{
    ByteStream out;
    out.Resize(in.Count());
    const uint8_t* src = in.Data();
    uint8_t* dst = out.Data();
    // The key repeated 64 times: a pass over that many bytes at a time keeps the inner loop on
    // whole vectors, where one pass per 49-byte key spends most of its time in the remainder.
    constexpr size_t kRepeats = 64, kBlock = SCRAMBLE_KEY_LENGTH * kRepeats;
    static const std::array<uint8_t, kBlock> key = [] {
        std::array<uint8_t, kBlock> k{};
        for (size_t i = 0; i < kBlock; ++i) k[i] = static_cast<uint8_t>(SCRAMBLE_KEY[i % SCRAMBLE_KEY_LENGTH]);
        return k;
    }();
    for (size_t i = 0, n = in.Count(); i < n; i += kBlock) {
        const size_t m = std::min<size_t>(kBlock, n - i);
        for (size_t j = 0; j < m; ++j) dst[i + j] = src[i + j] ^ key[j];
    }
    return out;
}

ByteStream UnscrambleLegacyBytes(const ByteStream& in)
{
    ByteStream out;
    out.Resize(in.Count());
    const uint8_t* src = in.Data();
    uint8_t* dst = out.Data();
    for (unsigned i = 0; i < in.Count(); ++i) {
        // Past the key's end every byte takes the key's first character: stored files rely on it.
        const char k = i < LEGACY_SCRAMBLE_KEY_LENGTH ? LEGACY_SCRAMBLE_KEY[i] : LEGACY_SCRAMBLE_KEY[0];
        dst[i] = src[i] ^ static_cast<uint8_t>(k);
    }
    return out;
}

} // namespace WorldNS
