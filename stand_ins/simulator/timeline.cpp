/*
 * Writes whole lines to two independent outputs, stdout and an optional log file, under one mutex
 * that keeps lines from different threads apart.
 */
#include "stand_ins/simulator/timeline.h"

#include "platform/basics/error.h"

#include <cstdio>

namespace orva::stand_in {
namespace {

// OPEN_ALWAYS keeps the lines of an existing log, and FILE_APPEND_DATA without FILE_WRITE_DATA
// puts each write at the file's end.
unique_file_handle open_for_appending(const std::wstring& file)
{
    // Shared, so a test can read the log while the simulator still writes it.
    unique_file_handle log(::CreateFileW(file.c_str(), FILE_APPEND_DATA,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!log)
        throw_win32(::GetLastError(), L"Cannot open the log file " + file);
    return log;
}

} // namespace

timeline::timeline(const std::optional<std::wstring>& log_file, bool quiet) : quiet_(quiet)
{
    if (log_file)
        log_ = open_for_appending(*log_file);
}

void timeline::say(std::string_view text)
{
    if (quiet_)
        return;
    std::lock_guard lock(lock_);
    // 12 is the length of the prefix with its trailing space.
    std::fwrite("[simulator] ", 1, 12, stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void timeline::log(std::string_view line)
{
    // quiet_ plays no part here: a quiet simulator still logs.
    if (!log_)
        return;
    // Joined before the write, so that one WriteFile carries the line with its newline.
    const std::string text = std::string(line) + "\n";
    std::lock_guard lock(lock_);
    DWORD written = 0;
    ::WriteFile(log_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

} // namespace orva::stand_in
