/*
 * The less frequent paths of the byte stream: growing storage, taking over borrowed bytes, string
 * transfer, varints near the end of the data, and the errors. Writers reserve room through Grow,
 * which comes here when it runs out; readers check what remains before they advance.
 */
#include "utils/kvbytestream.h"

#include <stdexcept>


namespace Kelvane {

void ByteStream::GrowStorage(size_t count)
{
    // Subtracting from the limit avoids a sum that could wrap.
    if (count > MaxSize - m_size) ThrowTooLong();
    // Must precede the resize, because Attach drops the borrowed pointer. Borrowing 10 bytes with
    // empty storage and adding 100 gives 64, then 128 bytes of room.
    if (Borrowed()) Materialize();
    size_t room = m_data.size() * 2;
    if (room < m_size + count) room = m_size + count;
    if (room < 64) room = 64;
    if (room > MaxSize) room = MaxSize;
    m_data.resize(room);
    Attach();
}

void ByteStream::Materialize() const
{
    const uint8_t* borrowed = m_begin;
    if (m_data.size() < m_size) m_data.resize(m_size < 64 ? 64 : m_size);
    if (m_size > 0) std::memcpy(m_data.data(), borrowed, m_size);
    Attach();
}

void ByteStream::WriteString(const char* data, size_t length)
{
    if (length > MaxSize) ThrowTooLong();
    WriteVarUInt(static_cast<uint32_t>(length));
    // An empty string is the lone length byte 0 without a terminator, and ReadStringView stops at
    // the same point.
    if (length == 0) return;
    uint8_t* p = Grow(length + 1);
    std::memcpy(p, data, length);
    p[length] = 0;
}

void ByteStream::ReadString(std::string& value)
{
    // The view is checked against the bytes that remain before the target is touched: a hostile
    // length allocates nothing.
    const std::string_view view = ReadStringView();
    value.assign(view.data(), view.size());
}

std::string_view ByteStream::ReadStringView()
{
    const uint32_t length = ReadVarUInt();
    if (length == 0) return {};
    // The string, then its terminating byte: an overflow names the string's own length first.
    EnsureReadable(length);
    // Widened to 64 bits so length 0xFFFFFFFF cannot wrap to 0; once this passes, the 32-bit sum
    // below cannot wrap either.
    EnsureReadable(uint64_t(length) + 1);
    const std::string_view view(reinterpret_cast<const char*>(m_begin + m_readPos), length);
    m_readPos += length + 1; // the terminating byte is skipped unexamined
    return view;
}

uint32_t ByteStream::ReadVarUIntSlow()
{
    uint32_t result = 0;
    unsigned shift = 0;
    for (;;) {
        uint8_t b;
        GetBatch(&b, 1);
        // Bytes AC 02 give 44 + (2 << 7) = 300. A sixth byte arrives with shift 35, is not merged,
        // and ends in the error.
        if (shift < 32) result |= uint32_t(b & 0x7F) << shift;
        shift += 7;
        if (shift > 35) ThrowVarIntTooBig();
        if (!(b & 0x80)) return result;
    }
}

std::string ByteStream::OverflowText(uint64_t count, uint64_t size)
{
    return "ByteStream.GetBatch() overflow! (count=" + std::to_string(count) + ", size=" + std::to_string(size) + ")";
}

void ByteStream::ThrowOverflow(uint64_t count) const
{
    throw std::overflow_error(OverflowText(m_size, uint64_t(m_readPos) + count));
}

void ByteStream::ThrowVarIntTooBig()
{
    throw std::overflow_error("ByteStream.ReadVarInt(int&) overflow! VarLong is too big!");
}

void ByteStream::ThrowTooLong()
{
    throw std::length_error("ByteStream too long");
}

} // namespace Kelvane
