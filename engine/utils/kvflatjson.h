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
#include <initializer_list>
#include <optional>
#include <string_view>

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
    void EncodeKey(std::string_view key) { m_structure.WriteString(key.data(), key.size()); }
    void EncodeKey(const char* key) { EncodeKey(std::string_view(key)); }
    void EncodeNull();
    void EncodeInt(int32_t value);
    void EncodeDouble(double value);
    void EncodeBool(bool value);
    void EncodeString(std::string_view value);
    // Appends the value at from's structure read position, with the data it points at, as a
    // value of this document (its offsets point into this document's data); from reads past it.
    // The value is checked as from's ReadValue would check it, depth being its nesting depth.
    void CopyValue(FlatJson& from, int depth);
    // Appends the value other stores (its first), taking other's data stream whole and moving
    // the value's offsets past this document's data: quicker than CopyValue for a document of
    // one value, and it decodes the same. The value's records are checked as far as walking them
    // needs (type bytes, counts, nesting; offsets are rebased, not followed); other is not read
    // from. depth is the value's nesting depth here.
    void AppendDocument(const FlatJson& other, int depth);

    // ---- taking back what was written ----
    // How much of each stream is written. A writer that learns only by writing it whether a
    // value is there may drop what it wrote after a point (DropAfter), and count one more member
    // in an object head it wrote (CountOneMore).
    struct Written {
        unsigned structure;
        unsigned data;
    };
    Written WrittenSoFar() const { return {m_structure.Count(), m_data.Count()}; }
    void DropAfter(const Written& at)
    {
        if (at.structure < m_structure.Count()) m_structure.Resize(at.structure);
        if (at.data < m_data.Count()) m_data.Resize(at.data);
    }
    // Adds one to the member count of the object head written at at. Throws std::logic_error
    // when no object head lies there or its count would take another byte (127 members).
    void CountOneMore(const Written& at);

    // Writes the stored document (S, structure bytes, D, data bytes) into out.
    void WriteStreams(ByteStream& out) const;
    // Replaces both streams with those of the stored document read from in; both read
    // positions are 0 afterwards.
    void ReadStreams(ByteStream& in);
    // Reads one value record from the structure stream's read position.
    Json Decode();

    // ---- a value read piece by piece, with Decode's checks -------------------------------------
    // Starts reading a document: the strings its values may take add up to its data stream.
    // Decode starts so itself.
    void BeginReading() { m_stringBudget = m_data.Count(); }
    // Reads the document other stores, in place: its bytes must stay as they are while this one
    // reads them. Read positions are 0 and reading has begun.
    void Borrow(const FlatJson& other);
    // The type of the record at the structure stream's read position, which stays. Throws when
    // none is left or its type byte is unknown.
    JsonType PeekType() const;
    // Reads the head of an object (array) at nesting depth depth: its count of members
    // (elements), which follow. Throws when the record is no object (array), the nesting is too
    // deep, or the count cannot fit in the bytes that remain.
    uint32_t ReadObjectHead(int depth);
    uint32_t ReadArrayHead(int depth);
    // An object member's name, valid while the structure stream is unchanged.
    std::string_view ReadKey();
    // The next value whole, at nesting depth depth.
    Json ReadValue(int depth) { return DecodeValue(depth); }
    // Reads past the next value, checked as ReadValue would check it.
    void SkipValue(int depth);
    // Where reading stands. Rewinding to it reads again from there as if nothing after it had
    // been read (the strings read since count for nothing): a reader may look ahead through an
    // object's members, then come back to each.
    struct Mark {
        unsigned structure;
        uint64_t stringBudget;
    };
    Mark Position() const { return {m_structure.GetReadPosition(), m_stringBudget}; }
    void Rewind(const Mark& mark)
    {
        m_structure.SetReadPosition(mark.structure);
        m_stringBudget = mark.stringBudget;
    }
    // Reads the object at the read position (nesting depth depth) through to its end, checked,
    // and returns where reading then stands. found[i] receives where the value of the member
    // named names[i] starts (the last one's, when a name repeats); it is left as it was when no
    // member has that name. Throws as ReadObjectHead does when the value is no object.
    Mark FindMembers(int depth, std::initializer_list<std::string_view> names, std::optional<Mark>* found);

    ByteStream& Structure() { return m_structure; }
    const ByteStream& Structure() const { return m_structure; }
    ByteStream& Data() { return m_data; }
    const ByteStream& Data() const { return m_data; }
    void Clear()
    {
        m_structure.Clear();
        m_data.Clear();
    }

    // A document of the one value.
    static FlatJson Of(const Json& value)
    {
        FlatJson form;
        form.Encode(value);
        return form;
    }
    // The document's first value, decoded from its start; the document is left as it is. An
    // empty document gives null.
    Json Value() const
    {
        if (m_structure.Empty()) return Json();
        FlatJson reader;
        reader.Borrow(*this);
        return reader.Decode();
    }

    // Encodes value and writes it as a stored document into out.
    static void Write(const Json& value, ByteStream& out);
    // Reads a stored document from in and decodes its root.
    static Json Read(ByteStream& in);

private:
    Json DecodeValue(int depth);
    void ReadScalarOffset(unsigned width);
    // The width bytes of the next scalar record's value (checked), the data read past them.
    const uint8_t* ScalarBytes(unsigned width);
    uint32_t ReadContainerCount(uint8_t type, int depth, unsigned at);
    // The count of a container record of the given structure stream, checked: nesting, and
    // room for that many members or elements.
    static uint32_t ReadCount(ByteStream& structure, uint8_t type, int depth, unsigned at);
    std::string_view ReadBudgetedString(unsigned at);
    [[noreturn]] static void ThrowBadType(uint8_t type, unsigned at);
    void AppendRebased(ByteStream& in, uint32_t base, int depth, unsigned& copied);

    ByteStream m_structure;
    ByteStream m_data;
    uint64_t m_stringBudget = 0;
};

} // namespace Kelvane
