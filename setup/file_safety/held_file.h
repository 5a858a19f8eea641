#pragma once
// A simulator file held from the moment it is read until it is replaced: other programs may read
// it meanwhile, but not write, rename or delete it. Before the replace, what is on disk must still
// be what was read (a program that ignores the hold, on another system or a network share, is
// caught there, and once more right after the swap); else nothing is written. A path that is a
// link, or runs through a linked folder, is edited where it finally leads.
#include "platform/basics/unique_handle.h"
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
    reading, // status: others may go on writing
    editing, // register, unregister: others may only read until we are done
};

// A replace that has happened, to be kept or undone. `backup` holds the old file, whose bytes were
// `before`; none when the file is new, and then `made_folder` is the first folder the replace had
// to make (if any). `unconfirmed` says why the new file could not be read back after the swap
// (empty when it was): the swap stands, and its backup is kept.
struct replacement {
    std::filesystem::path file;
    std::optional<std::filesystem::path> backup;
    std::filesystem::path made_folder;
    std::string before;
    std::wstring unconfirmed;
};
// Whether an older backup may be pruned, by its bytes.
using backup_filter = std::function<bool(const std::string& bytes)>;
// Keeps the new file; all but the newest few backups that `may_prune` allows go. Never fails the
// change: a pruning that fails is returned as a warning.
std::optional<std::wstring> keep(const replacement& done, const backup_filter& may_prune) noexcept;
// The old file back in place, its bytes compared there (or the new one gone, with the folders
// made for it): no backup left. Throws not_taken_back, naming where the user's bytes are.
void undo(const replacement& done, const file_system& files);

class held_file {
public:
    // Reads the file; no bytes when it does not exist. A file another program holds is waited out
    // for `files.hold_wait`, then throws in_use; throws write_refused, orva::error. A replace or
    // removal goes through `files`.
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
    // changed_meanwhile, write_refused: the file is as it was (compared) and no backup is made; or
    // not_taken_back: a failed swap or a swap found wrong could not be undone. Once swapped, a
    // check that cannot read the files leaves the swap standing (`unconfirmed`).
    replacement replace(const std::string& new_bytes);

    // The file is gone: moved aside first and compared there, so that what another program wrote
    // meanwhile comes back. What was moved aside is dropped for bytes that can be made again (ours)
    // and kept as a backup, whose path is returned, for anything of the user's (`keep_copy`).
    // Throws changed_meanwhile, write_refused, not_taken_back.
    std::optional<std::filesystem::path> remove(bool keep_copy = false);

private:
    void check_unchanged() const;
    std::wstring checked_after_swap(const std::string& written, const replacement& done) const;
    std::filesystem::path asked_;
    std::filesystem::path file_;
    const file_system* files_;
    unique_file_handle handle_;
    std::optional<std::string> bytes_;
    std::optional<DWORD> links_;
};

} // namespace orva::setup
