#pragma once
#include <QString>

// The program's own white-space set (not Unicode's, not QChar::isSpace):
// U+0009..U+000D, U+001C..U+001F, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
// All of them lie in the BMP, so one UTF-16 unit is enough to decide.
constexpr bool is_white_space(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0
           || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029
           || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Empty, or white space only.
bool is_blank(const QString &text);
