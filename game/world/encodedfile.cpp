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

bool StartsWithTag(const uint8_t* body, size_t count)
{
    return count >= VERSION_DETECTOR_TAG_LENGTH && std::memcmp(body, VERSION_DETECTOR_TAG, VERSION_DETECTOR_TAG_LENGTH) == 0;
}

bool IsDamagedTag(const uint8_t* body, size_t count)
{
    const unsigned n = count < VERSION_DETECTOR_TAG_LENGTH ? static_cast<unsigned>(count) : VERSION_DETECTOR_TAG_LENGTH;
    if (n < NEAR_TAG_MIN_BYTES) return false;
    unsigned differences = VERSION_DETECTOR_TAG_LENGTH - n;
    for (unsigned i = 0; i < n; ++i)
        if (body[i] != static_cast<uint8_t>(VERSION_DETECTOR_TAG[i])) ++differences;
    return differences > 0 && differences <= NEAR_TAG_MAX_DIFFERENCES;
}

[[noreturn]] void ThrowDamaged(const IString& path, const std::string& reason)
{
    throw FileCannotOpenException(path.Str(), reason);
}

// Where the body of a sized file's bytes lies in them; false when the count names bytes the file
// does not hold.
bool BodyOf(const ByteStream& file, const uint8_t*& body, uint32_t& count)
{
    if (file.Count() < 4) return false;
    int32_t n = 0;
    std::memcpy(&n, file.Data(), sizeof n);
    // The body ends the file: bytes past it are damage, not slack.
    if (n < 0 || static_cast<uint32_t>(n) != file.Count() - 4) return false;
    body = file.Data() + 4;
    count = static_cast<uint32_t>(n);
    return true;
}

bool HasBody(const ByteStream& file)
{
    const uint8_t* body = nullptr;
    uint32_t count = 0;
    return BodyOf(file, body, count);
}

// The unscrambled payload (replacing what payload held) and the mode of a file's bytes, either
// form. Throws FileCannotOpenException, logging nothing.
int PayloadOf(const IString& path, const ByteStream& raw, ByteStream& payload)
{
    const uint8_t* body = nullptr;
    uint32_t count = 0;
    if (!BodyOf(raw, body, count)) ThrowDamaged(path, "unreadable or cut short");
    payload.Clear();
    if (!StartsWithTag(body, count)) {
        if (IsDamagedTag(body, count)) ThrowDamaged(path, "damaged version tag");
        ByteStream legacy;
        legacy.Borrow(body, count);
        payload = UnscrambleLegacyBytes(legacy);
        return 1;
    }
    ByteStream rest;
    rest.Borrow(body + VERSION_DETECTOR_TAG_LENGTH, count - VERSION_DETECTOR_TAG_LENGTH);
    try {
        const int mode = rest.ReadInt32();
        const uint32_t m = rest.ReadVarUInt();
        rest.EnsureReadable(m);
        if (mode != 1 && mode != 2) ThrowDamaged(path, "unknown mode " + std::to_string(mode));
        if (rest.ReadableCount() != m) ThrowDamaged(path, "bytes past the payload");
        // Unscrambled on its way out of the file's bytes: no copy of its own first.
        payload.Resize(m);
        if (m > 0) ScrambleInto(payload.Data(), rest.ReadPointer(), m);
        return mode;
    } catch (const std::exception& e) {
        ThrowDamaged(path, e.what());
    }
}

// Reads the file at path into raw; a file that cannot be read or is cut short is logged and
// thrown as damaged.
void ReadRaw(const IString& path, ByteStream& raw)
{
    if (!File::Open(path, raw) || !HasBody(raw)) {
        Log::Error("Bad file when reading : %s", path.c_str());
        ThrowDamaged(path, "unreadable or cut short");
    }
}

// The unscrambled payload and the mode of a file, either form; raw receives the file's bytes.
int ReadPayload(const IString& path, ByteStream& payload, ByteStream& raw)
{
    ReadRaw(path, raw);
    return PayloadOf(path, raw, payload);
}

std::string TextOf(const IString& path, ByteStream& payload)
{
    std::string text;
    if (!ReadTextPayload(payload, text)) ThrowDamaged(path, "malformed text payload");
    return text;
}

// Makes the backup bak (a name in folder) hold the bytes just read from the main file. The backup
// is a copy of its own (never a link): an editor that writes the main file in place must not
// change the backup with it. A backup that already holds the same bytes is left alone; one of
// another size is not even read.
void RefreshBackup(const Kelvane::OpenedFolder& folder, const std::string& bak, const ByteStream& read)
{
    if (!folder.Holds(bak, read.Data(), read.Count())) folder.Save(bak, read.Data(), read.Count());
}

