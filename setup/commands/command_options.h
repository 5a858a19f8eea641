#pragma once
// What a command line asks of register, unregister and status, and what every file's step is given.
#include "setup/file_safety/file_replace.h"

#include <optional>
#include <string>
#include <vector>

namespace orva::setup {

struct options {
    std::wstring launcher; // full path
    bool dry_run = false;
    std::optional<std::wstring> documents_problem; // for the simulators that keep add-ons there
    const file_system* files = &system_files();
};

// What a command accepts besides its name.
struct accepted_options {
    bool launcher = false;
    bool dry_run = false;
};

// `arguments` with the command's name first; the launcher defaults to the one beside the tool.
// Nothing when the arguments are wrong.
std::optional<options> parse_options(const accepted_options& accepted, const std::vector<std::wstring>& arguments,
                                     const std::wstring& tool_folder);

} // namespace orva::setup
