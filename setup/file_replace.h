#pragma once
// Reading a simulator file, and putting a new version in its place in one step, with the old one
// kept as a dated backup. A failure at any step leaves the old file where it was.
#include <filesystem>
#include <optional>
#include <string>

namespace orva::setup {

// Thrown when the file could not be written (read-only, locked); it is left untouched.
struct write_refused {
    std::wstring reason;
};

// The file's bytes; nothing when it does not exist. Throws write_refused when another program
// holds it locked, orva::error when it cannot be read otherwise.
std::optional<std::string> read_bytes(const std::filesystem::path& file);

// `file` becomes `bytes`: a backup of the old file (`<name>.orva-<yyyymmdd-hhmmss>.bak`, the
// last three kept), the new one written beside it and flushed, then moved over the old one with
// MoveFileExW (replace, write-through).
void replace_file(const std::filesystem::path& file, const std::string& bytes);

// Removes a file that only we wrote; a missing one is fine.
void remove_file(const std::filesystem::path& file);

inline constexpr int kept_backups = 3;

} // namespace orva::setup
