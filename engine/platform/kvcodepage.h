#pragma once
// Conversions between the engine's UTF-8 text and code page 936 (GBK, simplified Chinese), the
// encoding in which the desktop's 8-bit clipboard text is exchanged.
#include "type/kvstring.h"

namespace Kelvane {
namespace Platform {

// The code page's default character: what replaces anything that does not convert.
constexpr char kCodePage936DefaultChar = '?';

// UTF-8 to code page 936. A character the code page cannot express, and each byte of invalid
// UTF-8, becomes the default character. Zero bytes are kept. Throws Exception only when the
// system offers no converter for the code page.
IString UTF8ToCodePage936(const IString& text);

// Code page 936 to UTF-8. Each byte that does not start a valid character (including a lead
// byte cut off by the end of the text) becomes the default character. Zero bytes are kept.
// Throws Exception only when the system offers no converter for the code page.
IString CodePage936ToUTF8(const IString& text);

} // namespace Platform
} // namespace Kelvane