// The folder and the plain name of a file's path; false when it ends in no plain name.
bool SplitPath(const IString& path, IString& folder, std::string& name)
{
    const std::string fixed = Kelvane::Path::FixFileSystemPath(path).Str();
    const size_t slash = fixed.rfind('/');
    folder = slash == std::string::npos ? IString() : IString(slash == 0 ? "/" : fixed.substr(0, slash));
    name = slash == std::string::npos ? fixed : fixed.substr(slash + 1);
    return Kelvane::Path::IsValidFileName(IString(name));
}

// Reads name in folder into raw unless the file, as opened, is larger than maxBytes (which is
// damage: nothing is read, and reason says why).
Kelvane::OpenedFolder::ReadResult ReadAtMost(const Kelvane::OpenedFolder& folder, const std::string& name,
                                             ByteStream& raw, size_t maxBytes, std::string& reason)
{
    const Kelvane::OpenedFolder::ReadResult got = folder.Read(name, raw, maxBytes);
    if (got != Kelvane::OpenedFolder::ReadResult::TOO_LARGE) return got;
    reason = "more than the " + std::to_string(maxBytes) + " bytes it can hold";
    Log::Error("Bad file when reading : %s (%s)", folder.PathOf(name).c_str(), reason.c_str());
    return Kelvane::OpenedFolder::ReadResult::FAILED;
}

