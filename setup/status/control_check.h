#pragma once
// The connection control, checked the way the launcher will load it: its class registered for the
// user or the machine in this program's registry view (the x86 tool sees what the 32-bit launcher
// sees), the server file that registration names, and whether COM loads it in this process.
#include "setup/status/image_file.h"
#include "setup/commands/setup_commands.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace orva::setup {

// What the check found, for the lines that compare the launcher with it.
struct control_facts {
    bool loads = false;
    std::optional<image_machine> machine; // of the server file, when it could be read
};

// The class's registration as COM reads it.
struct control_registration {
    std::wstring server;          // as registered, quotes taken off
    std::wstring threading_model; // empty when not given
};
// What loading the server gave: the class's factory (S_OK), or why not, with the loader's own
// reason when the file did not load (ERROR_SUCCESS when it did).
struct factory_load {
    HRESULT hr = S_OK;
    DWORD loader_error = ERROR_SUCCESS;
};
// The questions the check asks of the system; a test passes its own.
struct control_api {
    // The class's registration for this user (HKEY_CURRENT_USER) or for the machine.
    std::function<std::optional<control_registration>(bool for_user)> registration;
    // Whether this process's token is elevated; nothing when it cannot tell.
    std::function<std::optional<bool>()> elevated;
    // Loads the server file (always a full path) as COM loads an in-process server, and asks it
    // for the class's factory: every DLL it needs is loaded, no instance is made.
    std::function<factory_load(const std::wstring& server)> load;
};
const control_api& system_control_api();

// One line per finding, each starting "connection control: "; failed when the control is not
// registered or cannot be loaded, with a line of its own that says why and what to do. COM's rule
// for the level this process runs at decides which registration counts: elevated, only the
// machine's (a DLL named for the user is never loaded then); otherwise the user's when there is
// one. A server registered by a bare file name is looked for in `launcher_folder` (when the
// launcher is known), then in the system folder, as the launcher's loader would, and loaded by the
// full path found.
outcome check_connection_control(const report& say, control_facts* facts = nullptr,
                                 const std::optional<std::wstring>& launcher_folder = std::nullopt,
                                 const control_api& api = system_control_api());

} // namespace orva::setup
