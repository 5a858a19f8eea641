#pragma once
// Starting the add-on program that lives beside the launcher.
#include <string>
#include <string_view>

namespace orva {

inline constexpr wchar_t addon_file_name[] = L"ORVA.exe";

// The folder part of `path`: up to and including the last '\' or ':'; empty when neither occurs.
std::wstring_view folder_part(std::wstring_view path);

// The folder part of `exe_path` plus ORVA.exe.
std::wstring addon_path(std::wstring_view exe_path);

// What became of a start: the new process's id, or the system's text for the failure.
struct program_start {
    unsigned long process_id = 0;  // 0: not started
    std::wstring failure;
};

// Starts `program` with no arguments, its window shown, its own folder as working directory,
// and does not wait. The full path is both the application name and the (quoted) command
// line, so no search path is ever tried.
program_start start_program(const std::wstring& program) noexcept;

} // namespace orva
