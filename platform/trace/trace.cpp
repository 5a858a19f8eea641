#include "platform/trace/trace.h"

#include "platform/trace/debug_channel_writer.h"
#include "platform/trace/log_file.h"
#include "platform/basics/text.h"
#include "platform/trace/trace_writer.h"

#include <windows.h>

#include <atomic>
#include <optional>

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

// One line's text as it is kept: no prefix, no line break.
std::wstring one_line(std::wstring_view text)
{
    std::wstring line;
    line.reserve(text.size());
    for (const wchar_t c : text) {
        if (c == L'\r' || c == L'\n' || c == L'\t')
            line += L' '; // a system message's own line breaks
        else if (breaks_a_line(c))
            append_escaped(line, c);
        else
            line += c;
    }
    return line;
}

std::atomic<bool> log_kept{false};

// On the writer's thread only: the folder is looked up and made there, never on the caller's.
void to_log_file(const std::vector<trace_entry>& batch, deadline until)
{
    if (!log_kept)
        return;
    static std::optional<log_file> file;
    static bool looked_up = false;
    if (!looked_up) {
        looked_up = true;
        if (auto folder = log_folder())
            file.emplace(std::move(*folder));
    }
    if (file)
        file->append(batch, until);
}

bool to_debug_channel(std::wstring_view text, DWORD wait_ms)
{
    return write_to_debug_channel(trace_line(text), wait_ms);
}

std::atomic<bool> served{false};

// Made on the first line and kept until the process ends: a line may come from anywhere, static
// destructors included. Nothing when it could not be made.
trace_writer* writer() noexcept
{
    static trace_writer* const kept = []() -> trace_writer* {
        try {
            return new trace_writer(trace_outlets{&to_debug_channel, &to_log_file}, trace_queue_bound, channel_wait_ms,
                                    served ? writer_thread::served : writer_thread::own);
        } catch (...) {
            return nullptr;
        }
    }();
    return kept;
}

} // namespace

std::wstring trace_line(std::wstring_view text)
{
    return trace_prefix + one_line(text) + L'\n';
}

void trace(std::wstring_view text) noexcept
try {
    trace_entry entry{{}, one_line(text)};
    ::GetLocalTime(&entry.local_time);
    if (auto* queue = writer())
        queue->post(std::move(entry));
    else
        to_debug_channel(entry.text, channel_wait_ms); // the line still goes out, with a bounded wait
} catch (...) {
}

void trace_flush(unsigned max_ms) noexcept
{
    if (auto* queue = writer())
        queue->flush(max_ms);
}

trace_writer* serve_trace_from_another_thread() noexcept
{
    served = true;
    auto* kept = writer();
    return kept && !kept->has_own_thread() ? kept : nullptr;
}

void keep_trace_in_log_file() noexcept
{
    log_kept = true;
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
