#include "setup/file_safety/held_file.h"

#include "platform/basics/error.h"
#include "platform/basics/text.h"
#include "setup/file_safety/backups.h"
#include "setup/file_safety/file_replace.h"
#include "setup/file_safety/folder_listing.h"
#include "setup/file_safety/hold_wait.h"

#include <utility>
#include <vector>

namespace orva::setup {
namespace {

namespace fs = std::filesystem;

// Editing first asks for DELETE, and lets it go at once: another program that has the file open
// without letting it be deleted would make the swap fail, so the run ends here, before anything is
// built, as its dry run does. The hold itself asks only to read, so that readers which do not share
// deleting (the C runtime's fopen) can still read it meanwhile. A file whose ACL or attribute refuses
// DELETE is held all the same; its replace is refused later.
unique_file_handle open_held(const fs::path& file, hold_for purpose)
{
    const auto open = [&](DWORD access, DWORD sharing) {
        return unique_file_handle(
            ::CreateFileW(file.c_str(), access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    constexpr DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    if (purpose == hold_for::reading)
        return open(GENERIC_READ, all);
    if (auto probe = open(DELETE, all); !probe && ::GetLastError() == ERROR_SHARING_VIOLATION)
        return probe;
    return open(GENERIC_READ, FILE_SHARE_READ);
}

void refuse_if_read_only(const fs::path& file)
{
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        refuse(L"the file is read-only", ERROR_ACCESS_DENIED);
}

// Read with all sharing allowed; a moment's hold by another program is waited out.
std::string bytes_of(const fs::path& file, const file_system& files)
{
    unique_file_handle in;
    const auto failure = waited_out(
        [&] {
            in.reset(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            return static_cast<bool>(in);
        },
        files);
    if (failure)
        throw_win32(*failure, L"cannot read " + file.wstring());
    return read_all(in.get(), file);
}

// After a change was undone, `file` must hold `expected`: only then is it said to be as it was.
void check_taken_back(const fs::path& file, const std::string& expected, const std::optional<fs::path>& users_bytes,
                      const file_system& files)
{
    std::wstring why = L"what is there now is not what was there before";
    try {
        if (bytes_of(file, files) == expected)
            return;
    } catch (...) {
        why = L"reading it back: " + describe_exception(std::current_exception());
    }
    throw not_taken_back{why, users_bytes};
}

// The folders above `file` that do not exist yet, the innermost first.
std::vector<fs::path> missing_folders(const fs::path& file)
{
    std::vector<fs::path> missing;
    for (auto folder = file.parent_path(); folder.has_relative_path() && !is_folder(folder);
         folder = folder.parent_path())
        missing.push_back(folder);
    return missing;
}

// Removes the folders from `innermost` up to `outermost` that are empty.
void remove_made_folders(fs::path innermost, const fs::path& outermost) noexcept
{
    if (outermost.empty())
        return;
    for (;; innermost = innermost.parent_path()) {
        ::RemoveDirectoryW(innermost.c_str()); // only an empty one goes
        if (innermost == outermost || !innermost.has_relative_path())
            return;
    }
}

// Makes the folders the file needs; returns the outermost one made (empty when none was needed).
// On a failure the ones made are gone again.
fs::path make_folders_for(const fs::path& file)
{
    const auto missing = missing_folders(file);
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        if (!::CreateDirectoryW(folder->c_str(), nullptr) && !is_folder(*folder)) {
            const DWORD code = ::GetLastError();
            if (folder != missing.rbegin())
                remove_made_folders(*std::prev(folder), missing.back());
            refuse(L"making the folder " + folder->wstring(), code);
        }
    }
    return missing.empty() ? fs::path() : missing.back();
}

// Whether the folders a new file needs could be made, by making and removing one where the first
// of them would go.
void probe_folders_for(const fs::path& file)
{
    const auto missing = missing_folders(file);
    if (missing.empty())
        return;
    const auto& outermost = missing.back();
    if (!is_folder(outermost.parent_path()))
        refuse(L"making the folder " + outermost.wstring(), ERROR_PATH_NOT_FOUND);
    if (::GetFileAttributesW(outermost.c_str()) != INVALID_FILE_ATTRIBUTES)
        refuse(L"making the folder " + outermost.wstring(), ERROR_ALREADY_EXISTS); // a file has its name
    const auto probe = outermost.parent_path() /
                       (L"orva-" + decimal(::GetCurrentProcessId()) + L"-" + decimal(::GetTickCount()) + L".probe");
    if (!::CreateDirectoryW(probe.c_str(), nullptr))
        refuse(L"making the folder " + outermost.wstring(), ::GetLastError());
    ::RemoveDirectoryW(probe.c_str());
}

// The backup made for this replace; removed again unless the replace happened.
class made_backup {
public:
    explicit made_backup(fs::path path) : path_(std::move(path)) {}
    made_backup(const made_backup&) = delete;
    made_backup& operator=(const made_backup&) = delete;
    // Once kept, the name may hold the user's only copy (a swap that could not be undone).
    ~made_backup()
    {
        if (!kept_)
            ::DeleteFileW(path_.c_str());
    }
    const fs::path& path() const noexcept { return path_; }
    void keep() noexcept { kept_ = true; }

private:
    fs::path path_;
    bool kept_ = false;
};

// After the swap (or the move) the backup is the file as it was at that instant: if a program that
// ignores the hold wrote between our check and the swap, its bytes go back and ours are dropped.
void confirm_swap(const fs::path& file, made_backup& backup, const std::string& expected, const file_system& files)
{
    backup.keep(); // it holds the file, whatever comes next
    const auto theirs = bytes_of(backup.path(), files);
    if (theirs == expected)
        return;
    put_back(file, backup.path(), files);
    check_taken_back(file, theirs, file, files);
    throw changed_meanwhile{};
}

// A failed swap leaves the file as it was, compared, and drops the backup; else the backup stays,
// named as where the user's bytes are.
void swap_in_or_as_it_was(const fs::path& file, const std::string& read, fresh_file& fresh, made_backup& backup,
                          const file_system& files)
{
    try {
        swap_in(file, fresh, files);
    } catch (const write_refused&) {
        backup.keep();
        check_taken_back(file, read, backup.path(), files);
        ::DeleteFileW(backup.path().c_str()); // the file is as it was: a copy of it is no backup of a change
        throw;
    }
}

} // namespace

std::optional<std::wstring> keep(const replacement& done, const backup_filter& may_prune) noexcept
{
    if (!done.backup || !done.unconfirmed.empty())
        return std::nullopt; // a change not read back keeps every backup
    try {
        prune_backups(done.file, *done.backup, may_prune);
        return std::nullopt;
    } catch (...) {
        try {
            return L"older backups not pruned: " + describe_exception(std::current_exception());
        } catch (...) {
            return std::nullopt;
        }
    }
}

void undo(const replacement& done, const file_system& files)
{
    if (done.backup) {
        put_back(done.file, *done.backup, files);
        check_taken_back(done.file, done.before, done.file, files);
        return;
    }
    const auto failure = waited_out([&] { return ::DeleteFileW(done.file.c_str()) != FALSE; }, files);
    if (failure && *failure != ERROR_FILE_NOT_FOUND)
        throw not_taken_back{L"removing the new file: " + win32_text(*failure), std::nullopt};
    remove_made_folders(done.file.parent_path(), done.made_folder);
}

held_file::held_file(fs::path file, hold_for purpose, const file_system& files)
    : asked_(std::move(file)), file_(asked_), files_(&files)
{
    if (const auto failure = waited_out(
            [&] {
                handle_ = open_held(asked_, purpose);
                return static_cast<bool>(handle_);
            },
            files)) {
        const DWORD code = *failure;
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return;
        if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION)
            throw in_use{purpose == hold_for::editing && open_held(asked_, hold_for::reading)};
        throw_win32(code, L"cannot read " + asked_.wstring());
    }
    bytes_ = read_all(handle_.get(), asked_);
    if (purpose == hold_for::reading)
        return;
    // Backups, the new file and the swap all happen beside the file itself, not beside a link to it.
    const auto target = final_path_of(handle_.get());
    if (!target.path)
        refuse(L"finding the file this path leads to (it may be a link)", target.error);
    links_ = link_count_of(handle_.get());
    if (!links_)
        refuse(L"counting the file's names (hard links)", ::GetLastError());
    file_ = *target.path;
}

void held_file::check_replaceable() const
{
    if (links_ && *links_ > 1)
        throw write_refused{L"the file has " + decimal(*links_) +
                            L" names (hard links), which a replace would part; edit it by hand"};
    refuse_if_read_only(file_);
    if (is_folder(file_.parent_path()))
        const fresh_file probe(file_, std::string(), *files_);
    else
        probe_folders_for(file_);
}

void held_file::check_unchanged() const
{
    if (read_all(handle_.get(), file_) != *bytes_)
        throw changed_meanwhile{};
}

// After the swap the backup must be the file as read, and the path asked for must lead to the
// file just written, with its bytes: a link that another program pointed elsewhere meanwhile, or a
// swap that replaced the link itself, is caught here, and the old file goes back. A check that
// cannot read is no finding: the swap stands, and the reason is returned.
std::wstring held_file::checked_after_swap(const std::string& written, const replacement& done) const
{
    try {
        if (same_file(key_of(asked_.wstring()), key_of(file_.wstring())) && bytes_of(asked_, *files_) == written)
            return {};
    } catch (const refusal&) {
        throw;
    } catch (...) {
        return L"could not be read back after the change (" + describe_exception(std::current_exception()) + L")";
    }
    undo(done, *files_);
    throw write_refused{L"the file at " + asked_.wstring() + L" is not the one written; the old one is back in place"};
}

replacement held_file::replace(const std::string& new_bytes)
{
    const auto made = bytes_ ? fs::path() : make_folders_for(file_);
    try {
        check_replaceable();
        fresh_file fresh(file_, new_bytes, *files_);
        files_->reached(replace_moment::before_check, fresh.path());
        if (!bytes_) {
            if (!put_new(file_, fresh, *files_))
                throw changed_meanwhile{};
            return {file_, std::nullopt, made, {}, {}};
        }
        check_unchanged();
        // Made while the file is still held, so it is what was read; a second name of the file
        // or a copy, so that the old file keeps its name until the move.
        made_backup backup(back_up(file_, *files_));
        handle_.reset(); // the move replaces the file, which our hold keeps out
        files_->reached(replace_moment::released, fresh.path());
        swap_in_or_as_it_was(file_, *bytes_, fresh, backup, *files_);
        files_->reached(replace_moment::swapped, asked_);
        replacement done{file_, backup.path(), {}, *bytes_, {}};
        try {
            confirm_swap(file_, backup, *bytes_, *files_);
        } catch (const refusal&) {
            throw;
        } catch (...) {
            done.unconfirmed =
                L"could not be compared after the change (" + describe_exception(std::current_exception()) + L")";
            return done;
        }
        done.unconfirmed = checked_after_swap(new_bytes, done);
        return done;
    } catch (...) {
        remove_made_folders(file_.parent_path(), made);
        throw;
    }
}

std::optional<fs::path> held_file::remove(bool keep_copy)
{
    if (!bytes_)
        return std::nullopt;
    refuse_if_read_only(file_);
    files_->reached(replace_moment::before_check, fs::path());
    check_unchanged();
    handle_.reset();
    files_->reached(replace_moment::released, fs::path());
    made_backup aside(move_aside(file_, *files_));
    confirm_swap(file_, aside, *bytes_, *files_);
    if (keep_copy)
        return aside.path();
    ::DeleteFileW(aside.path().c_str()); // one that cannot be deleted stays, a backup of what was read
    return std::nullopt;
}

} // namespace orva::setup
