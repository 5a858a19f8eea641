#pragma once
// The setup tool's commands: status, register and unregister, over every simulator installed
// for the user. Each file is handled on its own; the exit code is the worst outcome.
#include "setup/commands/refusal.h"
#include "setup/commands/simulator_places.h"
#include "setup/file_safety/file_replace.h"

#include <functional>
#include <string>
#include <vector>

namespace orva::setup {

using report = std::function<void(const std::wstring& line)>;

// `arguments` without the program's name; `tool_folder` is where ORVALauncherSetup.exe lives. Files
// are written and swapped through `files`.
outcome run_setup(const std::vector<std::wstring>& arguments, const user_folders& folders,
                  const std::wstring& tool_folder, const report& say, const file_system& files = system_files());

} // namespace orva::setup
