#pragma once
// Room platform/trace/: the trace and its outlets (the writer's thread, the debug channel, the
// log file and its line format). Used by the launcher, the setup tool (its trace and status
// commands), the benchmarks and the tests; it stands on platform/basics/ alone.
//
// The launcher's trace: one line per decision on the system debug channel, which costs next
// to nothing when nobody listens. Any debug-output viewer shows it. Lines go out from another
// thread, in order: a listener that stops reading never holds the caller up. The launcher also
// keeps them in its log file (keep_trace_in_log_file).
#include <string>
#include <string_view>

namespace orva {

inline constexpr wchar_t trace_prefix[] = L"ORVALauncher: ";

// "ORVALauncher: <text>" with a final line break; line breaks and tabs inside `text` become
// spaces, and other control characters (NUL included) show as \xNN or \uNNNN, so that one
// decision stays one whole line whatever a control sends.
std::wstring trace_line(std::wstring_view text);

// Queues trace_line(text) for the debug channel (and the log file, once kept). Never throws nor
// waits: a trace must not change what the program does.
void trace(std::wstring_view text) noexcept;
// "<label>: <text>", built inside the guard, for callers that must not throw.
void trace(std::wstring_view label, std::wstring_view text) noexcept;

// Waits at most `max_ms` for the lines traced so far to be written out: before the process ends
// at once, which would take the queued lines with it.
void trace_flush(unsigned max_ms) noexcept;

class trace_writer;

// For a program that already has a thread that mostly waits (the launcher's end guard): the lines
// go out from that thread, which waits on the writer's work_event() and calls its write_queued(),
// instead of one made for them. Before the first line; nullptr once the trace has a thread of its
// own.
trace_writer* serve_trace_from_another_thread() noexcept;

// From now on each line also goes to the log file in the user's local application data
// (log_format.h). The launcher's alone: other programs of ours trace to the channel only.
void keep_trace_in_log_file() noexcept;

} // namespace orva
