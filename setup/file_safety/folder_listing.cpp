/*
 * Asks Windows whether a path is a folder and which files a folder holds. A failure is not
 * reported: it reads as "no folder" or as an empty list.
 */
#include "setup/file_safety/folder_listing.h"

#include "platform/basics/unique_handle.h"

#include <windows.h>

namespace orva::setup {
namespace {

// Search handles must be closed with FindClose, not CloseHandle.
struct find_traits : invalid_handle_traits {
    static void close(pointer find) noexcept { ::FindClose(find); }
};

} // namespace

bool is_folder(const std::filesystem::path& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::wstring> file_names_in(const std::filesystem::path& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const auto pattern = folder / L"*";
    const unique_handle<find_traits> find(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                                             FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!find)
        return names;
    // FindFirstFileExW has already filled `found` with the first entry, so it is used before the
    // next is fetched.
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.emplace_back(found.cFileName);
    } while (::FindNextFileW(find.get(), &found));
    return names;
}

} // namespace orva::setup
