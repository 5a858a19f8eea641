#pragma once
// `trace [--file F] [--seconds N] [--all]`: the launcher's lines from the system debug channel, as
// they arrive, with the local time and the writer's process id; so that a user needs no other tool.
#include "setup/commands/setup_commands.h"

#include <windows.h>

namespace orva::setup {

// Another listener owns the channel: 3, as for a file another program holds.
inline constexpr outcome channel_taken = outcome::not_written;

// `arguments` after "trace". Ends after --seconds, or when `stop` (an event; may be null) is
// signalled; the channel and the file are released either way.
outcome run_trace(const std::vector<std::wstring>& arguments, HANDLE stop, const report& say);

} // namespace orva::setup
