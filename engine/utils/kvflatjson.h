#pragma once
// FlatJson: the binary form of a Json value inside binary containers. A document is split
// into a structure stream (type bytes, counts, member names and, for every scalar, the offset
// of its value) and a data stream (the scalar values). Stored as: varint S, S structure
// bytes, varint D, D data bytes.
//
// Decoding treats the bytes as untrusted: counts are checked against the bytes that remain
// before anything is reserved, nesting is bounded, an unknown type byte is an error, and the
// strings decoded from one document may not add up to more than its data stream holds (so
// offsets that point many records at one long string cannot inflate a small document).
// Every failure throws: std::overflow_error for data that runs out (the ByteStream texts),
// std::runtime_error for data that is malformed.
#include <cstdint>

#include "utils/kvbytestream.h"
#include "utils/kvjson.h"

namespace Kelvane {

class FlatJson {
public:
    FlatJson() = default;

    // Appends the value's records to the structure stream and its scalars to the data stream.
    void Encode(const Json& value);
    // ---- a value written piece by piece, as Encode writes it, without a Json to hold it --------
    // The head of an object of count members; each member follows as EncodeKey and its value.
    void EncodeObjectHead(uint32_t count);
    // The head of an array of count elements, which follow.
    void EncodeArrayHead(uint32_t count);
    void EncodeKey(const std::string& key) { m_structure.WriteString(key); }
    void EncodeNull();
    void EncodeInt(int32_t value);
    void EncodeDouble(double value);
    void EncodeBool(bool value);

    // Writes the stored document (S, structure bytes, D, data bytes) into out.
    void WriteStreams(ByteStream& out) const;
    // Replaces both streams with those of the stored document read from in; both read
    // positions are 0 afterwards.
    void ReadStreams(ByteStream& in);
    // Reads one value record from the structure stream's read position.
    Json Decode();

    ByteStream& Structure() { return m_structure; }
    const ByteStream& Structure() const { return m_structure; }
    ByteStream& Data() { return m_data; }
    const ByteStream& Data() const { return m_data; }
    void Clear()
    {
        m_structure.Clear();
        m_data.Clear();
    }

    // Encodes value and writes it as a stored document into out.
    static void Write(const Json& value, ByteStream& out);
    // Reads a stored document from in and decodes its root.
    static Json Read(ByteStream& in);

private:
    Json DecodeValue(int depth);
    void ReadScalarOffset(unsigned width);

    ByteStream m_structure;
    ByteStream m_data;
    uint64_t m_stringBudget = 0;
};

} // namespace Kelvane
