/*
 * Runs one command over the simulators found for the user. The command's name picks a table row,
 * which says what options are accepted and which step to run for each kind of simulator. Wrong
 * usage and a path that XML cannot hold end the run before any simulator is looked up. After that
 * no step's outcome stops the loop; the worst one is returned.
 */
#include "setup/commands/setup_commands.h"

#include "platform/basics/text.h"
#include "setup/commands/add_on_xml_steps.h"
#include "setup/commands/exe_xml_steps.h"
#include "setup/commands/file_step.h"
#include "setup/commands/register_with_add_on.h"
#include "setup/commands/status_lines.h"
#include "setup/commands/usage.h"
#include "setup/status/acting_user.h"
#include "setup/xml_edit/path_in_xml.h"

#include <algorithm>
#include <optional>

namespace orva::setup {
namespace {

struct command_row {
    const wchar_t* name;
    accepted_options accepts;
    file_step exe_xml_only; // for simulators that read only exe.xml
    file_step with_add_on;  // for those that read add-on packages
};
// The inner braces are launcher, then dry_run: status accepts neither, register both, unregister
// only the dry run.
constexpr command_row commands[] = {
    {L"status", {false, false}, &status_of_exe_xml, &status_of_add_on_xml},
    {L"register", {true, true}, &register_in_exe_xml, &register_add_on_xml},
    {L"unregister", {false, true}, &unregister_from_exe_xml, &unregister_add_on_xml},
};

} // namespace

outcome run_setup(const std::vector<std::wstring>& arguments, const user_folders& folders,
                  const std::wstring& tool_folder, const report& say, const file_system& files)
{
    // Without arguments no row matches, which leads to the usage text like an unknown name does.
    const auto command = std::find_if(std::begin(commands), std::end(commands), [&](const command_row& row) {
        return !arguments.empty() && arguments.front() == row.name;
    });
    // The end test must come first, as `command` may be dereferenced only when a row was found.
    const auto o = command == std::end(commands) ? std::nullopt : parse_options(command->accepts, arguments, tool_folder);
    if (!o) {
        say_usage(say);
        return outcome::failed;
    }
    say_whose_files(command->name, say);
    const bool takes_launcher = command->accepts.launcher;
    // Checked once here, so that a bad path gives one line instead of a refusal for every file.
    if (const auto c = takes_launcher ? character_xml_cannot_hold(o->launcher) : std::nullopt) {
        say(L"the launcher's path " + o->launcher + L" holds U+" + hexadecimal(*c, 4) +
            L", a character XML cannot hold; nothing written");
        return outcome::failed;
    }
    // Only a note: the entry may be written before the launcher is in place.
    if (takes_launcher && !file_exists(o->launcher))
        say(L"note: " + o->launcher + L" does not exist (yet)");
    auto places = installed_simulators(folders);
    if (places.empty())
        say(L"no simulator found for this user; nothing to do");
    // Must precede the loop: the steps read the mark to skip an exe.xml that an earlier place has
    // dealt with.
    mark_shared_exe_xml(places);
    auto run_options = *o;
    // Asked once, so that every simulator in this run gets the same answer about Documents.
    run_options.documents_problem = documents_problem(folders);
    run_options.files = &files;
    outcome result = outcome::done;
    // An empty add_on_xml marks a simulator that reads only exe.xml.
    for (const auto& place : places)
        result = worse(
            result, (place.add_on_xml.empty() ? command->exe_xml_only : command->with_add_on)(place, run_options, say));
    return result;
}

} // namespace orva::setup
