/*
 * Adds our entry to exe.xml or takes it out again, for one simulator at a time. Both directions
 * skip a file already handled for an earlier simulator, repair what a stopped run left, then open
 * one held_file that serves both the reading and the replacing. The edit itself happens in memory,
 * and apply() decides from its result whether to write, forecast or leave the file alone.
 */
#include "setup/commands/exe_xml_steps.h"

#include "platform/basics/text.h"

namespace orva::setup {
namespace {

// One entry of ours remains after the edit, so 3 found before reads as "2 duplicate(s) removed".
std::wstring register_change(const edit& e)
{
    if (e.ours_before == 0)
        return L"our entry added";
    if (e.ours_before == 1)
        return L"our entry updated";
    return L"our entry updated, " + decimal(e.ours_before - 1) + L" duplicate(s) removed";
}

} // namespace

outcome apply(const std::wstring& at, held_file& file, const edit& e, const std::wstring& change, const options& o,
              const report& say)
{
    // Tested before the dry run, so that a run with nothing to change says the same in both modes.
    if (!e.changed) {
        say(at + L": nothing to change");
        return outcome::done;
    }
    if (o.dry_run) {
        // Comes before the forecast: if this throws, the caller's guarded() reports the failure
        // and no change is promised.
        file.check_replaceable();
        say(at + L": would be changed: " + change);
        return outcome::done;
    }
    const auto done = file.replace(e.bytes);
    say(at + L": changed: " + change);
    keep_and_warn(at, done, {}, say);
    return outcome::done;
}

std::wstring removal_change(const edit& e)
{
    return decimal(e.ours_before) + L" entry(ies) of ours removed";
}

outcome register_in_exe_xml(const simulator_place& place, const options& o, const report& say)
{
    const auto at = where(place, place.exe_xml);
    if (handled_before(at, place, say))
        return outcome::done;
    return guarded(at, say, [&] {
        const auto path = after_stopped_run(at, place.exe_xml, missing_file::restored_from_newest_backup, o, say);
        held_file file(path, hold_for::editing, *o.files);
        const auto& old = file.bytes();
        auto e = with_our_entry(old ? *old : empty_exe_xml(), o.launcher);
        // A missing file must be created even if the edit of the empty document were to report no
        // change.
        e.changed = e.changed || !old;
        // Absence is tested first because is_blank dereferences `old`.
        const auto change = !old             ? L"created with our entry"
                            : is_blank(*old) ? L"written with our entry (the file was empty; kept as its backup)"
                                             : register_change(e);
        return apply(at, file, e, change, o, say);
    });
}

outcome unregister_from_exe_xml(const simulator_place& place, const options& o, const report& say)
{
    const auto at = where(place, place.exe_xml);
    if (handled_before(at, place, say))
        return outcome::done;
    return guarded(at, say, [&] {
        const auto path = after_stopped_run(at, place.exe_xml, missing_file::restored_from_newest_backup, o, say);
        held_file file(path, hold_for::editing, *o.files);
        const auto& old = existing(at, file, L"nothing to change", say);
        if (!old)
            return outcome::done;
        const auto e = without_our_entry(*old);
        return apply(at, file, e, removal_change(e), o, say);
    });
}

} // namespace orva::setup
