#pragma once
// The fuzz input read front to back: single bytes and runs of bytes, zeros past its end.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace KvFuzz {

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_pos >= m_size; }
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    // Fills out with the next n bytes; what lies past the end reads as zeros.
    void Bytes(void* out, size_t n)
    {
        std::memset(out, 0, n);
        const size_t k = m_pos + n <= m_size ? n : m_size - m_pos;
        std::memcpy(out, m_data + m_pos, k);
        m_pos += k;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// The fuzz input as records, as the packet targets read it: a selector byte, a 16-bit
// little-endian length, then that many bytes (cut at the input's end). visit(selector, body, n)
// runs for each, at most maxRecords times (no bound when it is 0).
template <class Visit>
void ForEachRecord(const uint8_t* data, size_t size, int maxRecords, Visit&& visit)
{
    size_t at = 0;
    int records = 0;
    while (at + 3 <= size && (maxRecords == 0 || records++ < maxRecords)) {
        const uint8_t selector = data[at];
        size_t n = size_t(data[at + 1]) | (size_t(data[at + 2]) << 8);
        at += 3;
        if (n > size - at) n = size - at;
        const uint8_t* body = data + at;
        at += n;
        visit(selector, body, n);
    }
}

} // namespace KvFuzz
