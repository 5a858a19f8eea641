/*
 * Gathers the launcher's newest sessions from two log files and says them line by line, together
 * with whatever limited the reading. read_sessions() feeds records, newest first, from
 * read_newest_first() into newest_sessions until enough sessions are complete, the byte budget is
 * spent or both files are done. say_last_sessions() then has tell_session() word each one and
 * answers its question whether a process still runs through the process lookup in session_sources.
 */
#include "setup/status/last_sessions.h"

#include "platform/basics/error.h"
#include "platform/report/message_box.h"
#include "platform/basics/text.h"
#include "platform/basics/unique_handle.h"
#include "setup/status/launcher_sessions.h"
#include "setup/status/printable_text.h"

#include <windows.h>

#include <vector>

namespace orva::setup {
namespace {

std::optional<running_process> system_process(DWORD pid)
{
    const unique_kernel_handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process)
        return std::nullopt;
    DWORD exit_code = 0;
    FILETIME created{}, exited{}, kernel{}, user{};
    // A process that has ended can still be opened while someone holds a handle to it, so opening
    // it does not prove that it runs.
    if (!::GetExitCodeProcess(process.get(), &exit_code) || exit_code != STILL_ACTIVE ||
        !::GetProcessTimes(process.get(), &created, &exited, &kernel, &user))
        return std::nullopt;
    wchar_t path[MAX_PATH * 2] = {};
    DWORD length = MAX_PATH * 2;
    if (!::QueryFullProcessImageNameW(process.get(), 0, path, &length))
        return std::nullopt;
    SYSTEMTIME utc{}, local{};
    // The conversion applies the time zone rules of the creation date, so a process started before
    // a summer time change still compares with the local times in the log.
    if (!::FileTimeToSystemTime(&created, &utc) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return std::nullopt;
    std::wstring image(path, length);
    return running_process{image.substr(image.find_last_of(L"\\/") + 1), local};
}

long long milliseconds_of(const SYSTEMTIME& t)
{
    FILETIME f{};
    if (!::SystemTimeToFileTime(&t, &f))
        return 0;
    // FILETIME counts 100 ns steps, 10,000 to the millisecond: 15,000,000 steps become 1500.
    return static_cast<long long>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 10'000;
}

std::wstring megabytes(unsigned long long bytes)
{
    return decimal(static_cast<long long>(bytes / (1024 * 1024))) + L" MB";
}

// What reading the two files gave: the sessions, and what kept a file from being read.
struct read_log {
    std::vector<log_session> sessions;
    std::vector<std::wstring> unreadable; // one line each
    bool budget_spent = false;
};

read_log read_sessions(const std::wstring& folder, const log_file_reader& files)
{
    read_log result;
    newest_sessions found(sessions_told);
    unsigned long long budget = log_read_budget;
    bool more = true;
    const auto take = [&](log_record&& line) {
        line.text = printable(line.text); // a file's bytes never reach the console raw
        // The result is also kept in `more`, so that the earlier file is not opened once the
        // current one has filled all the sessions wanted.
        return more = found.take(std::move(line));
    };
    for (const auto* name : {log_file_name, earlier_log_file_name}) {
        if (!more || result.budget_spent)
            break;
        const auto path = folder + L"\\" + name;
        // The budget is passed by reference and shared: what the current file uses up is no longer
        // there for the earlier one.
        const auto scan = read_newest_first(path, files, budget, take);
        if (scan.error != ERROR_SUCCESS && scan.error != ERROR_FILE_NOT_FOUND && scan.error != ERROR_PATH_NOT_FOUND)
            result.unreadable.push_back(path + L" cannot be read: " + with_final_period(win32_text(scan.error)));
        result.budget_spent = scan.budget_spent;
    }
    result.sessions = found.sessions();
    return result;
}

} // namespace

const session_sources& system_session_sources()
{
    static const session_sources sources{system_log_reader(), &system_process};
    return sources;
}

// For a session begun at 10:00:05.000, a process created at 10:00:05.400 passes; one created at
// 10:00:07.000 has merely been given the same id later.
bool is_session_launcher(const running_process& process, const SYSTEMTIME& session_start)
{
    // A second's leeway: the log's times are the launcher's own reading of the same clock.
    return ::CompareStringOrdinal(process.image.c_str(), -1, L"ORVALauncher.exe", -1, TRUE) == CSTR_EQUAL &&
           milliseconds_of(process.started_local) <= milliseconds_of(session_start) + 1000;
}

void say_last_sessions(const std::optional<std::wstring>& folder, const report& say, const session_sources& sources)
{
    constexpr wchar_t heading[] = L"last sessions of the launcher";
    if (!folder) {
        say(heading + std::wstring(L": none kept (this user has no local application data folder)"));
        return;
    }
    const std::wstring current = *folder + L"\\" + log_file_name;
    const auto log = read_sessions(*folder, sources.files);
    for (const auto& line : log.unreadable)
        say(heading + (L": " + line));
    const auto unread = L"the log's lines before its last " + megabytes(log_read_budget) + L" were not read";
    // With no sessions, a spent budget is told first, because older ones may lie in the unread
    // part. If a file was unreadable, its line above is all that is said, since "none yet" would
    // be a guess.
    if (log.sessions.empty()) {
        if (log.budget_spent)
            say(heading + (L": none found; " + unread + L" (" + current + L")"));
        else if (log.unreadable.empty())
            say(heading + (L": none yet; the launcher will keep them in " + current));
        return;
    }
    say(heading + (L", newest first (from " + current + L"):"));
    const auto still_runs = [&](DWORD pid, const SYSTEMTIME& start) {
        const auto process = sources.process ? sources.process(pid) : std::nullopt;
        return process && is_session_launcher(*process, start);
    };
    for (const auto& session : log.sessions) {
        for (const auto& line : tell_session(session, still_runs))
            say(L"  " + line);
    }
    // Once the full number of sessions is told, the unread lines could add nothing, so they are
    // mentioned only when the list is short.
    if (log.budget_spent && log.sessions.size() < sessions_told)
        say(L"  (" + unread + L")");
}

} // namespace orva::setup
