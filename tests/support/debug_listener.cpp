/*
 * Collects debug output on a background thread and lets tests ask which lines one process wrote.
 * The reader stamps each line with the system time and appends it under the lock, while the
 * queries copy or count under the same lock. wait_for_line polls through lines_of, so it filters
 * by process id and creation time too.
 */
#include "tests/support/debug_listener.h"

#include "tests/support/process.h"

namespace orva::test {
namespace {

constexpr DWORD poll_ms = 50; // how soon the reader notices that it must stop

ULONGLONG system_time_now()
{
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return (ULONGLONG{now.dwHighDateTime} << 32) | now.dwLowDateTime;
}

} // namespace

debug_listener::debug_listener()
{
    reader_ = std::thread([this] { read_loop(); });
}

debug_listener::~debug_listener()
{
    // The reader looks at the flag between reads; joining it here keeps it from using members that
    // are being destroyed.
    stop_ = true;
    reader_.join();
}

void debug_listener::read_loop()
{
    while (!stop_) {
        auto line = channel_.next(poll_ms);
        if (!line)
            continue;
        const auto received = system_time_now();
        const std::lock_guard guard(lock_);
        lines_.push_back({std::move(*line), received});
    }
}

// When the creation time cannot be read it counts as 0, so the id alone decides.
std::vector<std::wstring> debug_listener::lines_of(DWORD pid) const
{
    // Lines of the id read before its present holder was created were an earlier holder's.
    const auto created = creation_time(pid).value_or(0);
    const std::lock_guard guard(lock_);
    std::vector<std::wstring> found;
    for (const auto& [line, received] : lines_) {
        if (line.pid == pid && received >= created)
            found.push_back(line.text);
    }
    return found;
}

size_t debug_listener::total_lines() const
{
    const std::lock_guard guard(lock_);
    return lines_.size();
}

bool debug_listener::wait_for_line(DWORD pid, std::wstring_view prefix, std::chrono::milliseconds timeout) const
{
    return eventually(
        [&] {
            for (const auto& line : lines_of(pid)) {
                if (line.compare(0, prefix.size(), prefix) == 0)
                    return true;
            }
            return false;
        },
        timeout);
}

} // namespace orva::test
