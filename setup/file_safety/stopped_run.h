#pragma once
// What a run of the tool that was stopped halfway (killed, a crash, a power cut) left beside a
// simulator file, tidied before anything else touches the file: its new files, a second name of the
// file it had made as a backup, and the file itself when it is missing while its backup is there
// (an earlier version's swap had a moment without the file).
#include "setup/file_safety/file_replace.h"

#include <filesystem>
#include <optional>

namespace orva::setup {

enum class missing_file {
    restored_from_newest_backup,  // exe.xml: the tool never removes it, so a backup says it was there
    restored_after_a_stopped_run, // add-on.xml, which unregister removes: only beside a stopped run's new file
};

// The backup `file` came back from (or, in a dry run, would), if it was missing. The new files of
// processes that no longer run are removed, and so is a backup that is still a second name of the
// file (the move after it never happened); a dry run changes nothing.
std::optional<std::filesystem::path> repair_after_stopped_run(const std::filesystem::path& file, missing_file rule,
                                                              bool dry_run, const file_system& files);

} // namespace orva::setup
