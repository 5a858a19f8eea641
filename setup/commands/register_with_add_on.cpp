#include "setup/commands/register_with_add_on.h"

#include "setup/commands/add_on_xml_steps.h"
#include "setup/commands/exe_xml_steps.h"
#include "setup/commands/our_add_on_xml.h"
#include "setup/xml_edit/exe_xml_edit.h"

#include <optional>

namespace orva::setup {
namespace {

// exe.xml without our entry, held from its reading until it is written.
struct pending_removal {
    std::optional<held_file> file;
    edit change;
};

outcome prepare_removal(const simulator_place& place, const options& o, pending_removal& pending, const report& say)
{
    const auto path =
        after_stopped_run(where(place, place.exe_xml), place.exe_xml, missing_file::restored_from_newest_backup, o, say);
    pending.file.emplace(path, hold_for::editing, *o.files);
    if (const auto& old = pending.file->bytes())
        pending.change = without_our_entry(*old);
    if (pending.change.changed)
        pending.file->check_replaceable();
    return outcome::done;
}

// Only backups that hold our own bytes (or nothing) are pruned: one the user edited is theirs.
bool ours_for_bytes(const std::string& bytes)
{
    return is_blank(bytes) || ours_for(bytes).has_value();
}

// What becomes of add-on.xml, written, once exe.xml's step has ended with `removed`. exe.xml left
// as it was (compared): add-on.xml is taken back, so that a failed run changes nothing. exe.xml
// replaced, or not known to be as it was: add-on.xml stays, whatever went wrong after that swap,
// so that ORVA is never left registered in neither file.
outcome settle_add_on_xml(const replacement& written, outcome removed, const std::wstring& add_on_at, const options& o,
                          const report& say)
{
    if (removed == outcome::done) {
        keep_and_warn(add_on_at, written, ours_for_bytes, say);
        return removed;
    }
    if (removed == outcome::not_taken_back) {
        say(add_on_at + L": kept, naming our launcher, as exe.xml may have changed");
        keep_and_warn(add_on_at, written, ours_for_bytes, say);
        return removed;
    }
    try {
        undo(written, *o.files);
        say(add_on_at + L": taken back as it was, as exe.xml could not be changed");
        return removed;
    } catch (const refusal& e) {
        say(add_on_at + L": " + e.text());
        return worse(removed, e.counts_as());
    }
}

} // namespace

// add-on.xml first, and only once it is in place our entry leaves exe.xml (moved, not copied: an
// entry in both would start two launchers). exe.xml is held throughout; what happens to add-on.xml
// when exe.xml's write fails all the same is settle_add_on_xml's.
outcome register_add_on_xml(const simulator_place& place, const options& o, const report& say)
{
    if (documents_unusable(place, o, say))
        return outcome::not_written;
    const auto exe_at = where(place, place.exe_xml), add_on_at = where(place, place.add_on_xml);
    const bool exe_shared = handled_before(exe_at, place, say);
    pending_removal exe;
    if (!exe_shared) {
        if (const auto prepared = guarded(exe_at, say, [&] { return prepare_removal(place, o, exe, say); });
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
        return apply(exe_at, *exe.file, exe.change, removal_change(exe.change), o, say);
    });
    return written ? settle_add_on_xml(*written, removed, add_on_at, o, say) : removed;
}

} // namespace orva::setup
