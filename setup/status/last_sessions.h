#pragma once
// The end of `status`: the launcher's last sessions, newest first, from its log file (and the one
// it turned over), told from what the files hold and nothing else.
#include "setup/commands/setup_commands.h"
#include "setup/status/log_tail.h"

#include <functional>
#include <optional>
#include <string>

namespace orva::setup {

inline constexpr size_t sessions_told = 5;

// A process running now, as far as a session's "still running" needs to know it.
struct running_process {
    std::wstring image;       // the file name of its program
    SYSTEMTIME started_local; // when it was created, in local time as the log writes it
};

// Where the sessions come from; a test passes its own.
struct session_sources {
    log_file_reader files;
    // The process with this id now; nothing when none runs (or it cannot be looked at).
    std::function<std::optional<running_process>(DWORD pid)> process;
};
const session_sources& system_session_sources();

// Tells the last sessions kept in `folder` (the log's, nothing when the user has none).
void say_last_sessions(const std::optional<std::wstring>& folder, const report& say,
                       const session_sources& sources = system_session_sources());

// Whether `process` is the launcher that began a session at `session_start`: a process id is
// handed out again once its process has gone, so the program's name and a start no later than the
// session's must match too.
bool is_session_launcher(const running_process& process, const SYSTEMTIME& session_start);

} // namespace orva::setup
