#pragma once
// The launcher's trace: one line per decision on the system debug channel, which costs next
// to nothing when nobody listens and writes nothing anywhere. Any debug-output viewer shows it.
#include <string>
#include <string_view>

namespace orva {

inline constexpr wchar_t trace_prefix[] = L"ORVALauncher: ";

// "ORVALauncher: <text>" with a final line break; line breaks and tabs inside `text` become
// spaces, and other control characters (NUL included) show as \xNN or \uNNNN, so that one
// decision stays one whole line whatever a control sends.
std::wstring trace_line(std::wstring_view text);

// Writes trace_line(text) with OutputDebugStringW. Never throws: a trace must not change
// what the program does.
void trace(std::wstring_view text) noexcept;
// "<label>: <text>", built inside the guard, for callers that must not throw.
void trace(std::wstring_view label, std::wstring_view text) noexcept;
// Waits at most `max_ms` for the lines traced so far to be written out: called right before the
// process is ended at once.
void trace_flush(unsigned max_ms) noexcept;

} // namespace orva
