// The player file: where it lives, its bytes, writing it whole and reading it with its backup.
#include <cstring>
#include <exception>
#include <memory>

#include "content/pathutils.h"
#include "players/saverecord.h"
#include "utils/kvfile.h"
#include "utils/kvflatjson.h"
#include "utils/kvlog.h"
#include "world/encodedfile.h"
#include "world/savefiles.h"
#include "world/worlddata.h"

using Kelvane::ByteStream;
using Kelvane::IString;
using Kelvane::Json;
using Kelvane::Log;

namespace PlayerNS {

namespace {

// The payload's record, or false when it is none: mode 2 a flat JSON object filling the payload,
// mode 1 a text payload holding a JSON object.
bool DecodePayload(ByteStream& payload, int mode, SaveRecord& out)
{
    try {
        if (mode == WorldNS::ENCODED_MODE) {
            auto document = std::make_shared<Kelvane::FlatJson>();
            document->ReadStreams(payload);
            if (payload.ReadableCount() != 0) return false;
            return out.DecodeFlat(document);
        }
        std::string text;
        return mode == 1 && WorldNS::ReadTextPayload(payload, text) && out.FromLegacyText(text);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

IString SaveRecord::FilePath(const IString& worldName, const IString& playerName)
{
    if (!WorldNS::Data::IsValidWorldName(worldName.Str()) || !IsValidFileName(playerName) ||
        !IsValidFileName(IString(playerName.Str() + ".dat")))
        return IString();
    return IString(WorldNS::Data::WorldFolder(worldName.Str()).Str() + "/players/" + playerName.Str() + ".dat");
}

bool SaveRecord::Exists(const IString& worldName, const IString& playerName)
{
    const IString path = FilePath(worldName, playerName);
    return !path.Empty() &&
           (WorldNS::PathExists(path) || WorldNS::PathExists(IString(path.Str() + WorldNS::BACKUP_SUFFIX)));
}

bool SaveRecord::HasBackup(const IString& worldName, const IString& playerName)
{
    const IString path = FilePath(worldName, playerName);
    return !path.Empty() && WorldNS::PathExists(IString(path.Str() + WorldNS::BACKUP_SUFFIX));
}

void SaveRecord::WriteFile(ByteStream& out) const
{
    ByteStream payload;
    Kelvane::FlatJson codec;
    // Room for a full player's record at once, instead of growing there step by step.
    codec.Structure().Reserve(16384);
    codec.Data().Reserve(8192);
    EncodeFlat(codec);
    codec.WriteStreams(payload);
    out.Clear();
    out.Reserve(payload.Count() + WorldNS::VERSION_DETECTOR_TAG_LENGTH + 16);
    // The sized container: int32 body size, then the tag, the mode, the length and the bytes,
    // scrambled where they lie.
    out.WriteInt32(0);
    WorldNS::WriteVersionDetectorTag(out);
    out.WriteInt32(WorldNS::ENCODED_MODE);
    out.WriteVarUInt(payload.Count());
    const unsigned at = out.Count();
    out.AddBatch(payload.Data(), payload.Count());
    WorldNS::ScrambleInPlace(out.Data() + at, payload.Count());
    const int32_t body = static_cast<int32_t>(out.Count() - 4);
    std::memcpy(out.Data(), &body, sizeof body);
}

bool SaveRecord::SaveToFile(const IString& worldName) const
{
    const IString path = FilePath(worldName, name);
    if (path.Empty()) {
        Log::ServerError("Player %s of world %s cannot be saved: no file can be named so.", name.c_str(),
                         worldName.c_str());
        return false;
    }
    ByteStream bytes;
    // The folder is opened once for the check that it exists and the replacement of the file.
    const IString folderPath(WorldNS::Data::WorldFolder(worldName.Str()).Str() + "/players");
    Kelvane::OpenedFolder folder(folderPath);
    try {
        if (!folder.Exists()) {
            WorldNS::EnsureFolder(folderPath);
            folder.Open(folderPath);
        }
        WriteFile(bytes);
    } catch (const std::exception& e) {
        Log::ServerError("Player %s of world %s cannot be saved: %s", name.c_str(), worldName.c_str(), e.what());
        return false;
    }
    if (!WorldNS::WithinStoreBound(path, bytes.Count(), WorldNS::MAX_STORE_FILE_BYTES)) return false;
    // Saved at every world save: its spare spares the file system a new file each time.
    if (!folder.SaveKeepingSpare(name.Str() + ".dat", bytes.Data(), bytes.Count())) {
        Log::ServerError("Player %s of world %s cannot be saved to %s.", name.c_str(), worldName.c_str(), path.c_str());
        return false;
    }
    const std::string backup = name.Str() + ".dat" + WorldNS::BACKUP_SUFFIX;
    // The file is saved: a backup that cannot be made now is made with a later save.
    if (!folder.Has(backup) && !folder.Save(backup, bytes.Data(), bytes.Count()))
        Log::ServerWarn("Player %s of world %s: the backup of its file cannot be written.", name.c_str(), worldName.c_str());
    return true;
}

bool SaveRecord::ReadPayload(ByteStream& payload, int mode)
{
    SaveRecord read;
    read.name = name;
    if (!DecodePayload(payload, mode, read)) return false;
    *this = std::move(read);
    return true;
}

SaveRecord::LoadResult SaveRecord::LoadFile(const IString& worldName, const IString& playerName, std::string* reason,
                                            bool* fromBackup)
{
    if (fromBackup) *fromBackup = false;
    const IString path = FilePath(worldName, playerName);
    if (path.Empty()) return LoadResult::MISSING;
    ByteStream payload;
    // The record of the content the reader accepts (the file's, else its backup's), decoded once.
    SaveRecord read;
    bool missing = false;
    try {
        // A file whose payload is no whole record counts as damaged: its backup is read instead.
        WorldNS::ReadEncodedStreamWithBackup(path, payload, [&read, &playerName](ByteStream& p, int m) {
            SaveRecord probe;
            probe.name = playerName;
            if (!DecodePayload(p, m, probe)) return false;
            read = std::move(probe);
            return true;
        }, &missing, fromBackup);
    } catch (const WorldNS::FileCannotOpenException& e) {
        if (reason) *reason = e.Reason();
        Log::ServerError("The player file %s cannot be read, nor its backup: %s", path.c_str(), e.Reason().c_str());
        return LoadResult::UNREADABLE;
    }
    if (missing) return LoadResult::MISSING;
    *this = std::move(read);
    return LoadResult::LOADED;
}

bool SaveRecord::Load(const IString& worldName, const IString& playerName)
{
    return LoadFile(worldName, playerName) == LoadResult::LOADED;
}

} // namespace PlayerNS
