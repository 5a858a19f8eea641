#include "setup/status/status_checks.h"

#include "platform/trace/log_format.h"
#include "setup/status/control_check.h"
#include "setup/status/last_sessions.h"
#include "setup/status/launcher_check.h"
#include "setup/status/running_simulators.h"

#include <windows.h>

#include <algorithm>
#include <optional>

namespace orva::setup {

outcome check_machine(const std::wstring& tool_folder, const report& say)
{
    control_facts control;
    // The control is looked for as the launcher beside this tool would look; with no launcher
    // here, as any launcher would outside its own folder.
    const auto launcher = tool_folder + L"ORVALauncher.exe";
    const DWORD attributes = ::GetFileAttributesW(launcher.c_str());
    const bool beside = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    const auto control_outcome =
        check_connection_control(say, &control, beside ? std::optional<std::wstring>(tool_folder) : std::nullopt);
    const auto launcher_outcome = check_launcher(tool_folder, control, say);
    say_running_simulators(say);
    say_last_sessions(log_folder(), say);
    return std::max(control_outcome, launcher_outcome);
}

} // namespace orva::setup
