#include "setup/file_safety/held_file.h"

#include "platform/error.h"
#include "platform/text.h"
#include "setup/file_safety/backups.h"
#include "setup/file_safety/file_replace.h"

#include <system_error>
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

std::string bytes_of(const fs::path& file)
{
    unique_file_handle in(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in)
        throw_win32(::GetLastError(), L"cannot read " + file.wstring());
    return read_all(in.get(), file);
}

bool is_folder(const fs::path& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The folders above `file` that do not exist yet, the innermost first.
std::vector<fs::path> missing_folders(const fs::path& file)
{
    std::vector<fs::path> missing;
    for (auto folder = file.parent_path(); folder.has_relative_path() && !is_folder(folder); folder = folder.parent_path())
        missing.push_back(folder);
    return missing;
}

// Removes the folders from `innermost` up to `outermost` that are empty.
void remove_made_folders(fs::path innermost, const fs::path& outermost) noexcept
{
    if (outermost.empty())
        return;
    for (;; innermost = innermost.parent_path()) {
        ::RemoveDirectoryW(innermost.c_str());  // only an empty one goes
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
        refuse(L"making the folder " + outermost.wstring(), ERROR_ALREADY_EXISTS);  // a file has its name
    const auto probe = outermost.parent_path() /
                       (L"orva-" + decimal(::GetCurrentProcessId()) + L"-" + decimal(::GetTickCount()) + L".probe");
    if (!::CreateDirectoryW(probe.c_str(), nullptr))
        refuse(L"making the folder " + outermost.wstring(), ::GetLastError());
    ::RemoveDirectoryW(probe.c_str());
}

// A backup name reserved for this replace; removed again unless the replace happened.
class reserved_backup {
public:
    explicit reserved_backup(const fs::path& file) : path_(reserve_backup(file)) {}
    reserved_backup(const reserved_backup&) = delete;
    reserved_backup& operator=(const reserved_backup&) = delete;
    // Only the empty reservation goes: after a failed swap that could not be undone, the name
    // holds the user's file.
    ~reserved_backup()
    {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!kept_ && ::GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &data) && data.nFileSizeLow == 0 &&
            data.nFileSizeHigh == 0)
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
void confirm_swap(const fs::path& file, reserved_backup& backup, const std::string& expected)
{
    backup.keep();  // it holds the file, whatever comes next
    if (bytes_of(backup.path()) == expected)
        return;
    put_back(file, backup.path());
    throw changed_meanwhile{};
}

} // namespace

void keep(const replacement& done, const backup_filter& may_prune)
{
    if (done.backup)
        prune_backups(done.file, *done.backup, may_prune);
}

void undo(const replacement& done) noexcept
{
    try {
        if (done.backup) {
            put_back(done.file, *done.backup);
            return;
        }
        ::DeleteFileW(done.file.c_str());
        remove_made_folders(done.file.parent_path(), done.made_folder);
    } catch (...) {
        // The backup stays beside the file, holding what was there.
    }
}

held_file::held_file(fs::path file, hold_for purpose, const file_system& files)
    : asked_(std::move(file)), file_(asked_), handle_(open_held(asked_, purpose)), files_(&files)
{
    if (!handle_) {
        const DWORD code = ::GetLastError();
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
    identity_ = identity_of(handle_.get());
    if (!target || !identity_)
        refuse(L"finding the file this path leads to (it may be a link)", ::GetLastError());
    file_ = *target;
}

void held_file::check_replaceable() const
{
    if (identity_ && identity_->links > 1)
        throw write_refused{L"the file has " + decimal(identity_->links) +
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

// The path asked for must lead to the file just written, with its bytes: a link that another
// program pointed elsewhere meanwhile, or a swap that replaced the link itself, is caught here.
void held_file::check_path_leads_to(const std::string& written, const replacement& done) const
{
    const auto at_path = identity_of(asked_), written_file = identity_of(file_);
    if (at_path && written_file && *at_path == *written_file && bytes_of(asked_) == written)
        return;
    undo(done);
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
            return {file_, std::nullopt, made};
        }
        check_unchanged();
        reserved_backup backup(file_);
        handle_.reset();  // ReplaceFileW opens the file for deleting, which our hold keeps out
        files_->reached(replace_moment::released, fresh.path());
        swap_in(file_, fresh, backup.path(), *files_);
        confirm_swap(file_, backup, *bytes_);
        replacement done{file_, backup.path(), {}};
        check_path_leads_to(new_bytes, done);
        return done;
    } catch (...) {
        remove_made_folders(file_.parent_path(), made);
        throw;
    }
}

void held_file::remove()
{
    if (!bytes_)
        return;
    refuse_if_read_only(file_);
    files_->reached(replace_moment::before_check, fs::path());
    check_unchanged();
    reserved_backup aside(file_);
    handle_.reset();
    files_->reached(replace_moment::released, fs::path());
    move_aside(file_, aside.path(), *files_);
    confirm_swap(file_, aside, *bytes_);
    ::DeleteFileW(aside.path().c_str());  // one that cannot be deleted stays, a backup of what was read
}

} // namespace orva::setup
