#pragma once
// ByteStream: an appendable byte buffer with one read position. Writes append at the end;
// reads consume from the read position and throw std::overflow_error when the data runs out.
// Values travel as their little-endian memory image; counts and lengths as unsigned LEB128
// varints of at most five bytes; strings as a varint length, the bytes and one 0 byte.
//
// A stream may also read bytes that live elsewhere without copying them (Borrow): it reads,
// positions and reports errors exactly as if it held them, and copies them in before anything
// changes them.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "type/kvstring.h"

namespace Kelvane {

class ByteStream {
public:
    ByteStream() = default;
    // A copy holds its own bytes, also of a borrowing stream.
    ByteStream(const ByteStream& other)
        : m_readPos(other.m_readPos), m_size(other.m_size), m_data(other.m_begin, other.m_begin + other.m_size)
    {
        Attach();
    }
    // A move takes the storage, or goes on borrowing what the other borrowed.
    ByteStream(ByteStream&& other) noexcept
        : m_readPos(other.m_readPos), m_size(other.m_size), m_begin(other.m_begin), m_room(other.m_room),
          m_data(std::move(other.m_data))
    {
        other.m_readPos = 0;
        other.m_size = 0;
        other.m_data.clear();
        other.Attach();
    }
    ByteStream& operator=(const ByteStream& other)
    {
        if (this != &other) {
            m_data.assign(other.m_begin, other.m_begin + other.m_size);
            m_size = other.m_size;
            m_readPos = other.m_readPos;
            Attach();
        }
        return *this;
    }
    ByteStream& operator=(ByteStream&& other) noexcept
    {
        if (this != &other) {
            m_data = std::move(other.m_data);
            m_size = other.m_size;
            m_readPos = other.m_readPos;
            m_begin = other.m_begin;
            m_room = other.m_room;
            other.m_data.clear();
            other.m_size = 0;
            other.m_readPos = 0;
            other.Attach();
        }
        return *this;
    }
    virtual ~ByteStream() = default;

    // ---- raw access -------------------------------------------------------------------
    // Appends count bytes. Scripts reach this with counts of their own: an empty batch adds
    // nothing.
    void AddBatch(const void* source, unsigned count)
    {
        if (count != 0) AppendRaw(source, count);
    }
    // Copies count bytes from the read position and advances it; throws the overflow error
    // (position unchanged) when fewer than count bytes remain.
    void GetBatch(void* target, unsigned count)
    {
        if (count > ReadableCount()) ThrowOverflow(count);
        if (count) std::memcpy(target, m_begin + m_readPos, count);
        m_readPos += count;
    }
    // Throws the overflow error unless count more bytes can be read. Lengths and counts read
    // from data are checked with it before anything is allocated for them.
    void EnsureReadable(uint64_t count) const
    {
        if (count > ReadableCount()) ThrowOverflow(count);
    }
    // Moves the read position forward by count bytes, with the same end-of-data check.
    void Skip(unsigned count)
    {
        EnsureReadable(count);
        m_readPos += count;
    }

    // ---- fixed-width values (memory image, little-endian) --------------------------------
    template <class T>
    void Write(const T& value)
    {
        static_assert(std::is_trivially_copyable<T>::value, "ByteStream writes plain values only");
        std::memcpy(Grow(sizeof(T)), &value, sizeof(T));
    }
    template <class T>
    void Read(T& value)
    {
        static_assert(std::is_trivially_copyable<T>::value, "ByteStream reads plain values only");
        GetBatch(&value, sizeof(T));
    }
    template <class T>
    T Read()
    {
        T value{};
        Read(value);
        return value;
    }

    void WriteInt(int value) { Write(value); }
    int ReadInt() { return Read<int32_t>(); }
    void WriteInt32(int value) { Write(value); }
    int ReadInt32() { return Read<int32_t>(); }
    void WriteFloat(float value) { Write(value); }
    float ReadFloat() { return Read<float>(); }
    void WriteDouble(double value) { Write(value); }
    double ReadDouble() { return Read<double>(); }
    void WriteBoolean(bool value) { *Grow(1) = value ? 1 : 0; }
    bool ReadBoolean() { return Read<uint8_t>() != 0; }
    // Four bytes in network (big-endian) order, as image headers store them.
    uint32_t ReadUInt32BigEndian()
    {
        uint8_t b[4];
        GetBatch(b, 4);
        return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
    }

