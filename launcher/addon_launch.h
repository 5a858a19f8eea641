#pragma once
// Starting the add-on program that lives beside the launcher.
#include <string>
#include <string_view>

namespace orva {

inline constexpr wchar_t addon_file_name[] = L"ORVA.exe";

// The folder part of `exe_path` (up to and including the last '\' or ':') plus ORVA.exe.
std::wstring addon_path(std::wstring_view exe_path);

// Starts `program` with no arguments, its window shown, its own folder as working directory,
// and does not wait. The full path is both the application name and the (quoted) command
// line, so no search path is ever tried. Returns whether the process started.
bool start_program(const std::wstring& program) noexcept;

} // namespace orva
