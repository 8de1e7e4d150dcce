#pragma once
// The game's save-file container: int32 body size, then a body of the 75-byte version detector
// tag, int32 mode (2 when written, 1 or 2 read), a varint length and the payload XORed with a
// repeating 49-byte key. Bodies without the tag are the legacy form: the whole body is the
// payload XORed with a 27-byte key, every byte past the key with its first character.
//
// A sized file's count names exactly the bytes after it, and a payload's length exactly the bytes
// after it: bytes past either are damage. Readers with a backup read nothing of a file larger than
// its store's bound (below), and keep "<path>.bak" as the last content that was read and checked;
// a main file that is missing or damaged (cut short, a damaged tag, a bad mode, content its caller
// rejects, past its bound) is moved aside to "<path>.damaged" (never deleted), and the backup is
// read and put back in its place. Writers replace a file atomically, never touch the backup and
// never write a file past its store's bound.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "type/kvstring.h"
#include "utils/kvbytestream.h"

namespace WorldNS {

// A save file that could not be read. Deliberately not a std::exception: the handlers that
// catch standard errors of a load must not swallow it.
class FileCannotOpenException {
public:
    FileCannotOpenException(std::string path, std::string reason) : m_path(std::move(path)), m_reason(std::move(reason)) {}
    const std::string& Path() const { return m_path; }
    const std::string& Reason() const { return m_reason; }

private:
    std::string m_path;
    std::string m_reason;
};

constexpr unsigned VERSION_DETECTOR_TAG_LENGTH = 75;
constexpr unsigned SCRAMBLE_KEY_LENGTH = 49;
constexpr unsigned LEGACY_SCRAMBLE_KEY_LENGTH = 27;
constexpr int ENCODED_MODE = 2;
// Fixed for good: files written with other keys cannot be read.
extern const char VERSION_DETECTOR_TAG[VERSION_DETECTOR_TAG_LENGTH + 1];
extern const char SCRAMBLE_KEY[SCRAMBLE_KEY_LENGTH + 1];
extern const char LEGACY_SCRAMBLE_KEY[LEGACY_SCRAMBLE_KEY_LENGTH + 1];

// The most a store's file may hold, checked before anything is read: a larger file is damaged
// (moved aside, its backup read). Each bound is far above what its store holds in play.
//   version.dat: a few short names and numbers.
constexpr size_t MAX_VERSION_FILE_BYTES = 64u << 10;
//   base.dat, a player file, logins.json, blacklist.json, a local account: one record each.
constexpr size_t MAX_STORE_FILE_BYTES = 16u << 20;
//   npcs/waiting.json: the records of every NPC no loaded chunk holds.
constexpr size_t MAX_WAITING_FILE_BYTES = 64u << 20;

// Whether a file of bytes is within its store's bound, which its reader checks: false (logged:
// the file is not written, and the one on disk stands) when it is not. Every writer of a store
// asks before it writes, so that nothing is written that could not be read back.
bool WithinStoreBound(const Kelvane::IString& path, size_t bytes, size_t maxBytes);

// What a caller accepts as a file's content; false makes the file count as damaged.
using TextCheck = std::function<bool(const std::string& text)>;
using StreamCheck = std::function<bool(Kelvane::ByteStream& payload, int mode)>;

// Writes the text in the encoded container; false (logged) when it cannot be written or the file
// would pass maxBytes.
bool SaveEncodedText(const Kelvane::IString& path, const std::string& text, size_t maxBytes = MAX_STORE_FILE_BYTES);
// The payload text of either form. Throws FileCannotOpenException.
std::string ReadEncodedText(const Kelvane::IString& path);
// Appends the unscrambled payload to out and returns the mode (1 for a legacy file). Throws
// FileCannotOpenException.
int ReadEncodedStream(const Kelvane::IString& path, Kelvane::ByteStream& out);
// With fromBackup, whether the file was damaged and its backup was read (and put in its place).
std::string ReadEncodedTextWithBackup(const Kelvane::IString& path, const TextCheck& check = nullptr,
                                      bool* fromBackup = nullptr, size_t maxBytes = MAX_STORE_FILE_BYTES);
// The same policy for a plain text file (no container): the whole file is its text, and the
// check decides whether it is damaged. With missing, a file that does not exist, nor its backup,
// sets *missing and returns "" (nothing read, nothing logged) instead of throwing.
std::string ReadPlainTextWithBackup(const Kelvane::IString& path, const TextCheck& check, bool* missing = nullptr,
                                    bool* fromBackup = nullptr, size_t maxBytes = MAX_STORE_FILE_BYTES);
// out is emptied first. The check reads the payload, which out then holds with its read position
// at 0. With missing, a file that does not exist, nor its backup, sets *missing and returns 0
// (nothing read, nothing logged) instead of throwing.
int ReadEncodedStreamWithBackup(const Kelvane::IString& path, Kelvane::ByteStream& out,
                                const StreamCheck& check = nullptr, bool* missing = nullptr,
                                bool* fromBackup = nullptr, size_t maxBytes = MAX_STORE_FILE_BYTES);

// int32 byte count, then the stream's bytes from its start (a file that holds them already is left
// as it is).
bool SaveSizedFile(const Kelvane::IString& path, Kelvane::ByteStream& stream);
// out = the count bytes after the int32 count. False (logged) when the file cannot be read or
// holds fewer bytes than its count says.
bool ReadSizedFile(const Kelvane::IString& path, Kelvane::ByteStream& out);

void WriteVersionDetectorTag(Kelvane::ByteStream& stream);
// 75 when the stream's content begins with the tag, else 0.
int MatchVersionDetectorTag(const Kelvane::ByteStream& stream);
// Byte i XOR SCRAMBLE_KEY[i % 49]; its own inverse.
Kelvane::ByteStream ScrambleBytes(const Kelvane::ByteStream& in);
// The same over count bytes from source into target (which may be source itself).
void ScrambleInto(uint8_t* target, const uint8_t* source, size_t count);
inline void ScrambleInPlace(uint8_t* bytes, size_t count) { ScrambleInto(bytes, bytes, count); }
Kelvane::ByteStream UnscrambleLegacyBytes(const Kelvane::ByteStream& in);

// The text payload: varint n, then (for n > 0) the n bytes and a 0 byte.
void WriteTextPayload(Kelvane::ByteStream& out, const std::string& text);
// Reads it from the stream's read position; false when it is malformed or does not end the stream.
bool ReadTextPayload(Kelvane::ByteStream& in, std::string& text);

// Moves a damaged file out of the way, to "<path>.damaged" or, when that is taken,
// "<path>.damaged.1" and so on; earlier damaged copies are never replaced. False (logged) when it
// could not be moved; true, doing nothing, when there is no such file.
bool KeepDamagedAside(const Kelvane::IString& path);
// How many damaged copies of one file are kept at most.
constexpr int MAX_DAMAGED_COPIES = 1000;

// The suffixes of the backup and of a damaged file kept aside.
constexpr const char* BACKUP_SUFFIX = ".bak";
constexpr const char* DAMAGED_SUFFIX = ".damaged";

} // namespace WorldNS