// The backup policy around parse(path, raw), which turns a file's bytes into its result and throws
// FileCannotOpenException for anything damaged. The file's folder is opened once for the file,
// its backup and their replacements. With missing, a file absent with its backup sets it and gives
// an empty result. A sized file (the save-file container) whose count names bytes it does not
// hold is damaged before parse sees it; a plain file is left to parse whole. A file larger than
// maxBytes is damaged unread.
template <class Parse>
auto WithBackup(const IString& path, Parse parse, bool* missing, bool* fromBackup, size_t maxBytes, bool sized = true)
    -> decltype(parse(path, std::declval<const ByteStream&>()))
{
    if (fromBackup) *fromBackup = false;
    using Result = decltype(parse(path, std::declval<const ByteStream&>()));
    // A path that ends in no plain name is left to the path functions whole.
    Kelvane::OpenedFolder folder;
    IString folderPath;
    std::string name;
    if (SplitPath(path, folderPath, name)) folder.Open(folderPath);
    else name = path.Str();
    const std::string bak = name + BACKUP_SUFFIX;

    ByteStream raw;
    std::string tooLarge;
    const Kelvane::OpenedFolder::ReadResult got = ReadAtMost(folder, name, raw, maxBytes, tooLarge);
    if (got == Kelvane::OpenedFolder::ReadResult::MISSING && missing && !folder.Has(bak)) {
        *missing = true;
        return Result();
    }
    try {
        if (!tooLarge.empty()) ThrowDamaged(path, tooLarge);
        if (got != Kelvane::OpenedFolder::ReadResult::READ || (sized && !HasBody(raw))) {
            Log::Error("Bad file when reading : %s", path.c_str());
            ThrowDamaged(path, "unreadable, cut short or with bytes past its end");
        }
        Result result = parse(path, raw);
        RefreshBackup(folder, bak, raw);
        return result;
    } catch (const FileCannotOpenException& e) {
        if (!folder.Has(bak)) {
            Log::Error("Error when reading the encode file: %s", path.c_str());
            throw;
        }
        Log::Error("Cannot read %s (%s); reading its backup", path.c_str(), e.Reason().c_str());
        const IString bakPath = folder.PathOf(bak);
        std::string bakTooLarge;
        if (ReadAtMost(folder, bak, raw, maxBytes, bakTooLarge) != Kelvane::OpenedFolder::ReadResult::READ ||
            (sized && !HasBody(raw))) {
            if (bakTooLarge.empty()) Log::Error("Bad file when reading : %s", bakPath.c_str());
            ThrowDamaged(bakPath, bakTooLarge.empty() ? "unreadable, cut short or with bytes past its end" : bakTooLarge);
        }
        Result result = parse(bakPath, raw);
        KeepDamagedAside(path);
        folder.Save(name, raw.Data(), raw.Count());
        if (fromBackup) *fromBackup = true;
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

bool WithinStoreBound(const IString& path, size_t bytes, size_t maxBytes)
{
    if (bytes <= maxBytes) return true;
    Log::ServerError("Cannot save %s: its %llu bytes are more than the %llu a read takes back; the file as it was "
                     "stands.",
                     path.c_str(), static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(maxBytes));
    return false;
}

bool SaveEncodedText(const IString& path, const std::string& text, size_t maxBytes)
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
    // The file: the int32 count and the body.
    if (!WithinStoreBound(path, 4 + static_cast<size_t>(body.Count()), maxBytes)) return false;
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

std::string ReadEncodedTextWithBackup(const IString& path, const TextCheck& check, bool* fromBackup, size_t maxBytes)
{
    return WithBackup(
        path,
        [&check](const IString& p, const ByteStream& raw) {
            ByteStream payload;
            PayloadOf(p, raw, payload);
            std::string text = TextOf(p, payload);
            if (check && !check(text)) ThrowDamaged(p, "content rejected");
            return text;
        },
        nullptr, fromBackup, maxBytes);
}

std::string ReadPlainTextWithBackup(const IString& path, const TextCheck& check, bool* missing, bool* fromBackup,
                                    size_t maxBytes)
{
    if (missing) *missing = false;
    return WithBackup(
        path,
        [&check](const IString& p, const ByteStream& raw) {
            std::string text(reinterpret_cast<const char*>(raw.Data()), raw.Count());
            if (check && !check(text)) ThrowDamaged(p, "content rejected");
            return text;
        },
        missing, fromBackup, maxBytes, false);
}

int ReadEncodedStreamWithBackup(const IString& path, ByteStream& out, const StreamCheck& check, bool* missing,
                                bool* fromBackup, size_t maxBytes)
{
    out.Clear();
    if (missing) *missing = false;
    try {
        return WithBackup(
            path,
            [&out, &check](const IString& p, const ByteStream& raw) {
                const int mode = PayloadOf(p, raw, out);
                if (check) {
                    if (!check(out, mode)) ThrowDamaged(p, "content rejected");
                    out.SetReadPosition(0);
                }
                return mode;
            },
            missing, fromBackup, maxBytes);
    } catch (const FileCannotOpenException&) {
        out.Clear();
        throw;
    }
}

bool SaveSizedFile(const IString& path, ByteStream& stream)
{
    ByteStream file;
    file.Reserve(stream.Count() + 4);
    file.WriteInt32(static_cast<int>(stream.Count()));
    if (stream.Count() > 0) file.AddBatch(stream.Data(), stream.Count());
    // A file that holds these bytes already stays as it is: no write, no flush to wait for.
    if (Kelvane::OpenedFolder().Holds(path.Str(), file.Data(), file.Count())) return true;
    if (!File::Save(path, file)) {
        Log::Error("Bad file when saving : %s", path.c_str());
        return false;
    }
    return true;
}

bool ReadSizedFile(const IString& path, ByteStream& out)
{
    ByteStream file;
    const uint8_t* body = nullptr;
    uint32_t count = 0;
    // The count comes from the file: it must name bytes the file really holds.
    if (File::Open(path, file) && BodyOf(file, body, count)) {
        out.Clear();
        if (count > 0) out.AddBatch(body, count);
        return true;
    }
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
    if (in.Count() > 0) ScrambleInto(out.Data(), in.Data(), in.Count());
    return out;
}

void ScrambleInto(uint8_t* target, const uint8_t* source, size_t count)
{
    // The key repeated 64 times, a whole number of 8-byte words: the bytes go a word at a time,
    // and one pass per block of keys keeps the loop off the remainder of each 49-byte key.
    constexpr size_t kRepeats = 64, kBlock = SCRAMBLE_KEY_LENGTH * kRepeats;
    static_assert(kBlock % 8 == 0, "blocks of whole words");
    static const std::array<uint8_t, kBlock> key = [] {
        std::array<uint8_t, kBlock> k{};
        for (size_t i = 0; i < kBlock; ++i) k[i] = static_cast<uint8_t>(SCRAMBLE_KEY[i % SCRAMBLE_KEY_LENGTH]);
        return k;
    }();
    for (size_t i = 0; i < count; i += kBlock) {
        const size_t m = std::min<size_t>(kBlock, count - i);
        const uint8_t* src = source + i;
        uint8_t* dst = target + i;
        size_t j = 0;
        for (; j + 8 <= m; j += 8) {
            uint64_t word, k;
            std::memcpy(&word, src + j, 8);
            std::memcpy(&k, key.data() + j, 8);
            word ^= k;
            std::memcpy(dst + j, &word, 8);
        }
        for (; j < m; ++j) dst[j] = src[j] ^ key[j];
    }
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