    // ---- varints ------------------------------------------------------------------------
    // Unsigned LEB128 of the value's 32 bits: a negative int takes five bytes.
    void WriteIntVarLen(int value) { WriteVarUInt(static_cast<uint32_t>(value)); }
    void WriteVarInt(int value) { WriteVarUInt(static_cast<uint32_t>(value)); }
    void WriteVarUInt(uint32_t value)
    {
        const unsigned n = 1 + (value >= (1u << 7)) + (value >= (1u << 14)) + (value >= (1u << 21)) + (value >= (1u << 28));
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // All five groups spread into a word, continuation bits set on all but the last of
        // the n bytes, and the word stored whole (the bytes past n land in spare room).
        const uint64_t v = value;
        uint64_t word = (v & 0x7F) | ((v << 1) & 0x7F00) | ((v << 2) & 0x7F0000) | ((v << 3) & 0x7F000000) |
                        ((v << 4) & 0x0F00000000ull);
        word |= 0x8080808080ull & ((uint64_t(1) << (8 * (n - 1))) - 1);
        if (size_t(m_size) + 8 > m_room) GrowStorage(8);
        std::memcpy(m_begin + m_size, &word, 8);
        m_size += n;
        return;
#endif
        uint8_t* p = Grow(n);
        for (unsigned i = 1; i < n; ++i) {
            *p++ = static_cast<uint8_t>(value | 0x80);
            value >>= 7;
        }
        *p = static_cast<uint8_t>(value);
    }
    int ReadIntVarLen()
    {
        int v;
        ReadVarInt(v);
        return v;
    }
    void ReadVarInt(int& value) { value = static_cast<int>(ReadVarUInt()); }
    void ReadVarUInt(unsigned& value) { value = ReadVarUInt(); }
    uint32_t ReadVarUInt()
    {
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // Fastest path: eight bytes remain; the varint's end is found and its groups joined
        // without a branch per byte.
        if (ReadableCount() >= 8) {
            uint64_t w;
            std::memcpy(&w, m_begin + m_readPos, 8);
            const uint64_t stops = ~w & 0x0000008080808080ull;
            if (stops) {
                const unsigned length = (static_cast<unsigned>(__builtin_ctzll(stops)) >> 3) + 1;
                w &= (uint64_t(1) << (length * 8)) - 1;
                m_readPos += length;
                return static_cast<uint32_t>((w & 0x7F) | ((w >> 1) & 0x3F80) | ((w >> 2) & 0x1FC000) |
                                             ((w >> 3) & 0xFE00000) | ((w >> 4) & 0xF0000000u));
            }
        }
#endif
        // Fast path: a whole varint fits in what remains.
        if (ReadableCount() >= 5) {
            const uint8_t* p = m_begin + m_readPos;
            uint32_t b = p[0];
            if (b < 0x80) {
                m_readPos += 1;
                return b;
            }
            uint32_t r = b & 0x7F;
            b = p[1];
            r |= (b & 0x7F) << 7;
            if (b < 0x80) {
                m_readPos += 2;
                return r;
            }
            b = p[2];
            r |= (b & 0x7F) << 14;
            if (b < 0x80) {
                m_readPos += 3;
                return r;
            }
            b = p[3];
            r |= (b & 0x7F) << 21;
            if (b < 0x80) {
                m_readPos += 4;
                return r;
            }
            b = p[4];
            r |= b << 28; // only the low four bits survive in 32 bits
            m_readPos += 5;
            if (b < 0x80) return r;
            uint8_t sixth;
            GetBatch(&sixth, 1);
            ThrowVarIntTooBig();
        }
        // A one-byte varint at the end of the data (a short packet's id).
        if (ReadableCount() > 0 && m_begin[m_readPos] < 0x80) return m_begin[m_readPos++];
        return ReadVarUIntSlow();
    }

    // ---- strings ------------------------------------------------------------------------
    void WriteString(const std::string& value) { WriteString(value.data(), value.size()); }
    void WriteString(const IString& value) { WriteString(value.Str()); }
    void WriteString(const char* data, size_t length);
    // The length is checked against the bytes that remain before the target is resized; on
    // failure the target is left as it was.
    void ReadString(std::string& value);
    // The same string as a view into the stream's bytes (valid until the stream changes).
    std::string_view ReadStringView();
    IString ReadString()
    {
        std::string s;
        ReadString(s);
        return IString(std::move(s));
    }

