#pragma once
// The simulator's commands, from --script and from stdin.
#include <stdexcept>
#include <string_view>
#include <vector>

#include <windows.h>

namespace orva::stand_in {

class simulator;

struct command {
    enum class kind { wait, wait_subscribed, wait_subscriptions, wait_go, sim, event, opened, flood, quit };
    kind what;
    long a = 0, b = 0, c = 0; // the numbers that follow the verb, in order
};

struct command_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One command ("sim 1"); throws command_error for anything else. Blank text is no command.
std::vector<command> parse_command_line(std::string_view line);
// Commands separated by ';'.
std::vector<command> parse_script(std::string_view script);

// Runs one command; `stop` ends waits early, and `quit` signals it.
void run_command(const command& c, simulator& sim, HANDLE stop);

} // namespace orva::stand_in
