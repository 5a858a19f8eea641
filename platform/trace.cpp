#include "platform/trace.h"

#include <windows.h>

namespace orva {

std::wstring trace_line(std::wstring_view text)
{
    std::wstring line = trace_prefix;
    line.reserve(line.size() + text.size() + 1);
    for (const wchar_t c : text)
        line += (c == L'\r' || c == L'\n') ? L' ' : c;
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

} // namespace orva