    // ---- size, position, storage ----------------------------------------------------------
    unsigned Count() const { return m_size; }
    unsigned ReadableCount() const { return m_size - m_readPos; }
    // The capacity of the stream's own storage (a borrowing stream keeps its storage for later).
    unsigned Capacity() const { return static_cast<unsigned>(m_data.capacity()); }
    bool Empty() const { return m_size == 0; }
    unsigned GetReadPosition() const { return m_readPos; }
    // Positions beyond the end are clamped to the end.
    void SetReadPosition(unsigned position) { m_readPos = position < Count() ? position : Count(); }
    // Empties the stream; a borrowing stream lets go of what it borrowed.
    void Clear()
    {
        m_size = 0;
        m_readPos = 0;
        Attach();
    }
    void FreeMemory()
    {
        std::vector<uint8_t>().swap(m_data);
        m_size = 0;
        m_readPos = 0;
        Attach();
    }
    // Sets the data size (new bytes are 0); the read position is clamped to the new size.
    void Resize(unsigned size)
    {
        if (size > m_size) {
            if (Borrowed()) Materialize();
            if (m_data.size() < size) {
                m_data.resize(size);
                Attach();
            }
            std::memset(m_begin + m_size, 0, size - m_size);
        }
        m_size = size;
        if (m_readPos > size) m_readPos = size;
    }
    void Reserve(unsigned capacity)
    {
        const bool borrowed = Borrowed();
        m_data.reserve(capacity);
        if (!borrowed) Attach();
    }
    void Swap(ByteStream& other) noexcept
    {
        m_data.swap(other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_readPos, other.m_readPos);
        std::swap(m_begin, other.m_begin);
        std::swap(m_room, other.m_room);
    }

    // Reads count bytes at data in place, read position 0, without copying them; the stream's
    // own storage is kept for later. The bytes must stay as they are while the stream reads
    // them (until it is cleared, reset or changed), and must not be the stream's own.
    void Borrow(const uint8_t* data, unsigned count)
    {
        if (count == 0) {
            Clear();
            return;
        }
        m_begin = const_cast<uint8_t*>(data);
        m_room = 0; // every write takes the slow path, which copies the bytes in first
        m_size = count;
        m_readPos = 0;
    }
    // Whether the stream reads bytes it does not hold.
    bool Borrowed() const { return m_begin != m_data.data(); }

    // Writable access makes a borrowing stream hold its bytes first.
    uint8_t* Data()
    {
        if (Borrowed()) Materialize();
        return m_begin;
    }
    const uint8_t* Data() const { return m_begin; }
    // The unread bytes start here.
    const uint8_t* ReadPointer() const { return m_begin + m_readPos; }
    // The content as a vector (what follows the content in storage is trimmed first).
    const std::vector<uint8_t>& Buffer() const
    {
        if (Borrowed()) Materialize();
        if (m_data.size() != m_size) {
            m_data.resize(m_size);
            Attach();
        }
        return m_data;
    }

    IString ToString() const { return IString(); }

    // Texts of the two stream errors, for callers that report them.
    static std::string OverflowText(uint64_t count, uint64_t size);

private:
    // Makes room for count more bytes at the end and returns where they go. The vector is
    // grown ahead of the content (its size is the room, m_size the content), so appends
    // cost neither a call nor a fill.
    uint8_t* Grow(size_t count)
    {
        if (size_t(m_size) + count > m_room) GrowStorage(count);
        uint8_t* p = m_begin + m_size;
        m_size += static_cast<unsigned>(count);
        return p;
    }
    void GrowStorage(size_t count);
    // Points the content at the stream's own storage (after it was replaced or resized).
    void Attach() const
    {
        m_begin = m_data.data();
        m_room = m_data.size();
    }
    // Copies borrowed bytes into the stream's own storage.
    void Materialize() const;
    void AppendRaw(const void* source, size_t count) { std::memcpy(Grow(count), source, count); }
    uint32_t ReadVarUIntSlow();
    [[noreturn]] void ThrowOverflow(uint64_t count) const;
    [[noreturn]] static void ThrowVarIntTooBig();
    [[noreturn]] static void ThrowTooLong();

    // Sizes and positions are 32-bit in every stored format.
    static constexpr size_t MaxSize = 0xFFFFFFFFu;

    unsigned m_readPos = 0;
    unsigned m_size = 0;
    // Where the content starts: the storage's start, or the bytes a borrowing stream reads.
    mutable uint8_t* m_begin = nullptr;
    // How far content may grow in place: the storage's size, or 0 while borrowing.
    mutable size_t m_room = 0;
    // Storage; its size may run ahead of the content (see Grow).
    mutable std::vector<uint8_t> m_data;
};

} // namespace Kelvane
