#include "setup/held_file.h"

#include "platform/error.h"
#include "setup/backups.h"
#include "setup/file_replace.h"

#include <system_error>
#include <utility>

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
        throw error(L"cannot read " + file.wstring() + L": " + hresult_text(HRESULT_FROM_WIN32(::GetLastError())));
    return read_all(in.get(), file);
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

held_file::held_file(fs::path file, hold_for purpose) : file_(std::move(file)), handle_(open_held(file_, purpose))
{
    if (!handle_) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return;
        if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION)
            throw in_use{purpose == hold_for::editing && open_held(file_, hold_for::reading)};
        throw error(L"cannot read " + file_.wstring() + L": " + hresult_text(HRESULT_FROM_WIN32(code)));
    }
    bytes_ = read_all(handle_.get(), file_);
}

void held_file::check_replaceable() const
{
    refuse_if_read_only(file_);
    std::error_code ec;
    if (fs::is_directory(file_.parent_path(), ec))  // a folder still to be made is made by the replace
        const fresh_file probe(file_, std::string());
}

void held_file::check_unchanged() const
{
    if (read_all(handle_.get(), file_) != *bytes_)
        throw changed_meanwhile{};
}

void held_file::replace(const std::string& new_bytes)
{
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    check_replaceable();
    fresh_file fresh(file_, new_bytes);
    replace_moment_reached(replace_moment::before_check, fresh.path());
    if (!bytes_) {
        if (!put_new(file_, fresh))
            throw changed_meanwhile{};
        return;
    }
    check_unchanged();
    reserved_backup backup(file_);
    handle_.reset();  // ReplaceFileW opens the file for deleting, which our hold keeps out
    replace_moment_reached(replace_moment::released, fresh.path());
    swap_in(file_, fresh, backup.path());
    confirm_swap(file_, backup, *bytes_);
    prune_backups(file_, backup.path());
}

void held_file::remove()
{
    if (!bytes_)
        return;
    refuse_if_read_only(file_);
    replace_moment_reached(replace_moment::before_check, fs::path());
    check_unchanged();
    reserved_backup aside(file_);
    handle_.reset();
    replace_moment_reached(replace_moment::released, fs::path());
    move_aside(file_, aside.path());
    confirm_swap(file_, aside, *bytes_);
    ::DeleteFileW(aside.path().c_str());  // one that cannot be deleted stays, a backup of what was read
}

} // namespace orva::setup
