#pragma once
// The setup tool's commands: status, register and unregister, over every simulator installed
// for the user. Each file is handled on its own; the exit code is the worst outcome.
#include "setup/commands/simulator_places.h"

#include <functional>
#include <string>
#include <vector>

namespace orva::setup {

enum class outcome : int {
    done = 0,             // or nothing to do
    failed = 1,           // wrong usage, an I/O error, a file that cannot be edited safely
    not_well_formed = 2,  // left untouched
    not_written = 3,      // read-only or locked; left untouched
};

using report = std::function<void(const std::wstring& line)>;

// `arguments` without the program's name; `tool_folder` is where ORVALauncherSetup.exe lives.
outcome run_setup(const std::vector<std::wstring>& arguments, const user_folders& folders,
                  const std::wstring& tool_folder, const report& say);

} // namespace orva::setup
