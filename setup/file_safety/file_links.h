#pragma once
// Where a path finally leads. A simulator's exe.xml may be a symbolic link (or sit in a linked
// folder) shared with another simulator: the tool edits the file it finally names, so the link
// stays a link and every list that shares the file sees one change.
#include <windows.h>

#include <filesystem>
#include <optional>

namespace orva::setup {

// The file an open handle finally names, as a plain drive or UNC path; nothing when the system
// cannot tell.
std::optional<std::filesystem::path> final_path_of(HANDLE file);

// What tells one file from every other: the volume and the file's number on it.
struct file_identity {
    DWORD volume = 0;
    unsigned long long index = 0;
    DWORD links = 0;  // the names (hard links) the file has
    bool operator==(const file_identity& o) const noexcept { return volume == o.volume && index == o.index; }
};
std::optional<file_identity> identity_of(HANDLE file);
// The identity of the file at `path`, links followed; nothing when it cannot be opened.
std::optional<file_identity> identity_of(const std::filesystem::path& path);

} // namespace orva::setup
