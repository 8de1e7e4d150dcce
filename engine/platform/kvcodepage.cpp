/*
 * Converts text between UTF-8 and code page 936 through iconv, putting a default character where
 * input does not convert. Each direction opens its own converter for one call, so no conversion
 * state is shared between calls. Going to the code page, the text is first decoded to 32-bit code
 * points; coming back, the raw bytes go straight in.
 */
#include "platform/kvcodepage.h"

#include <iconv.h>

#include <cerrno>
#include <string>

#include "utils/kvexception.h"
#include "utils/kvstringutils.h"

namespace Kelvane {
namespace Platform {

namespace {

constexpr const char* kCodePage = "CP936";

class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from))
    {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            throw Exception(IString("Cannot open the text converter from %s to %s", from, to));
    }
    ~Converter() { iconv_close(m_cd); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of in; wherever the input does not convert, the default character is written
    // and `skip` input bytes (one input unit) are passed over.
    std::string Run(const char* in, size_t inLeft, size_t outGuess, size_t skip)
    {
        std::string out(outGuess + 16, '\0');
        size_t used = 0;
        char* inPtr = const_cast<char*>(in);
        while (inLeft > 0) {
            char* outPtr = &out[used];
            size_t outLeft = out.size() - used;
            const size_t r = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
            // The count is taken before any resize, because resizing may move the buffer; the next
            // round builds its output pointer afresh from it.
            used = out.size() - outLeft;
            if (r != static_cast<size_t>(-1)) break;
            if (errno == E2BIG) {
                // Only the output was full: iconv has already advanced the input past what it
                // converted, so the loop resumes there with twice the room.
                out.resize(out.size() * 2);
            } else if (errno == EILSEQ || errno == EINVAL) {
                if (out.size() - used < 1) out.resize(out.size() * 2);
                out[used++] = kCodePage936DefaultChar;
                // The input may end inside a unit, so the skip is capped at the bytes left and
                // inLeft cannot wrap below zero.
                const size_t n = skip < inLeft ? skip : inLeft;
                inPtr += n;
                inLeft -= n;
                iconv(m_cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
            } else {
                throw Exception(IString("Text conversion failed: error %d", errno));
            }
        }
        out.resize(used);
        return out;
    }

private:
    iconv_t m_cd;
};

} // namespace

IString UTF8ToCodePage936(const IString& text)
{
    // Decode UTF-8 here so that each invalid byte maps to one default character; iconv then
    // encodes whole code points, 4 bytes each.
    const std::string& in = text.Str();
    std::u32string points;
    points.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        char32_t cp;
        const unsigned length = StringUtils::DecodeUTF8Char(in.data() + i, in.size() - i, cp);
        points.push_back(length ? cp : char32_t(kCodePage936DefaultChar));
        // A decoded length of 0 marks an invalid byte, and stepping by 1 then keeps the loop
        // moving.
        i += length ? length : 1;
    }
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    Converter converter(kCodePage, "UTF-32LE");
#else
    Converter converter(kCodePage, "UTF-32BE");
#endif
    const char* bytes = reinterpret_cast<const char*>(points.data());
    // Two output bytes are guessed per code point: 10 points pass 40 input bytes and start with 20
    // + 16 = 36 bytes of room. A failed point is skipped whole, 4 bytes.
    std::string out = converter.Run(bytes, points.size() * 4, points.size() * 2, 4);
    return IString(std::move(out));
}

IString CodePage936ToUTF8(const IString& text)
{
    const std::string& in = text.Str();
    Converter converter("UTF-8", kCodePage);
    std::string out = converter.Run(in.data(), in.size(), in.size() * 3 / 2, 1);
    return IString(std::move(out));
}

} // namespace Platform
} // namespace Kelvane
