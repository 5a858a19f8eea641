#pragma once
// Which simulators run right now, by their process names.
#include "setup/commands/setup_commands.h"

namespace orva::setup {

// One line: "simulators running now: prepar3d.exe (process 208)", or "… none".
void say_running_simulators(const report& say);

} // namespace orva::setup
