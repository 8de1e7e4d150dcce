#pragma once
// Values that a game keeps in step between a server and its clients: a SyncableObject writes and
// reads itself in a byte stream, whole or as its changes, and keeps a change mark. The game's
// data watchers hold lists of them; the watcher decides from an object's sync mode and keep flag
// what to send to whom.
//
// PlainSyncableObject<T> holds one plain value (bool, unsigned char, short, int, float, double or
// std::string). Its changes are its whole value. A read leaves the value as it was when the
// stream ends early, and never sets the mark.
#include <cstdint>
#include <string>
#include <type_traits>

#include "utils/kvbytestream.h"

namespace Kelvane {

class SyncableObject {
public:
    virtual ~SyncableObject() = default;

    // 0: only carried by full copies; 1: takes part in change detection, read back as a value;
    // 2: item slots, whose changes a peer's report passes on as raw bytes.
    int32_t syncMode = 0;
    // Set: a watcher's end of tick leaves the change mark (another watcher clears it).
    uint8_t keepFlag = 0;

    virtual bool IsChanged() const = 0;
    virtual void ClearChanged() = 0;
    virtual void WriteFull(ByteStream& stream) const = 0;
    virtual void ReadFull(ByteStream& stream) = 0;
    virtual void WriteChanges(ByteStream& stream) const { WriteFull(stream); }
    virtual void ReadChanges(ByteStream& stream) { ReadFull(stream); }
    // Whether a peer may set this value through a check report. Item slots say no: their
    // contents are the server's alone.
    virtual bool AcceptsPeerValue() const { return true; }
};

// Where one object's bytes lie in a stream of several.
struct IndexAndByteArea {
    int32_t index = 0;
    int32_t offset = 0;
    int32_t length = 0;
};

template <class T>
class PlainSyncableObject : public SyncableObject {
    static_assert(std::is_same<T, bool>::value || std::is_same<T, unsigned char>::value ||
                      std::is_same<T, short>::value || std::is_same<T, int>::value ||
                      std::is_same<T, float>::value || std::is_same<T, double>::value ||
                      std::is_same<T, std::string>::value,
                  "PlainSyncableObject holds bool, unsigned char, short, int, float, double or std::string");

public:
    // A new value starts marked, so that the first change detection carries it.
    explicit PlainSyncableObject(T v = T()) : value(std::move(v)) {}

    T value;
    uint8_t changed = 1;

    // Stores v and marks the value when it differs from the stored one; an equal value leaves
    // the mark as it was.
    void Set(const T& v)
    {
        if (!(v == value)) {
            value = v;
            changed = 1;
        }
    }

    bool IsChanged() const override { return changed != 0; }
    void ClearChanged() override { changed = 0; }
    void WriteFull(ByteStream& stream) const override
    {
        if constexpr (std::is_same<T, std::string>::value)
            stream.WriteString(value);
        else if constexpr (std::is_same<T, bool>::value)
            stream.WriteBoolean(value);
        else
            stream.Write(value);
    }
    void ReadFull(ByteStream& stream) override
    {
        if constexpr (std::is_same<T, std::string>::value) {
            stream.ReadString(value); // leaves the value on failure
        } else if constexpr (std::is_same<T, bool>::value) {
            value = stream.ReadBoolean();
        } else {
            T v{};
            stream.Read(v);
            value = v;
        }
    }
};

} // namespace Kelvane
