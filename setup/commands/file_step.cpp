/*
 * Supplies the parts a file's step is built from: the early exits, the repair after a stopped run,
 * the reading of a file that may be absent, and the warnings after a replace. The early exits say
 * their own line and return true, so a caller only has to stop.
 */
#include "setup/commands/file_step.h"

#include <windows.h>

#include <algorithm>

namespace orva::setup {

// The enum's numbers are the ranking: failed (1) against not_written (3) gives not_written.
outcome worse(outcome a, outcome b)
{
    return std::max(a, b);
}

std::wstring where(const simulator_place& place, const std::filesystem::path& file)
{
    return place.simulator + L": " + file.wstring();
}

bool handled_before(const std::wstring& at, const simulator_place& place, const report& say)
{
    if (place.exe_xml_same_as.empty())
        return false;
    say(at + L": same file as " + place.exe_xml_same_as + L"'s; handled there");
    return true;
}

bool documents_unusable(const simulator_place& place, const options& o, const report& say)
{
    if (!o.documents_problem)
        return false;
    say(place.simulator + L": " + *o.documents_problem + L"; its add-on.xml left as it is");
    return true;
}

// The reference points into `file`, so it must not outlive it.
const std::optional<std::string>& existing(const std::wstring& at, const held_file& file, const wchar_t* absent,
                                           const report& say)
{
    if (!file.bytes())
        say(at + L": no such file; " + absent);
    return file.bytes();
}

// A folder of that name, or a path that cannot be queried for whatever reason, counts as no file.
bool file_exists(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::filesystem::path after_stopped_run(const std::wstring& at, const std::filesystem::path& file, missing_file rule,
                                        const options& o, const report& say)
{
    const auto backup = repair_after_stopped_run(file, rule, o.dry_run, *o.files);
    if (!backup)
        return file;
    say(at + L": missing, while its backup " + backup->wstring() + L" is there, as a run stopped halfway leaves it: " +
        (o.dry_run ? L"would be restored from it first" : L"restored from it first"));
    // After a dry run the file is still missing, so its backup is what can be read; after a real
    // one the file is back.
    return o.dry_run ? *backup : file;
}

void keep_and_warn(const std::wstring& at, const replacement& done, const backup_filter& may_prune, const report& say)
{
    // value_or keeps this line from throwing when no backup path is recorded.
    if (!done.unconfirmed.empty())
        say(at + L": warning: " + done.unconfirmed + L"; it was replaced, and the file before is at " +
            done.backup.value_or(std::filesystem::path()).wstring());
    if (const auto warning = keep(done, may_prune))
        say(at + L": warning: " + *warning);
}

} // namespace orva::setup
