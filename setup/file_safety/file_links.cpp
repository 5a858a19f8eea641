#include "setup/file_safety/file_links.h"

#include <string>

namespace orva::setup {
namespace {

// Backups and new files are named after the file with up to about 40 characters more; a plain
// path that leaves less room than that to MAX_PATH stays in its "\\?\" form.
constexpr size_t plain_path_limit = MAX_PATH - 40;

// The plain form of a "\\?\" path when it is short enough; volume paths have no plain form.
std::wstring usable(const std::wstring& path)
{
    std::wstring plain;
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        plain = L"\\\\" + path.substr(8);
    else if (path.compare(0, 4, L"\\\\?\\") == 0 && path.compare(4, 7, L"Volume{") != 0)
        plain = path.substr(4);
    else if (path.compare(0, 4, L"\\\\?\\") != 0)
        plain = path;
    return !plain.empty() && plain.size() < plain_path_limit ? plain : path;
}

} // namespace

final_path final_path_of(HANDLE file, final_path_call call)
{
    // The drive letter's name first; where the volume has none, its own path; where the file
    // system cannot normalize, the name as opened. The first call's code is the one said.
    constexpr DWORD tries[] = {FILE_NAME_NORMALIZED | VOLUME_NAME_DOS, FILE_NAME_NORMALIZED | VOLUME_NAME_GUID,
                               FILE_NAME_OPENED | VOLUME_NAME_DOS, FILE_NAME_OPENED | VOLUME_NAME_GUID};
    DWORD first_error = ERROR_SUCCESS;
    for (const DWORD flags : tries) {
        const auto answer = final_path_name(file, flags, call);
        if (answer.error == ERROR_SUCCESS)
            return {std::filesystem::path(usable(answer.path)), ERROR_SUCCESS};
        if (first_error == ERROR_SUCCESS)
            first_error = answer.error;
    }
    return {std::nullopt, first_error};
}

std::optional<DWORD> link_count_of(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info))
        return std::nullopt;
    return info.nNumberOfLinks;
}

} // namespace orva::setup
