/*
 * Writes new bytes to a temporary file beside the real one, moves it into place, and makes or
 * restores the backups around that step. A fresh_file owns the temporary file until swap_in or
 * put_new has moved it; back_up has to come before swap_in, which keeps no copy of the old file
 * itself. Creating, writing, moving, linking and copying go through the file_system passed in, so
 * a test can make them fail, while deleting, flushing and attributes go straight to Windows.
 * Failures travel as system codes until they are thrown as text for the user.
 */
#include "setup/file_safety/file_replace.h"

#include "platform/basics/error.h"
#include "setup/file_safety/backups.h"
#include "setup/file_safety/hold_wait.h"
#include "platform/basics/text.h"
#include "platform/basics/unique_handle.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace orva::setup {
namespace {

namespace fs = std::filesystem;

// A process that cannot be asked (another user's) counts as running: its files are left alone.
bool process_runs(DWORD process_id)
{
    const unique_kernel_handle process(::OpenProcess(SYNCHRONIZE, FALSE, process_id));
    // OpenProcess gives ERROR_INVALID_PARAMETER for an id that no process has; a refusal such as
    // access denied means there is one.
    if (!process)
        return ::GetLastError() != ERROR_INVALID_PARAMETER;
    // A process handle is signalled once the process has ended, so a wait of 0 ms times out only
    // while it still runs.
    return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// The entries follow the order of file_system's members; hold_wait is left out and takes its
// default.
const file_system windows_files{
    [](const wchar_t* name, DWORD access, DWORD sharing, DWORD disposition) {
        return ::CreateFileW(name, access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    },
    [](HANDLE file, const void* bytes, DWORD size, DWORD* written) {
        return ::WriteFile(file, bytes, size, written, nullptr);
    },
    [](const wchar_t* from, const wchar_t* to, DWORD flags) { return ::MoveFileExW(from, to, flags); },
    [](const wchar_t* name, const wchar_t* existing) { return ::CreateHardLinkW(name, existing, nullptr); },
    [](const wchar_t* from, const wchar_t* to, BOOL fail_if_exists) { return ::CopyFileW(from, to, fail_if_exists); },
    [](DWORD process_id) { return process_runs(process_id); },
    [](replace_moment, const fs::path&) {},
};

// Why a write of `wanted` bytes stopped after `written` without an error: a full disk, when the
// volume's free space says so.
std::wstring short_write_reason(const fs::path& file, DWORD written, size_t wanted)
{
    ULARGE_INTEGER free_to_us{};
    auto counts = L"wrote " + decimal(written) + L" of " + decimal(wanted) + L" bytes";
    // With 4096 of 5000 bytes written, 904 are missing: 500 bytes free means a full disk, 2000
    // bytes free gives the counts alone.
    if (::GetDiskFreeSpaceExW(file.parent_path().c_str(), &free_to_us, nullptr, nullptr) &&
        free_to_us.QuadPart < wanted - written)
        return L"the disk is full (" + counts + L")";
    return counts;
}

// A name for this run's new file: the process and a count, so two runs never share one.
fs::path fresh_name(const fs::path& file, unsigned attempt)
{
    return file.parent_path() / (file.filename().wstring() + L".orva-" + decimal(::GetCurrentProcessId()) + L"-" +
                                 decimal(::GetTickCount()) + L"-" + decimal(attempt) + L".new");
}

bool all_digits(std::wstring_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// `<process>-<tick>-<attempt>`, as fresh_name makes it.
std::optional<DWORD> process_in(std::wstring_view middle)
{
    // With no dash at all, both searches end in npos, which is tested before any substr uses the
    // positions. A process id has at most 10 digits, and that limit also keeps stoull in range. A
    // third dash fails the digit test on the last part.
    const auto first = middle.find(L'-'), second = middle.find(L'-', first + 1);
    if (first == std::wstring_view::npos || second == std::wstring_view::npos || first > 10 ||
        !all_digits(middle.substr(0, first)) || !all_digits(middle.substr(first + 1, second - first - 1)) ||
        !all_digits(middle.substr(second + 1)))
        return std::nullopt;
    return static_cast<DWORD>(std::stoull(std::wstring(middle.substr(0, first))));
}

// Whether another program has `file` open without letting it be deleted, which keeps a move over it out.
bool held_open(const fs::path& file)
{
    // This side shares everything, so a sharing violation comes from what the other program does
    // not share.
    const unique_file_handle probe(::CreateFileW(file.c_str(), DELETE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return !probe && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

// The attributes a user or program sets on a file, which a replace must not take away.
constexpr DWORD kept_attributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// ReplaceFileW carries them over on Windows; Wine 8's does not, and the fallback's move cannot.
void give_back_attributes(const fs::path& file, DWORD before)
{
    const DWORD now = ::GetFileAttributesW(file.c_str());
    if (before == INVALID_FILE_ATTRIBUTES || now == INVALID_FILE_ATTRIBUTES ||
        (now & kept_attributes) == (before & kept_attributes))
        return;
    // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it is masked out here and set only when
    // nothing else is left. If the old file was hidden and the new one has just the archive bit,
    // the result is hidden alone.
    const DWORD wanted = (now & ~kept_attributes & ~FILE_ATTRIBUTE_NORMAL) | (before & kept_attributes);
    ::SetFileAttributesW(file.c_str(), wanted ? wanted : FILE_ATTRIBUTE_NORMAL); // the bytes are in place either way
}

} // namespace

[[noreturn]] void refuse(const std::wstring& step, DWORD code)
{
    throw write_refused{step + L": " + win32_text(code)};
}

const file_system& system_files()
{
    return windows_files;
}

fresh_file::fresh_file(const fs::path& file, const std::string& bytes, const file_system& files)
{
    unique_file_handle out;
    for (unsigned attempt = 0; !out && attempt < 100; ++attempt) {
        path_ = fresh_name(file, attempt);
        // CREATE_NEW fails on a name that exists, so another file is never overwritten. Sharing 0
        // keeps other programs out until the bytes are written and flushed.
        out.reset(files.create(path_.c_str(), GENERIC_WRITE, 0, CREATE_NEW));
        // Only a taken name is worth another attempt; a missing folder or a denied access would
        // fail the same way under the next name.
        if (!out && ::GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (!out) {
        const DWORD code = ::GetLastError();
        path_.clear();
        refuse(L"writing the new file", code);
    }
    // A constructor that throws gets no destructor call, so the partial file has to be removed
    // here. The handle is closed first, because the file was opened without sharing and could not
    // be deleted while open.
    const auto fail = [&](const std::wstring& reason) {
        out.reset();
        ::DeleteFileW(path_.c_str());
        path_.clear();
        throw write_refused{L"writing the new file: " + reason};
    };
    DWORD written = 0;
    if (!files.write(out.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written))
        fail(win32_text(::GetLastError()));
    // Comparing with the full size also catches a size that the cast to DWORD cut short. The
    // reason is worked out before `fail` deletes the file, so the free space is measured with the
    // partial file still on the disk.
    if (written != bytes.size())
        fail(short_write_reason(path_, written, bytes.size()));
    // Flushed before any move, so that the real name is not given to a file whose bytes are still
    // only in the cache.
    if (!::FlushFileBuffers(out.get()))
        fail(win32_text(::GetLastError()));
}

// A path that is not empty means the file is still this object's to delete; moved() empties it
// once the file has gone into place.
fresh_file::~fresh_file()
{
    if (!path_.empty())
        ::DeleteFileW(path_.c_str());
}

void swap_in(const fs::path& file, fresh_file& fresh, const file_system& files)
{
    // Read before the move, since afterwards the name leads to the new file and the old attributes
    // can no longer be asked for by it.
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    const auto failure = waited_out(
        [&] {
            if (files.move(fresh.path().c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return true;
            // A move over a file another program has open is denied, not a sharing violation.
            if (::GetLastError() == ERROR_ACCESS_DENIED && held_open(file))
                ::SetLastError(ERROR_SHARING_VIOLATION);
            return false;
        },
        files, fresh.path());
    if (failure)
        refuse(L"putting the new file in place", *failure);
    // From here the new file has the real name, so `fresh` gives up its claim before anything else
    // is done.
    fresh.moved();
    give_back_attributes(file, attributes);
}

// The move is tried once, without waiting out other programs. When it returns false, `fresh` still
// owns its file and deletes it when dropped.
bool put_new(const fs::path& file, fresh_file& fresh, const file_system& files)
{
    // No MOVEFILE_REPLACE_EXISTING: a file another program made meanwhile is not overwritten.
    if (files.move(fresh.path().c_str(), file.c_str(), MOVEFILE_WRITE_THROUGH)) {
        fresh.moved();
        return true;
    }
    const DWORD code = ::GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
        return false;
    refuse(L"putting the new file in place", code);
}

fs::path move_aside(const fs::path& file, const file_system& files)
{
    return new_backup(
        file,
        [&](const fs::path& name) {
            // No MOVEFILE_REPLACE_EXISTING: the name is this run's only if no file has it.
            const auto failure = waited_out(
                [&] { return files.move(file.c_str(), name.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE; }, files);
            // new_backup asks GetLastError why the name was not made, so the code is set again
            // after the wait. A taken name then leads to the next number, and any other code ends
            // in a refusal.
            if (failure)
                ::SetLastError(*failure);
            return !failure;
        },
        L"removing the file");
}

fs::path back_up(const fs::path& file, const file_system& files)
{
    // Lives outside the lambda so that it lasts over all attempts: once a link has failed for a
    // reason other than a taken name, later names go straight to the copy.
    bool links = true;
    return new_backup(
        file,
        [&](const fs::path& name) {
            if (links) {
                if (files.link(name.c_str(), file.c_str()))
                    return true;
                const DWORD code = ::GetLastError();
                if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
                    return false; // the name is taken: the next one
                links = false;    // no hard links on this volume (FAT, some shares), or none allowed: a copy
            }
            // TRUE makes the copy fail on an existing file, which new_backup answers with the next
            // number.
            return files.copy(file.c_str(), name.c_str(), TRUE) != FALSE;
        },
        L"making the backup");
}

// The backup is moved, not copied, so on success its name is gone; on failure the exception names
// it as the place of the user's bytes.
void put_back(const fs::path& file, const fs::path& backup, const file_system& files)
{
    const auto failure = waited_out(
        [&] { return files.move(backup.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH); },
        files);
    if (failure)
        throw not_taken_back{L"putting the old file back: " + win32_text(*failure), backup};
}

bool is_fresh_name_of(const fs::path& file, const std::wstring& name)
{
    const auto prefix = file.filename().wstring() + L".orva-";
    // The last test asks whether process_in found an id at all, not whether the id is nonzero.
    return name.size() > prefix.size() + 4 && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - 4, 4, L".new") == 0 &&
           process_in(std::wstring_view(name).substr(prefix.size(), name.size() - prefix.size() - 4));
}

std::optional<DWORD> maker_of_fresh(const std::wstring& name)
{
    // The last `.orva-` counts, as the file's own name may contain one too. In
    // `exe.xml.orva-812-5000-0.new` it starts at 7; skipping its 6 characters and the 4 of the
    // ending leaves `812-5000-0`, so the maker is 812.
    const auto start = name.rfind(L".orva-");
    if (start == std::wstring::npos || name.size() < start + 10)
        return std::nullopt;
    return process_in(std::wstring_view(name).substr(start + 6, name.size() - start - 10));
}

std::string read_all(HANDLE file, const fs::path& name)
{
    LARGE_INTEGER size{};
    const LARGE_INTEGER start{};
    // The position is set back to the start because a held file is read through the same handle
    // more than once. The limit of 64 MB keeps the size within the DWORD that ReadFile takes.
    if (!::GetFileSizeEx(file, &size) || size.QuadPart > 64 * 1024 * 1024 ||
        !::SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        throw error(L"cannot read " + name.wstring() + L": not a simulator file of a sensible size");
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() && !::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
        throw_win32(::GetLastError(), L"cannot read " + name.wstring());
    // Catches a file that shrank between asking its size and reading it. An empty file skips the
    // read and passes with 0 on both sides.
    if (read != bytes.size())
        throw error(L"cannot read " + name.wstring() + L": read " + decimal(read) + L" of " + decimal(bytes.size()) +
                    L" bytes");
    return bytes;
}

} // namespace orva::setup
