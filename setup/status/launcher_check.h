#pragma once
// The launcher beside the tool, read from its file: which version, which architecture, and whether
// that architecture can host the connection control that status found.
#include "setup/status/control_check.h"

namespace orva::setup {

// One line starting "launcher: "; failed when the launcher cannot host the control found.
outcome check_launcher(const std::wstring& tool_folder, const control_facts& control, const report& say);

} // namespace orva::setup
