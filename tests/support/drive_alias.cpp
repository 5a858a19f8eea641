#include "tests/support/drive_alias.h"

#include "platform/basics/error.h"
#include "platform/basics/file_identity.h"
#include "platform/basics/unique_handle.h"
#include "tests/support/process.h"

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

namespace orva::test {
namespace {

bool runs_on_wine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// Y to N: M and below are left to tests that need a letter nobody defines (Surroundings).
wchar_t free_letter()
{
    const DWORD used = ::GetLogicalDrives();
    for (wchar_t letter = L'Y'; letter >= L'N'; --letter) {
        if (!(used & (1u << (letter - L'A'))))
            return letter;
    }
    throw error(L"no free drive letter for an alias");
}

// Wine's mount manager: its requests to define a drive letter for a Unix folder (or to remove
// one, with the type DRIVE_NO_ROOT_DIR) and to tell what a letter stands for, as Wine's own
// headers declare them.
constexpr DWORD define_unix_drive = CTL_CODE(0x6D, 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
constexpr DWORD query_unix_drive = CTL_CODE(0x6D, 33, METHOD_BUFFERED, FILE_READ_ACCESS);
struct unix_drive_request {
    ULONG size;
    ULONG type;
    ULONG fs_type;
    DWORD serial;
    ULONGLONG unix_dev;
    WCHAR letter;
    USHORT mount_point_offset;
    USHORT device_offset;
    USHORT label_offset;
};

std::string unix_path_of(const std::filesystem::path& folder)
{
    using to_unix = char*(CDECL*)(LPCWSTR);
    const auto convert = reinterpret_cast<to_unix>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert)
        throw error(L"Wine's kernel32 has no wine_get_unix_file_name");
    char* unix_path = convert(folder.c_str());
    if (!unix_path)
        throw error(L"no Unix path for " + folder.wstring());
    std::string result(unix_path);
    ::HeapFree(::GetProcessHeap(), 0, unix_path);
    return result;
}

unique_file_handle open_wine_mount_manager()
{
    unique_file_handle manager(::CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!manager)
        throw_last_error();
    return manager;
}

void ask_wine_mount_manager(wchar_t letter, ULONG type, const std::string& unix_path)
{
    std::vector<char> request(sizeof(unix_drive_request) + unix_path.size() + 1, 0);
    auto& head = *reinterpret_cast<unix_drive_request*>(request.data());
    head.size = static_cast<ULONG>(request.size());
    head.type = type;
    head.letter = letter;
    if (!unix_path.empty()) {
        head.mount_point_offset = sizeof(unix_drive_request);
        std::memcpy(request.data() + sizeof(unix_drive_request), unix_path.c_str(), unix_path.size() + 1);
    }
    DWORD returned = 0;
    if (!::DeviceIoControl(open_wine_mount_manager().get(), define_unix_drive, request.data(),
                           static_cast<DWORD>(request.size()), nullptr, 0, &returned, nullptr))
        throw_last_error();
}

// The Unix folder a drive letter stands for; empty when the letter is not defined or stands for
// a device rather than a folder.
std::string wine_drive_folder(HANDLE manager, wchar_t letter)
{
    std::vector<char> answer(sizeof(unix_drive_request) + 4 * MAX_PATH, 0);
    auto& head = *reinterpret_cast<unix_drive_request*>(answer.data());
    head.size = sizeof(unix_drive_request);
    head.letter = letter;
    DWORD returned = 0;
    if (!::DeviceIoControl(manager, query_unix_drive, answer.data(), sizeof(unix_drive_request), answer.data(),
                           static_cast<DWORD>(answer.size() - 1), &returned, nullptr))
        return {};
    if (!head.mount_point_offset || head.mount_point_offset >= returned)
        return {};
    return std::string(answer.data() + head.mount_point_offset);
}

bool is_inside(const std::string& path, std::string folder)
{
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    return !folder.empty() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

std::vector<wchar_t> remove_wine_drives_inside(const std::filesystem::path& folder)
{
    const auto unix_folder = unix_path_of(folder);
    const auto manager = open_wine_mount_manager();
    std::vector<wchar_t> removed;
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
        if (is_inside(wine_drive_folder(manager.get(), letter), unix_folder)) {
            ask_wine_mount_manager(letter, DRIVE_NO_ROOT_DIR, {});
            removed.push_back(letter);
        }
    }
    return removed;
}

// A subst drive's target as QueryDosDeviceW gives it: "\\??\\C:\\folder".
std::vector<wchar_t> remove_subst_drives_inside(const std::filesystem::path& folder)
{
    std::wstring inside = L"\\??\\" + folder.wstring();
    while (!inside.empty() && inside.back() == L'\\')
        inside.pop_back();
    std::vector<wchar_t> removed;
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
        const std::wstring device{letter, L':'};
        wchar_t target[2 * MAX_PATH] = {};
        if (!::QueryDosDeviceW(device.c_str(), target, static_cast<DWORD>(std::size(target))))
            continue;
        const std::wstring_view text(target);
        if (text.size() < inside.size() || (text.size() > inside.size() && text[inside.size()] != L'\\') ||
            ::CompareStringOrdinal(target, static_cast<int>(inside.size()), inside.c_str(),
                                   static_cast<int>(inside.size()), TRUE) != CSTR_EQUAL)
            continue;
        if (!::DefineDosDeviceW(DDD_REMOVE_DEFINITION, device.c_str(), nullptr))
            throw_last_error();
        removed.push_back(letter);
    }
    return removed;
}

// Wine reads the drive letters anew at most once a second in each process (when the coarse clock's
// second has changed), and gives a file the volume serial number of the deepest drive that holds
// it: for up to a second after the alias was made, this process still says the folder lies on its
// old drive, and afterwards on the alias's, so two identities read a moment apart would differ.
// Waiting for the next second by another clock was not enough: the coarse clock may still be a
// few milliseconds behind. So this waits until the folder has the alias's serial number, which
// the mount manager gives at once.
void wait_for_wines_drive_cache(const std::filesystem::path& folder, const std::filesystem::path& root)
{
    DWORD alias_serial = 0;
    if (!::GetVolumeInformationW(root.c_str(), nullptr, 0, &alias_serial, nullptr, nullptr, nullptr, 0))
        throw_last_error();
    const auto identity = system_file_system().identity;
    const auto has_alias_serial = [&] {
        const auto folder_identity = identity(folder.wstring());
        return folder_identity && folder_identity->volume == alias_serial;
    };
    using namespace std::chrono_literals;
    if (eventually(has_alias_serial, 10s))
        return;
    throw error(L"10 s after the alias was made, Wine still gives " + folder.wstring() +
                L" another volume serial number than the alias's");
}

ULONGLONG system_time_ms()
{
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return ((ULONGLONG{now.dwHighDateTime} << 32) | now.dwLowDateTime) / 10'000;
}

} // namespace

