#pragma once
// The end of `status`: the launcher's last sessions, newest first, from its log file.
#include "setup/commands/setup_commands.h"

#include <optional>
#include <string>

namespace orva::setup {

inline constexpr size_t sessions_told = 5;

// Tells the last sessions kept in `folder` (the log's, nothing when the user has none).
void say_last_sessions(const std::optional<std::wstring>& folder, const report& say);

} // namespace orva::setup
