#pragma once
// The connection control, checked the way the launcher will load it: its class registered for the
// user or the machine in this program's registry view (the x86 tool sees what the 32-bit launcher
// sees), the server file that registration names, and whether COM loads it in this process.
#include "setup/status/image_file.h"
#include "setup/commands/setup_commands.h"

#include <optional>

namespace orva::setup {

// What the check found, for the lines that compare the launcher with it.
struct control_facts {
    bool loads = false;
    std::optional<image_machine> machine; // of the server file, when it could be read
};

// One line per finding, each starting "connection control: "; failed when the control is not
// registered or cannot be loaded, with a line of its own that says why and what to do. A server
// registered by a bare file name is looked for in `launcher_folder` (when the launcher is known),
// then in the system folder, as the launcher's loader would.
outcome check_connection_control(const report& say, control_facts* facts = nullptr,
                                 const std::optional<std::wstring>& launcher_folder = std::nullopt);

} // namespace orva::setup
