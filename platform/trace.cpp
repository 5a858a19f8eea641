#include "platform/trace.h"

#include "platform/text.h"

#include <windows.h>

namespace orva {

namespace {

// Characters that would end the line early (NUL ends the channel's string), split it, or move
// a viewer's cursor.
bool breaks_a_line(wchar_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

void append_escaped(std::wstring& line, wchar_t c)
{
    const bool wide = c > 0xFF;
    line += wide ? L"\\u" : L"\\x";
    line += hexadecimal(c, wide ? 4 : 2);
}

} // namespace

std::wstring trace_line(std::wstring_view text)
{
    std::wstring line = trace_prefix;
    line.reserve(line.size() + text.size() + 1);
    for (const wchar_t c : text) {
        if (c == L'\r' || c == L'\n' || c == L'\t')
            line += L' ';  // a system message's own line breaks
        else if (breaks_a_line(c))
            append_escaped(line, c);
        else
            line += c;
    }
    line += L'\n';
    return line;
}

void trace(std::wstring_view text) noexcept
try {
    // The W form: viewers read the channel's 8-bit text in the system's code page, and Windows
    // converts to that page; UTF-8 written through the A form would reach them garbled.
    ::OutputDebugStringW(trace_line(text).c_str());
} catch (...) {
}

void trace(std::wstring_view label, std::wstring_view text) noexcept
try {
    std::wstring joined(label);
    joined += L": ";
    joined += text;
    trace(joined);
} catch (...) {
}

// Each line is written before trace returns: nothing is ever left to wait for.
void trace_flush(unsigned) noexcept {}

} // namespace orva
