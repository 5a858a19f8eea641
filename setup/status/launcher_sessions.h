#pragma once
// The launcher's sessions as its log file keeps them, told in the user's words: when each began,
// which simulator and which launcher, and how it ended.
#include "platform/trace/log_format.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orva::setup {

using log_session = std::vector<log_record>; // its lines, oldest first; the first is its "started:"

// The log's newest sessions, gathered from its lines read newest first (across the file turned
// over too): a session is complete once its launcher's "started:" line is reached, and holds the
// lines of that process from there until its next start. Lines whose start is never reached are
// dropped.
class newest_sessions {
public:
    explicit newest_sessions(size_t wanted) : wanted_(wanted) {}
    // False once `wanted` sessions are complete: no older line is needed.
    bool take(log_record line);
    // Newest first.
    const std::vector<log_session>& sessions() const noexcept { return sessions_; }

private:
    size_t wanted_;
    std::map<DWORD, std::vector<log_record>> later_; // each process's lines after a start not reached yet, newest first
    std::vector<log_session> sessions_;
};

// Whether the launcher of a session with no end written still runs: asked only for those.
using still_runs_question = std::function<bool(DWORD pid, const SYSTEMTIME& session_start)>;

// One session as a short paragraph: its first line says when, which launcher and which
// simulator; the next says how it ended, or that it still runs. An end the launcher words in a
// way not known here is told in its own words, so that none is lost. The lines' texts are told
// as they are: the caller makes them printable.
std::vector<std::wstring> tell_session(const log_session& session, const still_runs_question& still_runs = {});

} // namespace orva::setup
