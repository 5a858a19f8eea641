#pragma once
// A simulator file held from the moment it is read until it is replaced: other programs may read
// it meanwhile, but not write, rename or delete it. Before the replace, what is on disk must still
// be what was read (a program that ignores the hold, on another system or a network share, is
// caught there, and once more right after the swap); else nothing is written. A path that is a
// link, or runs through a linked folder, is edited where it finally leads.
#include "platform/unique_handle.h"
#include "setup/file_safety/file_links.h"
#include "setup/file_safety/file_replace.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orva::setup {

// Thrown when another program has the file open in a way that keeps us from reading or holding it;
// `readable`: it can be read, but not held against writers.
struct in_use : refusal {
    explicit in_use(bool readable)
        : refusal(outcome::not_written,
                  readable ? L"in use by another program, which does not let it be replaced; left untouched"
                           : L"cannot be read (in use); left untouched")
    {
    }
};
// Thrown when the file changed between our read and our replace; nothing of ours was written.
struct changed_meanwhile : refusal {
    changed_meanwhile()
        : refusal(outcome::not_written, L"changed by another program while being edited; nothing written")
    {
    }
};

enum class hold_for {
    reading,  // status: others may go on writing
    editing,  // register, unregister: others may only read until we are done
};

// A replace that has happened, to be kept or undone. `backup` holds the old file; none when the
// file is new, and then `made_folder` is the first folder the replace had to make (if any).
struct replacement {
    std::filesystem::path file;
    std::optional<std::filesystem::path> backup;
    std::filesystem::path made_folder;
};
// Whether an older backup may be pruned, by its bytes.
using backup_filter = std::function<bool(const std::string& bytes)>;
// Keeps the new file; all but the newest few backups that `may_prune` allows go.
void keep(const replacement& done, const backup_filter& may_prune);
// The old file back in place (or the new one gone, with the folders made for it): no backup left.
void undo(const replacement& done) noexcept;

class held_file {
public:
    // Reads the file; no bytes when it does not exist. Throws in_use, write_refused, orva::error.
    // A replace or removal goes through `files`.
    held_file(std::filesystem::path file, hold_for purpose, const file_system& files = system_files());

    const std::filesystem::path& path() const noexcept { return asked_; }
    // The file the path finally names (the same path when it is no link, or no file yet).
    const std::filesystem::path& target() const noexcept { return file_; }
    const std::optional<std::string>& bytes() const noexcept { return bytes_; }

    // What a replace would meet before it changes anything: a read-only file or volume, a file
    // with other hard links, a folder that takes no new file or folder. Throws write_refused. A
    // dry run stops here.
    void check_replaceable() const;

    // The file becomes `new_bytes`, the old one kept as a backup until `keep` or `undo`. Throws
    // changed_meanwhile, write_refused; on any failure the file is as it was and no backup is made.
    replacement replace(const std::string& new_bytes);

    // The file is gone, with no backup: only for bytes that can be made again (ours). It is moved
    // aside first and compared there, so that what another program wrote meanwhile comes back.
    // Throws changed_meanwhile, write_refused.
    void remove();

private:
    void check_unchanged() const;
    void check_path_leads_to(const std::string& written, const replacement& done) const;
    std::filesystem::path asked_;
    std::filesystem::path file_;
    unique_file_handle handle_;
    std::optional<std::string> bytes_;
    std::optional<DWORD> links_;
    const file_system* files_;
};

} // namespace orva::setup
