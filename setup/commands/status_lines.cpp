/*
 * Reports how things stand for one simulator, with one line through `say` for its exe.xml and one
 * for its add-on.xml. Each function holds its file for reading, picks out our part and prints the
 * launcher path with a word on whether that launcher exists. The add-on.xml status runs the
 * exe.xml status first and hands its outcome to then_add_on_xml, which gets the second step as a
 * callback.
 */
#include "setup/commands/status_lines.h"

#include "platform/basics/text.h"
#include "setup/commands/our_add_on_xml.h"
#include "setup/status/printable_text.h"
#include "setup/xml_edit/element_text.h"
#include "setup/xml_edit/exe_xml_edit.h"

#include <windows.h>

namespace orva::setup {
namespace {

namespace fs = std::filesystem;

std::wstring yes_no(bool value, const wchar_t* yes, const wchar_t* no)
{
    return value ? yes : no;
}

// A flag the entry does not give is False, as for the simulator.
bool is_false(const std::wstring& text)
{
    const auto value = trimmed(text);
    // The comparison ignores case and the text is trimmed first, so " false " counts as False,
    // while "0" or "no" does not.
    return value.empty() || ::CompareStringOrdinal(value.c_str(), -1, L"False", -1, TRUE) == CSTR_EQUAL;
}

} // namespace

outcome status_of_exe_xml(const simulator_place& place, const options& o, const report& say)
{
    const auto at = where(place, place.exe_xml);
    if (handled_before(at, place, say))
        return outcome::done;
    return guarded(at, say, [&] {
        const held_file file(place.exe_xml, hold_for::reading, *o.files);
        const auto& bytes = existing(at, file, L"our entry: absent", say);
        if (!bytes)
            return outcome::done;
        const auto ours = our_entries(*bytes);
        if (ours.empty()) {
            say(at + L": our entry: absent");
            return outcome::done;
        }
        // With duplicates the line gives their count, but the flags and the path are those of the
        // first entry alone.
        const auto& first = ours.front();
        // The flags are read the other way round: Disabled being False prints "enabled", and
        // ManualLoad being False prints "loaded at start".
        say(at + L": our entry: present " + (ours.size() == 1 ? L"once" : decimal(ours.size()) + L" times") + L", " +
            yes_no(is_false(first.disabled), L"enabled", L"disabled") + L", " +
            yes_no(is_false(first.manual_load), L"loaded at start", L"loaded by hand") + L", launcher " +
            yes_no(file_exists(first.path), L"found: ", L"missing: ") + printable(first.path));
        return outcome::done;
    });
}

outcome status_of_add_on_xml(const simulator_place& place, const options& o, const report& say)
{
    const auto at = where(place, place.add_on_xml);
    return then_add_on_xml(status_of_exe_xml(place, o, say), place, o, say, [&] {
        const held_file file(place.add_on_xml, hold_for::reading, *o.files);
        const auto& bytes = existing(at, file, L"our add-on: absent", say);
        if (!bytes)
            return outcome::done;
        const auto check = judged_file(*bytes, add_on_component);
        // A blank path must stay empty here, since joining it to the folder below would yield the
        // folder itself and not a launcher. An absolute path replaces the folder in that join.
        const auto path = check.entries.empty() ? std::wstring() : trimmed(check.entries.front().path);
        // The simulator reads a relative path from the add-on.xml's folder.
        const auto launcher = path.empty() ? fs::path() : place.add_on_xml.parent_path() / path;
        // The existence test uses the resolved path, but the line shows the path as the file has
        // it.
        say(at + L": our add-on: present, launcher " +
            yes_no(file_exists(launcher.wstring()), L"found: ", L"missing: ") + printable(path));
        return outcome::done;
    });
}

} // namespace orva::setup
