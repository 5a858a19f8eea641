#pragma once
// Where a path finally leads. A simulator's exe.xml may be a symbolic link (or sit in a linked
// folder) shared with another simulator: the tool edits the file it finally names, so the link
// stays a link and every list that shares the file sees one change. Whether two paths are one
// file is judged by the house's one rule (platform/basics/file_identity.h).
#include "platform/basics/file_identity.h"

#include <windows.h>

#include <filesystem>
#include <optional>

namespace orva::setup {

// The file an open handle finally names, or the code of the call that failed. A plain drive or
// UNC path where it is short enough for every name the tool makes beside it, else its "\\?\"
// form; a volume without a drive letter is named by its volume path ("\\?\Volume{…}\…"). A file
// system that cannot give a normalized name gives the name the file was opened by.
struct final_path {
    std::optional<std::filesystem::path> path;
    DWORD error = ERROR_SUCCESS;
};
final_path final_path_of(HANDLE file, final_path_call call = &::GetFinalPathNameByHandleW);

// The names (hard links) the file has; nothing when the system cannot tell.
std::optional<DWORD> link_count_of(HANDLE file);

} // namespace orva::setup
