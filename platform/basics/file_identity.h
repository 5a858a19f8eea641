#pragma once
// One identity per file or folder, whatever the spelling, as the launcher and the setup tool both
// judge it. Windows hands out many spellings of one place: letter case, 8.3 names, "\\?\" and
// "\\?\UNC\", subst and mapped drives, junctions and symbolic links. Two paths name the same place
// when the opened files say so: the same volume serial number and file ID. A file ID of all zeros
// (some network shares and virtual machines' shared folders give it for every file) is no identity;
// then, and where a file cannot be opened, the final paths are compared.
#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orva {

// The long form of `path` when it exists (else as given), without a "\\?\" prefix ("\\?\UNC\"
// becomes "\\"), in upper case.
std::wstring comparable_path(std::wstring_view path);

// What the file system says a path leads to; equal identities are one file.
struct file_identity {
    std::uint64_t volume = 0;          // the volume's serial number (its low 32 bits, as every call gives them)
    std::array<std::uint8_t, 16> id{}; // the file ID; 64-bit IDs fill the first 8 bytes
    bool operator==(const file_identity& other) const noexcept { return volume == other.volume && id == other.id; }
    bool operator!=(const file_identity& other) const noexcept { return !(*this == other); }
};

// The two questions asked of the file system, replaceable in tests. Each answers nothing when
// the path does not open.
struct file_system_api {
    std::optional<file_identity> (*identity)(const std::wstring& path) = nullptr;
    std::optional<std::wstring> (*final_path)(const std::wstring& path) = nullptr; // as GetFinalPathNameByHandleW
};
const file_system_api& system_file_system() noexcept;

// What a path is compared by.
struct file_key {
    std::optional<file_identity> identity; // when the path opens and its file ID is not all zero
    std::wstring path; // the comparable form of its final path, or of the path as given when it does not open
};
file_key key_of(const std::wstring& path, const file_system_api& files = system_file_system());

// By identity when both have one; where either has none, by their final paths.
bool same_file(const file_key& a, const file_key& b) noexcept;

// GetFinalPathNameByHandleW's answer, or the code it failed with. Its buffer is grown for as long
// as the call asks for more, whichever way it asks (a size, or ERROR_MORE_DATA).
struct final_path_answer {
    std::wstring path;
    DWORD error = ERROR_SUCCESS;
};
using final_path_call = DWORD(WINAPI*)(HANDLE file, LPWSTR path, DWORD size, DWORD flags);
final_path_answer final_path_name(HANDLE file, DWORD flags, final_path_call call = &::GetFinalPathNameByHandleW);

} // namespace orva
