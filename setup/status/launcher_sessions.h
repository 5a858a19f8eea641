#pragma once
// The launcher's sessions as its log file keeps them, told in the user's words: when each began,
// which simulator and which launcher, and how it ended.
#include "platform/trace/log_format.h"

#include <string>
#include <vector>

namespace orva::setup {

// The log's lines (earlier file first), split into sessions: each begins with a launcher's
// "started:" line and holds the lines of that process until its next start. Oldest first.
std::vector<std::vector<log_record>> sessions_in(const std::vector<log_record>& lines);

// One session as a short paragraph: its first line says when, which launcher and which
// simulator; the next says how it ended. An end the launcher words in a way not known here is
// told in its own words, so that none is lost.
std::vector<std::wstring> tell_session(const std::vector<log_record>& session);

} // namespace orva::setup
