/*
 * Reads small files whole and replaces them so that a failure leaves the old content in place.
 * replace_file first copies the old file to a stamped backup, then writes the new bytes to a
 * neighbouring file, and finally moves that over the old one. Steps that are refused throw
 * write_refused with the step's name and the system's reason.
 */
#include "setup/file_replace.h"

#include "platform/error.h"
#include "platform/unique_handle.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace orva::setup {
namespace {

namespace fs = std::filesystem;

std::wstring system_text(DWORD code)
{
    return hresult_text(HRESULT_FROM_WIN32(code));
}

// The error code is taken as an argument, so callers read GetLastError before building the message
// can change it.
[[noreturn]] void refuse(const wchar_t* step, DWORD code)
{
    throw write_refused{std::wstring(step) + L": " + system_text(code)};
}

// Keeps the last two digits: 7 gives "07". The year is passed in two halves for that reason.
std::wstring two_digits(int n)
{
    return {static_cast<wchar_t>(L'0' + n / 10 % 10), static_cast<wchar_t>(L'0' + n % 10)};
}

// Each part has a fixed width, which lets the names sort by text; 9:07:03 ends the stamp as
// "090703".
std::wstring backup_stamp()
{
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    return two_digits(now.wYear / 100) + two_digits(now.wYear % 100) + two_digits(now.wMonth) + two_digits(now.wDay) +
           L"-" + two_digits(now.wHour) + two_digits(now.wMinute) + two_digits(now.wSecond);
}

std::wstring backup_prefix(const fs::path& file)
{
    return file.filename().wstring() + L".orva-";
}

// Oldest first: the stamp sorts as the time does.
std::vector<fs::path> backups_of(const fs::path& file)
{
    std::vector<fs::path> found;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list, so no old backup is removed then.
    for (const auto& item : fs::directory_iterator(file.parent_path(), ec)) {
        const auto name = item.path().filename().wstring();
        // The extension is tested too because the ".orva-new" file starts with the same prefix but
        // is no backup.
        if (name.rfind(backup_prefix(file), 0) == 0 && item.path().extension() == L".bak")
            found.push_back(item.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

void keep_backup(const fs::path& file)
{
    const fs::path backup = file.parent_path() / (backup_prefix(file) + backup_stamp() + L".bak");
    // Without a backup the replacement stops here, before the old file is touched.
    if (!::CopyFileW(file.c_str(), backup.c_str(), FALSE))
        refuse(L"backup", ::GetLastError());
    auto backups = backups_of(file);
    std::error_code ec;
    // Listed after the new copy was made, so that one counts as well. The sum on the left avoids
    // subtracting unsigned numbers, which would wrap with few backups. If 3 were kept and 5 found,
    // indexes 0 and 1, the oldest, would go.
    for (size_t i = 0; i + kept_backups < backups.size(); ++i)
        fs::remove(backups[i], ec);  // an old backup that stays does no harm
}

void write_flushed(const fs::path& file, const std::string& bytes)
{
    // No sharing: nobody else can open the file while it is half written. The flush comes before
    // the move, so the final name does not point to content that has yet to reach the disk.
    unique_file_handle out(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                         nullptr));
    if (!out)
        refuse(L"writing the new file", ::GetLastError());
    DWORD written = 0;
    if (!::WriteFile(out.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size() || !::FlushFileBuffers(out.get()))
        refuse(L"writing the new file", ::GetLastError());
}

} // namespace

// A missing file gives nothing, while an empty one gives an empty string. A lock held by another
// program is thrown as write_refused even though this only reads; other failures to open become a
// plain error.
std::optional<std::string> read_bytes(const fs::path& file)
{
    unique_file_handle in(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return std::nullopt;
        if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION)
            refuse(L"locked by another program", code);
        throw error(L"cannot read " + file.wstring() + L": " + system_text(code));
    }
    LARGE_INTEGER size{};
    // The limit of 64 MiB bounds the allocation and keeps the size within the DWORD that ReadFile
    // takes.
    if (!::GetFileSizeEx(in.get(), &size) || size.QuadPart > 64 * 1024 * 1024)
        throw error(L"cannot read " + file.wstring() + L": not a simulator file of a sensible size");
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() && (!::ReadFile(in.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size()))
        throw error(L"cannot read " + file.wstring() + L": " + system_text(::GetLastError()));
    return bytes;
}

void replace_file(const fs::path& file, const std::string& bytes)
{
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    // Tested before anything is created, so a read-only file does not gain a new backup on every
    // attempt.
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY))
        refuse(L"the file is read-only", ERROR_ACCESS_DENIED);
    std::error_code ec;
    // A failure is not looked at here; it shows when the new file cannot be created in that
    // folder.
    fs::create_directories(file.parent_path(), ec);
    if (exists)
        keep_backup(file);
    // In the same folder, hence on the same volume: the move gets no flag that allows copying, so
    // it could not cross to another one.
    const fs::path fresh = file.parent_path() / (file.filename().wstring() + L".orva-new");
    try {
        // Until the move succeeds the old file keeps its name and content; on any failure the new
        // file is deleted and the exception goes on to the caller.
        write_flushed(fresh, bytes);
        if (!::MoveFileExW(fresh.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            refuse(L"putting the new file in place", ::GetLastError());
    } catch (...) {
        ::DeleteFileW(fresh.c_str());
        throw;
    }
}

// A file or folder already gone counts as removed, so the call can be repeated. No backup is made
// here.
void remove_file(const fs::path& file)
{
    if (!::DeleteFileW(file.c_str())) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND)
            refuse(L"removing the file", code);
    }
}

} // namespace orva::setup
