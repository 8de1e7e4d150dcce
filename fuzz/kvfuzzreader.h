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

} // namespace KvFuzz
