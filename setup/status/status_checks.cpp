#include "setup/status/status_checks.h"

#include "platform/log_format.h"
#include "setup/status/control_check.h"
#include "setup/status/last_sessions.h"
#include "setup/status/launcher_check.h"
#include "setup/status/running_simulators.h"

#include <algorithm>

namespace orva::setup {

outcome check_machine(const std::wstring& tool_folder, const report& say)
{
    control_facts control;
    const auto control_outcome = check_connection_control(say, &control);
    const auto launcher_outcome = check_launcher(tool_folder, control, say);
    say_running_simulators(say);
    say_last_sessions(log_folder(), say);
    return std::max(control_outcome, launcher_outcome);
}

} // namespace orva::setup
