#pragma once
// A user who double-clicks the tool gets a console window of its own, which would close the moment
// the tool ends; the tool then shows its status and waits for Enter instead.
#include "setup/commands/setup_commands.h"

namespace orva::setup {

// True when no other program shares this process's console and its window can be seen: started
// from Explorer, not from a command prompt, a script or an installer.
bool alone_in_own_console_window();

// "Press Enter to close", then waits for a line on the console's input.
void wait_for_enter(const report& say);

} // namespace orva::setup
