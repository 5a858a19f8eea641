#include "tests/support/drive_alias.h"

#include "platform/error.h"
#include "platform/unique_handle.h"

#include <windows.h>
#include <winioctl.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace orva::test {
namespace {

bool runs_on_wine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

wchar_t free_letter()
{
    const DWORD used = ::GetLogicalDrives();
    for (wchar_t letter = L'Y'; letter >= L'M'; --letter) {
        if (!(used & (1u << (letter - L'A'))))
            return letter;
    }
    throw error(L"no free drive letter for an alias");
}

// Wine's mount manager: its request to define a drive letter for a Unix folder (or to remove
// one, with the type DRIVE_NO_ROOT_DIR), as Wine's own headers declare it.
constexpr DWORD define_unix_drive = CTL_CODE(0x6D, 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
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
    const unique_file_handle manager(::CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                                   nullptr));
    if (!manager)
        throw_last_error();
    DWORD returned = 0;
    if (!::DeviceIoControl(manager.get(), define_unix_drive, request.data(), static_cast<DWORD>(request.size()),
                           nullptr, 0, &returned, nullptr))
        throw_last_error();
}

std::uint64_t utc_seconds()
{
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return ((std::uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime) / 10'000'000;
}

// Wine reads the drive letters anew at most once a second in each process, and gives a file the
// volume serial number of the deepest drive that holds it: for up to a second after the alias
// was made, this process would still say the folder lies on its old drive, and afterwards on the
// alias's, so two identities read a moment apart would differ. Waits until the cache is stale.
void wait_for_wines_drive_cache()
{
    const auto defined_in = utc_seconds();
    while (utc_seconds() <= defined_in)
        ::Sleep(20);
}

} // namespace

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
    if (through_wine_)
        wait_for_wines_drive_cache();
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
        if (through_wine_)
            ask_wine_mount_manager(letter_, DRIVE_NO_ROOT_DIR, {});
        else
            ::DefineDosDeviceW(DDD_REMOVE_DEFINITION, device.c_str(), nullptr);
    } catch (...) {
    }
    letter_ = 0;
}

std::filesystem::path drive_alias::root() const
{
    return std::wstring{letter_, L':', L'\\'};
}

} // namespace orva::test
