#include "setup/commands/setup_commands.h"

#include "platform/error.h"
#include "platform/text.h"
#include "setup/file_safety/backups.h"
#include "setup/xml_edit/element_text.h"
#include "setup/xml_edit/exe_xml_edit.h"
#include "setup/file_safety/file_replace.h"
#include "setup/file_safety/held_file.h"
#include "setup/xml_edit/path_in_xml.h"
#include "setup/commands/usage.h"
#include "setup/status/acting_user.h"

#include <windows.h>

#include <algorithm>
#include <optional>

namespace orva::setup {
namespace {

namespace fs = std::filesystem;

struct options {
    std::wstring launcher;
    bool dry_run = false;
    std::optional<std::wstring> documents_problem;  // for the simulators that keep add-ons there
    const file_system* files = &system_files();
};

// Thrown for an add-on.xml that holds more than our launcher: it is the user's, never replaced.
struct someone_elses_add_on : refusal {
    someone_elses_add_on()
        : refusal(outcome::not_well_formed,
                  L"holds another add-on's title or components besides ORVA's launcher; left alone (move them to an "
                  L"add-on folder of their own, or remove this file, then register again)")
    {
    }
};

outcome worse(outcome a, outcome b)
{
    return std::max(a, b);
}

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

std::wstring where(const simulator_place& place, const fs::path& file)
{
    return place.simulator + L": " + file.wstring();
}

// Writes `e` unless it changes nothing or this is a dry run; says which.
outcome apply(const std::wstring& at, held_file& file, const edit& e, const std::wstring& change,
              const options& o, const report& say)
{
    if (!e.changed) {
        say(at + L": nothing to change");
        return outcome::done;
    }
    if (o.dry_run)
        file.check_replaceable();
    else
        keep(file.replace(e.bytes), {});
    say(at + L": " + (o.dry_run ? L"would be changed: " : L"changed: ") + change);
    return outcome::done;
}

// An exe.xml that is the same file as one handled before (a link, a linked folder) is handled once.
bool handled_before(const std::wstring& at, const simulator_place& place, const report& say)
{
    if (place.exe_xml_same_as.empty())
        return false;
    say(at + L": same file as " + place.exe_xml_same_as + L"'s; handled there");
    return true;
}

std::wstring register_change(const edit& e)
{
    if (e.ours_before == 0)
        return L"our entry added";
    if (e.ours_before == 1)
        return L"our entry updated";
    return L"our entry updated, " + decimal(e.ours_before - 1) + L" duplicate(s) removed";
}

// The file's bytes; nothing, once that has been said, when there is no such file.
const std::optional<std::string>& existing(const std::wstring& at, const held_file& file, const wchar_t* absent,
                                           const report& say)
{
    if (!file.bytes())
        say(at + L": no such file; " + absent);
    return file.bytes();
}

outcome register_in_exe_xml(const simulator_place& place, const options& o, const report& say)
{
    const auto at = where(place, place.exe_xml);
    if (handled_before(at, place, say))
        return outcome::done;
    return guarded(at, say, [&] {
        held_file file(place.exe_xml, hold_for::editing, *o.files);
        const auto& old = file.bytes();
        auto e = with_our_entry(old ? *old : empty_exe_xml(), o.launcher);
        e.changed = e.changed || !old;
        return apply(at, file, e, old ? register_change(e) : L"created with our entry", o, say);
    });
}

outcome unregister_from_exe_xml(const simulator_place& place, const options& o, const report& say)
{
    const auto at = where(place, place.exe_xml);
    if (handled_before(at, place, say))
        return outcome::done;
    return guarded(at, say, [&] {
        held_file file(place.exe_xml, hold_for::editing, *o.files);
        const auto& old = existing(at, file, L"nothing to change", say);
        if (!old)
            return outcome::done;
        const auto e = without_our_entry(*old);
        return apply(at, file, e, decimal(e.ours_before) + L" entry(ies) of ours removed", o, say);
    });
}

// Our add-on.xml for a launcher path, with the line ending given.
std::string add_on_xml_for(std::wstring_view launcher, std::string_view eol = "\r\n")
{
    const std::string eol_(eol);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + eol_ +
           "<SimBase.Document Type=\"AddOnXml\" version=\"4,0\" id=\"add-on\">" + eol_ +
           "  <AddOn.Name>ORVA</AddOn.Name>" + eol_ +
           "  <AddOn.Description>Starts ORVA when the simulation runs.</AddOn.Description>" + eol_ +
           "  <AddOn.Component>" + eol_ + "    <Category>EXE</Category>" + eol_ + "    <Path>" +
           path_for_file(launcher, CP_UTF8).content + "</Path>" + eol_ + "  </AddOn.Component>" + eol_ +
           "</SimBase.Document>" + eol_;
}

constexpr wchar_t add_on_component[] = L"AddOn.Component";

// The add-on.xml to write, judged well-formed and reading back the launcher's path first.
std::string checked_add_on_xml(const std::wstring& launcher)
{
    auto bytes = add_on_xml_for(launcher);
    const auto check = judged_file(bytes, add_on_component);
    if (check.entries.size() != 1 || check.entries.front().path != launcher)
        throw cannot_edit{L"the add-on.xml for the launcher's path did not come out as intended"};
    return bytes;
}

// The launcher path of an add-on.xml that this tool wrote or that was copied from the package:
// ours for some path, byte for byte but for the line ending. Nothing for any other file: it
// holds something of someone else's.
std::optional<std::wstring> ours_for(const std::string& bytes)
{
    try {
        const auto check = judged_file(bytes, add_on_component);
        if (check.entries.size() != 1)
            return std::nullopt;
        const auto& path = check.entries.front().path;
        const bool ours = bytes == add_on_xml_for(path, "\r\n") || bytes == add_on_xml_for(path, "\n");
        return ours ? std::optional<std::wstring>(path) : std::nullopt;
    } catch (const not_well_formed&) {
        return std::nullopt;
    } catch (const declares_entities&) {
        return std::nullopt;
    }
}

bool names_our_launcher(const std::wstring& path)
{
    const auto name = fs::path(trimmed(path)).filename().wstring();
    return ::CompareStringOrdinal(name.c_str(), -1, L"ORVALauncher.exe", -1, TRUE) == CSTR_EQUAL;
}

// Whether register may replace an add-on.xml: ours byte for byte, or one that names our add-on
// and holds our launcher as its only component. Anything else is the user's.
bool replaceable_as_ours(const std::string& bytes)
{
    if (ours_for(bytes))
        return true;
    try {
        const auto titles = judged_file(bytes, L"AddOn.Name").entries;
        const auto components = judged_file(bytes, add_on_component).entries;
        const auto categories = judged_file(bytes, L"AddOn.Component/Category").entries;
        return titles.size() == 1 && trimmed(titles.front().text) == our_entry_name && components.size() == 1 &&
               categories.size() == 1 && trimmed(categories.front().text) == L"EXE" &&
               names_our_launcher(components.front().path);
    } catch (const not_well_formed&) {
        return false;
    } catch (const declares_entities&) {
        return false;
    }
}

// A place whose add-on.xml lives in a Documents folder that cannot be used now: said once, and
// nothing of that simulator is changed.
bool documents_unusable(const simulator_place& place, const options& o, const report& say)
{
    if (!o.documents_problem)
        return false;
    say(place.simulator + L": " + *o.documents_problem + L"; its add-on.xml left as it is");
    return true;
}

// exe.xml without our entry, held from its reading until it is written.
struct pending_removal {
    std::optional<held_file> file;
    edit change;
};

outcome prepare_removal(const simulator_place& place, const options& o, pending_removal& pending)
{
    pending.file.emplace(place.exe_xml, hold_for::editing, *o.files);
    if (const auto& old = pending.file->bytes())
        pending.change = without_our_entry(*old);
    if (pending.change.changed)
        pending.file->check_replaceable();
    return outcome::done;
}

// The add-on.xml for our launcher, in place (or forecast); `written` is the replace to keep or undo.
outcome put_add_on_xml(const simulator_place& place, const options& o, std::optional<replacement>& written,
                       const report& say)
{
    const auto at = where(place, place.add_on_xml);
    held_file file(place.add_on_xml, hold_for::editing, *o.files);
    const auto& old = file.bytes();
    if (old && !replaceable_as_ours(*old))
        throw someone_elses_add_on{};
    const auto wanted = checked_add_on_xml(o.launcher);
    if (old && *old == wanted) {
        say(at + L": nothing to change");
        return outcome::done;
    }
    if (o.dry_run)
        file.check_replaceable();
    else
        written = file.replace(wanted);
    say(at + (o.dry_run ? L": would be changed: " : L": changed: ") + (old ? L"updated" : L"written"));
    return outcome::done;
}

// Prepar3D v4 and later: add-on.xml first, and only once it is in place our entry leaves exe.xml
// (moved, not copied: an entry in both would start two launchers). exe.xml is held throughout; when
// its write fails all the same, add-on.xml is taken back, so that a failed run changes nothing.
outcome register_add_on_xml(const simulator_place& place, const options& o, const report& say)
{
    if (documents_unusable(place, o, say))
        return outcome::not_written;
    const auto exe_at = where(place, place.exe_xml), add_on_at = where(place, place.add_on_xml);
    const bool exe_shared = handled_before(exe_at, place, say);
    pending_removal exe;
    if (!exe_shared) {
        if (const auto prepared = guarded(exe_at, say, [&] { return prepare_removal(place, o, exe); });
            prepared != outcome::done) {
            say(add_on_at + L": not written, as our entry could not leave exe.xml");
            return prepared;
        }
    }
    std::optional<replacement> written;
    if (const auto put = guarded(add_on_at, say, [&] { return put_add_on_xml(place, o, written, say); });
        put != outcome::done) {
        if (exe.change.changed)
            say(exe_at + L": our entry left in place, as add-on.xml could not be written");
        return put;
    }
    const auto removed = exe_shared ? outcome::done : guarded(exe_at, say, [&] {
        if (!exe.file->bytes()) {
            say(exe_at + L": no such file; nothing to change");
            return outcome::done;
        }
        return apply(exe_at, *exe.file, exe.change, decimal(exe.change.ours_before) + L" entry(ies) of ours removed", o,
                     say);
    });
    if (written && removed != outcome::done) {
        undo(*written);
        say(add_on_at + L": taken back as it was, as exe.xml could not be changed");
    } else if (written) {
        keep(*written, replaceable_as_ours);
    }
    return removed;
}

// Backups of our add-on.xml that hold nothing but ours, and its folder once nothing else is in it.
// A backup that cannot be read or removed now stays, and so does the folder.
void remove_backups_of_ours(const fs::path& add_on_xml, const file_system& files)
{
    for (const auto& backup : backups_of(add_on_xml)) {
        try {
            held_file file(backup, hold_for::editing, files);
            if (file.bytes() && ours_for(*file.bytes()))
                file.remove();
        } catch (...) {
        }
    }
    std::error_code ec;
    fs::remove(add_on_xml.parent_path(), ec);  // only when empty
}

outcome unregister_add_on_xml(const simulator_place& place, const options& o, const report& say)
{
    const auto at = where(place, place.add_on_xml);
    outcome result = unregister_from_exe_xml(place, o, say);
    if (documents_unusable(place, o, say))
        return worse(result, outcome::not_written);
    return worse(result, guarded(at, say, [&] {
        held_file file(place.add_on_xml, hold_for::editing, *o.files);
        const auto& old = file.bytes();
        const auto launcher = old ? ours_for(*old) : std::nullopt;
        if (!launcher) {
            say(at + (old ? L": not written by this tool; left alone" : L": no such file; nothing to change"));
            return outcome::done;
        }
        if (o.dry_run) {
            file.check_replaceable();
        } else {
            file.remove();
            remove_backups_of_ours(place.add_on_xml, *o.files);
        }
        say(at + (o.dry_run ? L": would be removed" : L": removed") + L" (it started " + *launcher + L")");
        return outcome::done;
    }));
}

std::wstring yes_no(bool value, const wchar_t* yes, const wchar_t* no)
{
    return value ? yes : no;
}

bool file_exists(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A flag the entry does not give is False, as for the simulator.
bool is_false(const std::wstring& text)
{
    const auto value = trimmed(text);
    return value.empty() || ::CompareStringOrdinal(value.c_str(), -1, L"False", -1, TRUE) == CSTR_EQUAL;
}

outcome status_of_exe_xml(const simulator_place& place, const options&, const report& say)
{
    const auto at = where(place, place.exe_xml);
    if (handled_before(at, place, say))
        return outcome::done;
    return guarded(at, say, [&] {
        const held_file file(place.exe_xml, hold_for::reading);
        const auto& bytes = existing(at, file, L"our entry: absent", say);
        if (!bytes)
            return outcome::done;
        const auto ours = our_entries(*bytes);
        if (ours.empty()) {
            say(at + L": our entry: absent");
            return outcome::done;
        }
        const auto& first = ours.front();
        say(at + L": our entry: present " + (ours.size() == 1 ? L"once" : decimal(ours.size()) + L" times") +
            L", " + yes_no(is_false(first.disabled), L"enabled", L"disabled") + L", " +
            yes_no(is_false(first.manual_load), L"loaded at start", L"loaded by hand") + L", launcher " +
            yes_no(file_exists(first.path), L"found: ", L"missing: ") + first.path);
        return outcome::done;
    });
}

outcome status_of_add_on_xml(const simulator_place& place, const options& o, const report& say)
{
    const auto at = where(place, place.add_on_xml);
    outcome result = status_of_exe_xml(place, o, say);
    if (documents_unusable(place, o, say))
        return worse(result, outcome::not_written);
    return worse(result, guarded(at, say, [&] {
        const held_file file(place.add_on_xml, hold_for::reading);
        const auto& bytes = existing(at, file, L"our add-on: absent", say);
        if (!bytes)
            return outcome::done;
        const auto check = judged_file(*bytes, add_on_component);
        const auto path = check.entries.empty() ? std::wstring() : trimmed(check.entries.front().path);
        // The simulator reads a relative path from the add-on.xml's folder.
        const auto launcher = path.empty() ? fs::path() : place.add_on_xml.parent_path() / path;
        say(at + L": our add-on: present, launcher " + yes_no(file_exists(launcher.wstring()), L"found: ", L"missing: ") +
            path);
        return outcome::done;
    }));
}

using file_step = outcome (*)(const simulator_place&, const options&, const report&);

struct command_row {
    const wchar_t* name;
    bool takes_launcher;
    file_step exe_xml_only;  // for simulators that read only exe.xml
    file_step with_add_on;   // for those that read add-on packages
};
constexpr command_row commands[] = {
    {L"status", false, &status_of_exe_xml, &status_of_add_on_xml},
    {L"register", true, &register_in_exe_xml, &register_add_on_xml},
    {L"unregister", false, &unregister_from_exe_xml, &unregister_add_on_xml},
};

std::wstring full_path(const std::wstring& path)
{
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        throw_last_error();
    std::wstring result(needed, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), needed, result.data(), nullptr);
    if (written == 0 || written >= needed)
        throw_last_error();
    result.resize(written);
    return result;
}

// Nothing when the arguments are wrong.
std::optional<options> parse_options(const command_row& command, const std::vector<std::wstring>& arguments,
                                     const std::wstring& tool_folder)
{
    options o;
    o.launcher = (fs::path(tool_folder) / L"ORVALauncher.exe").wstring();
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == L"--dry-run" && command.name != std::wstring(L"status"))
            o.dry_run = true;
        else if (arguments[i] == L"--launcher" && command.takes_launcher && i + 1 < arguments.size())
            o.launcher = arguments[++i];
        else
            return std::nullopt;
    }
    o.launcher = full_path(o.launcher);
    return o;
}

} // namespace

