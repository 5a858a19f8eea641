#pragma once
// Folders asked of Windows itself: the C runtime's stat and directory calls refuse "\\?\" paths
// and a folder's trailing backslash, and its directory reader has a MAX_PATH buffer, so no path
// from the user's machine goes through them.
#include <filesystem>
#include <string>
#include <vector>

namespace orva::setup {

// Whether `path` names a folder (false when it names a file, or nothing that can be reached).
bool is_folder(const std::filesystem::path& path);

// The names of the files (not folders) in `folder`; none when it cannot be listed.
std::vector<std::wstring> file_names_in(const std::filesystem::path& folder);

} // namespace orva::setup
