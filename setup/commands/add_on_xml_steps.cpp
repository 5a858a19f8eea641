#include "setup/commands/add_on_xml_steps.h"

#include "setup/commands/exe_xml_steps.h"
#include "setup/commands/our_add_on_xml.h"
#include "setup/file_safety/backups.h"
#include "setup/xml_edit/add_on_path_edit.h"
#include "setup/xml_edit/exe_xml_edit.h"

#include <windows.h>

namespace orva::setup {
namespace {

namespace fs = std::filesystem;

// Thrown for an add-on.xml that holds more than our launcher: it is the user's, never replaced.
struct someone_elses_add_on : refusal {
    someone_elses_add_on()
        : refusal(outcome::not_well_formed,
                  L"holds another add-on's title or components besides ORVA's launcher; left alone (move them to an "
                  L"add-on folder of their own, or remove this file, then register again)")
    {
    }
};

// Backups of our add-on.xml that hold nothing but ours (or nothing at all), and its folder once nothing else is in it.
// A backup that cannot be read or removed now stays, and so does the folder.
void remove_backups_of_ours(const fs::path& add_on_xml, const file_system& files)
{
    for (const auto& backup : backups_of(add_on_xml)) {
        try {
            held_file file(backup, hold_for::editing, files);
            if (file.bytes() && (is_blank(*file.bytes()) || ours_for(*file.bytes())))
                file.remove();
        } catch (...) {
        }
    }
    ::RemoveDirectoryW(add_on_xml.parent_path().c_str()); // only an empty one goes
}

} // namespace

outcome put_add_on_xml(const simulator_place& place, const options& o, std::optional<replacement>& written,
                       const report& say)
{
    const auto at = where(place, place.add_on_xml);
    const auto path = after_stopped_run(at, place.add_on_xml, missing_file::restored_after_a_stopped_run, o, say);
    held_file file(path, hold_for::editing, *o.files);
    const auto& old = file.bytes();
    if (old && !replaceable_as_ours(*old))
        throw someone_elses_add_on{};
    // Ours as we wrote it is written anew; ours with the user's own additions keeps them, only
    // its path changing.
    const bool blank = old && is_blank(*old); // a crashed writer's leftover in our folder: ours to write
    const auto wanted =
        !old || blank || ours_for(*old) ? checked_add_on_xml(o.launcher) : with_component_path(*old, o.launcher).bytes;
    if (old && *old == wanted) {
        say(at + L": nothing to change");
        return outcome::done;
    }
    if (o.dry_run)
        file.check_replaceable();
    else
        written = file.replace(wanted);
    say(at + (o.dry_run ? L": would be changed: " : L": changed: ") +
        (blank ? L"written (the file was empty)"
         : old ? L"updated"
               : L"written"));
    return outcome::done;
}

outcome unregister_add_on_xml(const simulator_place& place, const options& o, const report& say)
{
    const auto at = where(place, place.add_on_xml);
    return then_add_on_xml(unregister_from_exe_xml(place, o, say), place, o, say, [&] {
        const auto path = after_stopped_run(at, place.add_on_xml, missing_file::restored_after_a_stopped_run, o, say);
        held_file file(path, hold_for::editing, *o.files);
        const auto& old = file.bytes();
        const auto launcher = old ? ours_for(*old) : std::nullopt;
        // Ours with the user's own additions still starts our launcher: it goes, and is kept. An
        // empty one holds nothing to keep.
        const bool blank = old && is_blank(*old);
        const bool edited_ours = old && !launcher && !blank && replaceable_as_ours(*old);
        if (!launcher && !edited_ours && !blank) {
            say(at + (old ? L": not written by this tool; left alone" : L": no such file; nothing to change"));
            return outcome::done;
        }
        std::optional<fs::path> kept;
        if (o.dry_run) {
            file.check_replaceable();
        } else {
            kept = file.remove(edited_ours);
            remove_backups_of_ours(place.add_on_xml, *o.files);
        }
        say(at + (o.dry_run ? L": would be removed" : L": removed") +
            (launcher ? L" (it started " + *launcher + L")"
             : blank  ? std::wstring(L" (it was empty)")
                      : std::wstring(L" (it held changes of yours)")) +
            (kept ? L"; kept as " + kept->wstring() : std::wstring()));
        return outcome::done;
    });
}

} // namespace orva::setup
