#pragma once
// What every file's step of a command shares: how its lines name the file, how its failure
// becomes a line and an outcome, and the places whose file is handled elsewhere or not at all.
#include "setup/commands/command_options.h"
#include "setup/commands/setup_commands.h"
#include "setup/file_safety/held_file.h"
#include "setup/file_safety/stopped_run.h"

#include <filesystem>
#include <optional>
#include <string>

namespace orva::setup {

// One file's step of a command for one simulator.
using file_step = outcome (*)(const simulator_place&, const options&, const report&);

outcome worse(outcome a, outcome b);

// Runs one file's step and turns its failure into a line and an outcome.
template <typename Step>
outcome guarded(const std::wstring& where, const report& say, Step step)
{
    try {
        return step();
    } catch (const refusal& e) {
        say(where + L": " + e.text());
        return e.counts_as();
    } catch (...) {
        say(where + L": " + describe_exception(std::current_exception()));
        return outcome::failed;
    }
}

// For a simulator that reads add-on packages: exe.xml's step, then `add_on_step` for its
// add-on.xml unless its Documents folder cannot be used now.
template <typename Step>
outcome then_add_on_xml(outcome exe_xml_result, const simulator_place& place, const options& o, const report& say,
                        Step add_on_step);

// "<simulator>: <file>", the start of every line about that file.
std::wstring where(const simulator_place& place, const std::filesystem::path& file);

// An exe.xml that is the same file as one handled before (a link, a linked folder) is handled once.
bool handled_before(const std::wstring& at, const simulator_place& place, const report& say);

// A place whose add-on.xml lives in a Documents folder that cannot be used now: said once, and
// nothing of that simulator is changed.
bool documents_unusable(const simulator_place& place, const options& o, const report& say);

// The file's bytes; nothing, once that has been said, when there is no such file.
const std::optional<std::string>& existing(const std::wstring& at, const held_file& file, const wchar_t* absent,
                                           const report& say);

bool file_exists(const std::wstring& path);

// Before anything else touches `file`: what a run stopped halfway left beside it is tidied, and a
// file it left missing comes back from its backup, said so. Returns the path to read: the file, or
// in a dry run whose real run would restore it, the backup it would come back from.
std::filesystem::path after_stopped_run(const std::wstring& at, const std::filesystem::path& file, missing_file rule,
                                        const options& o, const report& say);

template <typename Step>
outcome then_add_on_xml(outcome exe_xml_result, const simulator_place& place, const options& o, const report& say,
                        Step add_on_step)
{
    if (documents_unusable(place, o, say))
        return worse(exe_xml_result, outcome::not_written);
    return worse(exe_xml_result, guarded(where(place, place.add_on_xml), say, add_on_step));
}

// A replace that happened is kept, and what could not be checked or tidied after it is said as a
// warning: past the swap nothing turns the change into a failure.
void keep_and_warn(const std::wstring& at, const replacement& done, const backup_filter& may_prune, const report& say);

} // namespace orva::setup
