#include "setup/file_safety/stopped_run.h"

#include "platform/basics/file_identity.h"
#include "setup/file_safety/backups.h"
#include "setup/file_safety/folder_listing.h"

#include <windows.h>

#include <vector>

namespace orva::setup {
namespace {

namespace fs = std::filesystem;

struct new_files {
    std::vector<fs::path> stopped; // of processes that no longer run
    bool running = false;          // one of a process that runs: a run at work now
};

new_files new_files_beside(const fs::path& file, const file_system& files)
{
    new_files found;
    for (const auto& name : file_names_in(file.parent_path())) {
        if (!is_fresh_name_of(file, name))
            continue;
        const auto maker = maker_of_fresh(name);
        if (maker && !files.process_runs(*maker))
            found.stopped.push_back(file.parent_path() / name);
        else
            found.running = true;
    }
    return found;
}

bool is_missing(const fs::path& file)
{
    return ::GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES && ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

// A stopped run made its backup as a second name of the file and never moved the new file in: the
// file has two names, which a replace would refuse. Only when no run is at work now, whose backup
// it could be.
void drop_backups_that_are_the_file(const fs::path& file)
{
    const auto key = key_of(file.wstring());
    if (!key.identity)
        return;
    for (const auto& backup : backups_of(file)) {
        const auto other = key_of(backup.wstring());
        if (other.identity && *other.identity == *key.identity)
            ::DeleteFileW(backup.c_str());
    }
}

} // namespace

std::optional<fs::path> repair_after_stopped_run(const fs::path& file, missing_file rule, bool dry_run,
                                                 const file_system& files)
{
    const auto found = new_files_beside(file, files);
    if (!dry_run) {
        for (const auto& leftover : found.stopped)
            ::DeleteFileW(leftover.c_str());
    }
    if (is_missing(file)) {
        const auto backups = backups_of(file);
        if (backups.empty() || (rule == missing_file::restored_after_a_stopped_run && found.stopped.empty()))
            return std::nullopt;
        // Moved back, not copied: the user's own file, with its ACL, owner and streams. No
        // MOVEFILE_REPLACE_EXISTING: a file another program made meanwhile stays.
        if (dry_run || files.move(backups.back().c_str(), file.c_str(), MOVEFILE_WRITE_THROUGH))
            return backups.back();
        return std::nullopt;
    }
    if (!dry_run && !found.stopped.empty() && !found.running)
        drop_backups_that_are_the_file(file);
    return std::nullopt;
}

} // namespace orva::setup