outcome run_setup(const std::vector<std::wstring>& arguments, const user_folders& folders,
                  const std::wstring& tool_folder, const report& say, const file_system& files)
{
    const auto command = std::find_if(std::begin(commands), std::end(commands), [&](const command_row& row) {
        return !arguments.empty() && arguments.front() == row.name;
    });
    const auto o = command == std::end(commands) ? std::nullopt : parse_options(*command, arguments, tool_folder);
    if (!o) {
        say_usage(say);
        return outcome::failed;
    }
    say_whose_files(command->name, say);
    if (const auto c = command->takes_launcher ? character_xml_cannot_hold(o->launcher) : std::nullopt) {
        say(L"the launcher's path " + o->launcher + L" holds U+" + hexadecimal(*c, 4) +
            L", a character XML cannot hold; nothing written");
        return outcome::failed;
    }
    if (command->takes_launcher && !file_exists(o->launcher))
        say(L"note: " + o->launcher + L" does not exist (yet)");
    auto places = installed_simulators(folders);
    if (places.empty())
        say(L"no simulator found for this user; nothing to do");
    mark_shared_exe_xml(places);
    auto run_options = *o;
    run_options.documents_problem = documents_problem(folders);
    run_options.files = &files;
    outcome result = outcome::done;
    for (const auto& place : places)
        result = worse(result, (place.add_on_xml.empty() ? command->exe_xml_only : command->with_add_on)(place, run_options, say));
    return result;
}

} // namespace orva::setup