// Each Wine process keeps the drive letters it read, with each drive's folder known by its device
// and inode, and reads them anew when the second of the Unix time (a coarse clock) has changed. So
// for up to a second after an alias was removed, a process may still hold its folder's inode as a
// drive: once the folder is deleted, a new folder of another test can get that inode, and that
// process then calls the new folder "Y:\" (it names a file by the deepest drive that holds it) and
// a moment later finds no Y: at all. Once the second has turned, with a margin for the coarse
// clock, every process reads the letters anew.
void wait_until_wines_drive_lists_are_read_anew()
{
    if (!runs_on_wine())
        return;
    constexpr ULONGLONG coarse_clock_margin_ms = 50;
    const ULONGLONG read_anew_ms = (system_time_ms() / 1000 + 1) * 1000 + coarse_clock_margin_ms;
    using namespace std::chrono_literals;
    eventually([&] { return system_time_ms() >= read_anew_ms; }, 2s);
}

drive_alias::drive_alias(const std::filesystem::path& folder) : letter_(free_letter()), through_wine_(runs_on_wine())
{
    const std::wstring device{letter_, L':'};
    if (through_wine_)
        ask_wine_mount_manager(letter_, DRIVE_FIXED, unix_path_of(folder));
    else if (!::DefineDosDeviceW(0, device.c_str(), folder.c_str()))
        throw_last_error();
    if (::GetFileAttributesW(root().c_str()) == INVALID_FILE_ATTRIBUTES) {
        remove();
        throw error(L"the drive alias " + device + L" does not reach " + folder.wstring());
    }
    if (!through_wine_)
        return;
    try {
        wait_for_wines_drive_cache(folder, root());
    } catch (...) {
        remove();
        throw;
    }
}

drive_alias::~drive_alias()
{
    remove();
}

void drive_alias::remove() noexcept
{
    if (!letter_)
        return;
    const std::wstring device{letter_, L':'};
    try {
        if (through_wine_) {
            ask_wine_mount_manager(letter_, DRIVE_NO_ROOT_DIR, {});
            wait_until_wines_drive_lists_are_read_anew(); // before the folder may be deleted
        } else
            ::DefineDosDeviceW(DDD_REMOVE_DEFINITION, device.c_str(), nullptr);
    } catch (...) {
    }
    letter_ = 0;
}

std::filesystem::path drive_alias::root() const
{
    return std::wstring{letter_, L':', L'\\'};
}

std::vector<wchar_t> remove_drive_aliases_inside(const std::filesystem::path& folder)
{
    return runs_on_wine() ? remove_wine_drives_inside(folder) : remove_subst_drives_inside(folder);
}

} // namespace orva::test
