#pragma once
// Backups of a simulator file, beside it: `<name>.orva-<yyyymmdd-hhmmss>-<n>.bak`, the time in UTC
// and n counting up over all backups of that file. The count, not the time, says which is newest:
// clocks go back (a setting, a time zone, daylight saving) and two runs share a second.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orva::setup {

inline constexpr size_t kept_backups = 3;

// The backups of `file` there are, oldest first.
std::vector<std::filesystem::path> backups_of(const std::filesystem::path& file);

// A backup of `file` under the first backup name no file has, made by `make(name)`: true once made,
// false with ERROR_FILE_EXISTS or ERROR_ALREADY_EXISTS when another file has the name (made so, no
// other run takes it). Any other failure throws write_refused for `step`.
std::filesystem::path new_backup(const std::filesystem::path& file,
                                 const std::function<bool(const std::filesystem::path& name)>& make,
                                 const std::wstring& step);

// Removes all but the newest `kept_backups` backups of `file`; never `just_made`, and only those
// whose bytes `may_prune` allows (every one when it is empty).
void prune_backups(const std::filesystem::path& file, const std::filesystem::path& just_made,
                   const std::function<bool(const std::string& bytes)>& may_prune);

} // namespace orva::setup
