#pragma once
// The tool's command line in one place: every command with its options, one line each, for
// --help and for a command line the tool does not understand.
#include "setup/commands/setup_commands.h"

#include <string>

namespace orva::setup {

// A first word that names no command: 2, as usage errors go, so that a script can tell it from
// a command that ran and failed.
inline constexpr outcome unknown_command = outcome::not_well_formed;

// --help, -h or /?.
bool asks_for_help(const std::wstring& argument);

// status, register, unregister or trace.
bool names_a_command(const std::wstring& argument);

// "usage: ORVALauncherSetup <command> [options]", then one line per command.
void say_usage(const report& say);

// The one line of `command` ("trace [--file <file>] …"), with the program's name.
std::wstring usage_of(const std::wstring& command);

} // namespace orva::setup
