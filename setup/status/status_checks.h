#pragma once
// What `status` checks besides the simulators' files: the connection control, the launcher beside
// the tool, the simulators running now, and the launcher's last sessions.
#include "setup/commands/setup_commands.h"

namespace orva::setup {

// The worst outcome of the checks: failed when the control is missing or cannot be loaded, or
// when the launcher cannot host it.
outcome check_machine(const std::wstring& tool_folder, const report& say);

} // namespace orva::setup
