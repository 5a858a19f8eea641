#include "platform/basics/file_identity.h"

#include "platform/basics/error.h"
#include "platform/basics/unique_handle.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace orva {
namespace {

constexpr std::wstring_view long_path_prefix = L"\\\\?\\";
constexpr std::wstring_view long_unc_prefix = L"\\\\?\\UNC\\";

std::wstring long_form(std::wstring_view path)
{
    std::wstring given(path);
    const DWORD needed = ::GetLongPathNameW(given.c_str(), nullptr, 0);
    if (needed == 0)
        return given; // not there (yet): the path as given is all there is
    std::wstring result(needed, L'\0');
    const DWORD written = ::GetLongPathNameW(given.c_str(), result.data(), needed);
    if (written == 0 || written >= needed)
        return given;
    result.resize(written);
    return result;
}

// Invariant upper case, which is how NTFS folds names, not the user's locale.
std::wstring upper_case(const std::wstring& text)
{
    if (text.empty())
        return text;
    const int size = static_cast<int>(text.size());
    std::wstring result(text.size(), L'\0');
    if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.c_str(), size, result.data(), size, nullptr,
                        nullptr, 0) != size)
        throw_last_error();
    return result;
}

bool starts_with_ignoring_case(std::wstring_view text, std::wstring_view prefix) noexcept
{
    return text.size() >= prefix.size() &&
           ::CompareStringOrdinal(text.data(), static_cast<int>(prefix.size()), prefix.data(),
                                  static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

// Read attributes only, every sharing mode: it must open while ORVA.exe runs and while
// others hold the folder, and it needs no right beyond seeing the file.
unique_file_handle open_for_identity(const std::wstring& path)
{
    return unique_file_handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS /* folders too */, nullptr));
}

// FileIdInfo and its answer, from Windows 8 on; the build targets Windows 7, whose headers lack them.
constexpr auto file_id_info = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);
struct file_id_answer {
    ULONGLONG volume_serial_number;
    BYTE file_id[16];
};

std::optional<file_identity> system_identity(const std::wstring& path)
{
    const auto file = open_for_identity(path);
    if (!file)
        return std::nullopt;
    file_identity identity;
    file_id_answer wide{};
    if (::GetFileInformationByHandleEx(file.get(), file_id_info, &wide, sizeof(wide))) {
        // 128-bit IDs where a volume has them; Windows 7 does not know this class.
        identity.volume = static_cast<std::uint32_t>(wide.volume_serial_number);
        std::memcpy(identity.id.data(), wide.file_id, identity.id.size());
        return identity;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info))
        return std::nullopt;
    identity.volume = info.dwVolumeSerialNumber;
    const std::uint64_t index = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    std::memcpy(identity.id.data(), &index, sizeof(index));
    return identity;
}

std::optional<std::wstring> system_final_path(const std::wstring& path)
{
    const auto file = open_for_identity(path);
    if (!file)
        return std::nullopt;
    auto answer = final_path_name(file.get(), FILE_NAME_NORMALIZED);
    if (answer.error != ERROR_SUCCESS)
        return std::nullopt;
    return std::move(answer.path);
}

// The longest path the system names: 32767 characters and a terminator.
constexpr DWORD longest_path = 32768;

} // namespace

std::wstring comparable_path(std::wstring_view path)
{
    std::wstring plain;
    if (starts_with_ignoring_case(path, long_unc_prefix))
        plain = L"\\\\" + std::wstring(path.substr(long_unc_prefix.size()));
    else if (path.substr(0, long_path_prefix.size()) == long_path_prefix)
        plain = std::wstring(path.substr(long_path_prefix.size()));
    else
        plain = std::wstring(path);
    return upper_case(long_form(plain));
}

const file_system_api& system_file_system() noexcept
{
    static const file_system_api api{&system_identity, &system_final_path};
    return api;
}

namespace {

// Some network file systems and virtual machines' shared folders answer 0 for every file.
bool tells_nothing(const file_identity& identity) noexcept
{
    for (const auto byte : identity.id) {
        if (byte != 0)
            return false;
    }
    return true;
}

} // namespace

file_key key_of(const std::wstring& path, const file_system_api& files)
{
    file_key key;
    key.identity = files.identity(path);
    if (key.identity && tells_nothing(*key.identity))
        key.identity.reset();
    const auto final_path = files.final_path(path);
    key.path = comparable_path(final_path ? *final_path : path);
    return key;
}

bool same_file(const file_key& a, const file_key& b) noexcept
{
    if (a.identity && b.identity)
        return *a.identity == *b.identity;
    return a.path == b.path;
}

final_path_answer final_path_name(HANDLE file, DWORD flags, final_path_call call)
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const auto size = static_cast<DWORD>(buffer.size());
        ::SetLastError(ERROR_SUCCESS);
        DWORD written = call(file, buffer.data(), size, flags);
        // A size too small for the answer is ERROR_INSUFFICIENT_BUFFER, unless the call said another.
        DWORD code = ERROR_INSUFFICIENT_BUFFER;
        if (written == 0) {
            code = ::GetLastError();
            if (code != ERROR_MORE_DATA && code != ERROR_INSUFFICIENT_BUFFER)
                return {{}, code == ERROR_SUCCESS ? ERROR_GEN_FAILURE : code};
            written = size * 2; // told "more" without a size
        }
        if (written < size) {
            buffer.resize(written);
            return {std::move(buffer), ERROR_SUCCESS};
        }
        if (size >= longest_path)
            return {{}, code}; // still "more" at the longest path there is
        // The size it asks for, with its terminator; always more than this time, so the loop ends.
        buffer.assign(std::min(std::max(written, size + 1), longest_path), L'\0');
    }
}

} // namespace orva
