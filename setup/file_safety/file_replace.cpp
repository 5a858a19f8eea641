#include "setup/file_safety/file_replace.h"

#include "platform/basics/error.h"
#include "setup/file_safety/hold_wait.h"
#include "platform/basics/text.h"
#include "platform/basics/unique_handle.h"

#include <optional>
#include <utility>

namespace orva::setup {
namespace {

namespace fs = std::filesystem;

const file_system windows_files{
    [](const wchar_t* name, DWORD access, DWORD sharing, DWORD disposition) {
        return ::CreateFileW(name, access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    },
    [](HANDLE file, const void* bytes, DWORD size, DWORD* written) {
        return ::WriteFile(file, bytes, size, written, nullptr);
    },
    [](const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup) {
        return ::ReplaceFileW(replaced, replacement, backup, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    },
    [](const wchar_t* from, const wchar_t* to, DWORD flags) { return ::MoveFileExW(from, to, flags); },
    [](replace_moment, const fs::path&) {},
};

// Why a write of `wanted` bytes stopped after `written` without an error: a full disk, when the
// volume's free space says so.
std::wstring short_write_reason(const fs::path& file, DWORD written, size_t wanted)
{
    ULARGE_INTEGER free_to_us{};
    auto counts = L"wrote " + decimal(written) + L" of " + decimal(wanted) + L" bytes";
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

// File systems where ReplaceFileW does not work (some network shares).
bool replace_not_supported(DWORD code)
{
    return code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED || code == ERROR_CALL_NOT_IMPLEMENTED;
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
    const DWORD wanted = (now & ~kept_attributes & ~FILE_ATTRIBUTE_NORMAL) | (before & kept_attributes);
    ::SetFileAttributesW(file.c_str(), wanted ? wanted : FILE_ATTRIBUTE_NORMAL); // the bytes are in place either way
}

void copy_then_move(const fs::path& file, fresh_file& fresh, const fs::path& backup, const file_system& files)
{
    if (!::CopyFileW(file.c_str(), backup.c_str(), FALSE))
        refuse(L"making the backup", ::GetLastError());
    const auto failure = waited_out(
        [&] {
            return files.move(fresh.path().c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        },
        files, fresh.path());
    if (failure) {
        ::DeleteFileW(backup.c_str()); // the file itself is as it was: a copy of it is no backup of a change
        refuse(L"putting the new file in place", *failure);
    }
    fresh.moved();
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
        out.reset(files.create(path_.c_str(), GENERIC_WRITE, 0, CREATE_NEW));
        if (!out && ::GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (!out) {
        const DWORD code = ::GetLastError();
        path_.clear();
        refuse(L"writing the new file", code);
    }
    const auto fail = [&](const std::wstring& reason) {
        out.reset();
        ::DeleteFileW(path_.c_str());
        path_.clear();
        throw write_refused{L"writing the new file: " + reason};
    };
    DWORD written = 0;
    if (!files.write(out.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written))
        fail(win32_text(::GetLastError()));
    if (written != bytes.size())
        fail(short_write_reason(path_, written, bytes.size()));
    if (!::FlushFileBuffers(out.get()))
        fail(win32_text(::GetLastError()));
}

fresh_file::~fresh_file()
{
    if (!path_.empty())
        ::DeleteFileW(path_.c_str());
}

void swap_in(const fs::path& file, fresh_file& fresh, const fs::path& backup, const file_system& files)
{
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    const auto failure = waited_out([&] { return files.replace(file.c_str(), fresh.path().c_str(), backup.c_str()); },
                                    files, fresh.path());
    if (!failure) {
        fresh.moved();
        return give_back_attributes(file, attributes);
    }
    if (replace_not_supported(*failure)) {
        copy_then_move(file, fresh, backup, files);
        return give_back_attributes(file, attributes);
    }
    if (*failure == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
        put_back(file, backup, files); // the old file was renamed to the backup's name, the new one not moved in
    refuse(L"putting the new file in place", *failure);
}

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

void move_aside(const fs::path& file, const fs::path& backup, const file_system& files)
{
    const auto failure = waited_out(
        [&] { return files.move(file.c_str(), backup.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH); },
        files);
    if (failure)
        refuse(L"removing the file", *failure);
}

void put_back(const fs::path& file, const fs::path& backup, const file_system& files)
{
    const auto failure = waited_out(
        [&] { return files.move(backup.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH); },
        files);
    if (failure)
        throw not_taken_back{L"putting the old file back: " + win32_text(*failure), backup};
}

std::string read_all(HANDLE file, const fs::path& name)
{
    LARGE_INTEGER size{};
    const LARGE_INTEGER start{};
    if (!::GetFileSizeEx(file, &size) || size.QuadPart > 64 * 1024 * 1024 ||
        !::SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        throw error(L"cannot read " + name.wstring() + L": not a simulator file of a sensible size");
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() && !::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
        throw_win32(::GetLastError(), L"cannot read " + name.wstring());
    if (read != bytes.size())
        throw error(L"cannot read " + name.wstring() + L": read " + decimal(read) + L" of " + decimal(bytes.size()) +
                    L" bytes");
    return bytes;
}

} // namespace orva::setup
